/*
 * Exercises the settings store that keeps its values in a JSON file, with real files in a
 * temporary folder. The usual pattern is to prepare the path, open a store, set a value, which
 * saves the file, and then open a second store or read the file directly. Unusable files are
 * expected to be renamed beside the original with one line of error, and saving must go on
 * afterwards. Other tests cover links, special files, missing permissions and where the default
 * file lies.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/defaults.h"
#include "base/defaults_text.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content. The stream closes on return, so the text is in place before a
// store opens the file.
void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Counts line ends, so a message without a final newline would count as 0.
int lineCount(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

class JsonFileDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // `mkdtemp` overwrites the X characters in place, so it needs a writable string, which
        // then holds the real folder name.
        std::string tmpl = (fs::temp_directory_path() / "nivlet-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        // Only named here, not created. Tests that put a file there first have to make the folder;
        // in the others the store makes it.
        folder = root / "config" / "nivlet";
        file = folder / "settings.json";
    }
    // Some tests take permissions away, which would stop the removal, so access is given back
    // first. Error codes are used throughout so that a failed cleanup does not throw.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        // Each entry is opened up before the iterator moves on, since that step is what descends
        // into a folder.
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(root, ec);
    }
    // Matches the fixed prefix only, as the rest of the name varies. A missing folder gives an
    // empty list.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (e.path().filename().string().starts_with("settings.json.corrupt-"))
                out.push_back(e.path());
        }
        return out;
    }

    fs::path root, folder, file;
    // Collects what the store would report, so that tests can count the lines.
    std::ostringstream errors;
};

TEST_F(JsonFileDefaultsTest, EveryKindSurvivesAReopen) {
    using namespace std::chrono;
    const Date now = system_clock::now();
    // A time before 1970 that is not a whole second: -1.234567891 s is 23:59:58.765432109 on the
    // last day of 1969. It catches rounding toward zero in the writer or the reader. The cast fits
    // it to the clock's own resolution.
    const Date early = Date(duration_cast<Date::duration>(nanoseconds(-1'234'567'891)));
    Bytes all(256);
    // Covers each byte value from 0 to 255 once.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::pair<std::string, DefaultsValue>> kValues = {
        {"pinned", true},
        {"off", false},
        {"speed", 2.5},
        {"tiny", -1.2345678901234567e-300},
        {"placement", std::string("menuBar")},
        {"text", std::string("quote \" backslash \\ newline \n é 😀")},
        {"empty", std::string()},
        {"updateChecked", now},
        {"before1970", early},
        {"updateFound", all},
        {"noBytes", Bytes{}},
    };
    {
        // The inner scope ends the first store before the file is opened again, so the values
        // below can come only from disk.
        JsonFileDefaults d(file, errors);
        for (const auto& [key, value] : kValues) d.set(key, value);
    }
    JsonFileDefaults reopened(file, errors);
    for (const auto& [key, value] : kValues) EXPECT_EQ(reopened.value(key), value) << key;
    EXPECT_EQ(reopened.dateValue("updateChecked"), now);
    EXPECT_EQ(errors.str(), "");

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder's mode is compared exactly, but for the file only the group and other bits
    // matter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "settings are private to the user";
    // The one entry is settings.json itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temp files are left behind";
}

TEST_F(JsonFileDefaultsTest, FileIsOneObjectWithTaggedDatesAndData) {
    {
        JsonFileDefaults d(file, errors);
        d.set("pinned", true);
        d.set("speed", 2.5);
        d.set("placement", std::string("notch"));
        d.set("updateChecked", Date(std::chrono::milliseconds(1500)));
        d.set("updateFound", Bytes{0, 1, 2, 0xFF});
        d.set("gone", true);
        d.remove("gone");
    }
    const Json j = Json::parse(readText(file));
    // Comparing the whole object also proves that "gone", set and then removed, leaves no trace.
    // The bytes 00 01 02 FF become "AAEC/w==", and 1500 ms gets a full nine decimals.
    const Json expected = {
        {"pinned", true},
        {"speed", 2.5},
        {"placement", "notch"},
        {"updateChecked", {{"date", "1970-01-01T00:00:01.500000000Z"}}},
        {"updateFound", {{"data", "AAEC/w=="}}},
    };
    EXPECT_EQ(j, expected);
}

// An integer is accepted as a double, a number as a date in seconds, and a date with fewer than
// nine decimals. 30 February is no date and "%%%" no data, so those two count as unknown members:
// no value, but not lost either.
TEST_F(JsonFileDefaultsTest, ReadsLenientFormsAndKeepsWhatItDoesNotUnderstand) {
    fs::create_directories(folder);
    writeText(file, R"({
        "speed": 3,
        "secs": {"date": 1.5},
        "short": {"date": "2024-02-29T23:59:59.5Z"},
        "list": [1, 2, {"a": null}],
        "nothing": null,
        "other": {"color": "red"},
        "badDate": {"date": "2024-02-30T00:00:00Z"},
        "badData": {"data": "%%%"},
        "replaced": [true]
    })");
    {
        JsonFileDefaults d(file, errors);
        EXPECT_EQ(d.doubleValue("speed"), 3.0);
        EXPECT_EQ(d.dateValue("secs"), Date(std::chrono::milliseconds(1500)));
        // 23:59:59 is 86399 seconds into the leap day, and ".5" adds 500 ms.
        EXPECT_EQ(d.dateValue("short"),
                  Date(std::chrono::sys_days(std::chrono::year{2024} / 2 / 29)) +
                      std::chrono::seconds(86399) + std::chrono::milliseconds(500));
        for (const char* key : {"list", "nothing", "other", "badDate", "badData", "replaced"}) {
            EXPECT_FALSE(d.value(key)) << key;
        }
        // Setting a value is what rewrites the file, and with it the members the store could not
        // read.
        d.set("pinned", true);
        // A value set under the name of a kept member takes its place, so the name must not appear
        // with both.
        d.set("replaced", std::string("now a string"));
    }
    EXPECT_EQ(errors.str(), "");
    const Json j = Json::parse(readText(file));
    EXPECT_EQ(j["list"], Json::parse(R"([1, 2, {"a": null}])"));
    EXPECT_TRUE(j["nothing"].is_null());
    EXPECT_EQ(j["other"], Json::parse(R"({"color": "red"})"));
    EXPECT_EQ(j["badDate"], Json::parse(R"({"date": "2024-02-30T00:00:00Z"})"));
    EXPECT_EQ(j["badData"], Json::parse(R"({"data": "%%%"})"));
    EXPECT_EQ(j["replaced"], "now a string");
    EXPECT_EQ(j["pinned"], true);
}

TEST_F(JsonFileDefaultsTest, CorruptFileIsSetAsideWithOneLine) {
    const struct {
        const char* name;
        std::string text;
    } kCases[] = {
        {"not JSON", "{\"pinned\": tru"},
        {"not an object", "[true, 2]"},
        {"empty", ""},
        {"not UTF-8", "{\"name\": \"\xff\xfe\"}"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty folder, so the count of files set aside belongs to this
        // case alone.
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeText(file, c.text);
        errors.str("");
        JsonFileDefaults d(file, errors);
        EXPECT_FALSE(d.value("pinned"));
        EXPECT_EQ(lineCount(errors.str()), 1) << errors.str();
        EXPECT_NE(errors.str().find(file.string()), std::string::npos);
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.text) << "the old file is kept as it was";
        // The bad file is renamed, not copied, and nothing takes its place until the first value
        // is set.
        EXPECT_FALSE(fs::exists(file));
        d.set("pinned", true);
        EXPECT_EQ(JsonFileDefaults(file, errors).boolValue("pinned"), true);
        // Still 1 after another open: the newly saved file reads without complaint.
        EXPECT_EQ(lineCount(errors.str()), 1);
    }
}

// {"x": [[…]]} with |depth| arrays inside the object.
std::string nestedArrays(int depth) {
    // The object adds a level of its own, so a depth equal to the limit already nests one level
    // too far.
    return "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Very deep input must be refused with an ordinary report. A parser that recursed once per level
// could run out of stack on the rows with 100,000 levels or more.
TEST_F(JsonFileDefaultsTest, NestingPastTheLimitIsSetAsideWithItsContent) {
    const struct {
        const char* name;
        std::string text;
    } kCases[] = {
        {"arrays 100 000 deep", nestedArrays(100'000)},
        {"arrays one past the limit", nestedArrays(kMaxDefaultsDepth)},
        {"objects 100 000 deep",
         [] {
             std::string s;
             for (int i = 0; i < 100'000; ++i) s += "{\"a\":";
             return s + "1" + std::string(100'000, '}');
         }()},
        {"a bare array 100 000 deep", std::string(100'000, '[') + std::string(100'000, ']')},
        {"unclosed, 1 000 000 deep", "{\"x\": " + std::string(1'000'000, '[')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeText(file, c.text);
        errors.str("");
        JsonFileDefaults d(file, errors);
        // Only the start of the message is printed on failure, in case it quotes the file.
        EXPECT_EQ(lineCount(errors.str()), 1) << errors.str().substr(0, 300);
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // Compared inside `EXPECT_TRUE` so that a failure does not print up to a million
        // characters.
        EXPECT_TRUE(readText(aside[0]) == c.text) << "the old file is kept as it was";
        d.set("pinned", true);
        EXPECT_EQ(JsonFileDefaults(file, errors).boolValue("pinned"), true);
    }
}

// Members we do not know go back into the file exactly as they were read: re-indenting a
// deeply nested one once grew a 20 KB file to 200 MB.
TEST_F(JsonFileDefaultsTest, UnknownMembersAreWrittenBackByteForByte) {
    // With the object around it this nests 10,001 levels, so the depth limit must not fall below
    // that or the file would be set aside.
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    // Holds the things that parsing and writing again would alter: the trailing zero in 1.50,
    // uneven spaces, a tab and escaped letters.
    const std::string flat = "{\"k\":1.50,  \"z\" : [ ],\n\t\"\\u00e9\": \"\\u00e9\"}";
    const std::string none = "null";
    fs::create_directories(folder);
    writeText(file, "{\"x\": " + deep + ",\"b\"  :" + flat + ", \"n\": " + none +
                        ", \"speed\": 2, \"odd\": {\"date\": \"never\"}}");
    {
        JsonFileDefaults d(file, errors);
        EXPECT_EQ(d.doubleValue("speed"), 2.0);
        EXPECT_FALSE(d.value("n"));
        d.set("pinned", true);
    }
    // Members come out in key order, whatever their order in the file. "speed" is understood, so
    // its 2 becomes 2.0, while "odd" keeps its text because "never" is no date.
    const std::string expected = "{\n  \"b\": " + flat + ",\n  \"n\": " + none +
                                 ",\n  \"odd\": {\"date\": \"never\"},\n  \"pinned\": true,"
                                 "\n  \"speed\": 2.0,\n  \"x\": " +
                                 deep + "\n}\n";
    const std::string saved = readText(file);
    // Checked on its own so that growth shows up as two numbers, as the comparison below prints
    // only the first 400 characters.
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << saved.substr(0, 400);
    EXPECT_EQ(errors.str(), "");

    // And again, with the file it wrote: nothing grows from save to save.
    {
        JsonFileDefaults d(file, errors);
        // Two saves that end on the value the file already had, so the result must equal the same
        // expected text.
        d.set("pinned", false);
        d.set("pinned", true);
    }
    EXPECT_TRUE(readText(file) == expected);
}

// Both stores normally open within the same second, so a name built from the time alone would be
// taken already. The second copy has to find another one and not overwrite the first.
TEST_F(JsonFileDefaultsTest, TwoCorruptionsInOneSecondKeepBothCopies) {
    fs::create_directories(folder);
    writeText(file, "first");
    JsonFileDefaults a(file, errors);
    writeText(file, "second");
    JsonFileDefaults b(file, errors);
    std::vector<std::string> texts;
    for (const auto& p : asideFiles()) texts.push_back(readText(p));
    // Folder listings come in no fixed order.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(lineCount(errors.str()), 2);
}

TEST_F(JsonFileDefaultsTest, UnreadableFileIsSetAside) {
    // A folder where the file should be cannot be read, whoever we are.
    fs::create_directories(file / "inside");
    JsonFileDefaults d(file, errors);
    EXPECT_EQ(lineCount(errors.str()), 1) << errors.str();
    ASSERT_EQ(asideFiles().size(), 1u);
    // The folder is moved whole, with what was in it.
    EXPECT_TRUE(fs::is_directory(asideFiles()[0] / "inside"));
    d.set("speed", 1.5);
    EXPECT_EQ(JsonFileDefaults(file, errors).doubleValue("speed"), 1.5);
    EXPECT_EQ(lineCount(errors.str()), 1);
}

// Loads |file| on a thread of its own: absent when that does not end within ten seconds
// (a blocked open of a FIFO is then freed by a writer that comes and goes).
std::optional<std::string> loadWithin(const fs::path& file, bool pinnedAfterwards = false) {
    // Captures copies, so the thread does not depend on the caller's variables.
    auto load = std::async(std::launch::async, [file, pinnedAfterwards] {
        std::ostringstream errors;
        JsonFileDefaults d(file, errors);
        if (pinnedAfterwards)
            d.set("pinned", true);
        return errors.str();
    });
    if (load.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return load.get();
    // Opening a FIFO for reading waits until a writer opens it. `O_NONBLOCK` keeps this open from
    // waiting in turn: with no reader there it fails at once.
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    // The thread must end before the function returns. The future's destructor would wait for it
    // in any case.
    load.wait();
    return std::nullopt;
}

TEST_F(JsonFileDefaultsTest, WhatIsNotARegularFileIsSetAsideWithoutWaiting) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Compared without following links, so a link must be set aside as a link and not as what
        // it points at.
        fs::file_type type;  // of what was set aside
    } kCases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         fs::file_type::fifo},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         fs::file_type::symlink},
        {"link to a FIFO",
         [](const fs::path& p) {
             ASSERT_EQ(::mkfifo((p.parent_path() / "fifo").c_str(), 0600), 0);
             // A relative link is resolved from the folder it lies in, so this names the FIFO made
             // beside it.
             fs::create_symlink("fifo", p);
         },
         fs::file_type::symlink},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, fs::file_type::directory},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make(file);
        const auto lines = loadWithin(file, /*pinnedAfterwards=*/true);
        // An absent result means the load did not end in time; the lines below would dereference
        // it.
        ASSERT_TRUE(lines) << "opening it blocked";
        EXPECT_EQ(lineCount(*lines), 1) << *lines;
        EXPECT_NE(lines->find("not a regular file"), std::string::npos) << *lines;
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.type);
        // Checks the path itself, not a link's target: the save has to make a new file here and
        // must not write into the device or the FIFO.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "saved as a new file";
        EXPECT_EQ(JsonFileDefaults(file, errors).boolValue("pinned"), true);
    }
    EXPECT_TRUE(fs::exists("/dev/null")) << "what a link pointed at is left alone";
}

// Dotfile setups link settings.json to a file kept elsewhere: a save writes that file and
// leaves the link a link.
TEST_F(JsonFileDefaultsTest, ASaveWritesThroughSymbolicLinksToTheirTarget) {
    const struct {
        const char* name;
        std::string target;       // what settings.json links to
        std::string next;         // and what that links to, when it is a link too
        // When false, settings.json is a link to nothing. That is a normal first start: no value,
        // no error, and the first save creates the target.
        bool exists;              // the last file exists before the first save
        std::string finalTarget;  // below root
    } kCases[] = {
        {"absolute", "ROOT/dotfiles/nivlet.json", "", true, "dotfiles/nivlet.json"},
        {"relative", "../../dotfiles/nivlet.json", "", true, "dotfiles/nivlet.json"},
        {"a chain of two", "../../links/settings", "../dotfiles/nivlet.json", true,
         "dotfiles/nivlet.json"},
        {"not there yet", "../../dotfiles/nivlet.json", "", false, "dotfiles/nivlet.json"},
    };
    auto expand = [&](std::string path) {
        // The temporary folder's name is known only at run time, so absolute targets are written
        // with "ROOT/", whose 5 characters are cut off here.
        if (path.starts_with("ROOT/"))
            path = (root / path.substr(5)).string();
        return path;
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The three folders are cleared between cases, or the file from an earlier row would make
        // "not there yet" exist.
        fs::remove_all(root / "config");
        fs::remove_all(root / "dotfiles");
        fs::remove_all(root / "links");
        fs::create_directories(folder);
        fs::create_directories(root / "dotfiles");
        fs::create_symlink(expand(c.target), file);
        if (!c.next.empty()) {
            fs::create_directories(root / "links");
            // The second link is resolved from "links", not from the folder of settings.json,
            // hence the single "..".
            fs::create_symlink(c.next, root / "links/settings");
        }
        const fs::path last = root / c.finalTarget;
        if (c.exists)
            writeText(last, R"({"speed": 1.5, "mine": [ 1,2 ]})");
        {
            JsonFileDefaults d(file, errors);
            EXPECT_EQ(d.doubleValue("speed"), c.exists ? std::optional(1.5) : std::nullopt);
            d.set("pinned", true);
            // A second save shows that the first one did not turn the link into a file.
            d.set("speed", 2.0);
        }
        EXPECT_EQ(errors.str(), "");
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), expand(c.target)) << "the link is as it was";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(last)));
        const Json saved = Json::parse(readText(last));
        EXPECT_EQ(saved["pinned"], true);
        EXPECT_EQ(saved["speed"], 2.0);
        if (c.exists) {
            // The spacing inside "[ 1,2 ]" survives, so unknown members are kept through a link as
            // well.
            EXPECT_NE(readText(last).find("[ 1,2 ]"), std::string::npos);
        }
        EXPECT_EQ(JsonFileDefaults(file, errors).doubleValue("speed"), 2.0);
        // Looks in both folders, because a temporary file could be left beside the link or beside
        // its target.
        for (const fs::path& f : {folder, root / "dotfiles"}) {
            for (const auto& e : fs::directory_iterator(f))
                EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        }
    }
}

// A link to what we may not read is moved aside itself: what it points at is never read,
// moved or written.
TEST_F(JsonFileDefaultsTest, ALinkToWhatItMayNotReadIsSetAsideAndItsTargetLeftAlone) {
    const struct {
        const char* name;
        bool unprivilegedOnly;
        std::function<void(const fs::path&)> make;
    } kCases[] = {
        {"a file nobody may read", true,
         [](const fs::path& p) {
             writeText(p, R"({"speed": 1.5})");
             fs::permissions(p, fs::perms::none);
         }},
        {"a folder", false, [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Root can read the file in spite of its mode, so the case would not arise.
        if (c.unprivilegedOnly && ::geteuid() == 0)
            continue;  // permissions do not stop root
        fs::remove_all(root / "config");
        fs::remove_all(root / "elsewhere");
        fs::create_directories(folder);
        fs::create_directories(root / "elsewhere");
        const fs::path target = root / "elsewhere" / "target";
        c.make(target);
        fs::create_symlink(target, file);
        // Taken before the store opens, to be compared with type, permissions and write time
        // afterwards.
        const auto before = fs::status(target);
        const auto written = fs::last_write_time(target);
        errors.str("");
        {
            JsonFileDefaults d(file, errors);
            d.set("pinned", true);
        }
        EXPECT_EQ(lineCount(errors.str()), 1) << errors.str();
        ASSERT_EQ(asideFiles().size(), 1u);
        // The file set aside is the link, still pointing at the same target.
        EXPECT_EQ(fs::read_symlink(asideFiles()[0]), target);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(fs::status(target).type(), before.type());
        EXPECT_EQ(fs::status(target).permissions(), before.permissions());
        // An unchanged write time shows that the save did not go through the old link.
        EXPECT_EQ(fs::last_write_time(target), written);
    }
}

// The file can be neither read nor renamed, so a save would destroy settings that nobody has seen.
// The store then has to work from memory and leave the file as it is.
TEST_F(JsonFileDefaultsTest, UnreadableFileThatCannotBeMovedIsNeverReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root, permissions do not stop reading or renaming";
    fs::create_directories(folder);
    writeText(file, R"({"pinned": true})");
    fs::permissions(file, fs::perms::none);
    // Renaming needs write permission on the folder, not on the file, so this is what blocks
    // setting it aside.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    JsonFileDefaults d(file, errors);
    d.set("pinned", false);
    EXPECT_EQ(d.boolValue("pinned"), false);
    EXPECT_EQ(lineCount(errors.str()), 1) << errors.str();
    // Access is given back only so that the test can read the file.
    fs::permissions(folder, fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readText(file), R"({"pinned": true})");
}

TEST_F(JsonFileDefaultsTest, FolderThatCannotBeWrittenKeepsValuesInMemoryAndSaysSoOnce) {
    fs::path target;
    if (::geteuid() == 0) {
        // Root writes through any mode; a regular file in the path stops everyone.
        writeText(root / "blocker", "");
        // "blocker" is a regular file, so no folder can be created below it, even by root.
        target = root / "blocker" / "nivlet" / "settings.json";
    } else {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        target = file;
    }
    JsonFileDefaults d(target, errors);
    // Opening is silent here: a file that does not exist yet is no error, and the trouble shows
    // only at the first save.
    EXPECT_EQ(errors.str(), "");
    d.set("pinned", true);
    d.set("speed", 2.0);
    d.remove("pinned");
    EXPECT_EQ(d.doubleValue("speed"), 2.0);
    EXPECT_FALSE(d.value("pinned"));
    // Three changes in a row fail to save but give one line in all, so a long session does not
    // repeat it.
    EXPECT_EQ(lineCount(errors.str()), 1) << errors.str();
    EXPECT_NE(errors.str().find("memory"), std::string::npos);
}

TEST(DefaultSettingsFile, FollowsXdgConfigHomeElseHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied before the first `setenv`, which may invalidate the pointers. From then on they tell
    // only whether each variable was set.
    const std::string xdgCopy = savedXdg ? savedXdg : "", homeCopy = savedHome ? savedHome : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(defaultSettingsFile(), fs::path("/cfg/nivlet/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    // A relative XDG_CONFIG_HOME gives the same path as none at all.
    EXPECT_EQ(defaultSettingsFile(), fs::path("/home/someone/.config/nivlet/settings.json"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(defaultSettingsFile(), fs::path("/home/someone/.config/nivlet/settings.json"));
    // A variable that was absent is removed again, not left as an empty string, so later tests see
    // the environment unchanged.
    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdgCopy.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", homeCopy.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace nivlet
