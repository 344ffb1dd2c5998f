#include "ui/windows/windows_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nivlet {
namespace {

namespace fs = std::filesystem;

TEST(WindowsKit, TheDownloadPageIsTheSiteWithItsFragment) {
    EXPECT_EQ(downloadPageUrl("https://nivlet.app"), "https://nivlet.app/#download");
    EXPECT_EQ(downloadPageUrl("https://nivlet.app/"), "https://nivlet.app/#download");
}

TEST(WindowsKit, InputHelpIsTheReadmeOfTheCopyTheUserRunsElseTheSite) {
    std::string pattern = (fs::temp_directory_path() / "nivlet-kit-XXXXXX").string();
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
        std::ofstream(c.readme) << "# Nivlet\n";
        EXPECT_EQ(inputHelpUrl("https://nivlet.app", c.executable),
                  "file://" + c.readme.string() + "#allowing-input");
        fs::remove(c.readme);
    }
    if (!fs::exists("/usr/share/doc/nivlet/README.md")) {
        EXPECT_EQ(inputHelpUrl("https://nivlet.app", root / "Nivlet/bin/nivlet"),
                  "https://nivlet.app/linux/#allowing-input");
        EXPECT_EQ(inputHelpUrl("https://nivlet.app/", std::nullopt),
                  "https://nivlet.app/linux/#allowing-input");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace nivlet
