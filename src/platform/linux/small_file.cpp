/*
 * Reads and writes whole small files through plain descriptors. The reader gives the full contents
 * or nothing, so a caller does not mistake a cut-off text for the file. The writer fills a
 * temporary file in the target's own folder and renames it into place once the earlier steps have
 * succeeded; on an error it removes the temporary file and names the place.
 */
#include "platform/linux/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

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
        // One byte more than allowed, so that an oversized file shows itself: with |maxBytes| 10,
        // reading 11 bytes fails the check below and 10 passes.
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

namespace {

std::string failure(const char* what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

std::optional<std::string> writeSmallFile(const std::filesystem::path& path,
                                          const std::string& text) {
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return "couldn't create " + folder.string() + ": " + ec.message();

    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on "." + name + "…".
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temp = (folder / name).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failure("couldn't write in", folder, errno);
    const char* data = text.data();
    std::size_t left = text.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in for it.
            error = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkostemp makes the file 0600, hence the fchmod. The fsync comes before the rename, so that a
    // crash does not leave the new name on contents that had not reached the disk.
    if (error == 0 && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
        error = errno;
    // Closing may report a late write error; an earlier error is kept, as it is the cause.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return failure("couldn't write", path, error);
    }
    return std::nullopt;
}

}  // namespace nivlet
