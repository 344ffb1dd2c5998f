// The RemoteDesktop portal: the agent on a headless mutter through the real
// xdg-desktop-portal frontend and the tests' backend stand-in, which forwards to mutter's
// own remote desktop (as GNOME's backend does), with PipeWire for the streams' layout.
#include <exception>

#include "run/families.h"
#include "run/wayland_ways.h"
#ifndef NIVLET_BENCH_NO_PORTAL
#include "support/mutter_rig.h"
#endif

namespace nivlet::bench {

void portal(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
            const std::map<int, StreamFigures>& peer) {
    const WaylandWay way{"the portal", "mutter",
                         "Input goes through the desktop's RemoteDesktop portal.", "-portal"};
    auto& d = rep.details["portal"];
    std::string why;
    std::map<int, StreamFigures> mine;
#ifdef NIVLET_BENCH_NO_PORTAL
    (void)env;
    why = "built without the portal";
#else
    MutterRig::Options options;
    options.monitor = std::to_string(waylandWidth(env)) + "x" + std::to_string(kWaylandHigh);
    try {
        MutterRig mutter(options);
        mine = streamThrough(env, way, mutter.clientEnvironment(), d, why);
    } catch (const std::exception& e) {
        why = std::string("mutter cannot start here: ") + e.what();
    }
#endif
    if (!why.empty())
        d["note"] = why;
    waylandRows(rep, way, mine, xtest, peer, why);
}

}  // namespace nivlet::bench
