#include "shots/homes_shots.h"

#include <QCoreApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <functional>

#include "shots/sample_remotes.h"
#include "shots/shot_canvas.h"
#include "shots/shot_stage.h"
#include "shots/text_fit.h"
#include "ui/common/live_bridge.h"
#include "ui/menubar/popover_placement.h"
#include "ui/menubar/popover_window.h"
#include "ui/menubar/tray_ink.h"
#include "ui/menubar/tray_mark.h"
#include "ui/notch/notch_geometry.h"
#include "ui/notch/notch_panel_window.h"
#include "ui/notch/notch_view.h"

namespace nivlet {

namespace {

constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 480;
constexpr int kBarHeight = 24;

using Setup = std::function<void(Live&)>;

void receiving(Live& l) {
    l.devices.set({samplePhone(82)});
    l.active.set(samplePhone(82));
    l.phase.set(Live::Phase::live);
    l.rate.set(60);
}

// A desktop to put the homes on: wallpaper, a window, and (with |tray|) a top bar with a
// clock and a tray holding Nivlet's icon in |phase|. |icon| receives where the icon is.
QImage desktop(bool tray, Live::Phase phase, QRect* icon = nullptr) {
    QImage image = shotCanvas(kDesktopWidth, kDesktopHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kDesktopWidth, kDesktopHeight);
    sky.setColorAt(0, QColor(0x2b, 0x4a, 0x6f));
    sky.setColorAt(1, QColor(0x6d, 0x4b, 0x7d));
    p.fillRect(QRect(0, 0, kDesktopWidth, kDesktopHeight), sky);
    // A window of some other application.
    const QRect window(140, 70, 560, 360);
    p.fillRect(window.adjusted(4, 6, 4, 6), QColor(0, 0, 0, 60));
    p.fillRect(window, QColor(0xf4, 0xf4, 0xf2));
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), 30)), QColor(0xdd, 0xdd, 0xda));
    p.setPen(QColor(0x55, 0x55, 0x55));
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRect(window.x(), window.y(), window.width(), 30), Qt::AlignCenter,
               QStringLiteral("notes.txt — Text Editor"));
    p.setPen(QColor(0xb0, 0xb0, 0xb0));
    for (int i = 0; i < 9; ++i) {
        const int y = window.y() + 56 + i * 28;
        p.drawLine(window.x() + 24, y, window.x() + 24 + (i % 3 == 2 ? 260 : 480), y);
    }
    if (tray) {
        p.fillRect(QRect(0, 0, kDesktopWidth, kBarHeight), QColor(0x15, 0x15, 0x17));
        p.setPen(QColor(0xe8, 0xe8, 0xe8));
        p.drawText(QRect(0, 0, kDesktopWidth, kBarHeight), Qt::AlignCenter,
                   QStringLiteral("Fri 14:05"));
        // Two other applications' icons, then Nivlet's.
        p.setBrush(QColor(0x9a, 0x9a, 0x9a));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(kDesktopWidth - 92, 5, 14, 14));
        p.drawRoundedRect(QRect(kDesktopWidth - 66, 6, 16, 12), 2, 2);
        const QRect at(kDesktopWidth - 40, 1, 22, 22);
        p.drawImage(at, renderTrayMark(int(22 * shotPixelRatio()), phase));
        if (icon)
            *icon = at;
    }
    return image;
}

// A picture grabbed on black and on white gives back its own transparency, so it can be
// laid over any other.
QImage unblended(const QImage& onBlack, const QImage& onWhite) {
    QImage out(onBlack.size(), QImage::Format_ARGB32);
    out.setDevicePixelRatio(onBlack.devicePixelRatio());
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor b = onBlack.pixelColor(x, y);
            const QColor w = onWhite.pixelColor(x, y);
            const int alpha = std::clamp(255 - (w.red() - b.red()), 0, 255);
            auto channel = [&](int v) {
                return alpha == 0 ? 0 : std::clamp(v * 255 / alpha, 0, 255);
            };
            out.setPixelColor(
                x, y, QColor(channel(b.red()), channel(b.green()), channel(b.blue()), alpha));
        }
    }
    return out;
}

// The view grabbed on black and on white, so it can be laid over any picture.
QImage renderView(NotchMetrics metrics, NotchHome home, const Setup& setup, QSize size,
                  const Setup& after = {}) {
    QImage onBlack, onWhite;
    for (const QColor background : {QColor(Qt::black), QColor(Qt::white)}) {
        ShotStage stage;
        setup(stage.live());
        if (!stage.load(kNotchViewUrl, size,
                        {{"notchWidth", metrics.width},
                         {"notchHeight", metrics.height},
                         {"standalone", home == NotchHome::popover},
                         {"animated", false}},
                        background))
            return {};
        if (after)
            after(stage.live());
        stage.queue().runUntilIdle();
        QQuickItem* view = stage.view();
        view->setX((size.width() - view->width()) / 2);
        (background == Qt::black ? onBlack : onWhite) =
            stage.grab().convertToFormat(QImage::Format_ARGB32);
    }
    return unblended(onBlack, onWhite);
}

// |topBar|: a bar without a tray across the top (its height reserved): the panel hangs
// below it.
QImage panelOnDesktop(NotchMetrics metrics, const Setup& setup, bool topBar = false) {
    QImage scene = desktop(false, Live::Phase::waiting);
    const QImage panel =
        renderView(metrics, NotchHome::panel, setup, QSize(int(kPanelWidth), int(kPanelHeight)));
    if (panel.isNull())
        return {};
    QPainter p(&scene);
    if (topBar) {
        p.fillRect(QRect(0, 0, kDesktopWidth, kBarHeight), QColor(0x2a, 0x2c, 0x30));
        p.setPen(QColor(0xe8, 0xe8, 0xe8));
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        p.drawText(QRect(12, 0, 200, kBarHeight), Qt::AlignVCenter, QStringLiteral("Applications"));
        p.drawText(QRect(0, 0, kDesktopWidth - 12, kBarHeight), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("Fri 14:05"));
    }
    p.drawImage((kDesktopWidth - int(kPanelWidth)) / 2, topBar ? kBarHeight : 0, panel);
    return scene;
}

// Where nothing composites: the panel's own window cut to what it draws (the shape it
// gives the X server), with black where it leaves pixels transparent inside the cut.
QImage shapedPanelOnDesktop(NotchMetrics metrics, const Setup& setup) {
    QImage scene = desktop(false, Live::Phase::waiting);
    ShotStage stage;
    setup(stage.live());
    QtPanelWindow panel([&](NotchMetrics m, QQuickItem* parent) {
        return makeNotchView(stage.engine(), stage.bridge(), m, NotchHome::panel, parent, false);
    });
    panel.showView(metrics);
    panel.show();
    for (int i = 0; i < 3; ++i) {
        stage.queue().runUntilIdle();
        QCoreApplication::processEvents();
    }
    panel.window().setColor(Qt::black);
    aboutToGrab(panel.window());
    const QImage window = grabbed(panel.window());
    panel.hide();
    if (window.isNull())
        return {};
    QPainterPath cut;
    for (const Rect& r : panel.drawnArea()) cut.addRect(QRectF(r.x, r.y, r.width, r.height));
    QPainter p(&scene);
    p.translate((kDesktopWidth - kPanelWidth) / 2, 0);
    p.setClipPath(cut);
    p.drawImage(0, 0, window);
    return scene;
}

// The popover window itself, as the tray opens it: with a compositor (round corners, an
// edge and a shadow over the desktop) or without one (a square box with an edge).
QImage popoverOnDesktop(const Setup& setup, Live::Phase phase, bool composited = true) {
    QRect icon;
    QImage scene = desktop(true, phase, &icon);
    ShotStage stage;
    setup(stage.live());
    stage.queue().runUntilIdle();
    PopoverWindow popover([&](QQuickItem* parent) {
        return makeNotchView(stage.engine(), stage.bridge(), kPopoverMetrics, NotchHome::popover,
                             parent, false);
    });
    const Rect box = popoverFrame(
        Rect{double(icon.x()), double(icon.y()), double(icon.width()), double(icon.height())},
        {double(icon.center().x()), double(icon.center().y())},
        {Rect{0, 0, kDesktopWidth, kDesktopHeight}});
    popover.open(box, composited);
    for (int i = 0; i < 3; ++i) {
        stage.queue().runUntilIdle();
        QCoreApplication::processEvents();
    }
    // Where a compositor runs, what the window leaves clear shows the desktop.
    QImage window;
    aboutToGrab(popover);
    if (composited) {
        popover.setColor(Qt::black);
        const QImage onBlack = grabbed(popover).convertToFormat(QImage::Format_ARGB32);
        popover.setColor(Qt::white);
        const QImage onWhite = grabbed(popover).convertToFormat(QImage::Format_ARGB32);
        window = unblended(onBlack, onWhite);
    } else {
        window = grabbed(popover);
    }
    popover.dismiss();
    if (window.isNull())
        return {};
    const double m = composited ? PopoverWindow::kShadowMargin : 0;
    QPainter p(&scene);
    p.drawImage(int(box.x - m), int(box.y - m), window);
    return scene;
}

QImage traySheet() {
    const Live::Phase phases[] = {Live::Phase::live, Live::Phase::paused, Live::Phase::waiting,
                                  Live::Phase::idle};
    QImage image = shotCanvas(4 * 150, 150);
    const qreal dense = shotPixelRatio();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (int i = 0; i < 4; ++i) {
        const QRect cell(i * 150, 0, 150, 150);
        // Half on a dark bar, half on a light one: trays come in both.
        p.fillRect(QRect(cell.x(), 0, 150, 75), QColor(0x15, 0x15, 0x17));
        p.fillRect(QRect(cell.x(), 75, 150, 75), QColor(0xe6, 0xe6, 0xe6));
        p.drawImage(QRect(cell.x() + 27, 6, 48, 48), renderTrayMark(int(48 * dense), phases[i]));
        p.drawImage(QRect(cell.x() + 87, 19, 22, 22), renderTrayMark(int(22 * dense), phases[i]));
        p.drawImage(QRect(cell.x() + 27, 81, 48, 48), renderTrayMark(int(48 * dense), phases[i]));
        p.drawImage(QRect(cell.x() + 87, 94, 22, 22), renderTrayMark(int(22 * dense), phases[i]));
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.drawText(QRect(cell.x(), 130, 150, 18), Qt::AlignCenter, trayToolTip(phases[i]));
    }
    return image;
}

// The right end of a tray bar of |bar|'s colour, three times its size, with Nivlet's mark
// in each phase in the ink chosen for that bar (as read from an XEmbed tray's pixels),
// next to the two-tone mark it replaces.
QImage trayOnPanel(QColor bar) {
    const Live::Phase phases[] = {Live::Phase::live, Live::Phase::paused, Live::Phase::waiting};
    constexpr int kZoom = 3;
    constexpr int kStrip = 150;  // points of the bar, unzoomed
    const std::uint32_t backdrop = bar.rgb() & 0xffffff;
    const auto chosen = chooseTrayInk(std::nullopt, std::vector<std::uint32_t>(64, backdrop));
    const std::optional<QColor> ink =
        chosen ? std::optional<QColor>(QColor::fromRgb(QRgb(*chosen))) : std::nullopt;
    QImage image = shotCanvas(3 * (kStrip * kZoom + 20) + 20, 2 * kBarHeight * kZoom + 80);
    image.fill(QColor(0xf7, 0xf7, 0xf5));
    const qreal dense = shotPixelRatio();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const bool light = contrastRatio(backdrop, 0x000000) > contrastRatio(backdrop, 0xffffff);
    const QColor text = light ? QColor(0x30, 0x30, 0x30) : QColor(0xe8, 0xe8, 0xe8);
    for (int i = 0; i < 3; ++i) {
        for (int row = 0; row < 2; ++row) {
            const std::optional<QColor> rowInk = row == 0 ? ink : std::nullopt;
            const QRect strip(20 + i * (kStrip * kZoom + 20), 20 + row * (kBarHeight * kZoom + 20),
                              kStrip * kZoom, kBarHeight * kZoom);
            p.fillRect(strip, bar);
            p.setPen(text);
            QFont clock = font;
            clock.setPixelSize(12 * kZoom);
            p.setFont(clock);
            p.drawText(strip.adjusted(12 * kZoom, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("14:05"));
            p.setFont(font);
            p.setBrush(QColor(0x9a, 0x9a, 0x9a));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRect(strip.right() - 92 * kZoom / 2, strip.y() + 5 * kZoom, 14 * kZoom,
                                14 * kZoom));
            const QRect at(strip.right() - 30 * kZoom, strip.y() + kZoom, 22 * kZoom, 22 * kZoom);
            p.drawImage(at, renderTrayMark(int(22 * kZoom * dense), phases[i], rowInk));
        }
        p.setPen(QColor(0x30, 0x30, 0x30));
        const QString what = ink ? QStringLiteral("%1 — ink %2, %3:1 (below: the two-tone mark)")
                                       .arg(trayToolTip(phases[i]), ink->name())
                                       .arg(contrastRatio(*chosen, backdrop), 0, 'f', 1)
                                 : QStringLiteral("%1 — no single ink: the two-tone mark")
                                       .arg(trayToolTip(phases[i]));
        p.drawText(
            QRect(20 + i * (kStrip * kZoom + 20), image.height() / dense - 34, kStrip * kZoom, 20),
            Qt::AlignLeft | Qt::AlignVCenter, what);
    }
    return image;
}

}  // namespace

void addHomesShots(Shots& shots) {
    const NotchMetrics standIn{0, 24};
    const NotchMetrics notch{200, 32};
    shots.add("homes", "home-panel-stand-in", "No tray: the panel stands in, collapsed",
              [=] { return panelOnDesktop(standIn, [](Live&) {}); });
    shots.add("homes", "home-panel-stand-in-hovered",
              "No tray: the pointer on the panel opens the dashboard", [=] {
                  return panelOnDesktop(standIn, [](Live& l) {
                      receiving(l);
                      l.hovered.set(true);
                  });
              });
    shots.add("homes", "home-panel-under-top-bar",
              "A top bar without a tray: the panel hangs below it, opened", [=] {
                  return panelOnDesktop(
                      standIn,
                      [](Live& l) {
                          receiving(l);
                          l.hovered.set(true);
                      },
                      true);
              });
    shots.add("homes", "home-panel-no-compositor",
              "No compositor: the window takes the shape the opened panel draws", [=] {
                  return shapedPanelOnDesktop(standIn, [](Live& l) {
                      receiving(l);
                      l.hovered.set(true);
                  });
              });
    shots.add("homes", "home-panel-notch-live", "Notch home, a phone driving input, collapsed",
              [=] { return panelOnDesktop(notch, [](Live& l) { receiving(l); }); });
    shots.add("homes", "home-panel-notch-pinned", "Notch home pinned open", [=] {
        return panelOnDesktop(notch, [](Live& l) {
            receiving(l);
            l.pinned.set(true);
        });
    });
    shots.add("homes", "home-tray-popover", "Tray home: the popover open under the icon",
              [] { return popoverOnDesktop(receiving, Live::Phase::live); });
    shots.add("homes", "home-tray-popover-waiting", "Tray home, waiting for a phone",
              [] { return popoverOnDesktop([](Live&) {}, Live::Phase::waiting); });
    shots.add("homes", "home-tray-popover-no-compositor",
              "No compositor: the popover as a square box with a 1-point edge",
              [] { return popoverOnDesktop(receiving, Live::Phase::live, false); });
    shots.add("homes", "home-tray-icons",
              "Tray icon per phase on dark and light panels: Active, Paused (hollow tip), Waiting "
              "(broken arc)",
              traySheet);
    shots.add("homes", "home-tray-light-panel",
              "XEmbed tray on a light panel (GTK's grey): the mark in the dark ink chosen from the "
              "tray's pixels, 3× (below: the two-tone mark)",
              [] { return trayOnPanel(QColor(0xdc, 0xda, 0xd5)); });
    shots.add("homes", "home-tray-dark-panel",
              "XEmbed tray on a dark panel: the mark in the light ink chosen from the tray's "
              "pixels, 3× (below: the two-tone mark)",
              [] { return trayOnPanel(QColor(0x30, 0x30, 0x30)); });
}

}  // namespace nivlet
