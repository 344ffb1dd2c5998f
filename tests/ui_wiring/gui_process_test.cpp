// The real nivlet, launched as a user launches it on a desktop (a private Xvfb): one
// instance per user, re-open from a later launch, and every way out lets go of what a
// remote holds.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/frame_encoder.h"
#include "robust/agent_process.h"
#include "support/child_process.h"
#include "support/test_remote.h"
#include "support/user_folders.h"
#include "support/x_guide_windows.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

using test::xGuideWindows;

const std::string kNivlet = std::string(NIVLET_BINARY_DIR) + "/nivlet";
constexpr char kReopened[] = "Nivlet is already running: its setup guide is in front.";
constexpr char kSocketName[] = "app.nivlet.Nivlet.socket";

// One user's session, and no buses of the machine's (a tray host or BlueZ there is none
// of a test's business).
struct Session : test::UserFolders {
    Env env(const std::string& display) const {
        return {{"DISPLAY", display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_CACHE_HOME", (root / "cache").string()},
                {"HOME", (root / "home").string()},
                {"XDG_RUNTIME_DIR", runtime().string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()}};
    }
    std::unique_ptr<ChildProcess> launch(const std::string& display) const {
        return ChildProcess::start({kNivlet}, env(display));
    }
};

// Waits until a launch is the running copy: it claims the instance before its agent
// starts, so its Wi-Fi line comes after the socket is there. False when it ended or took
// too long.
bool listening(ChildProcess& child, const Session& session) {
    while (auto line = child.readLine(30)) {
        if (line->starts_with("Listening for Wi-Fi on port ")) {
            struct stat st {};
            return ::lstat((session.runtime() / kSocketName).c_str(), &st) == 0 &&
                   S_ISSOCK(st.st_mode);
        }
    }
    return false;
}

// Polls the server until |n| guide windows show, at most |seconds|.
bool guideWindowsBecome(const std::string& display, int n, ChildProcess& child, double seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (xGuideWindows(display) == n)
            return true;
        child.readLine(0.01);
    }
    return false;
}

bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(GuiProcess, ALaterLaunchHandsItsRequestToTheRunningOneAndEnds) {
    NIVLET_START_XVFB(xvfb, "1280x800x24");
    Session session;
    // Not the first launch ever: the guide stays closed until asked for.
    session.guideSeen();
    auto first = session.launch(xvfb->display());
    ASSERT_TRUE(first);
    ASSERT_TRUE(listening(*first, session)) << first->err();
    struct stat st {};
    ASSERT_EQ(::lstat((session.runtime() / kSocketName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    EXPECT_EQ(xGuideWindows(xvfb->display()), 0);
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        auto later = session.launch(xvfb->display());
        ASSERT_TRUE(later);
        const auto status = later->wait(30);
        EXPECT_TRUE(exitedWith(status, 0)) << later->err();
        EXPECT_EQ(later->out(), std::string(kReopened) + "\n");
        EXPECT_EQ(later->err(), "");
        // The running copy brings its one guide to the front.
        EXPECT_TRUE(guideWindowsBecome(xvfb->display(), 1, *first, 20))
            << xGuideWindows(xvfb->display());
    }
    EXPECT_FALSE(first->wait(0)) << "the first copy still runs";
    first->signal(SIGTERM);
    EXPECT_TRUE(exitedWith(first->wait(30), 0)) << first->err();
    EXPECT_FALSE(fs::exists(session.runtime() / kSocketName)) << "removed on the way out";
}

TEST(GuiProcess, ALaunchWhileTheRunningCopyDoesNotAnswerSaysSoAndEndsWithoutASecondCopy) {
    NIVLET_START_XVFB(xvfb, "1280x800x24");
    Session session;
    auto first = session.launch(xvfb->display());
    ASSERT_TRUE(first);
    ASSERT_TRUE(listening(*first, session)) << first->err();
    // Stopped, it holds the lock but answers nothing: as slow as a copy can be.
    first->signal(SIGSTOP);
    auto later = session.launch(xvfb->display());
    ASSERT_TRUE(later);
    const auto status = later->wait(30);
    first->signal(SIGCONT);
    ASSERT_TRUE(status) << "the later launch ran on: " << later->out();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    EXPECT_EQ(later->out().find("Listening for Wi-Fi"), std::string::npos) << later->out();
    const std::string err = later->err();
    EXPECT_NE(err.find("does not answer"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(first->wait(0)) << "the first copy still runs";
    first->signal(SIGTERM);
    EXPECT_TRUE(exitedWith(first->wait(30), 0)) << first->err();
}

TEST(GuiProcess, ASocketLeftByAKilledCopyIsReplaced) {
    NIVLET_START_XVFB(xvfb, "1280x800x24");
    Session session;
    {
        auto killed = session.launch(xvfb->display());
        ASSERT_TRUE(killed);
        ASSERT_TRUE(listening(*killed, session)) << killed->err();
        killed->signal(SIGKILL);
        ASSERT_TRUE(killed->wait(30));
    }
    ASSERT_TRUE(fs::exists(session.runtime() / kSocketName)) << "a crash leaves the file";

    auto next = session.launch(xvfb->display());
    ASSERT_TRUE(next);
    ASSERT_TRUE(listening(*next, session)) << next->err();
    auto later = session.launch(xvfb->display());
    ASSERT_TRUE(later);
    EXPECT_TRUE(exitedWith(later->wait(30), 0)) << later->err();
    EXPECT_EQ(later->out(), std::string(kReopened) + "\n");
    EXPECT_FALSE(next->wait(0)) << next->out() << next->err();
    next->signal(SIGTERM);
    EXPECT_TRUE(exitedWith(next->wait(30), 0)) << next->err();
}

TEST(GuiProcess, LaunchesAtTheSameMomentLeaveExactlyOneRunning) {
    NIVLET_START_XVFB(xvfb, "1280x800x24");
    Session session;
    std::vector<std::unique_ptr<ChildProcess>> launches;
    for (int i = 0; i < 4; ++i) {
        launches.push_back(session.launch(xvfb->display()));
        ASSERT_TRUE(launches.back());
    }
    // Every launch but one ends, each having reached the one that runs.
    std::vector<bool> done(launches.size(), false);
    int ended = 0;
    for (int round = 0; round < 3000 && ended < 3; ++round) {
        for (std::size_t i = 0; i < launches.size(); ++i) {
            if (done[i])
                continue;
            if (const auto status = launches[i]->wait(0.005)) {
                done[i] = true;
                ++ended;
                EXPECT_TRUE(exitedWith(status, 0)) << launches[i]->err();
                EXPECT_EQ(launches[i]->out(), std::string(kReopened) + "\n");
            }
        }
    }
    ChildProcess* running = nullptr;
    for (std::size_t i = 0; i < launches.size(); ++i) {
        if (!done[i] && !launches[i]->wait(0)) {
            EXPECT_EQ(running, nullptr) << "two copies run";
            running = launches[i].get();
        }
    }
    ASSERT_EQ(ended, 3);
    ASSERT_NE(running, nullptr);
    running->signal(SIGTERM);
    EXPECT_TRUE(exitedWith(running->wait(30), 0)) << running->err();
}

// A settings file it cannot use is moved aside without waiting on it; the launch runs with
// the defaults and a signal still ends it.
TEST(GuiProcess, ASettingsFileItCannotUseIsSetAsideAndTheLaunchRuns) {
    const std::string deep =
        "{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    const struct {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::function<void(const fs::path&)> check;  // what was set aside
    } kCases[] = {
        {"nested 100 000 deep", [&](const fs::path& file) { std::ofstream(file) << deep; },
         [&](const fs::path& aside) {
             std::ifstream in(aside);
             const std::string kept{std::istreambuf_iterator<char>(in), {}};
             EXPECT_TRUE(kept == deep);
         }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         [](const fs::path& aside) {
             EXPECT_EQ(fs::symlink_status(aside).type(), fs::file_type::fifo);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        NIVLET_START_XVFB(xvfb, "1280x800x24");
        Session session;
        const fs::path folder = session.root / "config/nivlet";
        fs::create_directories(folder);
        c.arrange(folder / "settings.json");
        auto launch = session.launch(xvfb->display());
        ASSERT_TRUE(launch);
        ASSERT_TRUE(listening(*launch, session)) << launch->err();
        launch->signal(SIGTERM);
        EXPECT_TRUE(exitedWith(launch->wait(30), 0)) << launch->err();
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().filename().string().starts_with("settings.json.corrupt-"))
                aside.push_back(e.path());
        }
        ASSERT_EQ(aside.size(), 1u) << launch->err();
        c.check(aside[0]);
        EXPECT_NE(launch->err().find("Settings: "), std::string::npos) << launch->err();
    }
}

// A remote holds a key and a button; each way out lets go of both on the X server.
TEST(GuiProcess, SignalsEndItWithNothingHeld) {
    const struct {
        const char* name;
        int signal;
    } kCases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        NIVLET_START_XVFB(xvfb, "1280x800x24");
        std::string why;
        auto recorder = test::XRecorder::open(xvfb->display(), &why);
        ASSERT_TRUE(recorder) << why;
        Session session;
        test::AgentFolders folders;
        test::AgentProcess agent;
        agent.arguments = {};
        agent.environment = session.env(xvfb->display());
        agent.environment.erase("DBUS_SYSTEM_BUS_ADDRESS");  // the stand-in's bus
        agent.environment["XDG_CONFIG_HOME"] = folders.config().string();
        ASSERT_TRUE(agent.start(folders, xvfb->display()));
        const auto info = agent.hostInfo();
        ASSERT_TRUE(info);
        TestRemote remote(info->key, info->port);

        const auto keysDown = [&] {
            recorder->pump();
            int n = 0;
            for (char k : recorder->keymap()) n += std::popcount(static_cast<unsigned char>(k));
            return n;
        };
        // The phone describes itself, holds the left button and the key A.
        Frame f;
        f.session = 0x51;
        f.tick = 1;
        f.events = {{1, PointerTotals{}, test::phoneInfoPacket()},
                    {2, PointerTotals{}, commandPacket(7, 1)},
                    {3, PointerTotals{}, commandPacket(14, 0, 1)}};
        remote.send(f, 1);
        ASSERT_TRUE(remote.receiveWithin(10));
        bool held = false;
        for (int i = 0; i < 500 && !held; ++i) {
            held = keysDown() == 1 && (recorder->buttons() & Button1Mask);
            if (!held)
                agent.child().readLine(0.01);
        }
        ASSERT_TRUE(held) << keysDown() << " keys, buttons " << recorder->buttons();

        agent.child().signal(c.signal);
        EXPECT_TRUE(exitedWith(agent.child().wait(30), 0)) << agent.child().err();
        EXPECT_EQ(keysDown(), 0);
        EXPECT_EQ(recorder->buttons(), 0u);
    }
}

}  // namespace
}  // namespace nivlet
