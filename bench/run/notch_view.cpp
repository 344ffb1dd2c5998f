/*
 * Turns one run of the notch view program into four rows: CPU when idle, CPU while a remote moves,
 * memory, and the delay from a change to its drawn frame. Only the idle CPU and the p99 delay
 * carry a limit.
 */
#include <cmath>
#include <string>

#include "run/families.h"

namespace nivlet::bench {

void notch(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_notch_view", 120, note);
    Results none;
    const Results& res = r ? *r : none;
    auto v = [&](const char* key) { return get(res, "notch", key); };
    rep.add({"notch view: GUI idle, panel collapsed (CPU)",
             {v("idle_pct")},
             {v("idle_floor_pct")},
             "%",
             "Qt loop + Live alone",
             "≤ 0.1 %",
             atMost(v("idle_pct"), 0.1),
             r ? "offscreen, software" : note});
    // What the interface pays while a remote moves and nothing of it shows the pointer.
    rep.add({"notch view: GUI, remote moving, panel collapsed (CPU)",
             {v("moving_pct")},
             {v("live_still_pct")},
             "%",
             "remote live, still",
             "",
             std::nullopt,
             r ? "pointer places 15/s" : note});
    // The program reports KiB and the row shows MiB, so 51200 becomes 50; a missing figure stays
    // missing and is not divided.
    const auto rss = v("rss_kib");
    rep.add({"notch view: GUI RSS with the view (see the headless RSS row)",
             {rss ? std::optional<double>(*rss / 1024) : std::nullopt},
             {},
             "MiB",
             "",
             "",
             {},
             r ? "" : note});
    // The median is shown beside it, but only p99 is held to the 16 ms.
    rep.add({"notch view: Live change to drawn frame p50 / p99",
             {v("change_p50_ms"), v("change_p99_ms")},
             {},
             "ms",
             "",
             "p99 ≤ 16 ms",
             atMost(v("change_p99_ms"), 16),
             r ? "offscreen, software" : note});
    // Keeps just the "notch" entry, not the whole result set.
    if (r)
        rep.details["notch"] = (*r)["notch"];
}

}  // namespace nivlet::bench
