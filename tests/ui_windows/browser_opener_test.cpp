// Links on a desktop without a browser: the opener's answer reaches the window, and a
// browser that opened is never taken for a refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/qt/qt_app.h"
#include "support/qt/qt_wait.h"
#include "ui/windows/desktop_tools.h"

namespace nivlet::test {
namespace {

namespace fs = std::filesystem;

// A PATH of its own holding an xdg-open that writes its argument and exits with |status|
// (none: no xdg-open at all), so the toolkit's fallbacks have nothing either.
struct OpenerPath {
    explicit OpenerPath(std::optional<int> status) {
        dir = fs::temp_directory_path() / ("nivlet-opener-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (status) {
            const fs::path script = dir / "xdg-open";
            std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "asked").string()
                                  << "'\nexit " << *status << "\n";
            ::chmod(script.c_str(), 0755);
        }
        if (const char* p = std::getenv("PATH"))
            oldPath = p;
        if (const char* b = std::getenv("BROWSER"))
            oldBrowser = b;
        ::setenv("PATH", dir.c_str(), 1);
        ::unsetenv("BROWSER");
    }
    ~OpenerPath() {
        ::setenv("PATH", oldPath.c_str(), 1);
        if (oldBrowser)
            ::setenv("BROWSER", oldBrowser->c_str(), 1);
        fs::remove_all(dir);
    }
    std::string asked() const {
        std::ifstream in(dir / "asked");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    std::string oldPath;
    std::optional<std::string> oldBrowser;
};

TEST(BrowserOpener, ARefusalOrNoOpenerIsToldAndAnOpenedPageIsNot) {
    struct Case {
        const char* name;
        std::optional<int> status;  // the opener's exit; none: no opener installed
        const char* url;
        bool failed;
        const char* asked;  // what the opener was given
    };
    const Case cases[] = {
        {"the opener opens it", 0, "https://nivlet.app/terms", false, "https://nivlet.app/terms"},
        {"it finds no browser", 3, "https://nivlet.app/terms", true, "https://nivlet.app/terms"},
        {"no opener at all", std::nullopt, "https://nivlet.app/terms", true, ""},
        {"not an address", 0, "nivlet terms", true, ""},
        // What a shell would read is handed over as it stands, one argument.
        {"an address a shell would misread", 0, "https://nivlet.app/x;y?q=$(id)&r='1'", false,
         "https://nivlet.app/x;y?q=$(id)&r='1'"},
    };
    qtApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerPath path(c.status);
        bool failed = false;
        openInBrowser(c.url, [&] { failed = true; });
        // Nothing is said before the loop runs: the window's handler is connected by then.
        EXPECT_FALSE(failed);
        if (c.failed) {
            EXPECT_TRUE(waitUntil([&] { return failed; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !path.asked().empty(); }));
            // The opener has ended by now or very soon; its answer would have arrived.
            waitUntil([] { return false; }, 0.5);
            EXPECT_FALSE(failed);
        }
        EXPECT_EQ(path.asked(), c.asked);
    }
}

}  // namespace
}  // namespace nivlet::test
