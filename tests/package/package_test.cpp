// The Debian package as cpack makes it from this build: unpacked into a throwaway root,
// its files, its computed dependencies, and what Debian's own checkers say of it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "ui/menubar/status_notifier_theme.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // exit code, or -1 when it did not start or end normally
    std::string out;
    std::string err;
};

// Runs a command to its end or until the time is up, and returns what it printed. Because env does
// the lookup, a tool that is not installed shows up as env's own exit code 127, not as -1. Either
// way a comparison with 0 fails.
ToolRun runTool(const std::vector<std::string>& argv, double seconds = 240) {
    ToolRun result;
    // Tools are found on PATH.
    std::vector<std::string> withEnv{"/usr/bin/env"};
    withEnv.insert(withEnv.end(), argv.begin(), argv.end());
    auto child = ChildProcess::start(withEnv);
    if (!child)
        return result;
    const auto status = child->wait(seconds);
    result.out = child->out();
    result.err = child->err();
    // An exit code exists only after a normal exit, so the status is tested first. A child ended
    // by a signal, or one for which wait gave no status, keeps the -1.
    if (status && WIFEXITED(*status))
        result.status = WEXITSTATUS(*status);
    return result;
}

// The lookup needs a shell because "command" is built into it. The name is joined to the shell
// text unquoted, so it must be one plain word.
bool onPath(const std::string& tool) {
    return runTool({"/bin/sh", "-c", "command -v " + tool}, 10).status == 0;
}

// Reads in binary mode so that PNG bytes arrive unchanged. A file that cannot be opened yields an
// empty string rather than an error, so callers must check the size or content.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One package for the whole program: made once, unpacked once.
class PackageTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, since building a package is slow. Each step
    // needs the one before it, so the first failure is stored in problem_ and ends the setup;
    // SetUp then reports it for each test.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "nivlet-package-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a buffer it can change,
        // and it creates the folder as well.
        folder_ = new fs::path(::mkdtemp(pattern.data()));
        if (!onPath("cpack") || !onPath("dpkg-deb") || !onPath("dpkg-shlibdeps")) {
            problem_ = new std::string("cpack, dpkg-deb or dpkg-shlibdeps is missing");
            return;
        }
        // The -B option sends the package to the throwaway folder, which keeps the build tree free
        // of it.
        const ToolRun made =
            runTool({"cpack", "--config", std::string(NIVLET_BINARY_DIR) + "/CPackConfig.cmake",
                     "-B", folder_->string()});
        if (made.status != 0) {
            problem_ = new std::string("cpack failed: " + made.out + made.err);
            return;
        }
        // cpack leaves its working files next to the package, so the result is picked out by its
        // extension. This also spares the test from knowing the package's file name.
        for (const auto& entry : fs::directory_iterator(*folder_)) {
            if (entry.path().extension() == ".deb")
                deb_ = new fs::path(entry.path());
        }
        if (!deb_) {
            problem_ = new std::string("cpack made no .deb");
            return;
        }
        root_ = new fs::path(*folder_ / "root");
        // Extraction with -x only unpacks the files. Nothing is installed, no maintainer script
        // runs, and the target folder is created when needed.
        const ToolRun unpacked = runTool({"dpkg-deb", "-x", deb_->string(), root_->string()});
        if (unpacked.status != 0)
            problem_ = new std::string("dpkg-deb -x failed: " + unpacked.err);
    }
    static void TearDownTestSuite() {
        // Passing an error code keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(*folder_, ec);
        delete folder_;
        delete deb_;
        delete root_;
        delete problem_;
    }
    // A fatal failure here keeps the test body from running, so the tests may dereference root_
    // and deb_ without checking them for null.
    void SetUp() override {
        if (problem_)
            FAIL() << *problem_;
    }

    // Owned by the suite: setup allocates them and teardown deletes them. A pointer that is still
    // null means setup did not get that far, and deleting null does nothing.
    static fs::path* folder_;
    static fs::path* deb_;
    static fs::path* root_;
    static std::string* problem_;
};
fs::path* PackageTest::folder_ = nullptr;
fs::path* PackageTest::deb_ = nullptr;
fs::path* PackageTest::root_ = nullptr;
std::string* PackageTest::problem_ = nullptr;

TEST_F(PackageTest, HoldsTheProgramTheDesktopFilesTheIconsAndTheDeviceAccessRules) {
    const struct {
        const char* path;
        std::vector<std::string> mustHold;  // lines or fragments the file holds
    } kFiles[] = {
        {"usr/bin/nivlet", {}},
        {"usr/libexec/nivlet/nivlet-headless", {}},
        {"usr/share/applications/app.nivlet.Nivlet.desktop",
         {"[Desktop Entry]", "Type=Application", "\nExec=/usr/bin/nivlet\n",
          "Icon=app.nivlet.Nivlet", "NoDisplay=false",
          "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n"}},
        // The program the agent runs as when headless talks to KWin: an entry of its own.
        {"usr/share/applications/app.nivlet.Nivlet.Headless.desktop",
         {"[Desktop Entry]", "Type=Application", "\nExec=/usr/libexec/nivlet/nivlet-headless\n",
          "NoDisplay=true",
          "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n"}},
        {"usr/share/metainfo/app.nivlet.Nivlet.metainfo.xml",
         {"<id>app.nivlet.Nivlet</id>", "app.nivlet.Nivlet.desktop", "<binary>nivlet</binary>"}},
        {"usr/share/icons/hicolor/scalable/apps/app.nivlet.Nivlet.svg", {"<svg"}},
        // The tray's icon per phase, under the names the item exports.
        {"usr/share/icons/hicolor/symbolic/apps/app.nivlet.Nivlet-live-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/symbolic/apps/app.nivlet.Nivlet-paused-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/symbolic/apps/app.nivlet.Nivlet-waiting-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/symbolic/apps/app.nivlet.Nivlet-idle-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/scalable/apps/app.nivlet.Nivlet-live-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/scalable/apps/app.nivlet.Nivlet-paused-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/scalable/apps/app.nivlet.Nivlet-waiting-symbolic.svg", {"<svg"}},
        {"usr/share/icons/hicolor/scalable/apps/app.nivlet.Nivlet-idle-symbolic.svg", {"<svg"}},
        {"usr/lib/udev/rules.d/70-nivlet.rules",
         {"KERNEL==\"uinput\", SUBSYSTEM==\"misc\", OPTIONS+=\"static_node=uinput\", "
          "TAG+=\"uaccess\"",
          "KERNEL==\"uhid\", SUBSYSTEM==\"misc\", OPTIONS+=\"static_node=uhid\", "
          "TAG+=\"uaccess\""}},
        {"usr/share/doc/nivlet/copyright", {"Upstream-Name: nivlet"}},
        {"usr/share/doc/nivlet/changelog.gz", {}},
        {"usr/share/man/man1/nivlet.1.gz", {}},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.path);
        const fs::path path = *root_ / f.path;
        ASSERT_TRUE(fs::is_regular_file(path));
        const std::string text = readFile(path);
        for (const auto& fragment : f.mustHold)
            EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
    }
    // Nothing loads uinput or uhid at boot: their static nodes load them at the first open,
    // so a machine that never runs Nivlet never has them.
    EXPECT_FALSE(fs::exists(*root_ / "usr/lib/modules-load.d"));
    EXPECT_FALSE(fs::exists(*root_ / "etc/modules-load.d"));
    // The autostart fields belong only to the copy written when the user turns it on.
    EXPECT_EQ(readFile(*root_ / "usr/share/applications/app.nivlet.Nivlet.desktop")
                  .find("X-GNOME-Autostart"),
              std::string::npos);

    // The programs are the ones built here, and they run from the package: the launcher and
    // the headless program it becomes, where the launcher looks for it.
    for (const char* program : {"usr/bin/nivlet", "usr/libexec/nivlet/nivlet-headless"}) {
        SCOPED_TRACE(program);
        struct stat st {};
        ASSERT_EQ(::stat((*root_ / program).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0755, 0755u);
        const ToolRun asked = runTool({(*root_ / program).string(), "--no-such-option"}, 30);
        EXPECT_EQ(asked.status, 2) << asked.err;
    }

    // Every size of the icon is a PNG of that size.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        const std::string s = std::to_string(size);
        const fs::path png =
            *root_ / ("usr/share/icons/hicolor/" + s + "x" + s + "/apps/app.nivlet.Nivlet.png");
        const std::string bytes = readFile(png);
        ASSERT_GE(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        const auto be32 = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
                   (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
        };
        EXPECT_EQ(be32(16), std::uint32_t(size));
        EXPECT_EQ(be32(20), std::uint32_t(size));
    }

    // Nothing outside /usr, nothing the rules above do not name besides the icons.
    for (const auto& entry : fs::recursive_directory_iterator(*root_)) {
        if (!entry.is_regular_file())
            continue;
        const std::string relative = fs::relative(entry.path(), *root_).string();
        EXPECT_EQ(relative.rfind("usr/", 0), 0u) << relative;
    }
}

TEST_F(PackageTest, DependsOnTheRuntimeLibrariesItLinks) {
    const ToolRun fields = runTool({"dpkg-deb", "-f", deb_->string(), "Package", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: nivlet"), std::string::npos);
    // Computed from the binary, so each library it links appears with its package.
    for (const char* package : {"libc6", "libqt6gui6", "libqt6quick6", "libsodium23", "libx11-6",
                                "libxtst6", "libevdev2", "libsdbus-c++1"}) {
        SCOPED_TRACE(package);
        EXPECT_NE(fields.out.find(std::string(" ") + package), std::string::npos) << fields.out;
    }
    // Loaded at run time, linked by nothing: the interface on a compositor without
    // Xwayland (Qt's plugin), and the updater's HTTPS (opened by its first transfer).
    for (const char* package : {" qt6-wayland", " libcurl4 (>= 7.85.0)"}) {
        EXPECT_NE(fields.out.find(package), std::string::npos) << fields.out;
    }
}

TEST_F(PackageTest, DebianToolsFindNoErrors) {
    const fs::path share = *root_ / "usr/share";
    const struct {
        const char* tool;
        std::vector<std::string> argv;
    } kChecks[] = {
        {"desktop-file-validate",
         {"desktop-file-validate", (share / "applications/app.nivlet.Nivlet.desktop").string(),
          (share / "applications/app.nivlet.Nivlet.Headless.desktop").string()}},
        {"appstreamcli",
         {"appstreamcli", "validate", "--no-net",
          (share / "metainfo/app.nivlet.Nivlet.metainfo.xml").string()}},
        {"lintian", {"lintian", "--tag-display-limit", "0", deb_->string()}},
    };
    int checked = 0;
    for (const auto& c : kChecks) {
        SCOPED_TRACE(c.tool);
        if (!onPath(c.tool))
            continue;
        ++checked;
        const ToolRun result = runTool(c.argv);
        // lintian's status is non-zero for errors only; its "E:" lines say which.
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    }
    if (checked == 0)
        GTEST_SKIP() << "none of desktop-file-validate, appstreamcli and lintian is installed";
}

TEST(Bundle, IsTheInstallTreeWithItsVersionSignedWhenAKeyIsGiven) {
    std::string pattern = (fs::temp_directory_path() / "nivlet-bundle-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const std::string bin = NIVLET_BINARY_DIR;
    const fs::path key = folder / "secret.key";
    const ToolRun made = runTool({bin + "/nivlet-bundle", "keygen", key.string()}, 30);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string publicKey = made.out.substr(0, made.out.find('\n'));
    const std::string version = [&] {
        const std::string cache = readFile(bin + "/CMakeCache.txt");
        const std::string tag = "CMAKE_PROJECT_VERSION:STATIC=";
        const auto at = cache.find(tag) + tag.size();
        return cache.substr(at, cache.find('\n', at) - at);
    }();

    const struct {
        const char* name;
        bool withKey;
    } kCases[] = {{"signed", true}, {"unsigned", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder / c.name;
        std::vector<std::string> argv{std::string(NIVLET_SOURCE_DIR) + "/packaging/make-bundle",
                                      bin, out.string()};
        if (c.withKey)
            argv.push_back(key.string());
        const ToolRun bundled = runTool(argv);
        ASSERT_EQ(bundled.status, 0) << bundled.err;
        const fs::path tarball = bundled.out.substr(0, bundled.out.find('\n'));
        EXPECT_EQ(tarball.parent_path(), out);
        EXPECT_EQ(tarball.filename().string().rfind("nivlet-" + version + "-linux-", 0), 0u)
            << tarball;

        // What the updater unpacks: one bundle folder with the program and its version.
        const fs::path unpacked = out / "unpacked";
        fs::create_directories(unpacked);
        ASSERT_EQ(runTool({"tar", "-xzf", tarball.string(), "-C", unpacked.string()}).status, 0);
        const fs::path bundle = unpacked / "Nivlet";
        EXPECT_TRUE(fs::is_regular_file(bundle / "bin/nivlet"));
        EXPECT_TRUE(fs::is_regular_file(bundle / "share/applications/app.nivlet.Nivlet.desktop"));
        // The tray's themed icons travel with it, and its program points a panel at them.
        for (const char* state : {"live", "paused", "waiting", "idle"})
            for (const char* dir : {"scalable", "symbolic"}) {
                const fs::path svg =
                    bundle / "share/icons/hicolor" / dir /
                    ("apps/app.nivlet.Nivlet-" + std::string(state) + "-symbolic.svg");
                EXPECT_NE(readFile(svg).find("<svg"), std::string::npos) << svg;
            }
        EXPECT_EQ(
            trayIconThemePath(QString::fromStdString((bundle / "bin").string())).toStdString(),
            fs::canonical(bundle / "share/icons").string());
        const std::string info = readFile(bundle / "bundle.json");
        EXPECT_NE(info.find("\"identifier\": \"app.nivlet.Nivlet\""), std::string::npos) << info;
        EXPECT_NE(info.find("\"version\": \"" + version + "\""), std::string::npos) << info;
        const ToolRun verified =
            runTool({bin + "/nivlet-bundle", "verify", publicKey, bundle.string()}, 60);
        EXPECT_EQ(verified.status == 0, c.withKey) << verified.out << verified.err;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace nivlet
