/*
 * Checks two decisions about a Linux desktop session: whether injected input reaches it, and which
 * kind of session the environment describes. The first is a pure function run over a table. The
 * second reads process-wide variables, so the test saves them, sets them for each row and puts
 * them back.
 */
#include "platform/linux/input_access.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nivlet {
namespace {

TEST(InputAccess, InputReachesTheSessionOnlyThroughWhatItsWindowsRead) {
    const struct {
        SessionKind session;
        bool xTest;
        bool uinput;
        bool reaches;
    } kCases[] = {
        {SessionKind::x11, true, false, true},    {SessionKind::x11, false, true, true},
        {SessionKind::x11, false, false, false},  {SessionKind::wayland, true, false, false},
        {SessionKind::wayland, true, true, true}, {SessionKind::wayland, false, true, true},
        {SessionKind::none, false, true, true},   {SessionKind::none, true, false, false},
    };
    for (const auto& c : kCases) {
        // Packs the row into one number for the failure message: a trace ending in 10 means XTest
        // without uinput, one ending in 01 the reverse.
        SCOPED_TRACE(static_cast<int>(c.session) * 100 + c.xTest * 10 + c.uinput);
        EXPECT_EQ(inputReachesSession(c.session, c.xTest, c.uinput), c.reaches);
    }
}

TEST(InputAccess, SessionKindFromTheEnvironment) {
    // A type of "tty" doesn't settle the kind, so the display variables decide, and empty ones
    // count as unset.
    const struct {
        const char* type;
        const char* wayland;
        const char* display;
        SessionKind kind;
    } kCases[] = {
        {"wayland", nullptr, ":0", SessionKind::wayland},
        {"x11", "wayland-0", ":0", SessionKind::x11},
        {"tty", "wayland-0", ":0", SessionKind::wayland},
        {nullptr, nullptr, ":0", SessionKind::x11},
        {nullptr, "", "", SessionKind::none},
    };
    const char* names[] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "DISPLAY"};
    // Holds copies, since setenv may invalidate what getenv returned. An absent entry means the
    // variable was unset and must be unset again.
    std::optional<std::string> kept[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* v = std::getenv(names[i]))
            kept[i] = v;
    }
    for (const auto& c : kCases) {
        const char* values[] = {c.type, c.wayland, c.display};
        for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(sessionKind(), c.kind);
    }
    for (int i = 0; i < 3; ++i)
        kept[i] ? setenv(names[i], kept[i]->c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
}  // namespace nivlet
