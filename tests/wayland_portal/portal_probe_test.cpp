// The name lookup the choice makes: what the real frontend says of its RemoteDesktop, with
// no session (so no dialog) made.
#include "platform/portal/portal_probe.h"

#include <gtest/gtest.h>

#include "support/mutter_rig.h"

namespace nivlet {
namespace {

TEST(PortalProbe, TheFrontendsVersionAndDevicesWithoutASession) {
    struct Case {
        const char* name;
        std::uint32_t available;
        std::uint32_t backendVersion;
        std::optional<PortalFacts> expected;
    };
    // The 1.16 frontend is RemoteDesktop version 1 whatever its backend is; the device
    // types are the backend's.
    const Case cases[] = {
        {"keyboard and pointer", 3, 1, PortalFacts{1, 3}},
        {"keyboard, pointer and touch", 7, 2, PortalFacts{1, 7}},
        {"pointer only", 2, 1, PortalFacts{1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MutterRig::Options options;
        options.portal->availableDevices = c.available;
        options.portal->version = c.backendVersion;
        MutterRig rig(options);
        EXPECT_EQ(probePortal(), c.expected);
        EXPECT_EQ(rig.backend()->seen().sessions, 0);
    }
}

TEST(PortalProbe, NoPortalOrNoBusIsNoAnswer) {
    MutterRig::Options options;
    options.portal.reset();
    {
        MutterRig rig(options);
        EXPECT_EQ(probePortal(), std::nullopt);
    }
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_EQ(probePortal(), std::nullopt);
    if (old)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace nivlet
