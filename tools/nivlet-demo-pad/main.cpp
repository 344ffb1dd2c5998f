// nivlet-demo-pad: the window ./nivlet demo types into. A plain text field that takes the
// keyboard focus; each line the keyboard finishes is printed as "LINE <text>".
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPlainTextEdit pad;
    pad.setWindowTitle(QStringLiteral("Nivlet demo: typed by the remote"));
    pad.setPlaceholderText(QStringLiteral("The remote types here."));
    QFont font = pad.font();
    font.setPointSize(18);
    pad.setFont(font);
    pad.resize(720, 160);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        pad.move(area.center().x() - 360, area.bottom() - 260);
    }
    QObject::connect(&pad, &QPlainTextEdit::textChanged, [&pad] {
        static int printed = 0;
        const QStringList lines = pad.toPlainText().split(QLatin1Char('\n'));
        // Every line but the last is finished.
        for (; printed < lines.size() - 1; ++printed) {
            std::printf("LINE %s\n", lines[printed].toUtf8().constData());
            std::fflush(stdout);
        }
    });
    pad.show();
    pad.raise();
    pad.activateWindow();
    std::printf("READY %llu\n", static_cast<unsigned long long>(pad.winId()));
    std::fflush(stdout);
    return QApplication::exec();
}
