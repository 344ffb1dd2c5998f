#pragma once

#include <optional>

#include "base/bytes.h"
#include "link/frame.h"

namespace nivlet {

// The wire bytes of |frame|, as a remote sends them: header, then the pointer, aim and
// sticks sections when present, then one section per event. Absent when an event's packet
// is empty or too long for a section. decodeFrame(*writeFrame(f)) == f.
std::optional<Bytes> writeFrame(const Frame& frame);

}  // namespace nivlet
