#include "platform/linux/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nivlet {

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         Links links) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string buf(maxBytes + 1, '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (!failed && got <= maxBytes) {
            buf.resize(got);
            text = std::move(buf);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace nivlet
