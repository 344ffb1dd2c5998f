/*
 * Keeps the rules for which remote is active. Each change returns what happened, and the receiver
 * releases input and publishes accordingly; nothing here does either.
 */
#include "link/remote_roster.h"

#include <algorithm>

namespace nivlet {

void RemoteRoster::activate(const Uuid& id) {
    active = id;
    pausedThere = false;
}

RemoteRoster::Described RemoteRoster::describe(const Uuid& from, DeviceInfo info) {
    const auto known = remotes.find(from);
    if (known != remotes.end() && known->second == info)
        return Described::unchanged;
    const bool isNew = known == remotes.end();
    // An active remote that had only sent commands has no entry yet, so it counts as added.
    remotes[from] = std::move(info);
    return isNew ? Described::added : Described::changed;
}

RemoteRoster::Forgot RemoteRoster::forget(const Uuid& id) {
    if (!knows(id))
        return Forgot::unknown;
    remotes.erase(id);
    if (active != id)
        return Forgot::other;
    // With A and B known and A active, forgetting A activates B; forgetting B leaves A and its
    // pause alone.
    active = remotes.empty() ? std::nullopt : std::optional<Uuid>(remotes.begin()->first);
    pausedThere = false;
    return Forgot::active;
}

std::optional<Uuid> RemoteRoster::switchTo(DeviceInfo::Family family) const {
    auto it = std::find_if(remotes.begin(), remotes.end(),
                           [family](const auto& entry) { return entry.second.family() == family; });
    // Only the family's first remote is considered: if its second is active, this switches to the
    // first.
    if (it == remotes.end() || active == it->first)
        return std::nullopt;
    return it->first;
}

std::vector<DeviceInfo> RemoteRoster::devicesByModel() const {
    std::vector<DeviceInfo> devices;
    devices.reserve(remotes.size());
    for (const auto& [id, info] : remotes) devices.push_back(info);
    // Stable, so equal models stay in id order.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceInfo& a, const DeviceInfo& b) { return a.model < b.model; });
    return devices;
}

std::optional<DeviceInfo> RemoteRoster::activeInfo() const {
    if (!active)
        return std::nullopt;
    if (auto it = remotes.find(*active); it != remotes.end())
        return it->second;
    return std::nullopt;
}

}  // namespace nivlet
