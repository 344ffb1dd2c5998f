#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nivlet {

// The script that swaps the staged copy in once this process has gone (two renames on
// one file system), then starts whatever stands at the bundle path (the new copy, or the
// old one after a failed or refused swap). It takes everything as positional arguments, never as
// script text:
//   $0 "nivlet-update", $1 our pid, $2 staged copy, $3 running bundle, $4 staging folder,
//   then the arguments the new copy is started with.
std::string_view swapScript();

// The /bin/sh argument list (without argv[0]) for the script above.
std::vector<std::string> swapArguments(long pid, const std::filesystem::path& staged,
                                       const std::filesystem::path& bundle,
                                       const std::filesystem::path& staging,
                                       const std::vector<std::string>& appArguments);

// Paths the script may move and remove: absolute, already normal (no ".", "..", empty
// or trailing components), not the root, no control characters.
bool isSafeSwapPath(const std::filesystem::path& path);

}  // namespace nivlet
