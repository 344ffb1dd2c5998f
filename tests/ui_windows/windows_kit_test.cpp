/*
 * Checks the links the kit hands out and that one kit builds both windows. The help link is looked
 * up in a temporary tree that mimics two install layouts, with the site as the fallback. The
 * windows are opened through Live, and the quit of either model must reach the one function given
 * to the kit.
 */
#include "app/gui/windows_kit.h"

#include "ui/windows/guide_model.h"
#include "ui/windows/settings_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/private_bus.h"
#include "update/fake_update_platform.h"
#include "window_fixture.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

TEST(WindowsKit, TheDownloadPageIsTheSiteWithItsFragment) {
    EXPECT_EQ(downloadPageUrl("https://nivlet.app"), "https://nivlet.app/#download");
    // A trailing slash on the site must not double the slash before the fragment.
    EXPECT_EQ(downloadPageUrl("https://nivlet.app/"), "https://nivlet.app/#download");
}

TEST(WindowsKit, InputHelpIsTheReadmeOfTheCopyTheUserRunsElseTheSite) {
    std::string pattern = (fs::temp_directory_path() / "nivlet-kit-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    const fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "Nivlet/bin");
    fs::create_directories(root / "tree/build/release");
    const struct {
        const char* name;
        fs::path readme;
        fs::path executable;
    } kCases[] = {
        {"bundle root", root / "Nivlet/README.md", root / "Nivlet/bin/nivlet"},
        {"build tree", root / "tree/README.md", root / "tree/build/release/nivlet"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the lookup.
        std::ofstream(c.readme) << "# Nivlet\n";
        EXPECT_EQ(inputHelpUrl("https://nivlet.app", c.executable),
                  "file://" + c.readme.string() + "#allowing-input");
        // Removed so that neither the next case nor the fallback checks below can find it.
        fs::remove(c.readme);
    }
    // A README installed on the machine could be found instead, so the fallback to the site is
    // checked only where there is none.
    if (!fs::exists("/usr/share/doc/nivlet/README.md")) {
        EXPECT_EQ(inputHelpUrl("https://nivlet.app", root / "Nivlet/bin/nivlet"),
                  "https://nivlet.app/linux/#allowing-input");
        EXPECT_EQ(inputHelpUrl("https://nivlet.app/", std::nullopt),
                  "https://nivlet.app/linux/#allowing-input");
    }
    fs::remove_all(root);
}

TEST(WindowsKit, MakesBothWindowsOnTheSystemWithTheApplicationsQuit) {
    PrivateBus bus;  // the Bluetooth row asks "the system bus": this one
    test::LiveSetup setup;
    std::ostringstream out;
    int quits = 0;
    WindowsKit kit(
        setup.queue, setup.defaults, [] { return true; }, out, [&] { ++quits; });
    FakeHttp http;
    FakeBundleTools bundle;
    Updater::Deps p{setup.queue, setup.defaults, http, bundle, out};
    auto updater = Updater::create(p, {.feedUrl = "https://nivlet.app/linux/latest.json"});

    auto guide = kit.guide(setup.live);
    auto settings = kit.settings(setup.live, updater);
    // Both windows must exist as soon as these calls return: the queue is not run in between.
    setup.live->onGuide();
    setup.live->onSettings();
    ASSERT_NE(guide->window(), nullptr);
    ASSERT_NE(settings->window(), nullptr);
    EXPECT_TRUE(guide->model()->trusted());
    EXPECT_EQ(guide->model()->downloadUrl().toStdString().substr(0, 8), "https://");
    EXPECT_TRUE(guide->model()->downloadUrl().endsWith("/#download"));
    guide->model()->quit();
    settings->model()->quit();
    EXPECT_EQ(quits, 2);
}

}  // namespace
}  // namespace nivlet
