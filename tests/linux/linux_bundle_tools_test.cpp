#include "platform/linux/linux_bundle_tools.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "base/program_version.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "support/process_wait.h"
#include "support/reporting_bundle.h"
#include "update/swap_script.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> versionAt(const fs::path& bundle) {
    const auto info = readBundleInfo(bundle);
    return info ? std::optional(info->version) : std::nullopt;
}

TEST(SwapScript, KeepsItsStepsAndStartsTheLinuxWay) {
    const std::string_view s = swapScript();
    EXPECT_TRUE(
        s.starts_with("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
                      "old=\"$3.updating\"\n"
                      "rm -rf \"$old\"\n"
                      "if mv \"$3\" \"$old\"; then\n"
                      "  if mv \"$2\" \"$3\"; then rm -rf \"$old\"; else mv \"$old\" \"$3\"; fi\n"
                      "fi\n"
                      "xattr -dr com.apple.quarantine \"$3\" 2>/dev/null\n"));
    EXPECT_TRUE(s.ends_with("\nrm -rf \"$4\""));
    EXPECT_EQ(
        swapArguments(42, "/c/Update/Nivlet", "/opt/Nivlet", "/c/Update", {"--headless"}),
        (std::vector<std::string>{"-c", std::string(s), "nivlet-update", "42", "/c/Update/Nivlet",
                                  "/opt/Nivlet", "/c/Update", "--headless"}));
}

TEST(SwapScript, SafePaths) {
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
    const auto parentReadOnly = [&](const fs::path& p) { return p != bundle.parent_path(); };
    EXPECT_EQ(inPlaceFor(bundle, no, yes), InPlace::yes);
    EXPECT_EQ(inPlaceFor(bundle, yes, yes), InPlace::packageManager);
    EXPECT_EQ(inPlaceFor(bundle, no, no), InPlace::readOnly);
    EXPECT_EQ(inPlaceFor(bundle, no, parentReadOnly), InPlace::readOnly);
    EXPECT_EQ(inPlaceFor("/usr/lib/nivlet", no, yes), InPlace::notBundle) << "not there";
    EXPECT_EQ(inPlaceFor("/usr/bin", no, yes), InPlace::packageManager) << "under /usr";
    EXPECT_EQ(inPlaceFor(tmp.path() / "missing", no, yes), InPlace::notBundle);
}

TEST(BundlePlace, DpkgAnswersForItsOwnFiles) {
    if (::access("/usr/bin/dpkg", X_OK) != 0)
        GTEST_SKIP() << "no dpkg here";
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
    std::ofstream(bundle / kBundleInfoFile) << "{\"version\":\"1.0\"}";
    EXPECT_EQ(bundleOf(bundle / "bin" / "nivlet"), std::nullopt) << "no identifier";

    LinuxBundleTools tools({RunningCopy{fs::path(NIVLET_BINARY_DIR) / "nivlet", {}, 0}});
    EXPECT_EQ(tools.inPlace(), InPlace::notBundle);
    EXPECT_EQ(tools.currentVersion(), programVersion()) << "outside a bundle, the build's own";
    EXPECT_FALSE(tools.launchSwap(tmp.path() / "x"));
}

TEST(BundlePlace, StagingFollowsTheCacheHome) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(defaultStagingDirectory(), fs::path("/x/cache/nivlet/Update"));
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    EXPECT_EQ(defaultStagingDirectory(), fs::path(std::getenv("HOME")) / ".cache/nivlet/Update");
    if (saved) {
        ::setenv("XDG_CACHE_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// The swap for real: an old copy "running" (a child we end), the staged copy, the script.
struct SwapFixture : ::testing::Test {
    void SetUp() override {
        apps = tmp.path() / "My \"Apps\" $(touch PWNED) `id`";
        bundle = apps / "Nivlet";
        staging = tmp.path() / "cache" / "nivlet" / "Update";
        staged = staging / "Nivlet";
        makeReportingBundle(bundle, "1.0");
        makeReportingBundle(staged, "1.1");
        report = std::make_unique<ReportPipe>(tmp.path() / "report");
        ::setenv("NIVLET_TEST_REPORT", report->path().c_str(), 1);
        oldCopy = ChildProcess::start({"/bin/sleep", "600"});
        ASSERT_TRUE(oldCopy);
    }
    void TearDown() override { ::unsetenv("NIVLET_TEST_REPORT"); }

    LinuxBundleTools tools() {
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
        oldCopy->wait(10);
        const auto status = waitForChild(*t.swapProcess(), 30);
        EXPECT_TRUE(status && WIFEXITED(*status));
        return report->readLine(30);
    }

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
    ASSERT_TRUE(t.launchSwap(staged));
    fs::remove_all(staged);  // the staged copy is gone by the time the script moves it
    EXPECT_EQ(quitAndSwap(t), "1.0|--headless two words $(touch PWNED)");
    EXPECT_EQ(versionAt(bundle), "1.0");
    EXPECT_FALSE(fs::exists(apps / "Nivlet.updating"));
    EXPECT_FALSE(fs::exists(staging));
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
    EXPECT_FALSE(t.launchSwap(staging / "x\nrm -rf ~"));
    EXPECT_FALSE(t.launchSwap("relative"));
    EXPECT_FALSE(t.swapProcess());
    EXPECT_EQ(versionAt(bundle), "1.0");
    EXPECT_EQ(versionAt(staged), "1.1");
}

}  // namespace
}  // namespace nivlet
