#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivlet {

// KWin offers its fake input only to a program that a desktop entry in applications/
// names by its absolute path, with X-KDE-Wayland-Interfaces. An install carries its own
// entries (PREFIX/share/applications); a bundle runs from wherever it was unpacked or
// moved to, so it keeps hidden entries in the user's data home that name where it runs.

inline constexpr char kFakeInputInterfaces[] = "org_kde_kwin_fake_input,org_kde_kwin_keystate";

// A hidden entry called |name| that gives |program| fake input; absent when the path
// cannot stand in an Exec line.
std::optional<std::string> fakeInputEntryText(const std::filesystem::path& program,
                                              std::string_view name);

struct EntryFile {
    std::filesystem::path path;
    std::string text;
    friend bool operator==(const EntryFile&, const EntryFile&) = default;
};

// The bundle's entries in |applications|: app.nivlet.Nivlet.Bundle.desktop for
// |launcher|, and app.nivlet.Nivlet.Bundle.Headless.desktop for the headless program that
// belongs to it, when it is there. Their own names, so that they never hide an install's.
std::vector<EntryFile> bundleEntries(const std::filesystem::path& applications,
                                     const std::filesystem::path& launcher);

struct EntriesWritten {
    bool changed = false;                // some file did not hold its text before
    std::optional<std::string> failure;  // the first write that failed
    friend bool operator==(const EntriesWritten&, const EntriesWritten&) = default;
};

// Writes each entry whose file does not already hold its text.
EntriesWritten writeEntries(const std::vector<EntryFile>& entries);

}  // namespace nivlet
