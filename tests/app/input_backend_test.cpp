// Which input backend serves which session: on Wayland, XTest reaches only Xwayland's
// clients, so uinput comes first and XTest alone does not count as being able to post.
#include "app/agent/input_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/uinput/uinput_sink.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using Kind = InputBackend::Kind;

// Each row gives a session, whether XTest and uinput are available, and the expected kind, trust
// and hint. With both available, x11 takes XTest and wayland takes uinput. The hint follows the
// session alone and is filled in even where the plan is trusted, so a caller has to look at the
// trust flag to know whether it applies.
TEST(InputBackendPlan, EachSessionGetsItsBackendAndItsHint) {
    const struct {
        SessionKind session;
        bool xTest, uinput;
        InputPlan plan;
    } kCases[] = {
        {SessionKind::x11, true, true, {Kind::x11, true, kInputAccessHint}},
        {SessionKind::x11, true, false, {Kind::x11, true, kInputAccessHint}},
        {SessionKind::x11, false, true, {Kind::uinput, true, kInputAccessHint}},
        {SessionKind::x11, false, false, {Kind::none, false, kInputAccessHint}},
        {SessionKind::wayland, true, true, {Kind::uinput, true, kWaylandInputAccessHint}},
        {SessionKind::wayland, false, true, {Kind::uinput, true, kWaylandInputAccessHint}},
        // Xwayland's XTest still serves X clients, but the hint is printed.
        {SessionKind::wayland, true, false, {Kind::x11, false, kWaylandInputAccessHint}},
        {SessionKind::wayland, false, false, {Kind::none, false, kWaylandInputAccessHint}},
        {SessionKind::none, true, false, {Kind::x11, true, kInputAccessHint}},
        {SessionKind::none, false, true, {Kind::uinput, true, kInputAccessHint}},
        {SessionKind::none, false, false, {Kind::none, false, kInputAccessHint}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(planInputBackend(c.session, c.xTest, c.uinput), c.plan)
            << int(c.session) << " xtest " << c.xTest << " uinput " << c.uinput;
    }
}

// Sets (or, with nullptr, removes) an environment variable for a scope.
class ScopedEnv {
  public:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv below. The name is kept only as a pointer, so it must outlive this object, as a
    // string literal does.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was unset before is removed again, while one that was set but empty comes
    // back empty.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(InputBackendChoice, TheSessionComesFromTheEnvironment) {
    NIVLET_START_XVFB(xvfb, "1280x720x24");
    // Asked of the machine, so the expectations fit either answer: a wayland row expects trusted
    // uinput where it is writable, and untrusted x11 where it is not.
    const bool uinput = uinputWritable();
    const struct {
        const char* sessionType;
        const char* waylandDisplay;
        SessionKind session;
    } kCases[] = {
        {"x11", nullptr, SessionKind::x11},         {nullptr, nullptr, SessionKind::x11},
        {"wayland", nullptr, SessionKind::wayland}, {nullptr, "wayland-0", SessionKind::wayland},
        {"tty", "wayland-1", SessionKind::wayland},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.sessionType ? c.sessionType : "-") + " / " +
                     (c.waylandDisplay ? c.waylandDisplay : "-"));
        // All three variables are set or removed in every round, so nothing from the developer's
        // own session decides the result. They are restored when the round ends.
        ScopedEnv type("XDG_SESSION_TYPE", c.sessionType);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv display("DISPLAY", xvfb->display().c_str());
        // XTest is passed as true because the display set above is the Xvfb server's.
        const InputPlan plan = planInputBackend(c.session, true, uinput);
        InputBackend backend = chooseInputBackend();
        EXPECT_EQ(backend.kind, plan.kind);
        EXPECT_EQ(backend.trusted(), plan.trusted);
        // Compares the text of the hints, not their addresses.
        EXPECT_STREQ(backend.accessHint, plan.accessHint);
        // The displays are the X server's either way (Xwayland knows the monitors).
        ASSERT_TRUE(backend.displays);
        EXPECT_EQ(backend.displays->mainDisplay(), (Rect{0, 0, 1280, 720}));
    }
}

}  // namespace
}  // namespace nivlet
