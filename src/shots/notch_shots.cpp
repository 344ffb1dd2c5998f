/*
 * Registers the "notch" group of shots: collapsed phases, toasts, dashboard states, the screen
 * map's arrow and the popover. Tables pair a name and a caption with a Setup, a function that
 * writes the wanted state into a Live, and the local add wraps it in a closure that draws the
 * picture when called. Each call builds its own stage, so the state set for one shot can't leak
 * into another. Within a Setup the order counts: the helpers write several fields, and the lines
 * after them override some.
 */
#include "shots/notch_shots.h"

#include <QImage>
#include <functional>

#include "shots/notch_stage.h"
#include "shots/sample_remotes.h"
#include "shots/shot_stage.h"
#include "ui/notch/notch_view.h"

namespace nivlet {

namespace {

using Setup = std::function<void(Live&)>;

// The view as the panel shows it: top-centred in the 820 × 320 panel, or the popover.
QImage render(NotchMetrics metrics, NotchHome host, const Setup& setup) {
    ShotStage stage;
    // The state goes in before the view is loaded, so the view's bindings start from it instead of
    // changing to it.
    setup(stage.live());
    // The last argument turns animation off, so the grab can't catch a half-finished transition. A
    // view that fails to load gives a null image.
    if (!loadNotchView(stage, metrics, host, false))
        return {};
    return stage.grab();
}

// A live remote with samples arriving. By the dashboard's caption, aimLeft 3.2 and aimUp -1.5 read
// as −3.2° −1.5°: left is positive here but shown as negative. The pointer is a fraction of the
// screen, 0 to 1 from left to right and from top to bottom.
void receiving(Live& l, const DeviceInfo& d) {
    goLive(l, d);
    l.rate.set(58);
    l.aimLeft.set(3.2);
    l.aimUp.set(-1.5);
    l.pointer.set({0.62, 0.4});
}

}  // namespace

void addNotchShots(Shots& shots) {
    // Notch width, then height; width 0 means no notch. The captions' sizes follow the height: a
    // toast is 32 + 44 = 76 or 24 + 44 = 68 high, the dashboard 32 + 212 = 244 or 24 + 212 = 236.
    // A change to the view's sizes needs the captions changed too.
    const NotchMetrics w0{0, 24};
    const NotchMetrics w200{200, 32};
    const NotchMetrics w300{300, 32};
    auto add = [&](std::string name, std::string caption, NotchMetrics m, NotchHome host,
                   Setup setup) {
        // The closure copies the metrics, home and setup, so it stays valid after this function's
        // locals and tables are gone.
        shots.add("notch", std::move(name), std::move(caption),
                  [m, host, setup] { return render(m, host, setup); });
    };
    const NotchHome panel = NotchHome::panel;

    // Collapsed: each phase, on a real notch and without one.
    const struct {
        const char* name;
        const char* caption;
        Setup setup;
    } phases[] = {
        {"waiting", "waiting: muted dot", [](Live&) {}},
        {"live", "live: accent dot", [](Live& l) { goLive(l, sampleWatch(64)); }},
        {"paused", "paused: white dot",
         [](Live& l) {
             goLive(l, sampleWatch(64));
             // Has to follow goLive, which sets the phase to live.
             l.phase.set(Live::Phase::paused);
         }},
        {"idle", "idle: muted dot", [](Live& l) { l.phase.set(Live::Phase::idle); }},
        {"untrusted", "live without input access: warning dot",
         [](Live& l) {
             goLive(l, sampleWatch(64));
             l.trusted.set(false);
         }},
    };
    // The prefix and the table's name make up the shot's name, as in "collapsed-w200-waiting", so
    // names must differ within a table.
    for (const auto& p : phases) {
        add(std::string("collapsed-w200-") + p.name,
            std::string("Collapsed on a 200 × 32 notch (238 × 32), ") + p.caption, w200, panel,
            p.setup);
    }
    add("collapsed-w0-live", "Collapsed without a notch (W = 0: 68 × 24), live", w0, panel,
        [](Live& l) { goLive(l, sampleWatch(64)); });
    add("collapsed-w0-waiting", "Collapsed without a notch (W = 0), waiting", w0, panel,
        [](Live&) {});

    // Toasts.
    const struct {
        const char* name;
        const char* caption;
        Setup setup;
    } toasts[] = {
        {"connected", "connected: the remote's name and battery",
         [](Live& l) {
             goLive(l, sampleWatch(87));
             l.showToast(Live::Toast::connected);
         }},
        {"connected-no-battery", "connected, battery not reported (−1): no percentage",
         [](Live& l) {
             // -1 stands for a battery the remote didn't report, not for an empty one.
             goLive(l, sampleWatch(-1));
             l.showToast(Live::Toast::connected);
         }},
        {"connected-no-remote", "connected with no active remote: \"Connected\"",
         [](Live& l) { l.showToast(Live::Toast::connected); }},
        {"lost", "lost: OFFLINE in grey", [](Live& l) { l.showToast(Live::Toast::lost); }},
        {"centered", "centered",
         [](Live& l) {
             goLive(l, sampleWatch(64));
             l.showToast(Live::Toast::centered);
         }},
        {"paused", "paused",
         [](Live& l) {
             goLive(l, sampleWatch(64));
             // The phase is set along with the toast, so that the state behind the toast agrees
             // with its text.
             l.phase.set(Live::Phase::paused);
             l.showToast(Live::Toast::paused);
         }},
        {"resumed", "resumed",
         [](Live& l) {
             goLive(l, sampleWatch(64));
             l.showToast(Live::Toast::resumed);
         }},
    };
    for (const auto& t : toasts) {
        add(std::string("toast-w200-") + t.name,
            std::string("Toast on a 200 × 32 notch (400 × 76), ") + t.caption, w200, panel,
            t.setup);
    }
    add("toast-w0-connected", "Toast without a notch (380 × 68)", w0, panel, [](Live& l) {
        goLive(l, samplePhone(87));
        l.showToast(Live::Toast::connected);
    });

    // Expanded dashboard.
    const struct {
        const char* name;
        const char* caption;
        Setup setup;
    } states[] = {
        {"no-remote", "no remote: Waiting, both segments disabled, all statistics —",
         [](Live& l) { l.hovered.set(true); }},
        {"watch-live", "a watch live: 64%, 58 Hz, −3.2° −1.5°, Watch selected",
         [](Live& l) {
             // hovered opens the dashboard here, as no real mouse is over the view.
             receiving(l, sampleWatch(64));
             l.hovered.set(true);
         }},
        {"two-remotes", "a watch and a phone, the phone active: both segments enabled",
         [](Live& l) {
             receiving(l, samplePhone(100));
             // Replaces the one-entry list that goLive wrote; the phone stays active because
             // receiving was given it.
             l.devices.set({sampleWatch(64), samplePhone(100)});
             l.hovered.set(true);
         }},
        {"paused-here", "paused from this computer: Paused chip, Resume button, no arrow",
         [](Live& l) {
             receiving(l, sampleWatch(64));
             l.phase.set(Live::Phase::paused);
             // This flag is the one difference in state from the "paused-phone" scene, and so what
             // turns the button from Pause to Resume.
             l.pausedHere.set(true);
             l.hovered.set(true);
         }},
        {"paused-phone", "paused from the phone: Paused chip, the button still reads Pause",
         [](Live& l) {
             receiving(l, sampleWatch(64));
             l.phase.set(Live::Phase::paused);
             l.hovered.set(true);
         }},
        {"rate-zero", "live with no samples in the last second: rate and offset —",
         [](Live& l) {
             receiving(l, sampleWatch(64));
             // The phase stays live and the aim keeps its 3.2 and -1.5, so the dashes shown for
             // both rate and offset come from the zero rate alone.
             l.rate.set(0);
             l.hovered.set(true);
         }},
        {"battery-low", "battery 5%",
         [](Live& l) {
             receiving(l, sampleWatch(5));
             l.hovered.set(true);
         }},
        {"battery-unknown", "battery not reported (−1): —",
         [](Live& l) {
             receiving(l, sampleWatch(-1));
             l.hovered.set(true);
         }},
        {"untrusted", "input access missing with a remote: the warning line replaces the model",
         [](Live& l) {
             receiving(l, sampleWatch(64));
             l.trusted.set(false);
             l.hovered.set(true);
         }},
        {"pinned-update", "pinned, with an update ready: filled pin, badge on the gear",
         [](Live& l) {
             receiving(l, sampleWatch(64));
             // hovered is left unset: the pin alone holds the dashboard open.
             l.pinned.set(true);
             l.updateReady.set(true);
         }},
        {"speed-max", "speed at 2.0×",
         [](Live& l) {
             receiving(l, sampleWatch(64));
             l.speed.set(2.0);
             l.hovered.set(true);
         }},
    };
    for (const auto& s : states) {
        add(std::string("expanded-w200-") + s.name,
            std::string("Expanded on a 200 × 32 notch (600 × 244), ") + s.caption, w200, panel,
            s.setup);
    }
    add("expanded-w300-watch-live", "Expanded on a 300-point notch (640 wide)", w300, panel,
        [](Live& l) {
            receiving(l, sampleWatch(64));
            l.hovered.set(true);
        });
    add("expanded-w0-no-remote", "Expanded without a notch (600 × 236)", w0, panel,
        [](Live& l) { l.hovered.set(true); });

    // The screen map's arrow, clamped at each edge.
    const struct {
        const char* name;
        Point pointer;
    } arrows[] = {
        {"top-left", {0, 0}},     {"top-right", {1, 0}},  {"bottom-left", {0, 1}},
        {"bottom-right", {1, 1}}, {"centre", {0.5, 0.5}},
    };
    for (const auto& a : arrows) {
        // Copied out of the loop variable, since the setup is called after the loop has moved on.
        const Point p = a.pointer;
        // std::to_string writes six decimals, so 0.5 becomes "0.500000" and its first three
        // characters give "0.5"; 0 gives "0.0". This cut suits only values from 0 up to below 10.
        add(std::string("map-arrow-") + a.name,
            "Screen map with the pointer at (" + std::to_string(p.x).substr(0, 3) + ", " +
                std::to_string(p.y).substr(0, 3) + "), clamped inside the map",
            w200, panel, [p](Live& l) {
                receiving(l, sampleWatch(64));
                // After receiving, which puts the pointer at (0.62, 0.4).
                l.pointer.set(p);
                l.hovered.set(true);
            });
    }

    // The popover.
    add("popover-watch-live", "The tray's popover (standalone, 600 × 248): no pin button",
        kPopoverMetrics, NotchHome::popover, [](Live& l) { receiving(l, sampleWatch(64)); });
    // The popover scenes don't set hovered: loadNotchView marks this home standalone, and the
    // dashboard shows without it.
    add("popover-no-remote", "The tray's popover with no remote", kPopoverMetrics,
        NotchHome::popover, [](Live&) {});
}

}  // namespace nivlet
