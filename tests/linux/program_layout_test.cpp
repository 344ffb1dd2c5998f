/*
 * Checks that the launcher and the headless program find each other by their places on disk. Each
 * case builds a small tree in its own temporary folder, then asks in both directions and compares
 * the full paths. Two layouts count: both programs side by side, or bin/nivlet with
 * libexec/nivlet/nivlet-headless under one prefix.
 */
#include "platform/linux/program_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

enum class Kind { program, plain, folder };

// Creates missing parent folders first, so a case can name a deep path directly. A plain file has
// the same content as a program and differs only in lacking the execute permission.
void make(const fs::path& p, Kind kind) {
    fs::create_directories(p.parent_path());
    if (kind == Kind::folder) {
        fs::create_directories(p);
        return;
    }
    std::ofstream(p) << "#!/bin/sh\n";
    if (kind == Kind::program)
        fs::permissions(p, fs::perms::owner_all);
}

TEST(ProgramLayout, EachProgramFindsTheOtherInABuildTreeAndInAnInstall) {
    // All paths are relative to the case's temporary folder. The launcher and asked paths needn't
    // exist: they are only starting points, as in the install without a headless program, where
    // the absent program still leads to its launcher.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Kind>> files;
        const char* launcher;
        const char* headless;  // what the launcher finds, or nullptr
        const char* asked;     // the headless program that looks for its launcher
        const char* back;      // what it finds, or nullptr
    };
    // A candidate has to be an executable file, so a plain file or a folder of the right name
    // gives nothing. In the case outside bin's prefix, x/nivlet isn't in a bin folder, so the
    // libexec beside x isn't found. The way back fails too, as there is no bin/nivlet.
    const std::vector<Case> cases = {
        {"build tree",
         {{"b/nivlet", Kind::program}, {"b/nivlet-headless", Kind::program}},
         "b/nivlet",
         "b/nivlet-headless",
         "b/nivlet-headless",
         "b/nivlet"},
        {"install",
         {{"p/bin/nivlet", Kind::program}, {"p/libexec/nivlet/nivlet-headless", Kind::program}},
         "p/bin/nivlet",
         "p/libexec/nivlet/nivlet-headless",
         "p/libexec/nivlet/nivlet-headless",
         "p/bin/nivlet"},
        {"install without the headless program",
         {{"p/bin/nivlet", Kind::program}},
         "p/bin/nivlet",
         nullptr,
         "p/libexec/nivlet/nivlet-headless",
         "p/bin/nivlet"},
        {"headless program not executable",
         {{"b/nivlet", Kind::program}, {"b/nivlet-headless", Kind::plain}},
         "b/nivlet",
         nullptr,
         "b/nivlet-headless",
         "b/nivlet"},
        {"a folder in its place",
         {{"b/nivlet", Kind::program}, {"b/nivlet-headless", Kind::folder}},
         "b/nivlet",
         nullptr,
         "b/nivlet-headless",
         "b/nivlet"},
        {"libexec outside bin's prefix",
         {{"x/nivlet", Kind::program}, {"libexec/nivlet/nivlet-headless", Kind::program}},
         "x/nivlet",
         nullptr,
         "libexec/nivlet/nivlet-headless",
         nullptr},
        {"launcher gone",
         {{"p/libexec/nivlet/nivlet-headless", Kind::program}},
         "p/bin/nivlet",
         "p/libexec/nivlet/nivlet-headless",
         "p/libexec/nivlet/nivlet-headless",
         nullptr},
        {"launcher not executable",
         {{"p/bin/nivlet", Kind::plain}, {"p/libexec/nivlet/nivlet-headless", Kind::program}},
         "p/bin/nivlet",
         "p/libexec/nivlet/nivlet-headless",
         "p/libexec/nivlet/nivlet-headless",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case. Several cases use the same paths, and a file left by one
        // could satisfy the next.
        TempFolder tmp;
        for (const auto& [path, kind] : c.files) make(tmp.path() / path, kind);
        const auto found = headlessProgramFor(tmp.path() / c.launcher);
        if (c.headless) {
            // Stops the test before an empty result is dereferenced. The cases that follow are
            // then not run.
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, tmp.path() / c.headless);
        } else {
            EXPECT_FALSE(found) << *found;
        }
        const auto back = launcherFor(tmp.path() / c.asked);
        if (c.back) {
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, tmp.path() / c.back);
        } else {
            EXPECT_FALSE(back) << *back;
        }
    }
}

TEST(ProgramLayout, OtherNamesAndRelativePathsFindNothing) {
    TempFolder tmp;
    make(tmp.path() / "b/nivlet", Kind::program);
    make(tmp.path() / "b/nivlet-headless", Kind::program);
    make(tmp.path() / "b/other", Kind::program);
    // Both real programs lie beside this one, so only its name can make the lookup fail.
    EXPECT_FALSE(headlessProgramFor(tmp.path() / "b/other"));
    EXPECT_FALSE(launcherFor(tmp.path() / "b/other"));
    // These name the files made above but without the temporary folder in front, so they are
    // relative paths and must give nothing.
    EXPECT_FALSE(headlessProgramFor("b/nivlet"));
    EXPECT_FALSE(launcherFor("b/nivlet-headless"));
}

}  // namespace
}  // namespace nivlet
