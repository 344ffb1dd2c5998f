#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// The value of PRETTY_HOSTNAME in the text of a machine-info file: shell-style
// assignments, read as text and never run. Absent when unset, empty or not UTF-8.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

// The computer's name: the pretty host name from |machineInfo|, else the host name,
// else absent (the caller then says "Mac").
std::optional<std::string> computerName(
    const std::filesystem::path& machineInfo = "/etc/machine-info");

}  // namespace nivlet
