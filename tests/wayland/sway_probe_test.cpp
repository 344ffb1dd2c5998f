// sway as the tests start it: its layout reaches a client, and one registry round trip
// finds the wlroots way in.
#include <gtest/gtest.h>

#include "input/input_way.h"
#include "platform/wayland/wayland_globals.h"
#include "support/sway_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::SwayOutput;
using test::WaylandRecorder;

// Each test compares what a compositor reports, to a bare probe or to a connected client, with
// what the test set up. The probe's globals map interface names to versions and go straight into
// chooseInputWay, so the first test covers the lookup and the decision together. With nothing
// listening at the path, the probe gives no result at all, which is different from a map without
// entries.
TEST(SwayProbe, OneRoundTripFindsTheVirtualDevicesAndTheChoiceTakesThem) {
    NIVLET_START_SWAY(sway, {SwayOutput{}});
    const auto globals = probeWaylandGlobals(sway->socketPath().c_str());
    ASSERT_TRUE(globals);
    EXPECT_GE(globals->at(std::string(kWlrPointerManager)), 2u);
    EXPECT_GE(globals->at(std::string(kVirtualKeyboardManager)), 1u);
    EXPECT_TRUE(globals->contains("zxdg_output_manager_v1"));
    EXPECT_FALSE(globals->contains(std::string(kKdeFakeInput)));
    const InputChoice choice = chooseInputWay({SessionKind::wayland, globals, {}, true, true});
    EXPECT_EQ(choice.way, InputWay::wlroots);
}

TEST(SwayProbe, NoCompositorIsNoAnswer) {
    EXPECT_FALSE(probeWaylandGlobals("/nonexistent/wayland-0"));
}

TEST(SwayRig, TheRecorderCoversEachOutputOfATwoOutputLayout) {
    NIVLET_START_SWAY(sway, {SwayOutput{0, 0, 1024, 768}, SwayOutput{1024, 100, 800, 600}});
    std::string why;
    auto recorder = WaylandRecorder::start(sway->clientEnv(), 5, &why);
    ASSERT_TRUE(recorder) << why << sway->log();
    const std::map<std::string, std::string> expected = {{"HEADLESS-1", "0 0 1024 768"},
                                                         {"HEADLESS-2", "1024 100 800 600"}};
    // Comparing whole maps also catches an extra or missing output. Each value is x, y, width and
    // height, so the second output starts at 1024, 100.
    EXPECT_EQ(recorder->outputs(), expected);
    // Each window is fullscreen on its own output.
    const auto tree = sway->swaymsg({"-t", "get_tree"});
    ASSERT_TRUE(tree);
    EXPECT_NE(tree->find("nivlet-wl-recorder HEADLESS-2"), std::string::npos);
}

}  // namespace
}  // namespace nivlet
