/*
 * Checks how the program starts itself at login on Linux: the desktop entry it writes, the status
 * it reads back and the folders it looks in. Tests that write files do so below a temporary
 * folder, which is handed to AutostartEntry in place of the real config directories. The text of
 * the entry is tested both against expected Exec lines and by giving it to GLib's gio and
 * systemd's autostart generator, which must be installed. One test changes environment variables
 * of the whole process and puts them back at its end.
 */
#include "platform/linux/autostart_entry.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/child_process.h"
#include "support/process_wait.h"
#include "support/text_files.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

// Owns a fresh folder for as long as it is in scope. mkdtemp writes the chosen name over the X's,
// which is why the pattern is a string that can be modified.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "nivlet-autostart-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // Gives the owner full access again, as a folder without it could not be emptied. Errors
        // go to ec, so a failed cleanup does not throw out of the destructor.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path path;
};

TEST(AutostartEntry, RegisteringWritesAnEntryThatStartsThisProgramAndUnregisteringRemovesIt) {
    TempFolder home;
    AutostartEntry entry({home.path / "config", {}}, "/opt/Nivlet/bin/nivlet");
    const fs::path file = home.path / "config/autostart/app.nivlet.Nivlet.desktop";
    EXPECT_EQ(entry.userEntry(), file);
    EXPECT_EQ(entry.status(), LoginItem::Status::notRegistered);

    EXPECT_EQ(entry.registerItem(), std::nullopt);
    EXPECT_EQ(entry.status(), LoginItem::Status::enabled);
    const std::string text = readText(file);
    // rfind with position 0 can match at the very start and nowhere else, so this says the text
    // begins with the group header. The searches below have a newline at both ends and so match
    // whole lines.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/Nivlet/bin/nivlet\"\n"), std::string::npos);
    // Nothing is left beside it from the atomic write.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);

    EXPECT_EQ(entry.unregisterItem(), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(entry.status(), LoginItem::Status::notRegistered);
    // Already gone is not a failure.
    EXPECT_EQ(entry.unregisterItem(), std::nullopt);
}

TEST(AutostartEntry, ExecLineQuotesWhatTheSessionWouldOtherwiseReadAsShellOrFieldCodes) {
    // An exec of nullopt means the path cannot be written as an entry and entryText gives no text.
    // Two layers of escaping apply to the rest: quoting turns $ into \$ and the string escape
    // makes that \\$, while a single backslash becomes two and then four. A percent sign is
    // doubled instead, and that command goes through /usr/bin/env.
    const struct {
        const char* name;
        const char* path;
        std::optional<std::string> exec;
    } kCases[] = {
        {"plain", "/usr/bin/nivlet", "Exec=\"/usr/bin/nivlet\""},
        {"spaces", "/home/a b/Nivlet/nivlet", "Exec=\"/home/a b/Nivlet/nivlet\""},
        // A backslash of the quoting, then each backslash doubled for the string escape.
        {"shell characters", "/x/$HOME/`id`/\"q\"", R"(Exec="/x/\\$HOME/\\`id\\`/\\"q\\"")"},
        {"backslash", "/x\\y", R"(Exec="/x\\\\y")"},
        {"field code", "/x/%f", "Exec=/usr/bin/env \"/x/%%f\""},
        {"newline", "/x\n[Desktop Entry]", std::nullopt},
        {"relative", "bin/nivlet", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto text = AutostartEntry::entryText(c.path);
        // Compares whether there is a text at all before looking into it, so a path that should be
        // refused fails here if it gets an entry.
        ASSERT_EQ(text.has_value(), c.exec.has_value());
        if (text) {
            EXPECT_NE(text->find("\n" + *c.exec + "\n"), std::string::npos) << *text;
        }
    }
}

// The words of a unit's ExecStart= line as systemd reads them (quotes, backslash escapes,
// %% for %), without the ":" that turns variable expansion off.
std::vector<std::string> execStartWords(std::string line) {
    // For example, :"/a b/x%%y" z gives the two words /a b/x%y and z: the colon is dropped, the
    // space inside the quotes is kept and the doubled percent sign becomes one.
    std::vector<std::string> words;
    if (line.starts_with(":"))
        line.erase(0, 1);
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Tested before the quote, so an escaped quote goes into the word and does not open or
        // close a quoted part. A backslash at the very end has nothing to escape and is taken as
        // it is.
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            word += '%';
            ++i;
            inWord = true;
        } else if (c == '"') {
            // Marks a word as begun even when nothing stands between the quotes, so an empty pair
            // yields an empty word.
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            // Several spaces in a row end one word and add no empty ones.
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it.
    if (inWord)
        words.push_back(word);
    return words;
}

TEST(AutostartEntry, SystemdAndGlibStartTheProgramFromAHomeOfAnyName) {
    const fs::path generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    // A missing tool fails the test instead of skipping it, and the message names the package to
    // install.
    ASSERT_TRUE(fs::exists(generator)) << "the systemd package";
    ASSERT_TRUE(fs::exists("/usr/bin/gio")) << "the libglib2.0-bin package";
    // systemd 252 unescapes backslashes once more than the desktop-entry rules say (so
    // "a\\\\b" in the file reads as a\b to GLib and as ab to it, and "\\\\s" as a space);
    // no spelling suits both, and the entry follows the rules, as GLib and KDE read them.
    const struct {
        const char* name;
        bool systemdReadsIt;
    } kHomes[] = {
        {"plain", true},
        {"a b", true},
        {"o\"quote", true},
        {"it's", true},
        {"$HOME", true},
        {"`id`", true},
        {"100%", true},
        {"%f", true},
        {"all of \" ` $ % ' %% at once", true},
        {"back\\slash", false},
        {"all of \" ` $ \\ % ' \\\\ %% at once", false},
    };
    for (const auto& [name, systemdReadsIt] : kHomes) {
        SCOPED_TRACE(name);
        TempFolder tmp;
        const fs::path exe = tmp.path / name / "Nivlet" / "bin" / "nivlet";
        writeText(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" > \"$NIVLET_TEST_REPORT\"\n");
        fs::permissions(exe, fs::perms(0755));
        const auto text = AutostartEntry::entryText(exe);
        ASSERT_TRUE(text);
        const fs::path entry = tmp.path / "config" / "autostart" / "app.nivlet.Nivlet.desktop";
        writeText(entry, *text);

        // GLib: gio launch runs it, and it reports the name it was started by.
        ReportPipe report(tmp.path / "report");
        auto gio = ChildProcess::start({"/usr/bin/gio", "launch", entry.string()},
                                       {{"NIVLET_TEST_REPORT", report.path().string()},
                                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                        {"DISPLAY", std::nullopt}});
        ASSERT_TRUE(gio);
        EXPECT_EQ(report.readLine(30), exe.string()) << gio->err();
        gio->wait(30);

        // systemd: the generator makes a unit whose command is this program.
        const fs::path units = tmp.path / "units";
        fs::create_directories(units);
        // The generator takes three output folders for units of different priority; giving it the
        // same one three times puts the unit in a known place. The config variables let it find
        // this entry in the temporary folder, and point the system-wide search at a folder that is
        // not created here.
        auto gen = ChildProcess::start(
            {generator.string(), units.string(), units.string(), units.string()},
            {{"XDG_CONFIG_HOME", (tmp.path / "config").string()},
             {"XDG_CONFIG_DIRS", (tmp.path / "none").string()}});
        ASSERT_TRUE(gen);
        const auto status = gen->wait(30);
        ASSERT_TRUE(status && WIFEXITED(*status)) << gen->err();
        // The unit is named after the entry: app-, the file name without .desktop, then
        // @autostart.service.
        const std::string unit = readText(units / "app-app.nivlet.Nivlet@autostart.service");
        const auto at = unit.find("\nExecStart=");
        // Works in both directions: a home systemd is said to misread must yield no command.
        // Should a systemd version read it after all, this fails and the table needs changing.
        ASSERT_EQ(at == std::string::npos, !systemdReadsIt) << gen->err() << unit;
        if (!systemdReadsIt)
            continue;
        // at is the newline before ExecStart=, so the search for the line's end begins one further
        // on. That newline, the nine letters and the equals sign make the 11 characters skipped
        // below.
        const auto end = unit.find('\n', at + 1);
        auto words = execStartWords(unit.substr(at + 11, end - at - 11));
        // Paths with a percent sign are started through env, as in the field code row of the Exec
        // test; what counts is the program after it.
        if (!words.empty() && words.front() == "/usr/bin/env")
            words.erase(words.begin());
        EXPECT_EQ(words, (std::vector<std::string>{exe.string()})) << unit;
    }
}

TEST(AutostartEntry, StatusFollowsWhatTheEntriesSay) {
    const std::string base = "[Desktop Entry]\nType=Application\nExec=/usr/bin/nivlet\n";
    // The user's entry decides when both exist, so hiding it also switches off the system's.
    // Hidden counts just inside the [Desktop Entry] group: under another group's header the entry
    // stays enabled.
    const struct {
        const char* name;
        std::optional<std::string> user;
        std::optional<std::string> system;
        LoginItem::Status status;
    } kCases[] = {
        {"none", std::nullopt, std::nullopt, LoginItem::Status::notRegistered},
        {"user entry", base, std::nullopt, LoginItem::Status::enabled},
        {"hidden", base + "Hidden=true\n", std::nullopt, LoginItem::Status::notRegistered},
        {"switched off in GNOME", base + "X-GNOME-Autostart-enabled=false\n", std::nullopt,
         LoginItem::Status::notRegistered},
        {"hidden only in another group", base + "[Desktop Action x]\nHidden=true\n", std::nullopt,
         LoginItem::Status::enabled},
        {"system entry", std::nullopt, base, LoginItem::Status::enabled},
        {"user hides the system's", base + "Hidden=true\n", base, LoginItem::Status::notRegistered},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        // Made before either entry is written, so status() has to look at the disk when it is
        // asked.
        AutostartEntry entry({home.path / "config", {home.path / "xdg"}}, "/usr/bin/nivlet");
        if (c.user)
            writeText(home.path / "config/autostart/app.nivlet.Nivlet.desktop", *c.user);
        if (c.system)
            writeText(home.path / "xdg/autostart/app.nivlet.Nivlet.desktop", *c.system);
        EXPECT_EQ(entry.status(), c.status);
    }
}

TEST(AutostartEntry, UnregisteringHidesAnEntryTheSystemInstalledAndRegisteringShowsItAgain) {
    TempFolder home;
    writeText(home.path / "xdg/autostart/app.nivlet.Nivlet.desktop",
              "[Desktop Entry]\nType=Application\nExec=/usr/bin/nivlet\n");
    AutostartEntry entry({home.path / "config", {home.path / "xdg"}}, "/usr/bin/nivlet");
    EXPECT_EQ(entry.status(), LoginItem::Status::enabled);
    EXPECT_EQ(entry.unregisterItem(), std::nullopt);
    EXPECT_EQ(entry.status(), LoginItem::Status::notRegistered);
    // The system's file is left alone, so the changed status has to come from something on the
    // user's side, like the hidden user entry in the status table.
    EXPECT_TRUE(fs::exists(home.path / "xdg/autostart/app.nivlet.Nivlet.desktop"));
    EXPECT_EQ(entry.registerItem(), std::nullopt);
    EXPECT_EQ(entry.status(), LoginItem::Status::enabled);
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsAFailureWithThePlaceInIt) {
    TempFolder home;
    // A file where the autostart folder belongs stops root as well as anyone.
    writeText(home.path / "config/autostart", "not a folder");
    AutostartEntry entry({home.path / "config", {}}, "/usr/bin/nivlet");
    // The result is empty on success and holds a message on failure, which here must name the
    // folder that could not be made.
    const auto error = entry.registerItem();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find((home.path / "config/autostart").string()), std::string::npos) << *error;
    EXPECT_EQ(entry.status(), LoginItem::Status::notRegistered);
}

TEST(AutostartEntry, PlacesFollowTheBaseDirectoryVariables) {
    const char* oldHome = std::getenv("XDG_CONFIG_HOME");
    const char* oldDirs = std::getenv("XDG_CONFIG_DIRS");
    // Copied at once, because setenv may invalidate what getenv returned. The old pointers are
    // used later just to tell a variable that was unset from one that was empty, as both give an
    // empty copy.
    const std::string keepHome = oldHome ? oldHome : "";
    const std::string keepDirs = oldDirs ? oldDirs : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    setenv("XDG_CONFIG_DIRS", "/a:relative:/b", 1);
    auto places = autostartPlaces();
    EXPECT_EQ(places.configHome, "/tmp/cfg");
    // The relative part in the middle is dropped and the order of the others is kept.
    EXPECT_EQ(places.configDirs, (std::vector<fs::path>{"/a", "/b"}));
    // A relative config home is not one; the default applies.
    setenv("XDG_CONFIG_HOME", "cfg", 1);
    unsetenv("XDG_CONFIG_DIRS");
    places = autostartPlaces();
    EXPECT_TRUE(places.configHome.is_absolute());
    EXPECT_EQ(places.configHome.filename(), ".config");
    EXPECT_EQ(places.configDirs, (std::vector<fs::path>{"/etc/xdg"}));
    oldHome ? setenv("XDG_CONFIG_HOME", keepHome.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldDirs ? setenv("XDG_CONFIG_DIRS", keepDirs.c_str(), 1) : unsetenv("XDG_CONFIG_DIRS");
}

TEST(AutostartEntry, TheRunningExecutableIsThisTestProgram) {
    const auto exe = runningExecutable();
    ASSERT_TRUE(exe.has_value());
    // Ties the test to the name of its binary: built under another name, it fails here.
    EXPECT_EQ(exe->filename(), "test_linux");
    // Compares the files themselves and not their paths, so links on the way make no difference.
    EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
}

}  // namespace
}  // namespace nivlet
