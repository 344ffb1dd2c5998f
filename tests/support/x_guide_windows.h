#pragma once

#include <string>

namespace nivlet::test {

// How many viewable top-level windows named "Nivlet" of the normal type the X server at
// |display| has: the guide (the panel is a dock, the popover and menus are not normal
// windows); -1 when the display does not open.
int xGuideWindows(const std::string& display);

}  // namespace nivlet::test
