// The wlroots way: the agent on a headless sway, posting through the compositor's virtual
// pointer.
#include "run/families.h"
#include "run/wayland_ways.h"
#include "support/sway_rig.h"

namespace nivlet::bench {

void wlroots(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
             const std::map<int, StreamFigures>& peer) {
    const WaylandWay way{"wlroots", "sway",
                         "Input goes through the compositor's virtual pointer and keyboard "
                         "(wlroots).",
                         "-wlroots"};
    // A reference into the report, so whatever is written to d below lands in rep.details itself.
    auto& d = rep.details["wlroots"];
    std::string why;
    std::map<int, StreamFigures> mine;
    auto sway =
        test::SwayRig::start({test::SwayOutput{0, 0, waylandWidth(env), kWaylandHigh}}, 10, &why);
    // Without a running sway nothing is measured and mine stays empty, but waylandRows below is
    // still called, with why holding what start reported.
    if (sway)
        mine = streamThrough(env, way, sway->clientEnv(), d, why);
    if (!why.empty())
        d["note"] = why;
    waylandRows(rep, way, mine, xtest, peer, why);
}

}  // namespace nivlet::bench
