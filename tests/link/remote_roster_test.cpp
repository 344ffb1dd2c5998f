/*
 * Checks the bookkeeping of which remotes are known, which one is active and which side has
 * paused, with no receiver, queue or clock involved. The tests set up a RemoteRoster through its
 * fields, activate() or describe(), then look at its answers: whose input counts, what a new
 * description changed, who takes over after a forget and whom a family switch would pick. Two
 * helpers supply a sample phone and watch, so whole descriptions can be compared.
 */
#include "link/remote_roster.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

DeviceInfo phone(const char* model = "iPhone15,2") {
    return DeviceInfo{model, "iOS 17", "Phone", 80, false, std::nullopt};
}
DeviceInfo watch() {
    return DeviceInfo{"Watch6,1", "watchOS 10", "Watch", 50, false, std::nullopt};
}

TEST(RemoteRoster, InputCountsFromTheActiveRemoteUnlessPausedHere) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    // Either pause shows as paused, but just the one made here refuses input: a remote that paused
    // itself is still listened to. The remote that is not active is refused in all four rows.
    const struct {
        const char* name;
        bool pausedHere, pausedThere;
        bool accepts;
        Live::Phase phase;
    } kCases[] = {
        {"neither", false, false, true, Live::Phase::live},
        {"here", true, false, false, Live::Phase::paused},
        {"there", false, true, true, Live::Phase::paused},
        {"both", true, true, false, Live::Phase::paused},
    };
    for (const auto& c : kCases) {
        RemoteRoster r;
        r.activate(a);
        r.pausedHere = c.pausedHere;
        r.pausedThere = c.pausedThere;
        EXPECT_EQ(r.acceptsInput(a), c.accepts) << c.name;
        EXPECT_FALSE(r.acceptsInput(b)) << c.name;
        EXPECT_EQ(r.liveOrPaused(), c.phase) << c.name;
    }
}

TEST(RemoteRoster, DescribeTellsNewFromChangedFromUnchanged) {
    RemoteRoster r;
    const Uuid a = Uuid::random();
    EXPECT_EQ(r.describe(a, phone()), RemoteRoster::Described::added);
    EXPECT_EQ(r.describe(a, phone()), RemoteRoster::Described::unchanged);
    DeviceInfo lower = phone();
    // A battery going from 80 to 20 is enough to count as a change, and the new description
    // replaces the stored one.
    lower.battery = 20;
    EXPECT_EQ(r.describe(a, lower), RemoteRoster::Described::changed);
    EXPECT_EQ(r.remotes.at(a).battery, 20);
    EXPECT_FALSE(r.active);  // describing picks no one: the receiver decides
}

TEST(RemoteRoster, ForgettingTheActiveOneHandsOverToTheFirstLeft) {
    const Uuid a = Uuid::random(), b = Uuid::random(), stranger = Uuid::random();
    RemoteRoster r;
    r.remotes = {{a, phone()}, {b, watch()}};
    r.activate(a);
    r.pausedThere = true;
    EXPECT_EQ(r.forget(stranger), RemoteRoster::Forgot::unknown);
    EXPECT_TRUE(r.pausedThere);

    // Forgetting b removes it, yet the hand-over below needs b as the one left, so the roster is
    // put back from this copy.
    const RemoteRoster before = r;
    EXPECT_EQ(r.forget(b), RemoteRoster::Forgot::other);
    EXPECT_EQ(r.active, a);
    EXPECT_TRUE(r.pausedThere);
    r = before;

    EXPECT_EQ(r.forget(a), RemoteRoster::Forgot::active);
    EXPECT_EQ(r.active, b);
    EXPECT_FALSE(r.pausedThere);  // the pause was the old remote's
    EXPECT_EQ(r.forget(b), RemoteRoster::Forgot::active);
    EXPECT_FALSE(r.active);

    // Active without having described itself (a command came first): still known.
    r.active = stranger;
    EXPECT_TRUE(r.knows(stranger));
    EXPECT_EQ(r.forget(stranger), RemoteRoster::Forgot::active);
    EXPECT_FALSE(r.active);
}

TEST(RemoteRoster, SwitchToFindsTheFirstOfAFamilyThatIsNotActive) {
    const Uuid p = Uuid::random(), w = Uuid::random();
    RemoteRoster r;
    r.remotes = {{p, phone()}, {w, watch()}};
    r.activate(p);
    // switchTo names a candidate without activating it: had w become active here, the next call
    // would find p.
    EXPECT_EQ(r.switchTo(DeviceInfo::Family::watch), w);
    EXPECT_FALSE(r.switchTo(DeviceInfo::Family::phone));  // already active
    r.remotes.erase(w);
    EXPECT_FALSE(r.switchTo(DeviceInfo::Family::watch));
}

TEST(RemoteRoster, ViewsListRemotesInModelOrderAndTheActiveOne) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    RemoteRoster r;
    r.remotes = {{a, phone()}, {b, watch()}};
    EXPECT_FALSE(r.activeInfo());
    r.activate(a);
    // Plain string order: "Watch…" sorts before "iPhone…".
    EXPECT_EQ(r.devicesByModel(), (std::vector<DeviceInfo>{watch(), phone()}));
    EXPECT_EQ(r.activeInfo(), phone());
    r.active = Uuid::random();  // active, not described
    EXPECT_FALSE(r.activeInfo());
}

}  // namespace
}  // namespace nivlet
