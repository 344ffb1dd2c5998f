#include "platform/portal/portal_grant.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/portal/portal_names.h"

namespace nivlet {

namespace {

using Pair = sdbus::Struct<std::int32_t, std::int32_t>;
using StreamEntry = sdbus::Struct<std::uint32_t, PortalDict>;

template <typename T>
std::optional<T> member(const PortalDict& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

double distance(const Rect& r, Point p) {
    const double dx = std::max({r.minX() - p.x, 0.0, p.x - (r.maxX() - 1)});
    const double dy = std::max({r.minY() - p.y, 0.0, p.y - (r.maxY() - 1)});
    return std::hypot(dx, dy);
}

}  // namespace

PortalGrant readGrant(const PortalDict& results) {
    PortalGrant grant;
    grant.devices = member<std::uint32_t>(results, "devices").value_or(0);
    grant.restoreToken = member<std::string>(results, "restore_token");
    if (grant.restoreToken && grant.restoreToken->empty())
        grant.restoreToken.reset();
    for (const auto& entry : member<std::vector<StreamEntry>>(results, "streams")
                                 .value_or(std::vector<StreamEntry>{})) {
        const PortalDict& props = std::get<1>(entry);
        const auto position = member<Pair>(props, "position");
        const auto size = member<Pair>(props, "size");
        if (!position || !size || std::get<0>(*size) <= 0 || std::get<1>(*size) <= 0)
            continue;
        grant.streams.push_back(PortalStream{
            std::get<0>(entry), Rect{double(std::get<0>(*position)), double(std::get<1>(*position)),
                                     double(std::get<0>(*size)), double(std::get<1>(*size))}});
    }
    return grant;
}

PortalDict selectDevicesOptions(const std::string& handleToken, std::uint32_t version,
                                const std::optional<std::string>& restoreToken) {
    PortalDict options{{"handle_token", sdbus::Variant(handleToken)},
                       {"types", sdbus::Variant(portal::kInputDevices)}};
    if (version >= portal::kPersistVersion) {
        options["persist_mode"] = sdbus::Variant(portal::kPersistUntilRevoked);
        if (restoreToken && !restoreToken->empty())
            options["restore_token"] = sdbus::Variant(*restoreToken);
    }
    return options;
}

const PortalStream* streamFor(const std::vector<PortalStream>& streams, Point p) {
    const PortalStream* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& s : streams) {
        if (s.bounds.contains(p))
            return &s;
        const double d = distance(s.bounds, p);
        if (d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace nivlet
