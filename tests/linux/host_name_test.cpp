/*
 * Checks how a computer's display name is chosen. The text parser runs first, over a table of file
 * contents. The function that reads the file then runs against one temporary file, rewritten
 * between checks. The expected fallback comes from gethostname at run time, so the result doesn't
 * depend on one machine's name.
 */
#include "platform/linux/host_name.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace nivlet {
namespace {

TEST(PrettyHostName, ReadsShellStyleAssignmentsWithoutRunningThem) {
    // A key with nothing after it gives nullopt and not an empty string, as do an unclosed quote,
    // a control character and bytes that aren't UTF-8. Inside double quotes a backslash is dropped
    // before a quote, a dollar or another backslash, while \n stays two characters.
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    } kCases[] = {
        {"plain", "PRETTY_HOSTNAME=Den\n", "Den"},
        {"double quotes", "PRETTY_HOSTNAME=\"Alice's Laptop\"\n", "Alice's Laptop"},
        {"single quotes keep everything", "PRETTY_HOSTNAME='a \"b\" $HOME `x`'",
         "a \"b\" $HOME `x`"},
        {"escapes inside double quotes", R"(PRETTY_HOSTNAME="say \"hi\" \$HOME \\ \n")",
         R"(say "hi" $HOME \ \n)"},
        {"command substitution stays text", "PRETTY_HOSTNAME=\"$(rm -rf /)\"", "$(rm -rf /)"},
        {"unquoted escapes", R"(PRETTY_HOSTNAME=Living\ Room)", "Living Room"},
        {"blanks around", "  PRETTY_HOSTNAME = Den  \t\n", "Den"},
        {"among others, last one wins",
         "# comment\n; another\nCHASSIS=laptop\nPRETTY_HOSTNAME=One\nPRETTY_HOSTNAME=\"Two\"\n",
         "Two"},
        {"commented out", "#PRETTY_HOSTNAME=Den\n", std::nullopt},
        {"other keys only", "ICON_NAME=computer\nDEPLOYMENT=production\n", std::nullopt},
        {"a longer key", "X_PRETTY_HOSTNAME=Den\n", std::nullopt},
        {"empty", "PRETTY_HOSTNAME=\n", std::nullopt},
        {"empty quotes", "PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"unterminated quote", "PRETTY_HOSTNAME=\"Den\nICON_NAME=x\n", std::nullopt},
        {"not UTF-8", "PRETTY_HOSTNAME=Den\xFF\n", std::nullopt},
        {"control character", "PRETTY_HOSTNAME=\"Den\x1B[31m\"\n", std::nullopt},
        {"UTF-8", "PRETTY_HOSTNAME=\"Küche 🍳\"\n", "Küche 🍳"},
        {"no newline at the end", "PRETTY_HOSTNAME=Den", "Den"},
        {"garbage lines are skipped", "=x\nnot an assignment\nPRETTY_HOSTNAME=Den\n", "Den"},
    };
    for (const auto& c : kCases) EXPECT_EQ(prettyHostName(c.text), c.expected) << c.name;
}

struct TempFile {
    TempFile() {
        char tmpl[] = "/tmp/nivlet-machine-info-XXXXXX";
        // mkstemp replaces the X's in tmpl and creates the file. Its descriptor isn't needed,
        // since write opens the path again.
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0)
            ::close(fd);
        path = tmpl;
    }
    ~TempFile() { std::filesystem::remove(path); }
    // Opening truncates, so each call replaces the whole content. The stream is a temporary,
    // flushed and closed when the statement ends, before computerName reads the file.
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::filesystem::path path;
};

std::optional<std::string> systemHostName() {
    // The last byte is never offered to gethostname, so the name stays terminated even if it is
    // cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0)
        return std::nullopt;
    return std::string(host);
}

TEST(ComputerName, PrefersThePrettyNameThenTheHostName) {
    TempFile f;
    f.write("PRETTY_HOSTNAME=\"Sofa Side\"\n");
    EXPECT_EQ(computerName(f.path), "Sofa Side");
    f.write("ICON_NAME=computer-laptop\n");
    EXPECT_EQ(computerName(f.path), systemHostName());
    EXPECT_EQ(computerName("/nonexistent/machine-info"), systemHostName());
    // One comment line of 71,680 characters comes before a valid assignment. The host name is
    // still expected, so a file this large counts as having no pretty name.
    f.write(std::string(70 * 1024, '#') + "\nPRETTY_HOSTNAME=Big\n");
    EXPECT_EQ(computerName(f.path), systemHostName());
}

}  // namespace
}  // namespace nivlet
