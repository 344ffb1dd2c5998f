#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nivlet {

// A dbus-daemon of the test's own, in a temporary folder, stopped by its pid when the
// fixture goes. While it lives DBUS_SYSTEM_BUS_ADDRESS (or, as a session bus,
// DBUS_SESSION_BUS_ADDRESS) points at it, so that code that opens "the system bus" (the
// session bus) opens this one, and child processes inherit that.
class PrivateBus {
  public:
    enum class Policy {
        open,       // anyone may own and call anything
        denyBluez,  // calls to org.bluez are refused with AccessDenied, as a strict
                    // system policy refuses an unprivileged user
        anyUser,    // as open, and every user may connect (a compositor the test runs as
                    // another user starts a client on it)
    };

    enum class Role { system, session };

    // Starts the daemon and waits (bounded) for its address; throws when it cannot.
    explicit PrivateBus(Policy policy = Policy::open, Role role = Role::system);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }

    // Throws unless DBUS_SYSTEM_BUS_ADDRESS names a bus that a PrivateBus of this process
    // started: nothing of the tests may ever talk to the machine's real system bus.
    static void requireSystemBusIsPrivate();

  private:
    std::filesystem::path folder_;
    std::string address_;
    pid_t pid_ = -1;
    const char* variable_;
    std::optional<std::string> previousAddress_;
};

}  // namespace nivlet
