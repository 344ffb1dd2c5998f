#pragma once

#include <string>

struct _XDisplay;

namespace nivlet::test {

// The one plain Xvfb (1920 × 1080) of a test program, with a session bus of its own (so Qt
// and the tray stand-ins never reach the machine's) and the Qt application on it through
// xcb. The first call sets it up; the display is empty when Xvfb cannot start.
struct XcbServer {
    std::string display;              // ":N"
    _XDisplay* connection = nullptr;  // a second X connection of the test's own
};
const XcbServer& xcbServer();

}  // namespace nivlet::test
