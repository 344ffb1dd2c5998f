#pragma once

#include <functional>
#include <string>

#include "support/qt/qt_wait.h"

struct _XDisplay;

namespace nivlet::test {

// The one Xvfb (1920 × 1080) of this test program, with the Qt application on it through
// xcb. Empty when Xvfb cannot start (the test then skips).
const std::string& homesDisplay();

// The toolkit picks its tray protocol (StatusNotifierItem when a watcher with a host is on
// the bus, else XEmbed) at its first look and keeps it for the process. A test about to
// make it look says which one it sets up; false when an earlier test fixed the other.
enum class TrayProtocol { xembed, statusNotifier };
bool claimTrayProtocol(TrayProtocol protocol);

// A second X connection of the test's own, for XTest and for reading window properties.
_XDisplay* testConnection();

// XTest: moves the pointer, or presses and releases |button| where it is; synced.
void movePointer(int x, int y);
void clickButton(unsigned button = 1);
void pressButton(unsigned button, bool down);

}  // namespace nivlet::test

#define NIVLET_NEED_HOMES_DISPLAY()             \
    if (::nivlet::test::homesDisplay().empty()) \
    GTEST_SKIP() << "Xvfb cannot start here"
