#pragma once

namespace nivlet {

// The kind of desktop session this process runs in.
enum class SessionKind { x11, wayland, none };

}  // namespace nivlet
