/*
 * Runs the bench_overlay program within a bound of 240 and turns its "overlay" figures into four
 * table rows: three CPU shares beside a measured floor, and the lag beside the refresh. When the
 * run fails, the lookups go to an empty result, so the same rows still appear, with dashes and the
 * reason as their note.
 */
#include <cmath>
#include <string>

#include "run/families.h"

namespace nivlet::bench {

void overlay(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_overlay", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto v = [&](const char* key) { return get(res, "overlay", key); };
    const std::string bare = "bare cursor poll";
    rep.add({"big pointer: running, still, faded out (CPU)",
             {v("idle_pct")},
             {v("idle_floor_pct")},
             "%",
             bare,
             "≤ 0.5 %",
             atMost(v("idle_pct"), 0.5),
             r ? "" : note});
    rep.add({"big pointer: arrow, cursor at 60 Hz (CPU)",
             {v("arrow_pct")},
             {v("moving_floor_pct")},
             "%",
             bare,
             "≤ 5 %",
             atMost(v("arrow_pct"), 5),
             r ? "" : note});
    rep.add({"big pointer: spot, cursor at 60 Hz (CPU)",
             {v("spot_pct")},
             {v("moving_floor_pct")},
             "%",
             bare,
             "≤ 15 %",
             atMost(v("spot_pct"), 15),
             r ? "" : note});
    // Without a reported refresh the lag row gets no verdict; with one, the limit is the 60 Hz
    // period, 1000 / 60 ≈ 16.7 ms.
    const auto refresh = v("refresh_ms");
    rep.add({"big pointer: lag behind the cursor p50 / p95",
             {v("lag_p50_ms"), v("lag_p95_ms")},
             {refresh},
             "ms",
             "one refresh",
             "p95 ≤ 1 refresh",
             atMost(v("lag_p95_ms"), refresh ? std::optional<double>(1000.0 / 60) : std::nullopt),
             r ? "QRasterWindow, software, xcompmgr" : note});
    // After a failed run r is empty and must not be dereferenced.
    if (r)
        rep.details["overlay"] = (*r)["overlay"];
}

}  // namespace nivlet::bench
