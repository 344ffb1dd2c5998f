/*
 * Checks on a manual queue that a burst of pokes becomes one run on a later turn. The same object
 * can be poked again from inside its run, or destroyed while a run is still queued.
 */
#include "base/coalesced_post.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/manual_queue.h"

namespace nivlet {
namespace {

TEST(CoalescedPost, ManyPokesRunOnceOnALaterTurn) {
    const struct {
        const char* name;
        int pokes;
        int runs;
    } cases[] = {{"none", 0, 0}, {"one", 1, 1}, {"a burst", 50, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualQueue queue;
        int runs = 0;
        CoalescedPost post(queue, [&] { ++runs; });
        for (int i = 0; i < c.pokes; ++i) post.poke();
        EXPECT_EQ(runs, 0);  // never inside the poke
        EXPECT_EQ(post.pending(), c.pokes > 0);
        queue.runUntilIdle();
        EXPECT_EQ(runs, c.runs);
        EXPECT_FALSE(post.pending());
    }
}

TEST(CoalescedPost, APokeWhileItRunsAsksForOneMoreRun) {
    ManualQueue queue;
    int runs = 0;
    // Declared before it is built so that the callback can capture it by reference and poke the
    // object it belongs to.
    std::unique_ptr<CoalescedPost> post;
    post = std::make_unique<CoalescedPost>(queue, [&] {
        // What the run reads may change again under it: that change is read next turn.
        if (++runs == 1) {
            post->poke();
            post->poke();
        }
    });
    post->poke();
    queue.runUntilIdle();
    // Two pokes inside the first run merge into one further run, making 2. The second run does not
    // poke, so the queue goes idle.
    EXPECT_EQ(runs, 2);
}

TEST(CoalescedPost, DestroyedBeforeItsTurnItNeverRuns) {
    ManualQueue queue;
    int runs = 0;
    auto post = std::make_unique<CoalescedPost>(queue, [&] { ++runs; });
    post->poke();
    // The poke has already asked for a turn, so draining the queue afterwards must not reach the
    // destroyed object.
    post.reset();
    queue.runUntilIdle();
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace nivlet
