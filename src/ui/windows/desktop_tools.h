#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nivlet {

// A program to start, with its arguments; never through a shell.
struct Command {
    std::string program;  // an absolute path found on PATH
    std::vector<std::string> arguments;
    friend bool operator==(const Command&, const Command&) = default;
};

// The settings pages Nivlet points at, in whatever the desktop calls them.
enum class SettingsPage { bluetooth, pointerSize };

// The desktop's own tool for |page|: GNOME's, KDE's or XFCE's, chosen by
// XDG_CURRENT_DESKTOP (a colon-separated list) and found through |find| (a program name →
// its path, or absent). Absent when no such tool is installed: the button then does nothing.
std::optional<Command> settingsCommand(
    SettingsPage page, const std::string& currentDesktop,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& find);

// |name| on $PATH, when it is an executable file there.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// settingsCommand() for this session.
std::optional<Command> desktopSettingsCommand(SettingsPage page);

// Starts |command| detached; false when it could not start.
bool startDetached(const Command& command);

// Starts the desktop's own tool for |page|; nothing happens where there is none.
void openDesktopSettings(SettingsPage page);

// Opens |url| in the default browser. |failed| runs later on this thread when none could
// open it: no opener is installed, the opener gave up at once (xdg-open finds no browser),
// or the address does not form a URL. A browser that ran a while and then failed is not a
// failure to open.
using OpenUrl = std::function<void(const std::string& url, std::function<void()> failed)>;
void openInBrowser(const std::string& url, std::function<void()> failed);

}  // namespace nivlet
