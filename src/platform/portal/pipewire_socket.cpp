#include "platform/portal/pipewire_socket.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace nivlet {

bool pipewireRunning() {
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!dir || !*dir)
        dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir)
        return false;
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote && *remote ? remote : "pipewire-0";
    const std::string path = name.front() == '/' ? name : std::string(dir) + "/" + name;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace nivlet
