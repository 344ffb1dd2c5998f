#include "link/sessions.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

TEST(Sessions, ANumberThatComesBackContinuesFromItsMemoryWithAFreshId) {
    Sessions table;
    Session& s = table.stored(7);
    s.highestSeq = 41;
    s.lastRseq = 9;
    s.lastTick = 3;
    const Uuid first = s.id;

    const auto retired = table.retire(7);
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->id, first);
    EXPECT_FALSE(table.byNumber().contains(7));
    EXPECT_TRUE(table.isRetired(7));
    EXPECT_EQ(table.highestSeq(7), 41u);

    // Only the sequencing is remembered: nothing else of the old session comes back.
    const Session again = table.peek(7);
    EXPECT_NE(again.id, first);
    EXPECT_EQ(again.highestSeq, 41u);
    EXPECT_EQ(again.lastRseq, 9);
    EXPECT_FALSE(again.lastTick);
    // peek stores nothing.
    EXPECT_FALSE(table.byNumber().contains(7));
    EXPECT_EQ(table.stored(7).highestSeq, 41u);
}

TEST(Sessions, HighestSeqReadsStoredThenRetiredThenNothing) {
    Sessions table;
    EXPECT_EQ(table.highestSeq(1), 0u);
    EXPECT_FALSE(table.byNumber().contains(1));  // reading makes no session
    table.stored(1).highestSeq = 5;
    EXPECT_EQ(table.highestSeq(1), 5u);
    table.retire(1);
    table.stored(1).highestSeq = 8;  // back, and heard again
    EXPECT_EQ(table.highestSeq(1), 8u);
    EXPECT_FALSE(table.retire(2));
}

TEST(Sessions, TheMemoryKeepsTheMostRecentlyRetiredNumbers) {
    Sessions table;
    for (std::uint32_t n = 1; n <= Sessions::kRetiredMemory + 1; ++n) {
        table.stored(n).highestSeq = n;
        table.retire(n);
    }
    EXPECT_EQ(table.retiredCount(), Sessions::kRetiredMemory);
    EXPECT_FALSE(table.isRetired(1));
    EXPECT_EQ(table.highestSeq(1), 0u);
    EXPECT_TRUE(table.isRetired(2));
    // Retiring a remembered number again refreshes it without growing the memory.
    table.stored(2).highestSeq = 99;
    table.retire(2);
    EXPECT_EQ(table.retiredCount(), Sessions::kRetiredMemory);
    EXPECT_EQ(table.highestSeq(2), 99u);
}

}  // namespace
}  // namespace nivlet
