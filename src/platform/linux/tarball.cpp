/*
 * Unpacks a gzip-compressed tar archive into an existing folder, and packs a folder into one.
 * Unpacking reads the stream block by block: a header, then for a file its data and padding, with
 * each member created relative to a descriptor of its parent folder. Symbolic links are created as
 * they come and checked together at the end, once what they pass through exists. A failure during
 * unpacking empties the destination. Packing walks the tree from the top and writes a folder's
 * header before its children, the order that unpacking relies on, since it does not create missing
 * parents.
 */
#include "platform/linux/tarball.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "update/tar_header.h"

namespace nivlet {

namespace fs = std::filesystem;

namespace {

struct GzCloser {
    void operator()(gzFile f) const { gzclose(f); }
};
using Gz = std::unique_ptr<gzFile_s, GzCloser>;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    // The old descriptor moves into |o|, and is closed when that temporary dies.
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

bool readFully(gzFile gz, void* buf, std::size_t len) {
    auto* p = static_cast<unsigned char*>(buf);
    while (len > 0) {
        // gzread takes an unsigned length and returns an int, so long reads go in pieces of at
        // most 1 MiB.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(len, 1u << 20));
        const int n = gzread(gz, p, chunk);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFully(int fd, const unsigned char* p, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Splits at each slash: "a/b/c" gives "a", "b", "c". There is at least one part even for an empty
// path, so back() on the result is valid.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Opens the folder that holds |path| below |root|, step by step, never through a link.
Fd openParent(int root, const std::vector<std::string>& parts) {
    // A duplicate, so that replacing |dir| below closes the copy and leaves the caller's |root|
    // open. The loop stops before the last part, the member's own name; a missing folder ends it
    // with an invalid Fd.
    Fd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i + 1 < parts.size() && dir; ++i) {
        dir = Fd(
            ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

// Drops set-user-ID, set-group-ID and sticky bits and write access for group and others: 04777
// becomes 0755.
mode_t tameMode(std::uint32_t mode) {
    return static_cast<mode_t>(mode & 0755);
}

// Returns false at the first problem and leaves what it has made so far; unpackTarball clears that
// away.
bool unpackInto(gzFile gz, const fs::path& into, int root, const TarLimits& limits) {
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<unsigned char> buf(1 << 16);
    while (true) {
        TarBlock block;
        if (!readFully(gz, block.data(), block.size()))
            return false;  // ended without its end blocks
        if (isZeroBlock(block))
            break;
        const auto entry = decodeTarHeader(block);
        // |limits.entries| is itself still allowed: with a limit of 3, the fourth member is
        // refused.
        if (!entry || ++count > limits.entries)
            return false;
        const auto parts = components(entry->path);
        Fd parent = openParent(root, parts);
        if (!parent)
            return false;
        const char* leaf = parts.back().c_str();
        switch (entry->type) {
            case TarEntry::Type::directory:
                if (::mkdirat(parent.get(), leaf, 0700) != 0) {
                    // A folder named twice is fine; anything else standing there is not.
                    struct stat st;
                    if (errno != EEXIST ||
                        ::fstatat(parent.get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                        !S_ISDIR(st.st_mode))
                        return false;
                }
                // The owner keeps full access whatever the archive says, or later members could
                // not be created inside: 0555 becomes 0755.
                if (::fchmodat(parent.get(), leaf, tameMode(entry->mode) | 0700, 0) != 0)
                    return false;
                break;
            case TarEntry::Type::symlink:
                if (::symlinkat(entry->link.c_str(), parent.get(), leaf) != 0)
                    return false;
                // Judged after the loop, as the target may be a member that comes later.
                links.emplace_back(entry->path, entry->link);
                break;
            case TarEntry::Type::file: {
                // The size the header declares is counted before the file is made, so a file over
                // the limit writes nothing.
                total += entry->size;
                if (total > limits.totalBytes)
                    return false;
                // O_EXCL refuses a name that already exists, be it a file or a link, so one member
                // cannot write through or over another. The final mode is set once the data is in.
                Fd out(::openat(parent.get(), leaf,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                if (!out)
                    return false;
                std::uint64_t left = entry->size;
                while (left > 0) {
                    const auto n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
                    if (!readFully(gz, buf.data(), n) || !writeFully(out.get(), buf.data(), n))
                        return false;
                    left -= n;
                }
                if (::fchmod(out.get(), tameMode(entry->mode)) != 0)
                    return false;
                // Data fills whole blocks. With blocks of 512 bytes, size 1000 leaves 488 in the
                // last one and 24 to skip; the outer % makes it 0, not 512, for size 1024.
                const auto pad = (kTarBlock - entry->size % kTarBlock) % kTarBlock;
                if (pad && !readFully(gz, buf.data(), pad))
                    return false;
                break;
            }
        }
    }
    // The text of each link stayed inside; now that every member is in place, the links
    // must also resolve inside, whatever other links they pass through.
    std::error_code ec;
    const auto top = fs::canonical(into, ec);
    if (ec)
        return false;
    for (const auto& [path, target] : links) {
        // A relative target counts from the link's own folder. weakly_canonical follows the part
        // that exists and tidies the rest by text, so a dangling link is judged by where it would
        // lead.
        const auto resolved = fs::weakly_canonical((into / path).parent_path() / target, ec);
        if (ec)
            return false;
        // With top /x/app, a link to /x/lib gives "../lib" and is refused; one to /x/app/lib gives
        // "lib" and passes.
        const auto rel = resolved.lexically_relative(top);
        if (rel.empty() || *rel.begin() == "..")
            return false;
    }
    return true;
}

// Empties |folder| but keeps the folder itself. Whatever stood there before the unpacking goes
// too, so the destination must hold nothing worth keeping.
void removeContents(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

}  // namespace

bool unpackTarball(const fs::path& tarball, const fs::path& into, const TarLimits& limits) {
    Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return false;
    Fd file(::open(tarball.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return false;
    // gzclose closes the descriptor zlib was given, so zlib gets a duplicate and |file| closes its
    // own.
    Gz gz(gzdopen(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0), "rb"));
    if (!gz)
        return false;
    const bool ok = unpackInto(gz.get(), into, root.get(), limits);
    if (!ok)
        removeContents(into);
    return ok;
}

namespace {

// Once |ok| is false it stays so, and write does nothing more; the recursion can run on and the
// result is read once, at the end.
struct Packer {
    gzFile gz;
    bool ok = true;

    void write(const void* p, std::size_t len) {
        if (ok && len > 0 && gzwrite(gz, p, static_cast<unsigned>(len)) != static_cast<int>(len))
            ok = false;
    }

    void add(const fs::path& path, const std::string& name) {
        std::error_code ec;
        // Looks at the link itself, so a link is stored as a link and not as what it points to.
        const auto st = fs::symlink_status(path, ec);
        if (ec) {
            ok = false;
            return;
        }
        TarEntry entry;
        entry.path = name;
        entry.mode = static_cast<std::uint32_t>(st.permissions()) & 0777;
        if (fs::is_symlink(st)) {
            entry.type = TarEntry::Type::symlink;
            entry.link = fs::read_symlink(path, ec).string();
        } else if (fs::is_directory(st)) {
            entry.type = TarEntry::Type::directory;
        } else if (fs::is_regular_file(st)) {
            entry.type = TarEntry::Type::file;
            entry.size = fs::file_size(path, ec);
        } else {
            ok = false;
            return;
        }
        const auto header = encodeTarHeader(entry);
        // |ec| also carries a failure of read_symlink or file_size above.
        if (ec || !header) {
            ok = false;
            return;
        }
        write(header->data(), header->size());
        if (entry.type == TarEntry::Type::file) {
            Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (!in) {
                ok = false;
                return;
            }
            std::vector<unsigned char> buf(1 << 16);
            std::uint64_t left = entry.size;
            while (ok && left > 0) {
                const ssize_t n = ::read(in.get(), buf.data(), buf.size());
                // The header has already promised |entry.size| bytes, so the data must match. A
                // file that has shrunk ends early with 0; one that gives 150 bytes when 100 are
                // left has grown. Either would shift the headers after it.
                if (n <= 0 || static_cast<std::uint64_t>(n) > left) {
                    ok = false;
                    return;
                }
                write(buf.data(), static_cast<std::size_t>(n));
                left -= static_cast<std::uint64_t>(n);
            }
            const std::vector<unsigned char> pad((kTarBlock - entry.size % kTarBlock) % kTarBlock);
            write(pad.data(), pad.size());
        }
        if (entry.type == TarEntry::Type::directory) {
            std::vector<fs::path> children;
            for (const auto& e : fs::directory_iterator(path, ec)) children.push_back(e.path());
            if (ec) {
                ok = false;
                return;
            }
            // Directory order is unspecified; sorting gives the same tree the same member order.
            std::sort(children.begin(), children.end());
            for (const auto& child : children) add(child, name + "/" + child.filename().string());
        }
    }
};

}  // namespace

bool packTarball(const fs::path& folder, const fs::path& tarball) {
    // zlib's default level: on a program's binaries level 9 takes five times as long for
    // about 1 % less.
    Gz gz(gzopen(tarball.c_str(), "wb6e"));
    if (!gz)
        return false;
    Packer packer{gz.get()};
    auto top = folder.lexically_normal();
    // "dist/app/" has an empty filename, so its parent path "dist/app" is taken and the members
    // are named below "app".
    if (top.filename().empty())
        top = top.parent_path();
    packer.add(folder, top.filename().string());
    // Two zeroed blocks mark the end of a tar archive.
    const std::vector<unsigned char> end(2 * kTarBlock);
    packer.write(end.data(), end.size());
    // Closed by hand because gzclose writes out the last compressed data and can fail; the deleter
    // would drop that result. release() prevents a second close.
    const int closed = gzclose(gz.release());
    return packer.ok && closed == Z_OK;
}

}  // namespace nivlet
