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

// Writes |text| as the whole file at |path| (mode 0644), making its folder when needed: a
// temporary file beside it, then a rename, so that readers see the old file or the new
// one. Absent when it worked, else what failed, with the place.
std::optional<std::string> writeSmallFile(const std::filesystem::path& path,
                                          const std::string& text);

}  // namespace nivlet
