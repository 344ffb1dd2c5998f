/*
 * Checks what connectUpdater ties together: the updater's state drives live->updateReady, the live
 * phase drives updater->busy, and a phase that stops being busy lets a finished download install.
 * The fixture builds both objects on one manual queue, so work they post runs when a test drains
 * the queue, which lets a test look at the moments before and after.
 */
#include "update/updater_live.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/manual_queue.h"
#include "support/fakes.h"
#include "update/fake_update_platform.h"

namespace nivlet {
namespace {

using State = Updater::State;
using Phase = Live::Phase;

const Release kNewer{"1.1", "https://site.example/nivlet-1.1.tar", std::nullopt};

struct HookupFixture : ::testing::Test {
    void SetUp() override {
        live = Live::create(platform, defaults, queue);
        updater = Updater::create(Updater::Deps{queue, defaults, http, tools, out, nullptr,
                                                [this] { ++terminated; }, nullptr},
                                  {.feedUrl = "https://site.example/linux/latest.json"});
    }
    // Members are destroyed in reverse order, so updater and live let go before the queue and
    // fakes they were built with.
    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    FakeHttp http;
    FakeBundleTools tools;
    std::ostringstream out;
    int terminated = 0;
    std::shared_ptr<Live> live;
    std::shared_ptr<Updater> updater;
};

TEST_F(HookupFixture, UpdateReadyFollowsEveryState) {
    // Starts from the wrong value, so the false below has to come from the hookup and not from a
    // default.
    live->updateReady.set(true);
    const auto hookup = connectUpdater(live, updater, queue);
    EXPECT_FALSE(live->updateReady()) << "the current state is delivered at once";
    // Ready is true for the states that carry a release; the rows alternate, so each one must flip
    // the value to pass.
    const struct {
        State state;
        bool ready;
    } kCases[] = {
        {State::available(kNewer), true},     {State::checking(), false},
        {State::downloading(kNewer), true},   {State::current(), false},
        {State::ready(kNewer), true},         {State::failed(), false},
        {State::installFailed(kNewer), true}, {State::idle(), false},
    };
    for (const auto& c : kCases) {
        updater->state.set(c.state);
        EXPECT_EQ(live->updateReady(), c.ready);
    }
}

TEST_F(HookupFixture, BusyWhileARemoteIsLiveOrPaused) {
    const auto hookup = connectUpdater(live, updater, queue);
    const struct {
        Phase phase;
        bool busy;
    } kCases[] = {
        {Phase::waiting, false}, {Phase::live, true}, {Phase::paused, true}, {Phase::idle, false}};
    for (const auto& c : kCases) {
        live->phase.set(c.phase);
        EXPECT_EQ(updater->busy(), c.busy);
    }
}

TEST_F(HookupFixture, AReadyCopyInstallsWhenTheRemoteLeaves) {
    const auto hookup = connectUpdater(live, updater, queue);
    live->phase.set(Phase::live);
    updater->check();
    http.answer(HttpResponse{200, kNewer.encode()});
    queue.runUntilIdle();
    http.answerDownload(HttpDownload{200, "/cache/nivlet/dl"});
    queue.runUntilIdle();
    ASSERT_EQ(updater->state(), State::ready(kNewer));
    // Paused still counts as busy, so draining the queue installs nothing.
    live->phase.set(Phase::paused);
    queue.runUntilIdle();
    EXPECT_EQ(terminated, 0);
    live->phase.set(Phase::waiting);
    EXPECT_EQ(terminated, 0) << "queued, not run inside the assignment";
    queue.runUntilIdle();
    EXPECT_EQ(terminated, 1);
}

}  // namespace
}  // namespace nivlet
