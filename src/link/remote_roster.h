#pragma once

#include <map>
#include <optional>
#include <vector>

#include "base/uuid.h"
#include "live/device_info.h"
#include "live/live.h"

namespace nivlet {

// Who steers: the remotes that described themselves, the active one (the only one whose
// input counts), both pause flags and the phase shown. Plain state and the rules that read
// or change it; the receiver does what follows (letting go of input, publishing).
struct RemoteRoster {
    std::map<Uuid, DeviceInfo> remotes;
    std::optional<Uuid> active;
    bool pausedHere = false;   // paused on this computer
    bool pausedThere = false;  // the active remote paused itself
    Live::Phase phase = Live::Phase::waiting;

    friend bool operator==(const RemoteRoster&, const RemoteRoster&) = default;

    // It described itself, or it is the active one.
    bool knows(const Uuid& id) const { return remotes.contains(id) || active == id; }
    bool acceptsInput(const Uuid& id) const { return active == id && !pausedHere; }
    // The phase of an active remote: paused when either side has paused it.
    Live::Phase liveOrPaused() const {
        return pausedHere || pausedThere ? Live::Phase::paused : Live::Phase::live;
    }

    // |id| becomes the active remote; a pause of the one before does not carry over.
    void activate(const Uuid& id);

    enum class Described { unchanged, changed, added };
    // Takes |info| as what |from| says about itself.
    Described describe(const Uuid& from, DeviceInfo info);

    enum class Forgot { unknown, other, active };
    // Drops |id|. When it was the active one, the first remote left (by id) takes over.
    Forgot forget(const Uuid& id);

    // The first remote of |family|, unless that one is active already.
    std::optional<Uuid> switchTo(DeviceInfo::Family family) const;

    // What the views show: every remote in model order, and the active one.
    std::vector<DeviceInfo> devicesByModel() const;
    std::optional<DeviceInfo> activeInfo() const;
};

}  // namespace nivlet
