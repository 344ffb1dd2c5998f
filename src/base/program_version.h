#pragma once

#include <string_view>

namespace nivlet {

// This program's version, as the build gave it (the project's version in CMake): the one
// source for `nivlet --version`, the settings and the package.
std::string_view programVersion();

}  // namespace nivlet
