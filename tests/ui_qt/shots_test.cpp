// The shots registry writes one PNG per shot and an index that lists them by area.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sstream>

#include "shots/shots.h"
#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

// One flat colour, so whichever pixel a test samples from the written PNG gives the colour that
// was drawn.
QImage filled(QColor c) {
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

TEST(Shots, WritesEachShotAndAnIndexAndCountsFailures) {
    qtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Shots shots;
    shots.add("notch", "red-one", "A red <square>", [] { return filled(Qt::red); });
    shots.add("tray", "blue-one", "A blue one", [] { return filled(Qt::blue); });
    // A name serves as the PNG's file stem, so a second "red-one" would land on the first one's
    // file. It is drawn green to make an overwrite visible in the pixel check below.
    shots.add("tray", "red-one", "the same name again", [] { return filled(Qt::green); });
    shots.add("tray", "Bad Name", "not a file stem", [] { return filled(Qt::green); });
    shots.add("tray", "empty", "draws nothing", [] { return QImage(); });
    std::ostringstream errors;
    // The three failures are the repeated "red-one", "Bad Name" and the null image of "empty". The
    // two good shots are still written, so one failure doesn't stop the run.
    EXPECT_EQ(writeShots(shots, dir.path().toStdString(), "", errors), 3);
    EXPECT_NE(errors.str().find("\"red-one\""), std::string::npos);
    EXPECT_NE(errors.str().find("empty rendered nothing"), std::string::npos);

    const QImage red(dir.filePath("red-one.png"));
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.pixelColor(3, 2), QColor(Qt::red)) << "the first of two names wins";
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.png")));

    QFile index(dir.filePath("index.html"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    EXPECT_TRUE(html.contains("<h2>notch</h2>"));
    EXPECT_TRUE(html.contains("<h2>tray</h2>"));
    EXPECT_TRUE(html.contains("src=\"blue-one.png\""));
    EXPECT_TRUE(html.contains("A red &lt;square&gt;"));
    // indexOf gives -1 for absent text, which would pass as less; the heading checks above rule
    // that out.
    EXPECT_LT(html.indexOf("notch"), html.indexOf("tray"));
}

TEST(Shots, AFilterDrawsOnlyTheShotsItNames) {
    qtApp();
    QTemporaryDir dir;
    Shots shots;
    // Counts render calls, which shows that a shot left out by the filter isn't even drawn, not
    // just left unsaved.
    int drawn = 0;
    shots.add("a", "notch-collapsed", "", [&] {
        ++drawn;
        return filled(Qt::red);
    });
    shots.add("a", "panel-paused", "", [&] {
        ++drawn;
        return filled(Qt::red);
    });
    std::ostringstream errors;
    // The filter matches part of a name: "panel" picks "panel-paused". A shot left out is no
    // failure, hence 0.
    EXPECT_EQ(writeShots(shots, dir.path().toStdString(), "panel", errors), 0);
    EXPECT_EQ(drawn, 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("panel-paused.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("notch-collapsed.png")));
}

}  // namespace
}  // namespace nivlet::test
