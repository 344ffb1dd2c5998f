#pragma once

#include <filesystem>
#include <optional>

namespace nivlet {

// The headless agent has a lean program of its own, without the interface's libraries,
// which "nivlet --headless" (or plain "nivlet" without a display) becomes. The two sit
// side by side in a build tree and apart once installed:
//   DIR/nivlet                 DIR/nivlet-headless
//   PREFIX/bin/nivlet          PREFIX/libexec/nivlet/nivlet-headless
inline constexpr char kLauncherProgram[] = "nivlet";
inline constexpr char kHeadlessProgram[] = "nivlet-headless";

// The headless program that belongs to |launcher|, when it is there and executable.
std::optional<std::filesystem::path> headlessProgramFor(const std::filesystem::path& launcher);

// The launcher that |headless| belongs to, when it is there and executable.
std::optional<std::filesystem::path> launcherFor(const std::filesystem::path& headless);

}  // namespace nivlet
