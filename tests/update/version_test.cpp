#include "update/version.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

TEST(Version, ComparesPieceByPiece) {
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } kCases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2", "1.99.99", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},
        {"1.3-beta", "1.3", false},  // 1,0 against 1,3
        {"1.3", "1.3-beta", true},
        {"beta", "0", false},  // a leading letter is 0
        {"a1", "0.0.0", false},
        {"0.0.1", "0", true},
        {"1..2", "1.2", false},  // empty pieces are dropped
        {"1..3", "1.2", true},
        {".1", "0.9", true},
        {"", "0", false},
        {"0", "", false},
        {"+2", "1", true},  // a sign is part of a plain decimal
        {"-1", "0", false},
        {"0", "-1", true},
        {"+-2", "1", false},
        {"1 ", "0", false},  // the whole piece must be digits
        {"9223372036854775807", "9223372036854775806", true},
        {"9223372036854775808", "1", false},  // beyond 64 bits: 0
        {"1.2.3.4.5.6", "1.2.3.4.5", true},
        {"01.02", "1.2", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(Version, NeverNewerThanItself) {
    for (const char* v : {"0", "1.2.3", "1.3-beta", "x.y", "", "..."})
        EXPECT_FALSE(isNewer(v, v)) << v;
}

}  // namespace
}  // namespace nivlet
