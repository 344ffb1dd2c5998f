/*
 * Resolves the user's folders from the environment, passing over unset, empty or relative values
 * so that a result taken from there never depends on the working directory.
 */
#include "platform/linux/home_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace nivlet {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path dataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return data;
    return homeFolder() / ".local" / "share";
}

}  // namespace nivlet
