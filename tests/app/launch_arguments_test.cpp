/*
 * Runs command lines through the launch argument parser, which answers with either options or an
 * error. Both tests build their input with one helper that puts the program name in front, so the
 * tables hold only what follows it. The first table covers accepted lines and their defaults, the
 * second covers arguments that must turn the whole line into an error.
 */
#include "app/agent/launch_arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivlet {
namespace {

// Takes the vector by value because it inserts argv[0] at the front. The pointers are string
// literals here, so they outlive the call.
std::variant<LaunchOptions, LaunchError> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "nivlet");
    return parseLaunchArguments(static_cast<int>(args.size()), args.data());
}

// A tuning that is no number is accepted and ignored: "steady=fast" leaves 0.8 and "quick=" leaves
// 0.01, with no error.
TEST(LaunchArguments, TakesHeadlessAndTheAimFilter) {
    const struct {
        const char* name;
        std::vector<const char*> args;
        bool headless;
        bool version;
        double steady;
        double quick;
    } kCases[] = {
        {"nothing", {}, false, false, 0.8, 0.01},
        {"headless", {"--headless"}, true, false, 0.8, 0.01},
        {"version", {"--version"}, false, true, 0.8, 0.01},
        {"version among others", {"steady=2", "--version", "--headless"}, true, true, 2, 0.01},
        {"both tunings", {"steady=1.5", "--headless", "quick=0.2"}, true, false, 1.5, 0.2},
        {"first match wins", {"steady=2", "steady=3"}, false, false, 2, 0.01},
        {"not a number keeps the default", {"steady=fast", "quick="}, false, false, 0.8, 0.01},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.args);
        const auto* options = std::get_if<LaunchOptions>(&result);
        // Must stop the test on null, since the lines below dereference the pointer.
        ASSERT_TRUE(options);
        EXPECT_EQ(options->headless, c.headless);
        EXPECT_EQ(options->version, c.version);
        EXPECT_DOUBLE_EQ(options->aim.steady, c.steady);
        EXPECT_DOUBLE_EQ(options->aim.quick, c.quick);
    }
}

TEST(LaunchArguments, AnythingElseIsOneLineOfError) {
    for (const char* arg : {"--bogus", "-h", "headless", "steady", "Steady=1", "--headless=1",
                            "--version=1", "-V", "", "two\nlines"}) {
        SCOPED_TRACE(arg);
        // The valid `--headless` in front shows that one bad argument spoils the whole line, even
        // after a good one.
        const auto result = parse({"--headless", arg});
        const auto* error = std::get_if<LaunchError>(&result);
        ASSERT_TRUE(error);
        // The "two\nlines" argument is the row that tests this: echoed as it is, it would break
        // the message in two.
        EXPECT_EQ(error->message.find('\n'), std::string::npos);
        // `rfind` from position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(error->message.rfind("nivlet: unknown argument", 0), 0u);
        EXPECT_NE(error->message.find("usage: nivlet"), std::string::npos);
    }
}

}  // namespace
}  // namespace nivlet
