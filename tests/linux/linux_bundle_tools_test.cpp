/*
 * Checks how an installed bundle is replaced by a staged copy: first the rules that allow or
 * refuse it, then the shell script that does it. LinuxBundleTools decides from the running copy's
 * path, its owner and its write access whether a swap may happen, and launchSwap starts the script
 * with swapArguments. The script waits for the old process to end, renames the folders and starts
 * whichever copy is then in place. SwapFixture runs this with real processes; the program started
 * at the end reports its version and arguments through a pipe.
 */
#include "platform/linux/linux_bundle_tools.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <set>

#include "base/program_version.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "support/process_wait.h"
#include "support/reporting_bundle.h"
#include "support/small_tmpfs.h"
#include "update/swap_script.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

// An unreadable bundle gives nullopt, which compares unequal to a version string, so a missing
// bundle fails the expectation without a crash.
std::optional<std::string> versionAt(const fs::path& bundle) {
    const auto info = readBundleInfo(bundle);
    return info ? std::optional(info->version) : std::nullopt;
}

TEST(SwapScript, SwapsByRenamesOnlyAndStartsTheLinuxWay) {
    // In the script $1 is the process to wait for, $2 the staged copy, $3 the installed bundle and
    // $4 the staging folder; the program's own arguments follow.
    const std::string_view s = swapScript();
    EXPECT_TRUE(
        s.starts_with("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
                      "old=\"$3.updating\"\n"
                      "rm -rf \"$old\"\n"));
    // mv -T between two places on one file system (checked first) only renames.
    EXPECT_NE(s.find("stat -c %d"), std::string_view::npos);
    EXPECT_NE(s.find("if mv -T \"$3\" \"$old\"; then"), std::string_view::npos);
    // If the second rename fails, the else branch puts the old bundle back under its name. The old
    // copy and the staging folder are deleted only after that rename worked.
    EXPECT_NE(
        s.find(
            "if mv -T \"$2\" \"$3\"; then rm -rf \"$old\" \"$4\"; else mv -T \"$old\" \"$3\"; fi"),
        std::string_view::npos);
    // $3 is saved in b first because shift 4 drops it and leaves just the program's arguments in
    // "$@". The subshell runs in the background, so the script can exit while the program lives on
    // in its own session.
    EXPECT_TRUE(s.ends_with("\n(b=\"$3\"; shift 4; exec setsid \"$b/bin/nivlet\" \"$@\") &"));
    // After sh -c and the script text, the next word becomes $0. "nivlet-update" takes that place,
    // so 42 lands in $1.
    EXPECT_EQ(
        swapArguments(42, "/c/Update/Nivlet", "/opt/Nivlet", "/c/Update", {"--headless"}),
        (std::vector<std::string>{"-c", std::string(s), "nivlet-update", "42", "/c/Update/Nivlet",
                                  "/opt/Nivlet", "/c/Update", "--headless"}));
}

TEST(SwapScript, SafePaths) {
    // Quotes, spaces and $(x) are accepted because the script uses paths as quoted parameters and
    // does not parse them as code. Refused are the root, relative paths, paths with dot, empty or
    // trailing parts, and a newline.
    const struct {
        const char* path;
        bool safe;
    } kCases[] = {
        {"/home/u/Apps/Nivlet", true},
        {"/home/u/My \"Apps\" $(x)/Nivlet", true},
        {"/", false},
        {"relative/Nivlet", false},
        {"/a/../b", false},
        {"/a/./b", false},
        {"/a//b", false},
        {"/a/b/", false},
        {"/a/b\nrm -rf ~", false},
        {"", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(isSafeSwapPath(c.path), c.safe) << c.path;
}

TEST(BundlePlace, InPlaceOnlyWhereNothingElseOwnsTheCopy) {
    TempFolder tmp;
    const auto bundle = tmp.path() / "Apps" / "Nivlet";
    makeReportingBundle(bundle, "1.0");
    const auto no = [](const fs::path&) { return false; };
    const auto yes = [](const fs::path&) { return true; };
    // Renaming a folder changes its parent, so a writable bundle inside a read-only parent must
    // still count as read-only.
    const auto parentReadOnly = [&](const fs::path& p) { return p != bundle.parent_path(); };
    EXPECT_EQ(inPlaceFor(bundle, no, yes), InPlace::yes);
    EXPECT_EQ(inPlaceFor(bundle, yes, yes), InPlace::packageManager);
    EXPECT_EQ(inPlaceFor(bundle, no, no), InPlace::readOnly);
    EXPECT_EQ(inPlaceFor(bundle, no, parentReadOnly), InPlace::readOnly);
    EXPECT_EQ(inPlaceFor("/usr/lib/nivlet", no, yes), InPlace::notBundle) << "not there";
    // A folder under /usr is left to the package manager even though the ownership callback
    // answers no.
    EXPECT_EQ(inPlaceFor("/usr/bin", no, yes), InPlace::packageManager) << "under /usr";
    EXPECT_EQ(inPlaceFor(tmp.path() / "missing", no, yes), InPlace::notBundle);
}

TEST(BundlePlace, DpkgAnswersForItsOwnFiles) {
    if (::access("/usr/bin/dpkg", X_OK) != 0)
        GTEST_SKIP() << "no dpkg here";
    // Where /bin is a link to /usr/bin, dpkg may have the shell recorded under either path, so one
    // hit is enough.
    EXPECT_TRUE(ownedByDpkg("/bin/sh") || ownedByDpkg("/usr/bin/sh"));
    TempFolder tmp;
    EXPECT_FALSE(ownedByDpkg(tmp.path()));
}

TEST(BundlePlace, TheBundleOfTheRunningProgram) {
    TempFolder tmp;
    const auto bundle = tmp.path() / "Nivlet";
    makeReportingBundle(bundle, "1.0");
    EXPECT_EQ(bundleOf(bundle / "bin" / "nivlet"), bundle);
    EXPECT_EQ(bundleOf(bundle / "nivlet"), std::nullopt);
    EXPECT_EQ(bundleOf(fs::path(NIVLET_BINARY_DIR) / "nivlet"), std::nullopt)
        << "a build tree is not a bundle";
    // Replaces the valid info with one that has a version but no identifier; the same path that
    // was accepted above must now be refused.
    std::ofstream(bundle / kBundleInfoFile) << "{\"version\":\"1.0\"}";
    EXPECT_EQ(bundleOf(bundle / "bin" / "nivlet"), std::nullopt) << "no identifier";

    LinuxBundleTools tools({RunningCopy{fs::path(NIVLET_BINARY_DIR) / "nivlet", {}, 0}});
    EXPECT_EQ(tools.inPlace(), InPlace::notBundle);
    EXPECT_EQ(tools.currentVersion(), programVersion()) << "outside a bundle, the build's own";
    EXPECT_FALSE(tools.launchSwap(tmp.path() / "x"));
}

TEST(BundlePlace, StagingFollowsTheCacheHome) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. After
    // that, saved is used only to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(defaultStagingDirectory(), fs::path("/x/cache/nivlet/Update"));
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    // The XDG rules ignore a relative cache path, so the default under HOME applies.
    EXPECT_EQ(defaultStagingDirectory(), fs::path(std::getenv("HOME")) / ".cache/nivlet/Update");
    if (saved) {
        ::setenv("XDG_CACHE_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

TEST(BundlePlace, ABundleStagesBesideItselfAndAnythingElseInTheCache) {
    TempFolder tmp;
    const auto bundle = tmp.path() / "Apps" / "Nivlet";
    makeReportingBundle(bundle, "1.0");
    LinuxBundleTools inBundle({RunningCopy{bundle / "bin" / "nivlet", {}, 0}});
    // A sibling folder normally shares the bundle's file system, which the script needs in order
    // to swap by renaming.
    EXPECT_EQ(inBundle.stagingDirectory(), tmp.path() / "Apps" / ".Nivlet.update");
    LinuxBundleTools buildTree({RunningCopy{fs::path(NIVLET_BINARY_DIR) / "nivlet", {}, 0}});
    EXPECT_EQ(buildTree.stagingDirectory(), defaultStagingDirectory());
}

// The swap for real: an old copy "running" (a child we end), the staged copy, the script.
struct SwapFixture : ::testing::Test {
    void SetUp() override {
        // The name holds quotes and two command substitutions. If the script expanded it as code,
        // a file named PWNED would appear, and the first swap test looks for one.
        apps = tmp.path() / "My \"Apps\" $(touch PWNED) `id`";
        bundle = apps / "Nivlet";
        staging = tmp.path() / "cache" / "nivlet" / "Update";
        staged = staging / "Nivlet";
        makeReportingBundle(bundle, "1.0");
        makeReportingBundle(staged, "1.1");
        report = std::make_unique<ReportPipe>(tmp.path() / "report");
        ::setenv("NIVLET_TEST_REPORT", report->path().c_str(), 1);
        // A long sleep plays the running program: the script needs a live process ID to wait for,
        // and the test decides when it ends.
        oldCopy = ChildProcess::start({"/bin/sleep", "600"});
        ASSERT_TRUE(oldCopy);
    }
    void TearDown() override { ::unsetenv("NIVLET_TEST_REPORT"); }

    LinuxBundleTools tools() {
        // The paths and the process ID are read from the fixture at this moment, so a test that
        // changes bundle or staging has to do so before it calls tools().
        LinuxBundleTools::Options o{RunningCopy{bundle / "bin" / "nivlet",
                                                {"--headless", "two words", "$(touch PWNED)"},
                                                oldCopy->pid()}};
        o.staging = staging;
        o.ownedByPackage = [](const fs::path&) { return false; };
        return LinuxBundleTools(o);
    }

    // Ends the old copy, then waits for the script and for whatever it started.
    std::optional<std::string> quitAndSwap(LinuxBundleTools& t) {
        oldCopy->signal(SIGTERM);
        // A child that has ended but has not been collected still answers kill -0, so the script
        // would go on waiting without this call.
        oldCopy->wait(10);
        // swapProcess() is dereferenced unchecked: launchSwap must have succeeded before this is
        // called.
        const auto status = waitForChild(*t.swapProcess(), 30);
        EXPECT_TRUE(status && WIFEXITED(*status));
        return report->readLine(30);
    }

    // Members are destroyed in reverse order, so tmp goes last, after the process and the pipe
    // that use its folder.
    TempFolder tmp;
    fs::path apps, bundle, staging, staged;
    std::unique_ptr<ReportPipe> report;
    std::unique_ptr<ChildProcess> oldCopy;
};

TEST_F(SwapFixture, SwapsInTheNewCopyAndStartsItWithItsArguments) {
    auto t = tools();
    ASSERT_EQ(t.inPlace(), InPlace::yes);
    ASSERT_TRUE(t.launchSwap(staged));
    EXPECT_EQ(versionAt(bundle), "1.0") << "nothing moves while the old copy runs";
    // "$(touch PWNED)" has to arrive letter for letter. The report joins the arguments with
    // spaces, so it does not show where "two words" begins or ends.
    EXPECT_EQ(quitAndSwap(t), "1.1|--headless two words $(touch PWNED)");
    EXPECT_EQ(versionAt(bundle), "1.1");
    EXPECT_FALSE(fs::exists(apps / "Nivlet.updating"));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(std::distance(fs::directory_iterator(apps), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(tmp.path() / "PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
}

TEST_F(SwapFixture, AFailedMoveRestoresAndRestartsTheOldCopy) {
    auto t = tools();
    // The old process is still running, so the script is held in its waiting loop while the next
    // line removes the copy that launchSwap has just accepted.
    ASSERT_TRUE(t.launchSwap(staged));
    fs::remove_all(staged);  // the staged copy is gone by the time the script moves it
    EXPECT_EQ(quitAndSwap(t), "1.0|--headless two words $(touch PWNED)");
    EXPECT_EQ(versionAt(bundle), "1.0");
    EXPECT_FALSE(fs::exists(apps / "Nivlet.updating"));
    // The staging folder goes only after a swap that worked; the next start tidies it.
    EXPECT_TRUE(fs::exists(staging));
}

TEST_F(SwapFixture, APackageManagedOrUnsafeCopyNeverSwaps) {
    LinuxBundleTools::Options o{RunningCopy{bundle / "bin" / "nivlet", {}, oldCopy->pid()}};
    o.staging = staging;
    o.ownedByPackage = [](const fs::path&) { return true; };
    LinuxBundleTools managed(o);
    EXPECT_EQ(managed.inPlace(), InPlace::packageManager);
    EXPECT_FALSE(managed.launchSwap(staged));

    o.ownedByPackage = [](const fs::path&) { return false; };
    o.writable = [](const fs::path&) { return false; };
    LinuxBundleTools readOnly(o);
    EXPECT_EQ(readOnly.inPlace(), InPlace::readOnly);
    EXPECT_FALSE(readOnly.launchSwap(staged));

    auto t = tools();
    // The bundle itself may be swapped here; the refusal comes from the staged path, which holds a
    // newline.
    EXPECT_FALSE(t.launchSwap(staging / "x\nrm -rf ~"));
    EXPECT_FALSE(t.launchSwap("relative"));
    // A refused launch leaves no process behind, which callers can test before they wait for one.
    EXPECT_FALSE(t.swapProcess());
    EXPECT_EQ(versionAt(bundle), "1.0");
    EXPECT_EQ(versionAt(staged), "1.1");
}

// The names in |folder|.
std::set<std::string> namesIn(const fs::path& folder) {
    // Lists one level only. A set makes the comparison independent of the order in which the
    // directory is read.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST_F(SwapFixture, TheScriptSwapsOnlyByRenamesAndOtherwiseRestartsTheOldCopyWhole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const struct {
        const char* name;
        bool stagedBeside;  // else in the cache folder, on another file system
        std::function<void(const fs::path& staged)> change;
        std::string started;
    } kCases[] = {
        {"beside the bundle", true, [](const fs::path&) {}, "1.1"},
        {"on another file system, larger than the room left", false,
         [](const fs::path& s) {
             // 3 << 20 is 3 MiB against a tmpfs of 2 << 20, or 2 MiB, so a move that fell back to
             // copying would run out of room halfway.
             std::ofstream(s / "share.bin", std::ios::binary) << std::string(3 << 20, 's');
         },
         "1.0"},
        {"on another file system, small", false, [](const fs::path&) {}, "1.0"},
        {"its program not executable", true,
         [](const fs::path& s) { fs::permissions(s / "bin" / "nivlet", fs::perms(0644)); }, "1.0"},
        {"its program missing", true, [](const fs::path& s) { fs::remove(s / "bin" / "nivlet"); },
         "1.0"},
        {"its program a folder", true,
         [](const fs::path& s) {
             fs::remove(s / "bin" / "nivlet");
             fs::create_directories(s / "bin" / "nivlet");
             // Mode 0755 makes the folder pass a bare test for the execute bit, so the script also
             // has to check that the program is a regular file.
             fs::permissions(s / "bin" / "nivlet", fs::perms(0755));
         },
         "1.0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder place;
        // Declared after place, so it is destroyed before the folder that holds its mount point.
        SmallTmpfs disk(place.path() / "apps", 2 << 20);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        const auto home = disk.path() / "Nivlet";
        makeReportingBundle(home, "1.0");
        const auto stage = c.stagedBeside ? stagingBeside(home) : place.path() / "cache" / "Update";
        const auto copy = stage / "Nivlet";
        makeReportingBundle(copy, "1.1");
        c.change(copy);
        // Taken after the change, so the later comparison shows what the script did to the staged
        // copy and not what the case did.
        const auto copyBefore = namesIn(copy);

        // Runs the script directly, since launchSwap makes checks of its own and would turn down
        // such copies before the script started. The process ID is taken while the old copy still
        // runs.
        auto args = swapArguments(oldCopy->pid(), copy, home, stage, {"--headless"});
        // swapArguments begins with "-c", so the shell's path has to be put in front.
        args.insert(args.begin(), "/bin/sh");
        oldCopy->signal(SIGTERM);
        oldCopy->wait(10);
        auto script = ChildProcess::start(args);
        ASSERT_TRUE(script);
        const auto status = script->wait(60);
        EXPECT_TRUE(status && WIFEXITED(*status)) << script->err();
        EXPECT_EQ(report->readLine(30), c.started + "|--headless") << script->err();

        EXPECT_EQ(versionAt(home), c.started);
        if (c.started == "1.1") {
            EXPECT_EQ(namesIn(disk.path()), (std::set<std::string>{"Nivlet"}));
        } else {
            // The old copy whole in its place, nothing inside it or beside it from the swap,
            // and the staged copy kept as it was.
            EXPECT_EQ(namesIn(home), (std::set<std::string>{"bin", "bundle.json"}));
            // After a refused swap the staging folder stays. It shows up beside the bundle only if
            // it was placed on this tmpfs; the cache folder lies outside it.
            std::set<std::string> beside{"Nivlet"};
            if (c.stagedBeside)
                beside.insert(stage.filename().string());
            EXPECT_EQ(namesIn(disk.path()), beside);
            EXPECT_EQ(namesIn(copy), copyBefore);
        }
        // The case used up its old copy, so the next one needs a fresh process to end.
        oldCopy = ChildProcess::start({"/bin/sleep", "600"});
        ASSERT_TRUE(oldCopy);
    }
}

TEST_F(SwapFixture, NoSwapStartsForACopyOnAnotherFileSystemOrOneThatCannotRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    SmallTmpfs disk(tmp.path() / "disk", 1 << 20);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    // Moves the fixture's bundle onto the tmpfs while staging stays where SetUp put it, so the two
    // are on different file systems.
    bundle = disk.path() / "Nivlet";
    makeReportingBundle(bundle, "1.0");
    {
        auto t = tools();  // staging in the cache folder, off the tmpfs
        ASSERT_EQ(t.inPlace(), InPlace::yes);
        EXPECT_FALSE(t.launchSwap(staged));
        EXPECT_FALSE(t.swapProcess());
    }
    staging = stagingBeside(bundle);
    staged = staging / "Nivlet";
    makeReportingBundle(staged, "1.1");
    fs::permissions(staged / "bin" / "nivlet", fs::perms(0644));
    auto t = tools();
    // The same object accepts the copy once the mode is put right, so the check is made at each
    // call and a refusal is not remembered.
    EXPECT_FALSE(t.launchSwap(staged)) << "its program is not executable";
    fs::permissions(staged / "bin" / "nivlet", fs::perms(0755));
    ASSERT_TRUE(t.launchSwap(staged));
    EXPECT_EQ(quitAndSwap(t), "1.1|--headless two words $(touch PWNED)");
    // A single name left means that both the staging folder and the set-aside old copy are gone.
    EXPECT_EQ(namesIn(disk.path()), (std::set<std::string>{"Nivlet"}));
}

}  // namespace
}  // namespace nivlet
