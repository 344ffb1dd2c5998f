// A settings file the agent cannot use: corrupt, unreadable, or in a folder it cannot
// write. The real `nivlet --headless` starts anyway, says so in one line on standard
// error, applies the defaults, and serves a phone (which learns key and port over the
// BlueZ stand-in, aims, and moves the pointer of a real X server by the speed in force).
//
// Permissions do not stop root. As root, "unreadable" is a folder where the file should
// be (reading it fails for anyone), and a read-only folder is a read-only bind mount in a
// mount namespace of the agent's own; the mode-000 file is left to unprivileged runs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/agent/headless_agent.h"
#include "base/asio_main_queue.h"
#include "robust/agent_process.h"
#include "support/receiver_harness.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
namespace fs = std::filesystem;

constexpr char kScreen[] = "1280x720x24";
constexpr Rect kScreenRect{0, 0, 1280, 720};
constexpr double kAimLeft = 10;  // degrees: far enough from the middle to tell speeds apart
constexpr char kStoredSpeed[] = R"({"speed": 2.0})";

bool isRoot() {
    return ::geteuid() == 0;
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Files set aside next to the settings file.
std::vector<fs::path> setAside(const AgentFolders& folders) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folders.settings().parent_path(), ec)) {
        if (e.path().filename().string().starts_with("settings.json.corrupt-"))
            out.push_back(e.path());
    }
    return out;
}

// Where the pointer goes when a phone aims |kAimLeft| degrees left at |speed|.
int aimedX(double speed) {
    ReceiverHarness h({kScreenRect});
    h.receiver->pointer().setSpeed(speed);
    return static_cast<int>(std::lround(h.receiver->pointer().aimPoint(kAimLeft, 0).x));
}

// Runs |argv| to its end; true when it exits 0 within a few seconds.
bool succeeds(const std::vector<std::string>& argv) {
    auto child = ChildProcess::start(argv);
    if (!child)
        return false;
    const auto status = child->wait(10);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A command that runs the agent with |folder| read-only for it, or empty when this
// machine cannot make one. Not as root: the folder's mode does it.
std::optional<std::vector<std::string>> readOnlyFor(const fs::path& folder) {
    if (!isRoot()) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        return std::vector<std::string>{};
    }
    if (!succeeds({"/usr/bin/unshare", "--mount", "/bin/true"}))
        return std::nullopt;
    return std::vector<std::string>{"/usr/bin/unshare",
                                    "--mount",
                                    "--propagation",
                                    "private",
                                    "/bin/sh",
                                    "-c",
                                    "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                                    folder.string()};
}

struct SettingsProblem {
    const char* name;
    // Prepares the settings file (and its folder) before the agent starts.
    std::function<void(const AgentFolders&)> arrange;
    bool readOnlyFolder = false;
    bool unprivilegedOnly = false;
    // Lines the agent writes on standard error, and the speed it then aims with.
    int lines = 1;
    double speed = 1.0;
    // What is left in the settings folder afterwards.
    std::function<void(const AgentFolders&)> check;
};

void PrintTo(const SettingsProblem& p, std::ostream* os) {
    *os << p.name;
}

void movedAsideWith(const AgentFolders& f, const std::string& text) {
    EXPECT_FALSE(fs::exists(f.settings()));
    const auto aside = setAside(f);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), text);
}

void makeFifo(const fs::path& file) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
}

// The stored speed of 2.0 beside a member nested |depth| arrays deep.
std::string deeplyNested(int depth) {
    return "{\"speed\": 2.0, \"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

const SettingsProblem kProblems[] = {
    {"CorruptJson", [](const AgentFolders& f) { writeText(f.settings(), "{\"speed\": 2.0,"); },
     false, false, 1, 1.0, [](const AgentFolders& f) { movedAsideWith(f, "{\"speed\": 2.0,"); }},
    {"NotAnObject", [](const AgentFolders& f) { writeText(f.settings(), "[{\"speed\": 2.0}]"); },
     false, false, 1, 1.0, [](const AgentFolders& f) { movedAsideWith(f, "[{\"speed\": 2.0}]"); }},
    // Deeper than any parser's stack would take, and an unknown member that is merely deep.
    {"NestedTooDeep", [](const AgentFolders& f) { writeText(f.settings(), deeplyNested(100'000)); },
     false, false, 1, 1.0, [](const AgentFolders& f) { movedAsideWith(f, deeplyNested(100'000)); }},
    {"DeepMemberItDoesNotKnow",
     [](const AgentFolders& f) { writeText(f.settings(), deeplyNested(10'000)); }, false, false, 0,
     2.0, [](const AgentFolders& f) { EXPECT_EQ(readText(f.settings()), deeplyNested(10'000)); }},
    {"FolderWhereTheFileShouldBe",
     [](const AgentFolders& f) { fs::create_directories(f.settings() / "inside"); }, false, false,
     1, 1.0,
     [](const AgentFolders& f) {
         EXPECT_FALSE(fs::exists(f.settings()));
         const auto aside = setAside(f);
         ASSERT_EQ(aside.size(), 1u);
         EXPECT_TRUE(fs::is_directory(aside[0] / "inside"));
     }},
    // A FIFO would hold an open that waits for a writer: the agent neither waits nor writes.
    {"FifoAsTheFile", [](const AgentFolders& f) { makeFifo(f.settings()); }, false, false, 1, 1.0,
     [](const AgentFolders& f) {
         EXPECT_FALSE(fs::exists(f.settings()));
         const auto aside = setAside(f);
         ASSERT_EQ(aside.size(), 1u);
         EXPECT_EQ(fs::symlink_status(aside[0]).type(), fs::file_type::fifo);
     }},
    {"FifoInAReadOnlyFolder", [](const AgentFolders& f) { makeFifo(f.settings()); }, true, false, 1,
     1.0,
     [](const AgentFolders& f) {
         EXPECT_EQ(fs::symlink_status(f.settings()).type(), fs::file_type::fifo);
         EXPECT_TRUE(setAside(f).empty());
     }},
    {"FileNobodyMayRead",
     [](const AgentFolders& f) {
         writeText(f.settings(), kStoredSpeed);
         fs::permissions(f.settings(), fs::perms::none);
     },
     false, true, 1, 1.0,
     [](const AgentFolders& f) {
         EXPECT_FALSE(fs::exists(f.settings()));
         EXPECT_EQ(setAside(f).size(), 1u);
     }},
    {"CorruptFileInAReadOnlyFolder",
     [](const AgentFolders& f) { writeText(f.settings(), "{\"speed\": 2.0,"); }, true, false, 1,
     1.0,
     [](const AgentFolders& f) {
         // Neither moved nor replaced: it is all the user has.
         EXPECT_EQ(readText(f.settings()), "{\"speed\": 2.0,");
         EXPECT_TRUE(setAside(f).empty());
     }},
    // Nothing is wrong until something must be saved, and the agent saves nothing by itself.
    {"GoodFileInAReadOnlyFolder",
     [](const AgentFolders& f) { writeText(f.settings(), kStoredSpeed); }, true, false, 0, 2.0,
     [](const AgentFolders& f) { EXPECT_EQ(readText(f.settings()), kStoredSpeed); }},
    {"GoodFile", [](const AgentFolders& f) { writeText(f.settings(), kStoredSpeed); }, false, false,
     0, 2.0, [](const AgentFolders& f) { EXPECT_EQ(readText(f.settings()), kStoredSpeed); }},
};

class SettingsFile : public ::testing::TestWithParam<SettingsProblem> {};

TEST_P(SettingsFile, AgentStartsWithWhatItCanUseSaysSoOnceAndServes) {
    const SettingsProblem& p = GetParam();
    if (p.unprivilegedOnly && isRoot())
        GTEST_SKIP() << "as root, permissions do not stop reading";
    NIVLET_START_XVFB(xvfb, kScreen);
    AgentFolders folders;
    p.arrange(folders);
    std::vector<std::string> wrapper;
    if (p.readOnlyFolder) {
        auto command = readOnlyFor(folders.settings().parent_path());
        if (!command)
            GTEST_SKIP() << "no read-only bind mount here (unshare --mount failed)";
        wrapper = *command;
    }

    AgentProcess agent;
    ASSERT_TRUE(agent.start(folders, xvfb->display(), wrapper));
    ASSERT_TRUE(agent.says("Advertising. Open Nivlet on your iPhone or Apple Watch."))
        << agent.child().out() << agent.child().err();

    // A phone reads key and port over Bluetooth, then aims over Wi-Fi.
    const auto info = agent.hostInfo();
    ASSERT_TRUE(info);
    ASSERT_NE(info->port, 0);
    TestRemote phone(info->key, info->port);
    Frame f;
    f.session = 0x5E;
    f.tick = 1;
    f.events.push_back({1, PointerTotals{}, test::phoneInfoPacket()});
    phone.send(f, 1);
    ASSERT_TRUE(phone.receiveWithin(10)) << "no acknowledgement";

    Display* observer = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(observer);
    const int goal = aimedX(p.speed);
    int x = -1;
    for (std::uint32_t i = 0; i < 500 && x != goal; ++i) {
        f.events.clear();
        f.tick = static_cast<std::uint16_t>(2 + i);
        f.aim = Frame::Aim{static_cast<std::int16_t>(kAimLeft * 100), 0,
                           static_cast<std::uint16_t>(i * 10)};
        phone.send(f, 2 + i);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Window root = 0, child = 0;
        int y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(observer, DefaultRootWindow(observer), &root, &child, &x, &y, &wx, &wy,
                      &mask);
    }
    XCloseDisplay(observer);
    EXPECT_EQ(x, goal) << "speed " << p.speed << " puts the pointer at " << goal;

    const auto status = agent.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const auto errors = linesOf(agent.child().err());
    EXPECT_EQ(static_cast<int>(errors.size()), p.lines) << agent.child().err();
    for (const auto& line : errors) {
        EXPECT_TRUE(line.starts_with("Settings: ")) << line;
        EXPECT_NE(line.find(folders.settings().string()), std::string::npos) << line;
    }
    if (p.readOnlyFolder && !isRoot()) {
        fs::permissions(folders.settings().parent_path(), fs::perms::owner_all);
    }
    p.check(folders);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFile, ::testing::ValuesIn(kProblems),
                         [](const auto& param) { return std::string(param.param.name); });

// The user changes settings again and again while the folder cannot take them: one line,
// and the values still hold for this run. Root writes through any mode, so there the path
// runs through a regular file, which stops everyone.
TEST(SettingsChanges, AFolderThatCannotBeWrittenIsOneLineForEveryChange) {
    AgentFolders folders;
    fs::path settings = folders.settings();
    if (isRoot()) {
        writeText(folders.config() / "blocker", "");
        settings = folders.config() / "blocker" / "nivlet" / "settings.json";
    } else {
        fs::create_directories(settings.parent_path());
        fs::permissions(settings.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::ostringstream errors;
    JsonFileDefaults defaults(settings, errors);
    AsioMainQueue main;
    InputBackend backend;
    backend.displays = std::make_unique<FixedDisplaySource>();
    backend.trusted = [] { return true; };
    auto agent = std::make_unique<HeadlessAgent>(main, defaults, std::move(backend),
                                                 HeadlessAgent::Options{AimTuning{}, 0});
    main.post([&] {
        auto& live = *agent->live();
        for (int i = 1; i <= 20; ++i) {
            live.speed.set(1.0 + i / 10.0);
            live.pinned.set(i % 2 == 0);
            live.placement.set(i % 2 == 0 ? Live::Placement::menuBar : Live::Placement::notch);
        }
        main.stop();
    });
    main.run();
    EXPECT_EQ(defaults.doubleValue("speed"), 3.0);
    EXPECT_EQ(defaults.boolValue("pinned"), true);
    agent.reset();
    EXPECT_EQ(linesOf(errors.str()).size(), 1u) << errors.str();
    EXPECT_NE(errors.str().find(settings.string()), std::string::npos) << errors.str();
    EXPECT_FALSE(fs::exists(settings));
}

}  // namespace
}  // namespace nivlet
