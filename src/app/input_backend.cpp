#include "app/input_backend.h"

#include <fcntl.h>
#include <unistd.h>

namespace nivlet {

namespace {
constexpr char kUinput[] = "/dev/uinput";
}  // namespace

bool writable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

InputBackend chooseInputBackend() {
    InputBackend backend;
    backend.sink = std::make_unique<NullSink>();
    backend.displays = std::make_unique<FixedDisplaySource>();
    backend.trusted = [] { return writable(kUinput); };
    return backend;
}

}  // namespace nivlet
