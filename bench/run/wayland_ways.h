// The Wayland ways end to end: `nivlet --headless` as a client of a private compositor,
// streamed into by nivlet-remote as a phone, each motion read and stamped by a fullscreen
// Wayland client (nivlet-wl-recorder --times). The families start their compositor; the
// streams and the rows are the same for each.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "run/programs.h"
#include "run/streams.h"
#include "run/table.h"

namespace nivlet::bench {

using ClientEnv = std::map<std::string, std::optional<std::string>>;

struct WaylandWay {
    std::string name;        // in the rows: "wlroots", "KDE fake input"…
    std::string compositor;  // in the notes: "sway"…
    std::string line;        // the agent's start-up line naming the way
    std::string tag;         // names the run's logs apart
};

constexpr int kWaylandRates[] = {60, 240};
constexpr int kWaylandHigh = 300;

// The width of one output with room for the longest stream from its left edge.
int waylandWidth(const Env& env);

// The agent started with |client| (a compositor's session) streamed into at each rate,
// every stream from the left edge; the figures per rate (none, with |why|, when it could
// not run).
std::map<int, StreamFigures> streamThrough(const Env& env, const WaylandWay& way,
                                           const ClientEnv& client, nlohmann::json& d,
                                           std::string& why);

// p50/p99 against XTest's and the peer's of the same run, CPU beside XTest's.
void waylandRows(Report& rep, const WaylandWay& way, const std::map<int, StreamFigures>& mine,
                 const std::map<int, StreamFigures>& xtest,
                 const std::map<int, StreamFigures>& peer, const std::string& why);

}  // namespace nivlet::bench
