#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace nivlet {

enum class Links { follow, refuse };

// The whole of a regular file of at most |maxBytes|, or nothing (missing, another kind,
// larger, unreadable). Opened close-on-exec and without waiting on a pipe; with
// Links::refuse a symbolic link at |path| is not followed.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         Links links);

}  // namespace nivlet
