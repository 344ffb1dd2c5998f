#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace nivlet {

// A tmpfs of |bytes| mounted at |at| (made when missing) for one test, so that a file
// system of its own, and one that runs full, is at hand. Needs root; unmounted (lazily,
// so an open file cannot keep it) when this goes.
class SmallTmpfs {
  public:
    SmallTmpfs(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
        std::error_code ec;
        std::filesystem::create_directories(at_, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // From now on nothing below can be written, root included.
    bool makeReadOnly() {
        return mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs",
                                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return at_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace nivlet
