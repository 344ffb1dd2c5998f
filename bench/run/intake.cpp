/*
 * Reports the CPU cost of taking in one datagram, how fast a queued backlog drains, and the cost
 * of the whole read handler. Each figure is looked up first under its plain result name and then,
 * if absent, among the benchmark entries by name prefix.
 */
#include <cmath>
#include <string>

#include "run/families.h"

namespace nivlet::bench {

void intake(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_datagram_intake", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto ours = get(res, "intake", "ours_ns");
    auto floor = get(res, "intake", "floor_ns");
    if (!ours)
        ours = getPrefix(res, "BM_IntakeAgainstFloor", "intake_ns");
    if (!floor)
        floor = getPrefix(res, "BM_IntakeAgainstFloor", "floor_ns");
    // The limit is relative: a floor of 2000 ns allows 3000. Without a floor there is no limit to
    // compare with.
    rep.add({"intake: CPU per datagram",
             {ours},
             {floor},
             "ns",
             "recv + open",
             "≤ 1.5× floor",
             atMost(ours, floor ? std::optional(*floor * 1.5) : std::nullopt),
             ours ? "" : note});
    auto rate = get(res, "drain", "rate");
    auto lost = get(res, "drain", "lost");
    if (!rate)
        rate = getPrefix(res, "BM_DrainTenThousand", "rate");
    if (!lost)
        lost = getPrefix(res, "BM_DrainTenThousand", "lost");
    // Speed alone is not enough: 120 000/s with one datagram lost fails. Both figures must be
    // present for a verdict.
    rep.add({"intake: drain of 10 000 queued",
             {rate},
             {},
             "/s",
             "",
             "≥ 100 000/s, none lost",
             rate && lost ? std::optional(*rate >= 100000 && *lost == 0) : std::nullopt,
             rate ? (lost ? std::to_string(std::llround(*lost)) + " lost" : "") : note});
    auto handler = get(res, "intake", "handler_ns");
    if (!handler)
        handler = getPrefix(res, "BM_IntakeAgainstFloor", "handler_ns");
    // Shown for information beside the same floor, and left out when the program did not report
    // it.
    if (handler)
        rep.add({"intake: whole read handler, with the ack",
                 {handler},
                 {floor},
                 "ns",
                 "recv + open",
                 "",
                 std::nullopt,
                 ""});
    if (r)
        rep.details["intake"] = *r;
}

}  // namespace nivlet::bench
