// KDE's fake input: the agent on kwin_wayland --virtual, let in by the build's own
// desktop entries as an installed copy is.
#include "run/families.h"
#include "run/wayland_ways.h"
#include "support/kwin_rig.h"

namespace nivlet::bench {

void kdeFakeInput(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
                  const std::map<int, StreamFigures>& peer) {
    const WaylandWay way{"KDE fake input", "kwin_wayland", "Input goes through KDE's fake input.",
                         "-kde"};
    auto& d = rep.details["kde"];
    std::string why;
    std::map<int, StreamFigures> mine;
    test::KwinOptions options;
    options.width = waylandWidth(env);
    options.height = kWaylandHigh;
    for (const char* entry : {"app.nivlet.Nivlet.desktop", "app.nivlet.Nivlet.Headless.desktop"})
        options.entryFiles.push_back(env.bin / "applications" / entry);
    auto kwin = test::KwinRig::start(options, 10, &why);
    if (kwin) {
        mine = streamThrough(env, way, kwin->clientEnv(), d, why);
        if (mine.empty())
            d["kwinLog"] = kwin->log();
    }
    if (!why.empty())
        d["note"] = why;
    waylandRows(rep, way, mine, xtest, peer, why);
}

}  // namespace nivlet::bench
