// The two homes on a private Xvfb: what hover tracking costs while the panel is shown and
// the pointer rests elsewhere (resting on raw events, and polling all the time for
// comparison), what it costs while the pointer moves elsewhere, and how long the tray's popover
// takes from the click on the icon (trayer's XEmbed tray) to its first frame on screen.
//   RESULT homes hover_cpu_pct= hover_polled_cpu_pct= hover_moving_cpu_pct= rested=
//                shown_cpu_pct= idle_cpu_pct= timer_floor_pct= tick_us= popover_p50_ms=
//                popover_p95_ms= opens=
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/defaults.h"
#include "harness/motion.h"
#include "live/live.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "support/fakes.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/notch/notch_panel_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace nivlet;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs Qt's loop for |seconds| of real time; the process CPU time it took.
double runFor(double seconds) {
    const double before = cpuSeconds();
    QTimer::singleShot(int(seconds * 1000), qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return cpuSeconds() - before;
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto x = bench::Xvfb::start(1920, 1080, "/dev/null");
    if (!x) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", x->display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    Display* test = XOpenDisplay(x->display.c_str());
    if (!test)
        return 1;

    QtMainQueue main;
    FakeLivePlatform platform;
    platform.screenList = {nivlet::Screen{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt}};
    MemoryDefaults defaults;
    auto live = Live::create(platform, defaults, main);
    // The same panel twice: polling all the time, and resting while the pointer does.
    NotchController polled(NotchController::Deps{
        live, platform, main, std::make_unique<QtPanelWindow>(nullptr, makeX11PanelSurface()),
        makePointerProbe()});
    NotchController notch(NotchController::Deps{
        live, platform, main, std::make_unique<QtPanelWindow>(nullptr, makeX11PanelSurface()),
        makePointerProbe(PointerWakes::rawEvents)});

    // Hover tracking: the same stretch with the panel hidden, then shown, pointer far away.
    XTestFakeMotionEvent(test, 0, 300, 800, CurrentTime);
    XSync(test, False);
    const double kStretch = std::getenv("NIVLET_BENCH_QUICK") ? 0.5 : 8;
    const int kOpens = std::getenv("NIVLET_BENCH_QUICK") ? 2 : 30;
    runFor(1);  // the toolkit's own start-up work, out of the idle figure
    const double idle = runFor(kStretch);
    // The floor: a timer at the same rate that does nothing.
    double emptyTimer = 0;
    {
        auto timer = main.repeat(NotchController::kHoverInterval, [] {});
        emptyTimer = runFor(kStretch);
    }
    const double floorPct = std::max(0.0, emptyTimer - idle) / kStretch * 100;
    polled.setVisible(true);
    runFor(0.5);
    const double shownPolled = runFor(kStretch);
    polled.setVisible(false);
    notch.setVisible(true);
    runFor(0.5);
    const double shown = runFor(kStretch);
    const bool rested = !notch.ticking();
    // One tick alone, without the timer's wake-up around it.
    const double tickStart = cpuSeconds();
    constexpr int kTicks = 2000;
    for (int i = 0; i < kTicks; ++i) notch.hoverTick();
    const double tickUs = (cpuSeconds() - tickStart) / kTicks * 1e6;

    // The pointer moving at 60 Hz away from the panel, hidden and then shown: the polls
    // run all the while, raw events are not even selected.
    int step = 0;
    auto moving = main.repeat(1.0 / 60, [&] {
        XTestFakeMotionEvent(test, 0, 300 + (step++ % 200), 800, CurrentTime);
        XFlush(test);
    });
    notch.setVisible(false);
    const double movingIdle = runFor(kStretch);
    notch.setVisible(true);
    const double movingShown = runFor(kStretch);
    moving.reset();
    notch.setVisible(false);
    const double hoverPct = std::max(0.0, shown - idle) / kStretch * 100;
    const double polledPct = std::max(0.0, shownPolled - idle) / kStretch * 100;
    const double movingPct = std::max(0.0, movingShown - movingIdle) / kStretch * 100;
    const double idlePct = idle / kStretch * 100;

    // Popover: click on the icon, first frame of the popover; then close it.
    bench::SpawnOptions o;
    o.argv = {"trayer",  "--edge",   "top", "--align",       "right", "--widthtype",
              "request", "--height", "24",  "--SetDockType", "false"};
    o.env = {{"DISPLAY", x->display}};
    auto trayer = bench::Child::spawn(o);
    std::vector<double> opens;
    if (trayer && pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10)) {
        MenuBarController menubar(
            MenuBarController::Deps{live, main, nullptr, nullptr, {}, makeX11TrayDesktop()});
        menubar.setVisible(true);
        // Docked once trayer has laid the icon out on the screen.
        auto placed = [&] {
            const auto g = menubar.iconGeometry();
            return g && g->maxX() <= 1920 && g->x >= 1800;
        };
        if (pumpUntil(placed, 10)) {
            bool framed = false;
            // The software renderer tells of each frame it has drawn into the window.
            QObject::connect(&menubar.popover(), &QQuickWindow::afterRendering,
                             [&] { framed = true; });
            for (int i = 0; i < kOpens; ++i) {
                const Rect icon = menubar.iconGeometry().value_or(Rect{});
                XTestFakeMotionEvent(test, 0, int(icon.midX()) + (i % 2), int(icon.midY()),
                                     CurrentTime);
                XSync(test, False);
                pumpUntil([] { return false; }, 0.1);  // a hand rests before it clicks
                framed = false;
                QElapsedTimer t;
                t.start();
                XTestFakeButtonEvent(test, 1, True, CurrentTime);
                XTestFakeButtonEvent(test, 1, False, CurrentTime);
                XSync(test, False);
                if (pumpUntil([&] { return framed; }, 2))
                    opens.push_back(double(t.nsecsElapsed()) / 1e6);
                else if (i == 0)
                    std::fprintf(stderr, "no frame: open %d exposed %d icon %.0f,%.0f\n",
                                 menubar.popover().isOpen(), menubar.popover().isExposed(),
                                 icon.midX(), icon.midY());
                menubar.popover().dismiss();
                pumpUntil([] { return false; }, 0.05);
            }
        }
    }
    std::sort(opens.begin(), opens.end());
    auto pct = [&](double q) {
        return opens.empty() ? -1.0 : opens[std::min(opens.size() - 1, size_t(q * opens.size()))];
    };
    std::printf(
        "RESULT homes hover_cpu_pct=%.4f hover_polled_cpu_pct=%.4f hover_moving_cpu_pct=%.4f "
        "rested=%d shown_cpu_pct=%.4f idle_cpu_pct=%.4f timer_floor_pct=%.4f tick_us=%.1f "
        "popover_p50_ms=%.2f "
        "popover_p95_ms=%.2f opens=%zu\n",
        hoverPct, polledPct, movingPct, rested ? 1 : 0, shown / kStretch * 100, idlePct, floorPct,
        tickUs, pct(0.5), pct(0.95), opens.size());
    XCloseDisplay(test);
    return 0;
}
