#pragma once

#include <filesystem>

namespace nivlet {

// $HOME when it is absolute, else the user's home from the password database, else /.
std::filesystem::path homeFolder();

// Where the user's data goes: an absolute $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path dataHome();

}  // namespace nivlet
