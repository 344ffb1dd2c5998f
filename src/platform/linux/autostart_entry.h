#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows/login_item.h"

namespace nivlet {

// The login item of a freedesktop session: an XDG autostart entry,
// <config home>/autostart/<application id>.desktop, that starts |executable|.
//
// Enabled means the user's entry exists and does not hide itself (Hidden=true, or
// X-GNOME-Autostart-enabled=false); without a user entry, an entry of the system's
// (<config dir>/autostart/, as a package may install) counts the same way. Unregistering
// removes the user's entry, or writes one that hides the system's.
class AutostartEntry final : public LoginItem {
  public:
    struct Places {
        std::filesystem::path configHome;               // $XDG_CONFIG_HOME or ~/.config
        std::vector<std::filesystem::path> configDirs;  // $XDG_CONFIG_DIRS or /etc/xdg
    };

    AutostartEntry(Places places, std::filesystem::path executable);

    Status status() override;
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;

    std::filesystem::path userEntry() const;
    // The entry's text for |executable|; absent when the path cannot stand in an Exec line
    // (a relative path, or control characters in it).
    static std::optional<std::string> entryText(const std::filesystem::path& executable);

  private:
    std::optional<std::filesystem::path> systemEntry() const;
    std::optional<std::string> write(const std::string& text);

    Places places_;
    std::filesystem::path executable_;
};

// The session's places, from the environment (XDG base directory rules).
AutostartEntry::Places autostartPlaces();

// The program this process runs (/proc/self/exe), so that the entry starts the same copy
// the user started, at the path the user started it from; in the headless agent's own
// program, the nivlet launcher it belongs to.
std::optional<std::filesystem::path> runningExecutable();

}  // namespace nivlet
