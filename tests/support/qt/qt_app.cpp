#include "support/qt/qt_app.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTemporaryFile>
#include <cstdlib>
#include <cstring>
#include <string>

// Fontconfig keeps its caches until exit on purpose; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace nivlet::test {

QGuiApplication& qtApp() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const char* wanted = std::getenv("NIVLET_TEST_SCALE");
        const double scale = wanted ? std::atof(wanted) : 1;
        if (scale > 1 && scale <= 4 &&
            std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0) {
            // Qt's offscreen screen is 800 × 800 pixels; scaled, as many points.
            static QTemporaryFile screen;
            const int side = int(800 * scale);
            if (screen.open()) {
                screen.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, "
                                            "\"y\": 0, \"width\": %1, \"height\": %1}]}\n")
                                 .arg(side)
                                 .toUtf8());
                screen.flush();
                const std::string platform =
                    "offscreen:configfile=" + screen.fileName().toStdString();
                setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
                setenv("QT_SCALE_FACTOR", wanted, 1);
            }
        }
        if (!std::getenv("XDG_RUNTIME_DIR"))
            setenv("XDG_RUNTIME_DIR", "/tmp", 0);
        // Software rendering: the same pixels with or without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        static int argc = 1;
        static char name[] = "nivlet-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace nivlet::test
