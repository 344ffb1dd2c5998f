// The shots tool at twice the pixels, as a dense screen shows the views: each picture is
// twice the size of its 1x one and, halved, is that picture again (no view painted at 1x
// and blown up, none laid out at twice its size), and the index shows it at its size.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "support/child_process.h"
#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

bool render(const QString& folder, const std::vector<std::string>& extra) {
    std::vector<std::string> argv{NIVLET_BINARY_DIR "/nivlet-shots", "--out", folder.toStdString()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto shots = ChildProcess::start(
        argv, {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_SCALE_FACTOR", std::nullopt}});
    if (!shots)
        return false;
    const auto status = shots->wait(240);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << shots->err();
    return status && *status == 0;
}

// The mean difference of the channels, 0..255, over every other pixel.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                   std::abs(p.blue() - q.blue()) + std::abs(p.alpha() - q.alpha());
            ++n;
        }
    }
    return n ? sum / (4.0 * double(n)) : 0;
}

TEST(ShotsAtTwice, EveryPictureHasTwiceThePixelsAndHalvedIsTheSamePicture) {
    qtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString one = dir.filePath("1x"), two = dir.filePath("2x");
    ASSERT_TRUE(render(one, {}));
    ASSERT_TRUE(render(two, {"--scale", "2"}));
    const QStringList names = QDir(one).entryList({"*.png"}, QDir::Files);
    ASSERT_GT(names.size(), 40);
    EXPECT_EQ(QDir(two).entryList({"*.png"}, QDir::Files), names);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage a(QDir(one).filePath(name));
        const QImage b(QDir(two).filePath(name));
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(b.isNull());
        ASSERT_EQ(b.size(), a.size() * 2);
        const QImage halved = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_ARGB32);
        EXPECT_LT(meanDifference(a.convertToFormat(QImage::Format_ARGB32), halved), 3.0);
    }
    // The index gives each picture its size in points.
    QFile index(QDir(two).filePath("index.html"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QImage palette(QDir(one).filePath("palette.png"));
    EXPECT_TRUE(QString::fromUtf8(index.readAll())
                    .contains(QString("src=\"palette.png\" width=\"%1\" height=\"%2\"")
                                  .arg(palette.width())
                                  .arg(palette.height())));
}

}  // namespace
}  // namespace nivlet::test
