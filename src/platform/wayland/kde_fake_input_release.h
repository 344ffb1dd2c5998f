#pragma once

#include <cstdint>
#include <vector>

namespace nivlet {

// Lets go of |keys| (evdev codes) and |buttons| (evdev button codes) on the compositor at
// |socket| (null: $WAYLAND_DISPLAY) through a fake input connection of its own, waiting at
// most |timeout| seconds: KWin keeps down what a fake input client pressed after that
// client is gone, and takes the release from any fake input client. False when it could
// not reach fake input.
bool releaseThroughKdeFakeInput(const char* socket, const std::vector<std::uint16_t>& keys,
                                const std::vector<std::uint32_t>& buttons, double timeout = 1.0);

}  // namespace nivlet
