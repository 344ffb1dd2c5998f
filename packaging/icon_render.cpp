// Build-time helper: renders the application icon (SVG) to the PNG sizes of the hicolor
// theme, so that every size is drawn from the same mark.
//   nivlet-icon-render ICON.svg OUTDIR SIZE...   → OUTDIR/<SIZE>x<SIZE>/apps/<ICON>.png
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

// Loads the SVG once, then draws it afresh into a transparent square image for each size and saves
// that as a PNG, creating folders as needed. Sizes are handled in order and the first bad or
// unwritable one ends the run, so PNGs already written stay. Status 2 means bad arguments, 1 a
// file that cannot be read or written.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: nivlet-icon-render ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "nivlet-icon-render: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
    const QString out = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        // atoi gives 0 for text that does not start with a number, so such words are refused along
        // with zero and negatives.
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "nivlet-icon-render: not a size: %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter has to end before the image is saved, hence the inner block.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + "/" + name + ".png")) {
            std::fprintf(stderr, "nivlet-icon-render: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
