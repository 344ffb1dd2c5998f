#pragma once

#include <sdbus-c++/Types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace nivlet {

using PortalDict = std::map<std::string, sdbus::Variant>;

// One monitor stream of the linked screen cast: its PipeWire node and where it lies in
// the compositor's logical layout.
struct PortalStream {
    std::uint32_t node = 0;
    Rect bounds;
    friend bool operator==(const PortalStream&, const PortalStream&) = default;
};

// What a started session was given.
struct PortalGrant {
    std::uint32_t devices = 0;
    std::vector<PortalStream> streams;  // those with a position and a size
    std::optional<std::string> restoreToken;
    friend bool operator==(const PortalGrant&, const PortalGrant&) = default;
};

// Start's results, read leniently: a member of the wrong type counts as absent, and a
// stream without position or size (or with an empty size) is left out.
PortalGrant readGrant(const PortalDict& results);

// SelectDevices' options: keyboard and pointer, and from version 2 on a grant kept until
// revoked, with the token of the last one when there is one.
PortalDict selectDevicesOptions(const std::string& handleToken, std::uint32_t version,
                                const std::optional<std::string>& restoreToken);

// The stream whose bounds contain |p|, else the nearest one; null when there is none.
const PortalStream* streamFor(const std::vector<PortalStream>& streams, Point p);

}  // namespace nivlet
