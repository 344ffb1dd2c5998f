// The real nivlet binary, started the way a user starts it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "app/agent/gui_display.h"
#include "app/gui/start_up.h"
#include "base/program_version.h"
#include "support/child_process.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = std::string(NIVLET_BINARY_DIR) + "/nivlet";

// A private, empty config folder for one child.
struct TempConfig {
    TempConfig() {
        std::string pattern = (fs::temp_directory_path() / "nivlet-config-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempConfig() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

std::unique_ptr<ChildProcess> startNivlet(const std::vector<std::string>& args,
                                          const TempConfig& config,
                                          const std::string& binary = kBinary) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    // No display: which input backend a developer's session offers must not matter. No
    // system bus either: the machine's Bluetooth is none of a test's business.
    return ChildProcess::start(
        argv, {{"XDG_CONFIG_HOME", config.path},
               {"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"QT_QPA_PLATFORM", std::nullopt},
               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + config.path + "/no-bus"}});
}

// The longest run of characters that |belongs| accepts.
std::size_t longestRun(const std::string& text, int (*belongs)(int)) {
    std::size_t best = 0;
    std::size_t run = 0;
    for (unsigned char c : text) {
        run = belongs(c) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}
int isBase64(int c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// Holds the usual Wi-Fi port on the wildcard address, as another program would. Another
// test's short-lived nivlet may hold it for a moment, so the bind is retried for a while;
// a holder that stays is just as good.
struct PortHolder {
    PortHolder() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(47816);
        for (int attempt = 0; attempt < 250 && !held; ++attempt) {
            held = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            if (!held)
                ::usleep(20000);
        }
    }
    ~PortHolder() { ::close(fd); }
    int fd;
    bool held = false;
};

TEST(HeadlessProcess, ListensOnAnotherPortWhenTheUsualOneIsTakenAndStopsOnSignals) {
    PortHolder holder;
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        TempConfig config;
        auto child = startNivlet({"--headless"}, config);
        ASSERT_TRUE(child);

        auto line = child->readLine(20);
        ASSERT_TRUE(line) << child->err();
        std::string expected;
        if (*line == kInputAccessHint) {
            // The hint comes once, and first.
            expected = *line + "\n";
            line = child->readLine(20);
            ASSERT_TRUE(line) << child->err();
        }
        // The Wi-Fi line, and Bluetooth saying it is not there (no BlueZ on the bus), in
        // either order: both transports start on the receiver's queue side by side.
        const std::string bluetooth = "Bluetooth not ready (state 2). Turn it on / allow access.";
        if (*line == bluetooth) {
            expected += *line + "\n";
            line = child->readLine(20);
            ASSERT_TRUE(line) << child->err();
        }
        std::smatch m;
        ASSERT_TRUE(
            std::regex_match(*line, m, std::regex("Listening for Wi-Fi on port ([0-9]+)\\.")))
            << *line;
        const int port = std::stoi(m[1].str());
        EXPECT_GT(port, 0);
        EXPECT_LT(port, 65536);
        EXPECT_NE(port, 47816);
        expected += *line + "\n";
        if (expected.find(bluetooth) == std::string::npos) {
            line = child->readLine(20);
            ASSERT_TRUE(line) << child->err();
            EXPECT_EQ(*line, bluetooth);
            expected += *line + "\n";
        }

        child->signal(sig);
        const auto status = child->wait(20);
        ASSERT_TRUE(status) << "did not stop";
        ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        // Nothing but the status lines: in particular no key, in any spelling.
        EXPECT_EQ(child->out(), expected);
        EXPECT_EQ(child->err(), "");
        const std::string all = child->out() + child->err();
        EXPECT_LT(longestRun(all, [](int c) { return std::isxdigit(c); }), 64u);
        EXPECT_LT(longestRun(all, isBase64), 43u);
        // Nothing is saved at the end.
        EXPECT_TRUE(fs::is_empty(config.path));
    }
}

TEST(HeadlessProcess, PlainNivletWithoutADisplayRunsHeadlessAndSaysSoOnce) {
    TempConfig config;
    auto child = startNivlet({}, config);
    ASSERT_TRUE(child);
    // Past the hint, the line that says why there is no interface; then the Wi-Fi line
    // (Bluetooth's line may come first).
    auto line = child->readLine(20);
    if (line && *line == kInputAccessHint)
        line = child->readLine(20);
    ASSERT_TRUE(line) << child->err();
    EXPECT_EQ(*line, kNoDisplayLine);
    do {
        line = child->readLine(20);
    } while (line && line->starts_with("Bluetooth not ready"));
    ASSERT_TRUE(line) << child->err();
    EXPECT_EQ(line->rfind("Listening for Wi-Fi on port ", 0), 0u) << *line;
    child->signal(SIGTERM);
    const auto status = child->wait(20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    std::size_t said = 0;
    for (std::size_t at = 0; (at = child->out().find(kNoDisplayLine, at)) != std::string::npos;
         ++at)
        ++said;
    EXPECT_EQ(said, 1u) << child->out();
}

// Reads the Wi-Fi line, past the hint and the lines that may come before it.
std::optional<std::string> wifiLine(ChildProcess& child) {
    std::optional<std::string> line;
    do {
        line = child.readLine(20);
    } while (line && (*line == kInputAccessHint || *line == kNoDisplayLine ||
                      line->starts_with("Bluetooth not ready")));
    return line;
}

// Headless, the launcher becomes the lean program beside it, which maps none of the
// interface's libraries; a launcher alone runs the agent itself. Neither maps libcurl or a
// TLS library before an update check.
TEST(HeadlessProcess, RunsInTheLeanProgramBesideTheLauncherOrInTheLauncherAlone) {
    TempConfig alone;
    fs::copy_file(kBinary, fs::path(alone.path) / "nivlet");
    struct Case {
        const char* what;
        std::string binary;
        std::vector<std::string> args;
        std::string runs;
    };
    const std::vector<Case> cases = {
        {"--headless",
         kBinary,
         {"--headless"},
         std::string(NIVLET_BINARY_DIR) + "/nivlet-headless"},
        {"no display", kBinary, {}, std::string(NIVLET_BINARY_DIR) + "/nivlet-headless"},
        {"launcher alone", alone.path + "/nivlet", {"--headless"}, alone.path + "/nivlet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempConfig config;
        fs::create_directories(fs::path(config.path) / "nivlet");
        std::ofstream(fs::path(config.path) / "nivlet" / "settings.json")
            << R"({"updateAuto": false})";
        auto child = startNivlet(c.args, config, c.binary);
        ASSERT_TRUE(child);
        const auto line = wifiLine(*child);
        ASSERT_TRUE(line) << child->err();
        EXPECT_EQ(line->rfind("Listening for Wi-Fi on port ", 0), 0u) << *line;
        const std::string proc = "/proc/" + std::to_string(child->pid());
        EXPECT_EQ(fs::read_symlink(proc + "/exe"), fs::canonical(c.runs));
        std::ifstream maps(proc + "/maps");
        const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
        if (c.runs != c.binary) {
            EXPECT_EQ(mapped.find("libQt6"), std::string::npos);
        }
        for (const char* library : {"libcurl", "libssl", "libcrypto", "libgnutls"}) {
            EXPECT_EQ(mapped.find(library), std::string::npos) << library;
        }
        child->signal(SIGTERM);
        const auto status = child->wait(20);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        // The no-display line comes once, from whichever program runs the agent.
        const auto said = child->out().find(kNoDisplayLine);
        EXPECT_EQ(said != std::string::npos, c.args.empty()) << child->out();
        if (said != std::string::npos) {
            EXPECT_EQ(child->out().find(kNoDisplayLine, said + 1), std::string::npos);
        }
    }
}

TEST(HeadlessProcess, ACorruptSettingsFileIsOneLineOnStderrAndStartUpGoesOn) {
    TempConfig config;
    fs::create_directories(fs::path(config.path) / "nivlet");
    { std::ofstream(fs::path(config.path) / "nivlet" / "settings.json") << "{ not json"; }
    auto child = startNivlet({"--headless"}, config);
    ASSERT_TRUE(child);
    std::optional<std::string> line;
    // The Wi-Fi line, past the hint and Bluetooth's line (which may come first).
    do {
        line = child->readLine(20);
    } while (line && (*line == kInputAccessHint || line->starts_with("Bluetooth not ready")));
    ASSERT_TRUE(line) << child->err();
    EXPECT_EQ(line->rfind("Listening for Wi-Fi on port ", 0), 0u) << *line;
    child->signal(SIGTERM);
    const auto status = child->wait(20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ASSERT_FALSE(child->err().empty());
    EXPECT_EQ(child->err().find('\n'), child->err().size() - 1) << child->err();
}

TEST(HeadlessProcess, UnknownArgumentsEndWithOneLineAndStatus2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--headless", "-v"}, {"steady"}, {"quick=1", "extra"}}) {
        SCOPED_TRACE(args.back());
        TempConfig config;
        auto child = startNivlet(args, config);
        ASSERT_TRUE(child);
        const auto status = child->wait(20);
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 2);
        EXPECT_EQ(child->out(), "");
        ASSERT_FALSE(child->err().empty());
        EXPECT_EQ(child->err().find('\n'), child->err().size() - 1) << child->err();
        EXPECT_NE(child->err().find(args.back() == "extra" ? "extra" : args.back()),
                  std::string::npos);
    }
}

TEST(HeadlessProcess, VersionPrintsTheBuildsVersionAndEnds) {
    // Both programs, with or without other arguments before it; nothing starts.
    for (const auto& [binary, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {kBinary, {"--version"}},
             {kBinary, {"--headless", "--version"}},
             {std::string(NIVLET_BINARY_DIR) + "/nivlet-headless", {"--version"}}}) {
        SCOPED_TRACE(binary + " " + args.front());
        TempConfig config;
        auto child = startNivlet(args, config, binary);
        ASSERT_TRUE(child);
        const auto status = child->wait(20);
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(child->out(), "nivlet " + std::string(programVersion()) + "\n");
        EXPECT_EQ(child->err(), "");
    }
    EXPECT_NE(programVersion(), "0");
    EXPECT_NE(programVersion(), "");
}

}  // namespace
}  // namespace nivlet
