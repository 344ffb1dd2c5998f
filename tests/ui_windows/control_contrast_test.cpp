// Every control of the guide and the settings shows, read from the rendered pixels on a
// light and on a dark desktop palette: text at 4.5:1 at least against what lies under
// it, edges, tracks, grooves and spinner dots at 3:1 at least.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "shots/shot_canvas.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/settings_controller.h"
#include "update/fake_update_platform.h"
#include "window_fixture.h"

namespace nivlet::test {
namespace {

double channel(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a control shows against its surface: the surface is the colour most of the
// control's box has (a card, a button's face), the ink the pixel that stands out most
// from it (an edge, a glyph's core). Antialiasing only lowers the figure.
struct Reading {
    QColor surface;
    QColor ink;
    double ratio = 1;
};
Reading read(const QImage& image, QRectF box) {
    const qreal r = image.devicePixelRatio();
    const QRect px =
        QRect(int(box.x() * r), int(box.y() * r), int(box.width() * r), int(box.height() * r))
            .intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    Reading out;
    if (counts.empty())
        return out;
    out.surface = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                             return a.second < b.second;
                         })->first);
    for (const auto& [rgb, n] : counts) {
        const double c = contrast(QColor(rgb), out.surface);
        if (c > out.ratio) {
            out.ratio = c;
            out.ink = QColor(rgb);
        }
    }
    return out;
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), text(0xee, 0xef, 0xf1), button(0x36, 0x38, 0x3d);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x23));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x3d, 0x7a, 0xd6));
    return p;
}

struct Desktop {
    const char* name;
    QPalette palette;
};
std::vector<Desktop> desktops() {
    return {{"light", QPalette()}, {"dark", darkPalette()}};
}

// One part to judge: an item by name, the part of it to read (its whole box, or the
// control's indicator/background child), and the ratio it must reach.
struct Part {
    const char* name;
    const char* child;  // a child item's objectName inside it, or nullptr for the item
    double least;
};

QRectF boxOf(QQuickItem* item, const char* child) {
    QQuickItem* target = item;
    if (child) {
        QList<QQuickItem*> stack{item};
        target = nullptr;
        while (!stack.isEmpty() && !target) {
            QQuickItem* i = stack.takeLast();
            if (i->objectName() == QLatin1String(child))
                target = i;
            stack.append(i->childItems());
        }
        if (!target)
            return {};
    }
    // A margin around it, so an edge drawn on the box's border is inside what is read.
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()))
        .adjusted(-2, -2, 2, 2);
}

void judge(QQuickWindow* window, const std::vector<Part>& parts) {
    const QImage image = grabbed(*window);
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        QQuickItem* item = findItem(window, part.name);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        const QRectF box = boxOf(item, part.child);
        ASSERT_FALSE(box.isEmpty());
        const Reading r = read(image, box);
        EXPECT_GE(r.ratio, part.least)
            << r.ink.name().toStdString() << " on " << r.surface.name().toStdString();
    }
}

struct ControlContrast : ::testing::Test {
    ControlContrast() : setup({plainScreen(1)}) {
        Updater::Deps p{setup.queue, setup.defaults, http, bundle, quiet};
        p.terminate = [] {};
        updater = Updater::create(p, {.feedUrl = "https://nivlet.app/linux/latest.json"});
    }
    ~ControlContrast() override {
        guide.reset();
        settings.reset();
        setup.settle();
        QGuiApplication::setPalette(QPalette());
    }
    void make() {
        GuideController::Deps genv{setup.queue, permissions};
        genv.downloadUrl = "https://nivlet.app/#download";
        genv.openUrl = [](const std::string&, auto) {};
        genv.computerName = [] { return std::optional<std::string>("Den"); };
        genv.trayAvailable = [] { return true; };
        guide = GuideController::create(setup.live, genv);
        SettingsController::Deps senv{setup.queue, permissions, login, quiet};
        senv.siteUrl = "https://nivlet.app";
        senv.openUrl = [](const std::string&, auto) {};
        settings = SettingsController::create(setup.live, updater, senv);
    }
    struct NoLogin final : LoginItem {
        LoginItem::Status status() override { return LoginItem::Status::notRegistered; }
        std::optional<std::string> registerItem() override { return std::nullopt; }
        std::optional<std::string> unregisterItem() override { return std::nullopt; }
    };

    LiveSetup setup;
    FakePermissions permissions;
    FakeHttp http;
    FakeBundleTools bundle;
    NoLogin login;
    std::ostringstream quiet;
    std::shared_ptr<Updater> updater;
    std::shared_ptr<GuideController> guide;
    std::shared_ptr<SettingsController> settings;
};

TEST_F(ControlContrast, EverySettingsControlShowsOnLightAndDarkDesktops) {
    for (const Desktop& desktop : desktops()) {
        SCOPED_TRACE(desktop.name);
        QGuiApplication::setPalette(desktop.palette);
        make();
        settings->show();
        setup.settle();
        // Off switches, the slider, plain buttons, links, the update row's button.
        judge(settings->window(), {{"openAtLogin", "track", 3},
                                   {"automatic", "track", 3},
                                   {"speedSlider", "groove", 3},
                                   {"speedSlider", "handle", 3},
                                   {"inputRowButton", nullptr, 3},
                                   {"bluetoothRowButton", nullptr, 3},
                                   {"pointerSize", nullptr, 3},
                                   {"updateButton", nullptr, 3},
                                   {"howToConnect", nullptr, 4.5},
                                   {"link0", nullptr, 4.5},
                                   {"link1", nullptr, 4.5},
                                   {"link2", nullptr, 4.5},
                                   {"speedText", nullptr, 4.5},
                                   {"version", nullptr, 4.5}});
        // A check under way: the spinner draws, and the disabled button still shows.
        updater->check();
        setup.settle();
        judge(settings->window(), {{"updateSpinner", nullptr, 3},
                                   {"updateStatus", nullptr, 4.5},
                                   {"updateButton", nullptr, 3},
                                   {"updateButton", "label", 4.5}});
        settings->close();
        setup.settle();
    }
}

TEST_F(ControlContrast, EveryGuideControlShowsOnLightAndDarkDesktops) {
    for (const Desktop& desktop : desktops()) {
        SCOPED_TRACE(desktop.name);
        QGuiApplication::setPalette(desktop.palette);
        make();
        guide->show();
        setup.settle();
        judge(guide->window(), {{"inputRowButton", nullptr, 3},
                                {"bluetoothRowButton", nullptr, 3},
                                {"downloadLink", nullptr, 4.5},
                                {"waitingSpinner", nullptr, 3},
                                {"done", nullptr, 4.5},
                                {"homeTitle", nullptr, 4.5},
                                {"homeText", nullptr, 4.5},
                                {"whereArrow", nullptr, 4.5},
                                {"marker1", nullptr, 3}});
        permissions.input = permissions.bluetooth = true;
        setup.tick();
        judge(guide->window(), {{"marker1", nullptr, 3}});
        permissions.input = permissions.bluetooth = false;
        guide->close();
        setup.settle();
    }
}

TEST_F(ControlContrast, TheSpinnerTurnsWhileItShows) {
    make();
    guide->show();
    setup.settle();
    QQuickItem* spinner = findItem(guide->window(), "waitingSpinner");
    ASSERT_NE(spinner, nullptr);
    auto* spin = findItem<QQuickItem>(guide->window(), "spinnerRing");
    ASSERT_NE(spin, nullptr);
    // Its turning animation runs while waiting, and stops once a remote is known.
    auto* animation = spin->findChild<QObject*>("spin");
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->property("running").toBool());
    setup.live->devices.set({phone("Ada's iPhone")});
    setup.settle();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(animation->property("running").toBool());
}

}  // namespace
}  // namespace nivlet::test
