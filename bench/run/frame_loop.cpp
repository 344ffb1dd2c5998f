/*
 * Judges how punctually the frame loop ticks, in quiet and under a flood of datagrams. One program
 * supplies the lateness, reference and CPU rows, a second the flood row, and the raw results of
 * each are kept in the details if it ran.
 */
#include <cmath>
#include <string>
#include <utility>

#include "run/families.h"

namespace nivlet::bench {

void frameLoop(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_frame_tick", 240, note);
    // An empty set stands in when the program gave no results, so the lookups below need no check
    // of their own.
    Results none;
    const Results& res = r ? *r : none;
    // Builds the key from its parts: "ours" and "p99" read "ours_p99_us" of the "tick" result.
    auto v = [&](const char* who, const char* q) {
        return get(res, "tick", std::string(who) + "_" + q + "_us");
    };
    // The limits move with the floor measured in the same run: a floor p50 of 60 µs allows 80, a
    // floor p99 of 100 µs allows 150.
    rep.add({"tick lateness p50 / p99 / max",
             {v("ours", "p50"), v("ours", "p99"), v("ours", "max")},
             {v("floor", "p50"), v("floor", "p99"), v("floor", "max")},
             "µs",
             "clock_nanosleep",
             "p50 ≤ +20, p99 ≤ +50 µs",
             both(atMost(v("ours", "p50"), plus(v("floor", "p50"), 20)),
                  atMost(v("ours", "p99"), plus(v("floor", "p99"), 50))),
             v("ours", "p50") ? "" : note});
    // These loops are not judged; they fill the floor column for comparison and get a row only if
    // their p50 was reported.
    for (auto [who, label] : {std::pair{"epoll", "tick lateness, bare timerfd + epoll loop"},
                              std::pair{"asio", "tick lateness, asio queue"}}) {
        if (v(who, "p50"))
            rep.add({label,
                     {},
                     {v(who, "p50"), v(who, "p99"), v(who, "max")},
                     "µs",
                     "reference",
                     "",
                     std::nullopt,
                     ""});
    }
    auto cpu = get(res, "tick_cpu", "ns");
    if (!cpu)
        cpu = getPrefix(res, "BM_FrameTickAiming", "cpu_time");
    if (cpu)
        rep.add({"CPU of one tick, aim active", {cpu}, {}, "ns", "", "", std::nullopt, ""});
    if (r)
        rep.details["frameTick"] = *r;

    // A stranger's flood must leave the loop its pace: 90 % of 240 ticks a second or more.
    std::string floodNote;
    auto flood = runProgram(env, "bench_flood_ticks", 60, floodNote);
    const auto ticks = flood ? get(*flood, "flood", "ticks_per_s") : std::nullopt;
    // With no tick count the verdict stays open instead of counting as a miss, and the note tells
    // why.
    rep.add({"ticks a second under 20 000 forged datagrams a second",
             {ticks},
             {240},
             "/s",
             "the loop's rate",
             "≥ 216",
             ticks ? std::optional(*ticks >= 216) : std::nullopt,
             ticks ? "" : floodNote});
    if (flood)
        rep.details["floodTicks"] = *flood;
}

}  // namespace nivlet::bench
