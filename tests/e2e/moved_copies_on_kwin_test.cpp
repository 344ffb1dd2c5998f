// Copies of the program that do not live where the build put them, on KDE's compositor:
// an install under a prefix of spaces and shell characters, found through the entries it
// installed, and a bundle moved after it was made, which names where it runs itself.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/wayland/wayland_globals.h"
#include "robust/agent_process.h"
#include "support/kwin_rig.h"
#include "support/temp_folder.h"
#include "support/text_files.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using test::AgentFolders;
using test::AgentProcess;
using test::KwinOptions;
using test::readText;
using test::writeText;

bool runs(const std::vector<std::string>& argv, std::string* err) {
    std::vector<std::string> withEnv{"/usr/bin/env"};
    withEnv.insert(withEnv.end(), argv.begin(), argv.end());
    auto child = ChildProcess::start(withEnv);
    if (!child)
        return false;
    const auto status = child->wait(300);
    *err = child->err();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

enum class Copy { installed, bundleMoved };

TEST(MovedCopiesOnKwin, EachIsOfferedFakeInputWhereItRuns) {
    const struct {
        const char* name;
        Copy copy;
    } kCases[] = {{"installed", Copy::installed}, {"bundle moved", Copy::bundleMoved}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const fs::path place = root.path() / "My Programs & (it's here)" / "Nivlet";
        KwinOptions options;
        std::string err;
        if (c.copy == Copy::installed) {
            ASSERT_TRUE(
                runs({"cmake", "--install", NIVLET_BINARY_DIR, "--prefix", place.string()}, &err))
                << err;
            for (const char* entry :
                 {"app.nivlet.Nivlet.desktop", "app.nivlet.Nivlet.Headless.desktop"})
                options.entryFiles.push_back(place / "share/applications" / entry);
        } else {
            // Made in one folder, then moved: its entries name where it was made.
            const fs::path made = root.path() / "made";
            ASSERT_TRUE(
                runs({NIVLET_SOURCE_DIR "/packaging/make-bundle", NIVLET_BINARY_DIR, made.string()},
                     &err))
                << err;
            fs::create_directories(place.parent_path());
            fs::rename(made / "Nivlet", place);
        }
        NIVLET_START_KWIN(kwin, options);
        // Other clients keep connecting, as in a session: KWin rereads the entries at a
        // connection only every second and a half or so, so that it has most likely just
        // done so when the agent has written its own and asks.
        std::atomic<bool> done{false};
        std::thread neighbour([&] {
            for (int i = 0; i < 600 && !done; ++i) {
                probeWaylandGlobals(kwin->socketPath().c_str(), 1.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        AgentFolders folders;
        AgentProcess agent;
        agent.program = (place / "bin/nivlet").string();
        agent.environment = kwin->clientEnv();
        agent.environment["XDG_DATA_HOME"] = kwin->dataHome().string();
        ASSERT_TRUE(agent.start(folders, ""));
        EXPECT_TRUE(agent.says("Input goes through KDE's fake input."))
            << agent.child().err() << testing::PrintToString(agent.lines()) << kwin->log();
        done = true;
        neighbour.join();
        agent.stop();

        const fs::path written =
            kwin->dataHome() / "applications/app.nivlet.Nivlet.Bundle.Headless.desktop";
        if (c.copy == Copy::installed) {
            // An install's own entries serve it: nothing is written beside them.
            EXPECT_FALSE(fs::exists(written));
        } else {
            EXPECT_NE(readText(written).find("\nExec=\"" + place.string() +
                                             "/libexec/nivlet/nivlet-headless\"\n"),
                      std::string::npos)
                << readText(written);
        }
    }
}

}  // namespace
}  // namespace nivlet
