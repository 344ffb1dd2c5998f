/*
 * Reports what the notch panel costs while it tracks hovering, with the pointer at rest and
 * moving, and how long a tray click takes to draw its popover. A single program run supplies the
 * figures; the CPU rows share one timer floor.
 */
#include <cmath>
#include <string>

#include "run/families.h"

namespace nivlet::bench {

void homes(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_homes", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto hover = get(res, "homes", "hover_cpu_pct");
    auto polled = get(res, "homes", "hover_polled_cpu_pct");
    auto moving = get(res, "homes", "hover_moving_cpu_pct");
    auto rested = get(res, "homes", "rested");
    auto timerFloor = get(res, "homes", "timer_floor_pct");
    auto tick = get(res, "homes", "tick_us");
    std::string hoverNote = note;
    // A measured figure replaces the run's note with its own remarks, in order: whether the panel
    // failed to rest, the cost of constant polling, the cost of one tick.
    if (hover) {
        hoverNote = rested && *rested == 0 ? "did not rest; " : "";
        if (polled)
            hoverNote += "polling all the time " + fmt(polled) + " %";
        if (tick)
            hoverNote += "; one tick " + fmt(tick) + " µs";
    }
    rep.add({"notch panel: hover tracking, pointer resting elsewhere",
             {hover},
             {timerFloor},
             "% core",
             "empty 20 Hz timer",
             "≤ 0.1 %",
             atMost(hover, 0.1),
             hoverNote});
    rep.add({"notch panel: hover tracking, pointer moving elsewhere",
             {moving},
             {timerFloor},
             "% core",
             "empty 20 Hz timer",
             "",
             std::nullopt,
             moving ? "polls at 20 Hz while it moves" : note});
    auto p50 = get(res, "homes", "popover_p50_ms");
    auto p95 = get(res, "homes", "popover_p95_ms");
    // A negative time means no measurement. It is cleared before the row is built, as it would
    // otherwise pass the 100 ms limit.
    if (p95 && *p95 < 0)
        p95.reset();
    // A missing p95 is put down to the tray if the program did run, and to the run's own note if
    // it did not.
    rep.add({"tray: click to popover drawn, p95",
             {p95},
             {},
             "ms",
             "",
             "≤ 100 ms",
             atMost(p95, 100.0),
             p95 ? (p50 ? "p50 " + fmt(p50) + " ms" : "") : (r ? "no tray" : note)});
    if (r)
        rep.details["homes"] = *r;
}

}  // namespace nivlet::bench
