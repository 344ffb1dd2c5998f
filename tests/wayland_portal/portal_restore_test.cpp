// A grant the user gave once is kept: where the portal is version 2 or later, the agent
// asks for it to persist, stores the token the portal gives in its settings, and hands it
// back at its next start.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "robust/agent_process.h"
#include "support/portal_frontend_stand_in.h"
#include "support/private_bus.h"
#include "support/temp_folder.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
using Selection = PortalFrontendStandIn::Selection;

constexpr char kPortalLine[] = "Input goes through the desktop's RemoteDesktop portal.";

std::optional<std::string> storedToken(const AgentFolders& folders) {
    std::ifstream in(folders.settings());
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.contains("portalRestoreToken") ||
        !json["portalRestoreToken"].is_string())
        return std::nullopt;
    return json["portalRestoreToken"].get<std::string>();
}

struct PortalRestore : ::testing::Test {
    // One run of the agent until it has what it wanted stored, then a normal end.
    void run(const std::function<bool()>& done) {
        AgentProcess agent;
        agent.environment = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                             {"XDG_SESSION_TYPE", "wayland"},
                             {"WAYLAND_DISPLAY", std::nullopt}};
        ASSERT_TRUE(agent.start(folders, ""));
        ASSERT_TRUE(agent.says(kPortalLine)) << agent.child().out() << agent.child().err();
        ASSERT_TRUE(agent.pumpUntil(done, 20)) << agent.child().out();
        ASSERT_TRUE(agent.stop());
    }

    TempFolder runtime;
    PrivateBus session{PrivateBus::Policy::open, PrivateBus::Role::session};
    AgentFolders folders;
};

TEST_F(PortalRestore, FromVersionTwoTheTokenIsStoredAndGivenBack) {
    PortalFrontendStandIn portal({2, 3});
    run([&] { return storedToken(folders) == "grant-1"; });
    run([&] { return storedToken(folders) == "grant-2"; });
    EXPECT_EQ(portal.selections(),
              (std::vector<Selection>{{2u, std::nullopt, false}, {2u, "grant-1", true}}));
}

TEST_F(PortalRestore, VersionOneAsksEachRunAndStoresNothing) {
    PortalFrontendStandIn portal({1, 3});
    run([&] { return portal.selections().size() == 1; });
    run([&] { return portal.selections().size() == 2; });
    EXPECT_EQ(portal.selections(), (std::vector<Selection>{{std::nullopt, std::nullopt, false},
                                                           {std::nullopt, std::nullopt, false}}));
    EXPECT_EQ(storedToken(folders), std::nullopt);
}

}  // namespace
}  // namespace nivlet
