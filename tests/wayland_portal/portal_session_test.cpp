/*
 * Drives a portal session through a real frontend with mutter behind it and checks the phase it
 * ends in, the lines it reports and what the backend was asked for. Each test starts the rig
 * before the session, so the session goes away first while its bus is still there. The session
 * lives on a manual queue, so its work runs only while a test pumps that queue. Expected lines are
 * compared as whole lists, so a repeated or extra line fails as much as a missing one.
 */
#include "platform/portal/portal_session.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "base/manual_queue.h"
#include "support/mutter_rig.h"
#include "support/run_until.h"

namespace nivlet {
namespace {

using Phase = PortalSession::Phase;

// A session against mutter behind the real frontend, run on a manual queue.
struct Asked {
    ManualQueue queue;
    std::vector<PortalSession::Status> statuses;
    std::unique_ptr<PortalSession> session;

    // Only queues the creation: the session stays null until the queue is first pumped, which is
    // why reaches() tests the pointer before asking for its phase.
    explicit Asked(PortalSession::Options options = {}) {
        queue.post([this, options] {
            session = std::make_unique<PortalSession>(
                queue, options, [this](const PortalSession::Status& s) { statuses.push_back(s); });
        });
    }
    // The session is destroyed on the queue it works on, and the queue is drained here because
    // nothing pumps it afterwards.
    ~Asked() {
        queue.post([this] { session.reset(); });
        queue.runUntilIdle();
    }
    bool reaches(Phase phase, double seconds = 10) {
        return runQueuesUntil(
            {&queue}, [&] { return session && session->status().phase == phase; }, seconds);
    }
    // Statuses with an empty line only report a change of phase, so they are left out.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& s : statuses) {
            if (!s.line.empty())
                out.push_back(s.line);
        }
        return out;
    }
};

TEST(PortalSession, StartsWithKeyboardPointerAndTheMonitorsLayout) {
    MutterRig rig;
    Asked asked;
    ASSERT_TRUE(asked.reaches(Phase::started)) << asked.lines().size();
    const PortalGrant& grant = asked.session->status().grant;
    // Device types are bits: keyboard 1 and pointer 2 make 3.
    EXPECT_EQ(grant.devices, 3u);
    ASSERT_EQ(grant.streams.size(), 1u);
    EXPECT_EQ(grant.streams[0].bounds, (Rect{0, 0, 1024, 768}));
    EXPECT_TRUE(asked.session->delivering());
    EXPECT_TRUE(asked.lines().empty());
    const auto seen = rig.backend()->seen();
    EXPECT_EQ(seen.selectedDevices, 3u);
    EXPECT_EQ(seen.selectedSources, 1u);
    // The 1.16 frontend is version 1: nothing to persist is asked for.
    EXPECT_EQ(seen.persistMode, std::nullopt);
}

TEST(PortalSession, RefusalsAreOneLineAndNoInput) {
    struct Case {
        const char* name;
        std::uint32_t granted;
        std::uint32_t response;
        const char* line;
    };
    // A grant lacking either device is refused although the response is 0. In the last case the
    // response 1 decides, even with both devices (3) granted.
    const Case cases[] = {
        {"pointer not granted", 1, 0, PortalSession::kNotGrantedLine},
        {"keyboard not granted", 2, 0, PortalSession::kNotGrantedLine},
        {"cancelled in the dialog", 3, 1, PortalSession::kCancelledLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MutterRig::Options options;
        options.portal->grantedDevices = c.granted;
        options.portal->startResponse = c.response;
        MutterRig rig(options);
        Asked asked;
        ASSERT_TRUE(asked.reaches(Phase::refused));
        EXPECT_FALSE(asked.session->delivering());
        EXPECT_EQ(asked.lines(), std::vector<std::string>{c.line});
    }
}

TEST(PortalSession, ClosedByTheCompositorUntilAskedAgain) {
    MutterRig rig;
    Asked asked;
    ASSERT_TRUE(asked.reaches(Phase::started));
    ASSERT_EQ(rig.backend()->mutterSessions().size(), 1u);
    rig.backend()->stopMutterSessions();
    ASSERT_TRUE(asked.reaches(Phase::closed));
    EXPECT_FALSE(asked.session->delivering());
    EXPECT_EQ(asked.lines(), std::vector<std::string>{PortalSession::kClosedLine});

    // The phase is still closed until the queue runs this, so the wait below can only be met by a
    // new start.
    asked.queue.post([&] { asked.session->askAgain(); });
    ASSERT_TRUE(asked.reaches(Phase::started));
    EXPECT_TRUE(asked.session->delivering());
    // One session from the first start and one from askAgain().
    EXPECT_EQ(rig.backend()->seen().sessions, 2);
    EXPECT_EQ(asked.lines().size(), 1u);
}

TEST(PortalSession, WithoutPipeWireTheSessionIsRelativeAndSaysSoOnce) {
    MutterRig::Options options;
    options.pipewire = false;
    MutterRig rig(options);
    // Asked with a screen cast, as when PipeWire is not known to be missing: mutter refuses
    // it, and the second session goes without.
    Asked asked;
    ASSERT_TRUE(asked.reaches(Phase::started));
    EXPECT_TRUE(asked.session->status().grant.streams.empty());
    EXPECT_TRUE(asked.session->delivering());
    EXPECT_EQ(asked.lines(), std::vector<std::string>{PortalSession::kRelativeLine});
}

TEST(PortalSession, NoPortalFails) {
    MutterRig::Options options;
    options.portal.reset();
    MutterRig rig(options);
    Asked asked;
    ASSERT_TRUE(asked.reaches(Phase::failed));
    EXPECT_EQ(asked.lines(), std::vector<std::string>{PortalSession::kFailedLine});
}

}  // namespace
}  // namespace nivlet
