// The real nivlet binary run from a bundle: its updater checks a local HTTPS feed, and its
// status lines tell what came of the release.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <set>

#include "platform/linux/bundle_signature.h"
#include "platform/linux/linux_bundle_tools.h"
#include "platform/linux/tarball.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "support/own_network.h"
#include "support/process_wait.h"
#include "support/small_tmpfs.h"
#include "support/update_key/test_update_key.h"
#include "update/bundle_info.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(HeadlessUpdater, ABuildWithoutAKeySaysWhyItDoesNotInstall) {
    TempFolder tmp;
    const auto bundle = tmp.path() / "apps" / "Nivlet";
    fs::create_directories(bundle / "bin");
    fs::copy_file(fs::path(NIVLET_BINARY_DIR) / "nivlet", bundle / "bin" / "nivlet");
    // As installed: the launcher becomes the headless program, which must still know the
    // bundle by the launcher's place.
    fs::create_directories(bundle / "libexec" / "nivlet");
    fs::copy_file(fs::path(NIVLET_BINARY_DIR) / "nivlet-headless",
                  bundle / "libexec" / "nivlet" / "nivlet-headless");
    std::ofstream(bundle / kBundleInfoFile) << BundleInfo{"app.nivlet.Nivlet", "1.0"}.encode();

    const auto release = tmp.path() / "release" / "Nivlet";
    fs::create_directories(release / "bin");
    std::ofstream(release / "bin" / "nivlet") << "#!/bin/sh\n";
    std::ofstream(release / kBundleInfoFile) << BundleInfo{"app.nivlet.Nivlet", "1.1"}.encode();
    ASSERT_TRUE(packTarball(release, tmp.path() / "img.tar.gz"));

    const auto ca = TestCa::make(tmp.path());
    ASSERT_TRUE(ca);
    const json routes = {
        {"/site/linux/latest.json",
         {{"body", R"({"version":"1.1","url":"https://127.0.0.1:{port}/img.tar.gz"})"}}},
        {"/img.tar.gz", {{"file", (tmp.path() / "img.tar.gz").string()}}},
    };
    const auto server = HttpsServer::start(*ca, routes, tmp.path());
    ASSERT_TRUE(server);

    const auto config = tmp.path() / "config";
    fs::create_directories(config / "nivlet");
    std::ofstream(config / "nivlet" / "settings.json")
        << json{{"updateSite", server->url("/site")}, {"updateCaFile", ca->caFile.string()}}.dump();
    const auto cache = tmp.path() / "cache";
    auto agent = ChildProcess::start(
        {(bundle / "bin" / "nivlet").string(), "--headless"},
        {{"XDG_CONFIG_HOME", config.string()},
         {"XDG_CACHE_HOME", cache.string()},
         {"HOME", tmp.path().string()},
         {"DISPLAY", std::nullopt},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + tmp.path().string() + "/no-bus"}});
    ASSERT_TRUE(agent);

    // The first check comes 8 seconds after start; then the download and its check.
    std::vector<std::string> updateLines;
    while (updateLines.size() < 2) {
        const auto line = agent->readLine(40);
        if (!line)
            break;
        if (line->starts_with("Update: "))
            updateLines.push_back(*line);
    }
    EXPECT_EQ(updateLines,
              (std::vector<std::string>{"Update: Nivlet is 1.1, or not signed like this copy",
                                        "Update: couldn't download or check 1.1"}))
        << agent->out() << agent->err();
    // The check and the download ran in helper processes: the agent never mapped libcurl
    // or a TLS library.
    {
        std::ifstream maps("/proc/" + std::to_string(agent->pid()) + "/maps");
        const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
        for (const char* library : {"libcurl", "libssl", "libcrypto", "libgnutls"}) {
            EXPECT_EQ(mapped.find(library), std::string::npos) << library;
        }
    }

    agent->signal(SIGTERM);
    const auto status = agent->wait(20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(
        BundleInfo::decode(std::string(
            std::istreambuf_iterator<char>(std::ifstream(bundle / kBundleInfoFile).rdbuf()), {})),
        (BundleInfo{"app.nivlet.Nivlet", "1.0"}));
    // The staging folder beside the bundle went with the rejected image, and nothing was
    // staged in the cache.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "apps"), fs::directory_iterator()),
              1);
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache, ec)) {
        const auto rel = e.path().lexically_relative(cache).string();
        EXPECT_TRUE(rel == "nivlet" || rel.starts_with("nivlet/")) << rel;
        EXPECT_FALSE(rel.starts_with("nivlet/Update")) << rel;
    }
}

// A bundle whose program is the headless agent built with the test key.
void makeTestKeyCopy(const fs::path& at, const std::string& version) {
    fs::create_directories(at / "bin");
    fs::copy_file(fs::path(NIVLET_BINARY_DIR) / "nivlet-headless-testkey", at / "bin" / "nivlet");
    fs::permissions(at / "bin" / "nivlet", fs::perms(0755));
    std::ofstream(at / kBundleInfoFile) << BundleInfo{"app.nivlet.Nivlet", version}.encode();
}

// The running process whose program is |exe| and that is not one of |known|.
std::optional<pid_t> processRunning(const fs::path& exe, const std::set<pid_t>& known) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (!known.count(pid) && fs::read_symlink(e.path() / "exe", ec) == exe)
            return pid;
    }
    return std::nullopt;
}

// The sockets and pipes |pid| holds past standard input, output and error.
std::set<std::string> socketsAndPipes(pid_t pid) {
    std::set<std::string> out;
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        if (std::stoi(e.path().filename().string()) < 3)
            continue;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (target.starts_with("socket:") || target.starts_with("pipe:"))
            out.insert(target);
    }
    return out;
}

// What the descriptors of |pid| past 0–2 that a program it starts would inherit (no
// O_CLOEXEC in their fdinfo flags) point at, leaving out |also| (this test's own, which
// its first child is given).
std::vector<std::string> inheritable(pid_t pid, const std::set<std::string>& also = {}) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path proc = "/proc/" + std::to_string(pid);
    for (const auto& e : fs::directory_iterator(proc / "fd", ec)) {
        const std::string n = e.path().filename().string();
        if (std::stoi(n) < 3)
            continue;
        std::ifstream info(proc / "fdinfo" / n);
        std::string key;
        std::string flags;
        while (info >> key && key != "flags:") {
        }
        info >> flags;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!flags.empty() && (std::stoul(flags, nullptr, 8) & 02000000) == 0 &&
            !also.count(target))
            out.push_back(target);
    }
    return out;
}

TEST(HeadlessUpdater, TwoUpdatesInARowKeepThePortAndHandNoSocketOrPipeOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace and a read-only tmpfs need root";
    // Its own network: the agent's fixed port is free here, whatever else runs.
    ASSERT_TRUE(enterOwnNetwork());
    TempFolder tmp;
    const auto keys = testUpdateKeyPair();
    const auto bundle = tmp.path() / "apps" / "Nivlet";
    makeTestKeyCopy(bundle, "1.0");
    json feeds = json::array();
    for (const std::string version : {"1.1", "1.2"}) {
        const auto release = tmp.path() / ("release-" + version) / "Nivlet";
        makeTestKeyCopy(release, version);
        ASSERT_TRUE(signBundle(release, keys.secretKey));
        ASSERT_TRUE(packTarball(release, tmp.path() / ("img-" + version + ".tar.gz")));
        feeds.push_back(
            {{"body", json{{"version", version},
                           {"url", "https://127.0.0.1:{port}/img-" + version + ".tar.gz"}}
                          .dump()}});
    }
    const auto ca = TestCa::make(tmp.path());
    ASSERT_TRUE(ca);
    const json routes = {
        {"/site/linux/latest.json", {{"sequence", feeds}}},
        {"/img-1.1.tar.gz", {{"file", (tmp.path() / "img-1.1.tar.gz").string()}}},
        {"/img-1.2.tar.gz", {{"file", (tmp.path() / "img-1.2.tar.gz").string()}}},
    };
    const auto server = HttpsServer::start(*ca, routes, tmp.path());
    ASSERT_TRUE(server);

    // Settings no copy can write: no check is remembered, so each new copy checks again
    // at its first job.
    SmallTmpfs config(tmp.path() / "config", 1 << 20);
    ASSERT_TRUE(config.mounted()) << config.error();
    fs::create_directories(config.path() / "nivlet");
    std::ofstream(config.path() / "nivlet" / "settings.json")
        << json{{"updateSite", server->url("/site")}, {"updateCaFile", ca->caFile.string()}}.dump();
    ASSERT_TRUE(config.makeReadOnly());

    // Whatever copy still runs when the test ends, early or not, is ended by its pid.
    struct EndCopies {
        fs::path exe;
        ~EndCopies() {
            std::set<pid_t> seen;
            for (int i = 0; i < 20; ++i) {
                const auto pid = processRunning(exe, seen);
                if (!pid)
                    break;
                seen.insert(*pid);
                ::kill(*pid, SIGKILL);
                waitForChild(*pid, 10);
            }
        }
    } endCopies{bundle / "bin" / "nivlet"};
    auto agent = ChildProcess::start(
        {(bundle / "bin" / "nivlet").string(), "--headless"},
        {{"XDG_CONFIG_HOME", config.path().string()},
         {"XDG_CACHE_HOME", (tmp.path() / "cache").string()},
         {"HOME", tmp.path().string()},
         {"DISPLAY", std::nullopt},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + tmp.path().string() + "/no-bus"}});
    ASSERT_TRUE(agent);

    // Every copy writes to the same output: the old one hands it on through the swap. The
    // copies after the first are orphans that come to this process, which reaps each ended
    // one, so that the swap (which waits for the old copy to be gone) goes on.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto mine = inheritable(::getpid());
    const std::set<std::string> ours(mine.begin(), mine.end());
    std::vector<pid_t> copies;
    std::set<std::string> held;  // by the copies before
    std::vector<std::string> listening, updates;
    bool firstGone = false;
    for (int round = 0; round < 200 && listening.size() < 3; ++round) {
        if (!firstGone)
            firstGone = agent->wait(0).has_value();
        for (const pid_t pid : copies) {
            if (pid != agent->pid())
                ::waitpid(pid, nullptr, WNOHANG);
        }
        const auto line = agent->readLine(0.5);
        if (!line)
            continue;
        if (line->starts_with("Update: "))
            updates.push_back(*line);
        if (!line->starts_with("Listening for Wi-Fi"))
            continue;
        listening.push_back(*line);
        const auto pid = copies.empty() ? std::optional<pid_t>(agent->pid())
                                        : processRunning(bundle / "bin" / "nivlet",
                                                         {copies.begin(), copies.end()});
        ASSERT_TRUE(pid) << *line << agent->out() << agent->err();
        copies.push_back(*pid);
        EXPECT_EQ(inheritable(*pid, ours), std::vector<std::string>{}) << "copy " << copies.size();
        const auto now = socketsAndPipes(*pid);
        for (const auto& fd : now)
            EXPECT_FALSE(held.count(fd)) << "copy " << copies.size() << " inherited " << fd;
        held.insert(now.begin(), now.end());
    }
    EXPECT_EQ(listening, std::vector<std::string>(3, "Listening for Wi-Fi on port 47816."))
        << agent->out() << agent->err();
    EXPECT_EQ(updates, (std::vector<std::string>{"Update: installing 1.1 and restarting",
                                                 "Update: installing 1.2 and restarting"}));
    EXPECT_EQ(readBundleInfo(bundle), (BundleInfo{"app.nivlet.Nivlet", "1.2"}));

    // The copies after the first are ended by their pid, and reaped here.
    for (const pid_t pid : copies) {
        if (pid == agent->pid())
            continue;
        ::kill(pid, SIGTERM);
        if (!waitForChild(pid, 20)) {
            ::kill(pid, SIGKILL);
            waitForChild(pid, 20);
        }
    }
    agent->wait(20);
}

}  // namespace
}  // namespace nivlet
