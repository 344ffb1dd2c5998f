#include "platform/linux/bundle_entries.h"

#include "base/app_identity.h"
#include "platform/linux/desktop_exec.h"
#include "platform/linux/program_layout.h"
#include "platform/linux/small_file.h"

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// Larger than any entry we write; a larger file is not ours.
constexpr std::size_t kMaxEntrySize = 64 * 1024;

}  // namespace

std::optional<std::string> fakeInputEntryText(const fs::path& program, std::string_view name) {
    if (!usableInExec(program))
        return std::nullopt;
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += name;
    text += "\nExec=" + execCommand(program);
    text += "\nIcon=" + std::string(kApplicationId);
    text += "\nTerminal=false\nNoDisplay=true\nStartupNotify=false\nX-KDE-Wayland-Interfaces=";
    text += kFakeInputInterfaces;
    text += '\n';
    return text;
}

std::vector<EntryFile> bundleEntries(const fs::path& applications, const fs::path& launcher) {
    const std::string id = kApplicationId;
    std::vector<EntryFile> entries;
    if (auto text = fakeInputEntryText(launcher, "Nivlet"))
        entries.push_back({applications / (id + ".Bundle.desktop"), *text});
    if (auto headless = headlessProgramFor(launcher)) {
        if (auto text = fakeInputEntryText(*headless, "Nivlet (headless)"))
            entries.push_back({applications / (id + ".Bundle.Headless.desktop"), *text});
    }
    return entries;
}

EntriesWritten writeEntries(const std::vector<EntryFile>& entries) {
    EntriesWritten result;
    for (const auto& entry : entries) {
        if (readSmallFile(entry.path, kMaxEntrySize, Links::follow) == entry.text)
            continue;
        result.changed = true;
        if (auto failure = writeSmallFile(entry.path, entry.text); failure && !result.failure)
            result.failure = std::move(failure);
    }
    return result;
}

}  // namespace nivlet
