// The notch view's cost: the GUI idle with the panel collapsed, and how soon a change of
// Live reaches a drawn frame. Offscreen, software scene graph, one process.
//
//   RESULT notch idle_pct= idle_floor_pct= moving_pct= live_still_pct= rss_kib=
//                change_p50_ms= change_p99_ms= change_max_ms= changes=
//
// Idle CPU is this process's (user + system) over the measuring window, as a percentage of
// one core, with the collapsed view shown and Live's own one-second trust poll running;
// the floor is the same process before the view exists (the Qt loop and Live alone).
// Moving is the same, collapsed, while a live remote's pointer place changes 15 times a
// second; live-still is the same remote before it moves.
// A change is one assignment to Live.rate on the expanded dashboard (the statistic's text
// changes); its latency runs from just before the assignment to the end of the frame that
// shows it (afterRendering).

#include <QApplication>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/defaults.h"
#include "harness/self_usage.h"
#include "harness/stats.h"
#include "live/live.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "ui/common/live_bridge.h"
#include "ui/notch/notch_view.h"

namespace nivlet::bench {
namespace {

long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Runs the loop for |seconds| of real time.
void run(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double idlePercent(double seconds) {
    const double cpu0 = processCpuSeconds(), t0 = monotonicSeconds();
    run(seconds);
    return 100.0 * (processCpuSeconds() - cpu0) / (monotonicSeconds() - t0);
}

void print(const char* key, std::optional<double> v) {
    if (v)
        std::printf(" %s=%.4f", key, *v);
}

}  // namespace
}  // namespace nivlet::bench

int main(int argc, char** argv) {
    using namespace nivlet;
    using namespace nivlet::bench;
    double seconds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::atof(argv[i + 1]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);

    QtMainQueue main;
    MemoryDefaults defaults;
    defaults.set("notchScreen", std::string("primary"));
    defaults.set("notchWidth", 200.0);
    defaults.set("notchHeight", 32.0);
    QtLivePlatform platform(defaults, [] { return true; });
    auto live = Live::create(platform, defaults, main);
    LiveBridge bridge(live);

    run(0.3);
    const double floor = idlePercent(seconds);

    QQmlEngine engine;
    QQuickWindow window;
    window.setColor(Qt::transparent);
    window.resize(820, 320);
    window.show();
    QQuickItem* view =
        makeNotchView(engine, bridge, {200, 32}, NotchHome::panel, window.contentItem());
    if (!view) {
        std::fprintf(stderr, "notch bench: the view did not load\n");
        return 1;
    }
    run(1.0);  // first frames and the view's settling
    const double idle = idlePercent(seconds);
    const long rss = rssKiB();

    // A remote live and moving, the panel still collapsed: Live's pointer place changes 15
    // times a second, as the receiver carries it.
    DeviceInfo phone;
    phone.model = "iPhone16,1";
    live->devices.set({phone});
    live->active.set(phone);
    live->phase.set(Live::Phase::live);
    run(1.0);
    const double liveStill = idlePercent(seconds);
    QTimer places;
    int step = 0;
    QObject::connect(&places, &QTimer::timeout, [&] {
        ++step;
        live->pointer.set(Point{0.3 + 0.001 * (step % 200), 0.5});
        live->aimLeft.set(0.01 * (step % 7));
        live->aimUp.set(0.01 * (step % 5));
    });
    places.start(1000 / 15);
    const double moving = idlePercent(seconds);
    places.stop();

    // Change → frame, on the expanded dashboard with a remote live.
    DeviceInfo watch;
    watch.model = "Watch7,1";
    watch.os = "11.1";
    watch.battery = 64;
    live->devices.set({watch});
    live->active.set(watch);
    live->phase.set(Live::Phase::live);
    live->hovered.set(true);
    run(1.0);  // the mode's spring settles

    std::vector<double> latencies;
    double sent = 0;
    bool waiting = false;
    QObject context;
    QObject::connect(
        &window, &QQuickWindow::afterRendering, &context,
        [&] {
            if (!waiting)
                return;
            waiting = false;
            latencies.push_back((monotonicSeconds() - sent) * 1000);
        },
        Qt::DirectConnection);
    const int changes = 300;
    for (int i = 0; i < changes; ++i) {
        // Changes land at different points of the loop's turn: a short, varying pause first.
        run(0.004 + 0.001 * (i % 13));
        waiting = true;
        sent = monotonicSeconds();
        live->rate.set(60 + i % 2);
        for (int turn = 0; turn < 200 && waiting; ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const Summary s = summarize(latencies);
    std::printf("RESULT notch");
    print("idle_pct", idle);
    print("idle_floor_pct", floor);
    print("moving_pct", moving);
    print("live_still_pct", liveStill);
    print("rss_kib", double(rss));
    print("change_p50_ms", s.p50);
    print("change_p99_ms", s.p99);
    print("change_max_ms", s.max);
    std::printf(" changes=%zu\n", s.count);
    return 0;
}
