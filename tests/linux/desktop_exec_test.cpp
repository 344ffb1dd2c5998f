/*
 * Checks that a program's path survives the trip into a desktop entry's Exec line and back to a
 * started process. Expected spellings are first compared as plain text; then an entry is written
 * to disk, launched through gio, checked by desktop-file-validate and compared with what the CMake
 * packaging script produces for the same path. The last test follows a bundle's own entries
 * through first writing, an unchanged rewrite, a move and a failure.
 */
#include "platform/linux/desktop_exec.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/bundle_entries.h"
#include "support/child_process.h"
#include "support/process_wait.h"
#include "support/temp_folder.h"
#include "support/text_files.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

// The Exec line's value in an entry's text.
std::string execOf(const std::string& text) {
    // The leading newline keeps keys that merely end in Exec, such as TryExec, from matching, and
    // it makes the pattern 6 characters long. For "A\nExec=/x\n", at is 1, the value starts at 7,
    // the next newline is at 9 and the length is 9 - 1 - 6 = 2, giving "/x". If no newline
    // follows, the huge length is clipped to the end of the text.
    const auto at = text.find("\nExec=");
    if (at == std::string::npos)
        return {};
    return text.substr(at + 6, text.find('\n', at + 1) - at - 6);
}

TEST(DesktopExec, AnArgumentIsQuotedOnlyWhenItHoldsAReservedCharacter) {
    // The expected strings are the raw bytes of the entry file. A dollar sign thus shows two
    // backslashes: one quotes it for Exec, and the string escape doubles that one. A backslash in
    // the path ends up as four.
    const struct {
        const char* arg;
        const char* exec;
    } kCases[] = {
        {"/usr/bin/nivlet", "/usr/bin/nivlet"},
        {"/opt/a-b_c.d+e,f=g@h/nivlet", "/opt/a-b_c.d+e,f=g@h/nivlet"},
        {"/home/a b/nivlet", "\"/home/a b/nivlet\""},
        {"/x/it's & (this)/n", "\"/x/it's & (this)/n\""},
        {"/x/a;b#c*d?e|f<g>h~i/n", "\"/x/a;b#c*d?e|f<g>h~i/n\""},
        {"/x/\tn", "\"/x/\tn\""},
        // A backslash of the quoting, then each backslash doubled for the string escape.
        {"/x/$HOME/`id`/\"q\"", R"("/x/\\$HOME/\\`id\\`/\\"q\\"")"},
        {"/x\\y", R"("/x\\\\y")"},
        // A field code's % is doubled, quoted or not.
        {"/x/100%", "/x/100%%"},
        {"/x y/%f", "\"/x y/%%f\""},
        {"", "\"\""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(execArgument(c.arg), c.exec);
    }
    // A program's whole command: a path holding % goes after env, always quoted.
    EXPECT_EQ(execCommand("/usr/bin/nivlet"), "/usr/bin/nivlet");
    EXPECT_EQ(execCommand("/usr/bin/nivlet", ExecQuoting::always), "\"/usr/bin/nivlet\"");
    EXPECT_EQ(execCommand("/a b/nivlet"), "\"/a b/nivlet\"");
    EXPECT_EQ(execCommand("/x/100%"), "/usr/bin/env \"/x/100%%\"");
}

// What the install writes (packaging/desktop_exec.cmake) for |path|.
std::optional<std::string> installSpelling(const fs::path& folder, const std::string& path) {
    const fs::path script = folder / "spell.cmake";
    // The path reaches CMake as a -D argument and not as part of this script's source, so its
    // quotes, dollar signs and backslashes are not parsed as CMake code.
    writeText(script, "include(\"" NIVLET_SOURCE_DIR
                      "/packaging/desktop_exec.cmake\")\n"
                      "nivlet_exec_command(value \"${NIVLET_PATH}\")\n"
                      "file(WRITE \"${NIVLET_OUT}\" \"${value}\")\n");
    const fs::path out = folder / "spelled";
    auto cmake = ChildProcess::start({"/usr/bin/env", "cmake", "-DNIVLET_PATH=" + path,
                                      "-DNIVLET_OUT=" + out.string(), "-P", script.string()});
    if (!cmake)
        return std::nullopt;
    // A timeout, a death by signal and a nonzero exit code all give nullopt, which cannot equal
    // the string the caller compares with. WEXITSTATUS has meaning only once WIFEXITED holds,
    // hence the order.
    const auto status = cmake->wait(60);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return readText(out);
}

TEST(DesktopExec, GlibStartsTheProgramAnEntryNamesFromAFolderOfAnyNameAsTheInstallSpellsIt) {
    const char* kFolders[] = {
        "plain",
        "a b",
        "it's & (this)",
        "a;b#c*d?e|f<g>h~i",
        "$HOME `id` \"q\"",
        "back\\slash",
        "100% %f",
        "all of \" ` $ \\ % ' \\\\ %% ; # at once",
    };
    for (const char* name : kFolders) {
        SCOPED_TRACE(name);
        TempFolder tmp;
        const fs::path exe = tmp.path() / name / "Nivlet" / "bin" / "nivlet";
        // The program reports its own $0, so the test sees the path it was really started under
        // and not just that something ran.
        writeText(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" > \"$NIVLET_TEST_REPORT\"\n");
        fs::permissions(exe, fs::perms(0755));
        const auto text = fakeInputEntryText(exe, "Nivlet");
        ASSERT_TRUE(text);
        const fs::path entry = tmp.path() / "applications" / "app.nivlet.Nivlet.desktop";
        writeText(entry, *text);

        ReportPipe report(tmp.path() / "report");
        auto gio = ChildProcess::start({"/usr/bin/gio", "launch", entry.string()},
                                       {{"NIVLET_TEST_REPORT", report.path().string()},
                                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                        {"DISPLAY", std::nullopt}});
        ASSERT_TRUE(gio);
        // The report is what proves the launch, so it is read with a time limit of its own before
        // gio's exit is collected.
        EXPECT_EQ(report.readLine(30), exe.string()) << gio->err() << *text;
        gio->wait(30);

        auto validate = ChildProcess::start({"/usr/bin/desktop-file-validate", entry.string()});
        ASSERT_TRUE(validate);
        // The value compared is a raw wait status; 0 means a normal exit with code 0.
        EXPECT_EQ(validate->wait(30), std::optional<int>(0)) << validate->out() << *text;

        // The install names its programs the same way.
        EXPECT_EQ(installSpelling(tmp.path(), exe.string()), execOf(*text));
    }
}

TEST(DesktopExec, OnlyAnAbsolutePathWithoutControlCharactersCanStandInAnEntry) {
    EXPECT_TRUE(usableInExec("/opt/Nivlet/bin/nivlet"));
    EXPECT_TRUE(usableInExec("/a b/\u00e9/nivlet"));
    EXPECT_FALSE(usableInExec("bin/nivlet"));
    EXPECT_FALSE(usableInExec(""));
    // Written as is, this path would end the Exec line and open a second group with a command of
    // its own.
    EXPECT_FALSE(usableInExec("/x\n[Desktop Entry]\nExec=/bin/evil"));
    EXPECT_FALSE(usableInExec("/x\r/nivlet"));
    // 0x7f is DEL, a control character above the printable ASCII range, so a check for codes below
    // 0x20 alone would miss it.
    EXPECT_FALSE(usableInExec("/x\x7f/nivlet"));
    EXPECT_EQ(fakeInputEntryText("/x\n[Desktop Entry]", "Nivlet"), std::nullopt);
}

TEST(BundleEntries, NameWhereTheBundleRunsNowAndAreWrittenOnlyWhenThatChanged) {
    TempFolder tmp;
    const fs::path applications = tmp.path() / "data" / "applications";
    // Creates both programs of a bundle and returns the launcher's path. bundleEntries gets just
    // that path and has to find the headless program from it.
    const auto programs = [&](const fs::path& bundle) {
        for (const char* p : {"bin/nivlet", "libexec/nivlet/nivlet-headless"}) {
            writeText(bundle / p, "#!/bin/sh\n");
            fs::permissions(bundle / p, fs::perms(0755));
        }
        return bundle / "bin" / "nivlet";
    };
    const fs::path first = programs(tmp.path() / "Downloads" / "Nivlet");
    const auto entries = bundleEntries(applications, first);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, applications / "app.nivlet.Nivlet.Bundle.desktop");
    EXPECT_EQ(execOf(entries[0].text), first.string());
    EXPECT_EQ(entries[1].path, applications / "app.nivlet.Nivlet.Bundle.Headless.desktop");
    EXPECT_EQ(execOf(entries[1].text),
              (tmp.path() / "Downloads/Nivlet/libexec/nivlet/nivlet-headless").string());
    for (const auto& e : entries) {
        EXPECT_NE(e.text.find("\nNoDisplay=true\n"), std::string::npos);
        EXPECT_NE(e.text.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,"
                              "org_kde_kwin_keystate\n"),
                  std::string::npos);
    }

    EXPECT_EQ(writeEntries(entries), (EntriesWritten{true, std::nullopt}));
    EXPECT_EQ(readText(entries[0].path), entries[0].text);
    // The same text is already on disk, so the second call reports no change.
    EXPECT_EQ(writeEntries(entries), (EntriesWritten{false, std::nullopt}));

    // Moved: the entries follow, in the same files.
    const fs::path moved = programs(tmp.path() / "My Apps" / "Nivlet");
    const auto after = bundleEntries(applications, moved);
    EXPECT_EQ(writeEntries(after), (EntriesWritten{true, std::nullopt}));
    // The space in "My Apps" forces the quotes. Adding them by hand is enough because the rest of
    // the path needs no escaping.
    EXPECT_EQ(execOf(readText(after[0].path)), "\"" + moved.string() + "\"");
    // Still two files after the move: the entry names do not depend on the bundle's location, so
    // the old ones were overwritten and not joined by new ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 2);

    // Without its headless program beside it, the launcher's entry alone.
    fs::remove(tmp.path() / "My Apps/Nivlet/libexec/nivlet/nivlet-headless");
    EXPECT_EQ(bundleEntries(applications, moved).size(), 1u);

    // A folder that cannot be made is a failure that names it.
    writeText(tmp.path() / "file", "");
    const auto blocked = writeEntries(bundleEntries(tmp.path() / "file" / "applications", moved));
    EXPECT_TRUE(blocked.changed);
    ASSERT_TRUE(blocked.failure);
    EXPECT_NE(blocked.failure->find((tmp.path() / "file").string()), std::string::npos)
        << *blocked.failure;
}

}  // namespace
}  // namespace nivlet
