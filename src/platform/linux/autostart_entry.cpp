#include "platform/linux/autostart_entry.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "base/app_identity.h"
#include "platform/linux/desktop_exec.h"
#include "platform/linux/home_folders.h"
#include "platform/linux/program_layout.h"
#include "platform/linux/small_file.h"

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// An entry is a few lines; a huge file is not ours to read.
constexpr std::uintmax_t kMaxEntrySize = 64 * 1024;

// The user's and the system's entry share this name, which is what lets one override the other.
std::string entryFileName() {
    return std::string(kApplicationId) + ".desktop";
}

// Strips a carriage return too, so an entry with CRLF line ends reads the same.
std::string trimmed(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// True when the entry at |path| is there and does not switch itself off.
std::optional<bool> entryEnabled(const fs::path& path) {
    const auto text = readSmallFile(path, kMaxEntrySize, Links::follow);
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    bool inMainGroup = false;
    bool enabled = true;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        if (key == "Hidden" && value == "true")
            enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            enabled = false;
    }
    return enabled;
}

// The error number is passed in, because errno may change between the failing call and the
// message.
std::string failure(const char* what, const fs::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

AutostartEntry::AutostartEntry(Places places, fs::path executable)
    : places_(std::move(places)), executable_(std::move(executable)) {}

fs::path AutostartEntry::userEntry() const {
    return places_.configHome / "autostart" / entryFileName();
}

// The first folder in the list that has the file wins, so the order of configDirs is the order of
// precedence.
std::optional<fs::path> AutostartEntry::systemEntry() const {
    for (const auto& dir : places_.configDirs) {
        const fs::path path = dir / "autostart" / entryFileName();
        std::error_code ec;
        if (fs::is_regular_file(path, ec))
            return path;
    }
    return std::nullopt;
}

LoginItem::Status AutostartEntry::status() {
    // The user's entry overrides the system's of the same name, whatever it says.
    std::optional<bool> enabled = entryEnabled(userEntry());
    // Only a missing or unreadable user entry leads to the system's; one that says off gives false
    // and ends the search.
    if (!enabled) {
        if (auto system = systemEntry())
            enabled = entryEnabled(*system);
    }
    return enabled.value_or(false) ? Status::enabled : Status::notRegistered;
}

std::optional<std::string> AutostartEntry::entryText(const fs::path& executable) {
    if (!usableInExec(executable))
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nivlet\n"
           "Comment=Your phone or watch as a remote for this computer\n"
           "Exec=" +
           execCommand(executable, ExecQuoting::always) +
           "\n"
           "Icon=" +
           std::string(kApplicationId) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Replaces the user's file whole, so a hiding entry left by unregisterItem disappears with it.
std::optional<std::string> AutostartEntry::registerItem() {
    const auto text = entryText(executable_);
    if (!text)
        return "can't start " + executable_.string() + " from an autostart entry";
    return write(*text);
}

std::optional<std::string> AutostartEntry::unregisterItem() {
    // Deleting the user's file would let the system's entry take effect again, so a hiding one is
    // written over it.
    if (systemEntry())
        return write("[Desktop Entry]\nType=Application\nName=Nivlet\nHidden=true\n");
    const fs::path path = userEntry();
    // An entry that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return failure("couldn't remove", path, errno);
    return std::nullopt;
}

std::optional<std::string> AutostartEntry::write(const std::string& text) {
    return writeSmallFile(userEntry(), text);
}

AutostartEntry::Places autostartPlaces() {
    AutostartEntry::Places places;
    const char* home = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored: with XDG_CONFIG_HOME=conf and HOME=/home/u the result is
    // /home/u/.config.
    places.configHome = home && *home == '/' ? fs::path(home) : homeFolder() / ".config";
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/etc/xdg");
    std::string dir;
    while (std::getline(list, dir, ':')) {
        // Empty and relative parts are skipped, so /a::b:/c gives /a and /c.
        if (!dir.empty() && dir[0] == '/')
            places.configDirs.emplace_back(dir);
    }
    return places;
}

std::optional<fs::path> runningExecutable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::nullopt;
    // A copy replaced while it runs reads "(deleted)"; the path then holds the new one.
    const std::string deleted = " (deleted)";
    std::string text = exe.string();
    // "/opt/x (deleted)" is cut to /opt/x; the size test makes sure that some path remains.
    if (text.size() > deleted.size() && text.ends_with(deleted)) {
        text.resize(text.size() - deleted.size());
        // With no file at the old path there is nothing an entry could start.
        if (!fs::exists(text, ec))
            return std::nullopt;
        exe = text;
    }
    // The headless agent's lean program stands for the launcher the user started.
    if (exe.filename() == kHeadlessProgram) {
        // Without a launcher the program's own path is returned.
        if (auto launcher = launcherFor(exe))
            return launcher;
    }
    return exe;
}

}  // namespace nivlet
