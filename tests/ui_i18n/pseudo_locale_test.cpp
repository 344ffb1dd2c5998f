// Under the pseudo-locale (every text accented and 40 % longer) every view of the shots
// still shows each text whole, within its box and its window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/ui_translations.h"
#include "shots/homes_shots.h"
#include "shots/notch_shots.h"
#include "shots/pseudo_translator.h"
#include "shots/shots.h"
#include "shots/text_fit.h"
#include "shots/windows_shots.h"
#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

// Checks that the visible texts fit their places, from the tools up to the real views. The first
// tests pin down the pseudo text, the translator that serves it and the misfit finder, each on
// small fixtures with known answers. Then all the notch, homes and windows shots are rendered
// while a translator is installed, and a watch on each grabbed window collects the texts that do
// not fit. The translator has to be in place before the shots render and stay until the last one
// is done.
TEST(PseudoText, AccentsEveryLetterKeepsWhatIsNotTextAndGrowsByTwoFifths) {
    struct Case {
        QString source;
        std::vector<QString> kept;  // must appear unchanged
    };
    const Case cases[] = {
        {"Pause", {}},
        {"Version %1 is available.", {"%1"}},
        {"%L1 of %n remotes", {"%L1", "%n"}},
        {"Open <b>Settings</b> &amp; <a href=\"https://x.test/a\">more</a>",
         {"<b>", "</b>", "&amp;", "<a href=\"https://x.test/a\">", "</a>"}},
        {"100 % sure & more", {"100 % ", " & "}},
        {"Waiting for your iPhone…", {"…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QString p = pseudoText(c.source);
        for (const auto& k : c.kept) EXPECT_TRUE(p.contains(k)) << p.toStdString();
        EXPECT_NE(p, c.source);
        // Markup and placeholders do not grow; the rest does.
        qsizetype kept = 0;
        for (const auto& k : c.kept) kept += k.size();
        // For "100 % sure & more" the kept parts are 6 + 3 of 17 characters, so 8 may grow: by at
        // least 2 and at most 6. The slack covers rounding in short texts.
        const qsizetype grows = c.source.size() - kept;
        EXPECT_GE(p.size() - c.source.size(), grows * 3 / 10) << p.toStdString();
        EXPECT_LE(p.size() - c.source.size(), grows / 2 + 2) << p.toStdString();
        // The link case is exempt because its kept tags hold plain a's of their own.
        EXPECT_FALSE(p.contains(QLatin1Char('a')) && !c.source.contains(QLatin1String("href")))
            << "an a left plain: " << p.toStdString();
    }
    EXPECT_EQ(pseudoText(""), "");
    EXPECT_EQ(pseudoText("×"), "×");
}

TEST(PseudoText, TheTranslatorLeavesQtsOwnTexts) {
    const PseudoTranslator t;
    EXPECT_EQ(t.translate("SettingsWindow", "Speed"), pseudoText("Speed"));
    EXPECT_TRUE(t.translate("QShortcut", "Ctrl").isEmpty());
    EXPECT_TRUE(t.translate("Nivlet", "").isEmpty());
}

// One view from |qml|, in a window of 200 × 100, and what does not fit in it.
std::vector<std::string> misfitsOf(const char* qml) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\n") + qml, QUrl("qrc:/fixture.qml"));
    std::unique_ptr<QObject> made(component.create());
    EXPECT_TRUE(made) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item)
        return {};
    // Declared after the item, so the window goes first. Setting the parent item is a visual link
    // and passes no ownership: the unique_ptr still deletes the item.
    QQuickWindow window;
    window.resize(200, 100);
    item->setParentItem(window.contentItem());
    std::vector<std::string> out;
    for (const auto& m : textMisfits(window.contentItem()))
        out.push_back(m.text.toStdString() + ": " + m.why.toStdString());
    return out;
}

TEST(TextFit, FindsEachWayATextDoesNotFit) {
    qtApp();
    struct Case {
        const char* qml;
        std::vector<std::string> misfits;
    };
    // Clipping parents and painted cards count as bounds, like the window. In a Flickable a text
    // may lie below the visible part, as y 300 of a content height of 400 can be scrolled to, but
    // x 180 runs off the side with no way to reach it.
    const Case cases[] = {
        {"Item { Text { width: 150; text: 'fits' } }", {}},
        {"Item { Text { width: 20; text: 'far too long here' } }",
         {"far too long here: wider than its box"}},
        {"Item { Text { width: 20; elide: Text.ElideRight; text: 'far too long here' } }",
         {"far too long here: elided"}},
        {"Item { Text { width: 40; height: 14; wrapMode: Text.Wrap; text: 'one two three four "
         "five' } }",
         {"one two three four five: taller than its box"}},
        {"Item { Text { width: 60; wrapMode: Text.Wrap; text: 'one two three four five' } }", {}},
        {"Item { Text { x: 190; text: 'past the edge' } }", {"past the edge: outside the window"}},
        {"Item { width: 50; height: 50; clip: true; Text { x: 40; text: 'clipped' } }",
         {"clipped: outside the window"}},
        {"Flickable { width: 200; height: 50; contentHeight: 400; Text { y: 300; text: 'scrolled' "
         "} }",
         {}},
        {"Flickable { width: 200; height: 50; contentHeight: 400; Text { x: 180; y: 300; "
         "text: 'beside' } }",
         {"beside: outside the window"}},
        {"Item { Rectangle { width: 60; height: 30; color: 'grey'; Text { text: 'past the card' } "
         "} }",
         {"past the card: outside the window"}},
        {"Item { Text { visible: false; width: 5; text: 'hidden' } }", {}},
        {"Item { opacity: 0; Text { width: 5; text: 'faded' } }", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qml);
        EXPECT_EQ(misfitsOf(c.qml), c.misfits);
    }
}

// Every shot rendered with the texts as they are now; what did not fit, by shot.
std::vector<std::string> misfitsOfEveryShot(int& windows) {
    std::string shot;
    std::vector<std::string> misfits;
    // The watch holds this function's locals by reference, so it must be cleared before they go
    // out of scope.
    setGrabWatch([&](QQuickWindow& w) {
        ++windows;
        for (const auto& m : textMisfits(w.contentItem()))
            misfits.push_back(shot + ": \"" + m.text.toStdString() + "\" " + m.why.toStdString());
    });
    Shots shots;
    addNotchShots(shots);
    addHomesShots(shots);
    addWindowsShots(shots);
    for (const auto& s : shots.all()) {
        // Set before rendering, since the watch runs during the render and labels its finds with
        // this name.
        shot = s.name;
        s.render();
    }
    setGrabWatch({});
    // An empty list of misfits proves nothing if no window was looked at. Half the number of
    // shots, rounded down, is the least accepted.
    EXPECT_GE(windows, int(shots.all().size()) / 2) << "the shots grab through the watch";
    return misfits;
}

TEST(PseudoLocale, EveryTextOfEveryViewFits) {
    qtApp();
    PseudoTranslator pseudo;
    QCoreApplication::installTranslator(&pseudo);
    int windows = 0;
    EXPECT_THAT(misfitsOfEveryShot(windows), testing::IsEmpty());
    QCoreApplication::removeTranslator(&pseudo);
}

TEST(GermanLocale, EveryTextOfEveryViewFits) {
    qtApp();
    const UiTranslations german = installUiTranslationsFor({QStringLiteral("de-DE")});
    // Without this stop, a missing German translation would let the English texts pass in its
    // place.
    ASSERT_EQ(german.language, "de");
    int windows = 0;
    EXPECT_THAT(misfitsOfEveryShot(windows), testing::IsEmpty());
}

}  // namespace
}  // namespace nivlet::test
