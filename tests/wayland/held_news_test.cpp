/*
 * Runs one HeldNews through a table of steps, each building on what the steps before it told, and
 * checks after each whether the callback was called and with what. tell passes on a state that
 * differs from the last one told; tellBefore stays silent when that one already includes the keys
 * and buttons given. The callback's answer matters too: after false, even the same state is told
 * again.
 */
#include "platform/wayland/held_news.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace nivlet {
namespace {

using Keys = std::vector<std::uint16_t>;
using Buttons = std::vector<std::uint32_t>;

TEST(HeldNews, TellsOnlyNewsAndEverythingAgainAfterNewsItCouldNotTake) {
    std::vector<std::pair<Keys, Buttons>> heard;
    // Read by the callback when it is called, so a step sets it before telling.
    bool takes = true;
    HeldNews news([&](const Keys& keys, const Buttons& buttons) {
        heard.emplace_back(keys, buttons);
        return takes;
    });
    const Keys shiftA{KEY_A, KEY_LEFTSHIFT};
    const struct {
        const char* what;
        bool before;  // tellBefore, else tell
        Keys keys;
        Buttons buttons;
        bool takes;
        bool heard;
    } kSteps[] = {
        {"the first news", false, {}, {}, true, true},
        {"the same again", false, {}, {}, true, false},
        {"a press about to leave", true, {KEY_LEFTSHIFT, KEY_A}, {}, true, true},
        {"what was told before the presses, after the batch", false, shiftA, {}, true, false},
        {"a press it already covers", true, {KEY_A}, {}, true, false},
        {"a button about to go down", true, shiftA, {BTN_LEFT}, true, true},
        {"a release after the batch is news too", false, {KEY_A}, {BTN_LEFT}, true, true},
        {"news it cannot take", false, {}, {}, false, true},
        {"then the same is told again", false, {}, {}, true, true},
        {"and not after that", false, {}, {}, true, false},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.what);
        takes = s.takes;
        const std::size_t count = heard.size();
        if (s.before)
            news.tellBefore(s.keys, s.buttons);
        else
            news.tell(s.keys, s.buttons);
        // Stops at the first mismatch, because later steps depend on this one.
        ASSERT_EQ(heard.size(), count + (s.heard ? 1 : 0));
        if (s.heard) {
            // Keys in code order, as the guardian keeps them.
            Keys sorted = s.keys;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(heard.back(), std::make_pair(sorted, s.buttons));
        }
    }
}

}  // namespace
}  // namespace nivlet
