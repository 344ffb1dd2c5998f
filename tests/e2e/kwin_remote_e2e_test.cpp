// The real agent on KDE's compositor (kwin_wayland --virtual, two outputs), found through
// the build's own desktop entry, with `nivlet-remote` playing the phone over Wi-Fi: no
// root, no udev rule, no X display.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "robust/agent_process.h"
#include "support/kwin_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
using test::KwinOptions;
using test::KwinRig;
using test::WaylandRecorder;
using Json = nlohmann::json;

const std::string kRemote = std::string(NIVLET_BINARY_DIR) + "/nivlet-remote";

// Runs nivlet-remote to its end while the agent's BlueZ stand-in is pumped; its exit
// status, or -1.
int runRemote(AgentProcess& agent, std::vector<std::string> args, std::string* err) {
    std::vector<std::string> argv{kRemote};
    argv.insert(argv.end(), args.begin(), args.end());
    auto remote = ChildProcess::start(argv);
    if (!remote)
        return -1;
    std::optional<int> status;
    agent.pumpUntil(
        [&] {
            while (remote->readLine(0.002)) {
            }
            status = remote->wait(0);
            return status.has_value();
        },
        60);
    *err = remote->err();
    if (!status)
        return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Headless, the agent runs as nivlet-headless; with its interface, as nivlet: each is
// found through the entry that names it.
struct Program {
    const char* name;
    std::vector<std::string> arguments;
    const char* entry;
    std::map<std::string, std::optional<std::string>> environment;
    // Whether the pointer starts from the main output's centre (off screen, the interface
    // takes it from where Qt's offscreen screen has the cursor).
    bool fromTheCentre;
};

void PrintTo(const Program& p, std::ostream* os) {
    *os << p.name;
}

class RemoteOnKwin : public ::testing::TestWithParam<Program> {};

TEST_P(RemoteOnKwin, TheRemoteMovesClicksScrollsHoldsKeysAndTypesThroughFakeInput) {
    const Program& program = GetParam();
    KwinOptions options;
    options.outputs = 2;
    options.entryFiles = {std::string(NIVLET_BINARY_DIR) + "/applications/" + program.entry};
    NIVLET_START_KWIN(kwin, options);
    std::string why;
    auto recorder = WaylandRecorder::start(kwin->clientEnv(), 10, &why);
    ASSERT_TRUE(recorder) << why;
    AgentFolders folders;
    AgentProcess agent;
    agent.environment = kwin->clientEnv();
    for (const auto& [name, value] : program.environment) agent.environment[name] = value;
    agent.arguments = program.arguments;
    ASSERT_TRUE(agent.start(folders, ""));
    ASSERT_TRUE(agent.says("Input goes through KDE's fake input."))
        << agent.child().err() << testing::PrintToString(agent.lines());
    // The agent's fake device gives the seat its pointer, which the recorder binds.
    const auto& seen = recorder->seen();
    if (std::find(seen.begin(), seen.end(), "seat pointer keyboard") == seen.end()) {
        ASSERT_FALSE(recorder->untilPrefix("seat pointer keyboard", 10).empty());
    }

    std::string err;
    // From the main output's centre, across onto the second output.
    const int status =
        runRemote(agent, {"--via", "wifi",   "--host", "127.0.0.1", "--adapter", "hci1", "move",
                          "600",   "40",     "click",  "scroll",    "100",       "0",    "key-down",
                          "56",    "key-up", "56",     "type",      "h\u00e9!",  "wait", "0.5"},
                  &err);
    EXPECT_EQ(status, 0) << err;
    // Everything has come once Shift is up again after the "!" and the scroll (paced by
    // the frame loop, so it may end last) has made its two wheel clicks.
    recorder->until(
        [&](const std::string&) {
            return test::linesStarting(recorder->seen(), {"key 42 up"}).size() >= 2 &&
                   test::linesStarting(recorder->seen(), {"axis vertical"}).size() >= 2;
        },
        10);
    const auto& lines = recorder->seen();
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The last of the lines (a printed vector stops after its first 32).
    auto last = [](const std::vector<std::string>& of) {
        std::string out;
        for (std::size_t i = of.size() > 40 ? of.size() - 40 : 0; i < of.size(); ++i)
            out += of[i] + "\n";
        return out;
    };
    if (program.fromTheCentre) {
        EXPECT_TRUE(has("enter 1112.00 424.00 Virtual-1") || has("motion 1112.00 424.00 Virtual-1"))
            << last(test::linesStarting(lines, {"enter", "leave", "motion"}));
    } else {
        EXPECT_FALSE(test::linesStarting(lines, {"leave Virtual-0"}).empty());
    }
    EXPECT_EQ(test::linesStarting(lines, {"button"}),
              (std::vector<std::string>{"button 272 down", "button 272 up"}));
    const auto axes = test::linesStarting(lines, {"axis vertical"});
    // 100 pixels up: two wheel clicks.
    EXPECT_EQ(axes, (std::vector<std::string>{"axis vertical -15.00", "axis vertical -15.00"}))
        << last(lines);
    EXPECT_EQ(
        test::linesStarting(lines, {"key 42", "key 35", "key 2 "}),
        (std::vector<std::string>{"key 42 down Shift_L -", "key 42 up Shift_L -", "key 35 down h h",
                                  "key 35 up h h", "key 42 down Shift_L -", "key 2 down exclam !",
                                  "key 2 up exclam !", "key 42 up Shift_L -"}));
    agent.stop();
    EXPECT_NE(agent.child().err().find(
                  "Text: 1 character the keyboard layout lacks left out (fake input types only "
                  "the layout's own characters)."),
              std::string::npos)
        << agent.child().err();
}

// The interface's windows are drawn off screen: what matters here is the program that
// talks to the compositor.
INSTANTIATE_TEST_SUITE_P(
    Program, RemoteOnKwin,
    ::testing::Values(
        Program{"Headless", {"--headless"}, "app.nivlet.Nivlet.Headless.desktop", {}, true},
        Program{"WithItsInterface",
                {},
                "app.nivlet.Nivlet.desktop",
                {{"QT_QPA_PLATFORM", "offscreen"}},
                false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nivlet
