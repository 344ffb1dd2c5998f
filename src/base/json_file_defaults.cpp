#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/defaults.h"
#include "base/defaults_text.h"
#include "base/write_all.h"

namespace nivlet {

namespace {

namespace fs = std::filesystem;

// Far larger than any settings file we write; anything bigger is not ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

std::string errnoText(int error) {
    return std::strerror(error);
}

// --- Files ---

enum class ReadResult { ok, missing, notRegular, failed };

ReadResult readFile(const fs::path& file, std::string& out, int& error) {
    // Without blocking: a FIFO in the file's place would hold the start until a writer
    // came, deaf to SIGTERM. No device may become our controlling terminal either.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        // A missing folder or a path through a regular file both mean "no settings yet".
        return (error == ENOENT || error == ENOTDIR) ? ReadResult::missing : ReadResult::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return ReadResult::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::notRegular;
    }
    if (st.st_size > kMaxFileSize) {
        error = EFBIG;
        ::close(fd);
        return ReadResult::failed;
    }
    out.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return ReadResult::failed;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > static_cast<std::size_t>(kMaxFileSize)) {
            error = EFBIG;
            ::close(fd);
            return ReadResult::failed;
        }
    }
    ::close(fd);
    return ReadResult::ok;
}

// Creates |folder| and its missing parents with mode 0700. Empty on success.
std::optional<std::string> makeFolders(const fs::path& folder) {
    if (folder.empty())
        return std::nullopt;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::nullopt;
        return folder.string() + " is not a folder";
    }
    // The root is its own parent; without the comparison the recursion would not end there. For
    // a/b/c the parents a and a/b are made first.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto problem = makeFolders(folder.parent_path()))
            return problem;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create " + folder.string() + ": " + errnoText(errno);
    }
    return std::nullopt;
}

// What a save replaces: |file| itself, or where its chain of symbolic links ends, so that
// a link (a dotfile setup) stays a link. Absent with |problem| set when the chain cannot be
// followed.
std::optional<fs::path> finalTarget(const fs::path& file, std::string& problem) {
    fs::path at = file;
    // The kernel gives up after 40 links; so do we.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;  // missing (created here) or not a link
        std::string target(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            problem = "cannot follow the link " + at.string() + ": " +
                      errnoText(n < 0 ? errno : ENAMETOOLONG);
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        // A relative link is relative to the folder that holds it.
        at = fs::path(target).is_absolute() ? fs::path(target) : at.parent_path() / target;
    }
    problem = "cannot follow the links from " + file.string() + ": " + errnoText(ELOOP);
    return std::nullopt;
}

// Temp file, fsync, rename, fsync of the folder, all beside the final target of |path|.
// Empty on success, else what failed.
std::optional<std::string> writeAtomically(const fs::path& path, const std::string& text) {
    std::string linkProblem;
    const auto target = finalTarget(path, linkProblem);
    if (!target)
        return linkProblem;
    const fs::path& file = *target;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (auto problem = makeFolders(folder))
        return problem;
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return "cannot create a file in " + folder.string() + ": " + errnoText(errno);
    auto fail = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::string(what) + " " + temp + ": " + errnoText(error);
    };
    if (!writeAll(fd, text))
        return fail("cannot write");
    if (::fsync(fd) != 0)
        return fail("cannot flush");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return "cannot write " + temp + ": " + errnoText(error);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return "cannot rename " + temp + ": " + errnoText(error);
    }
    // The rename is durable only once the folder itself is flushed.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

// A stamp of digits, T and Z without colons, with one-second resolution.
std::string utcStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
    return out;
}

}  // namespace

// |errors| is held by reference, so the stream must outlive this object. load may already write to
// it here.
JsonFileDefaults::JsonFileDefaults(std::filesystem::path file, std::ostream& errors)
    : file_(std::move(file)), errors_(errors) {
    load();
}

void JsonFileDefaults::load() {
    std::string text;
    int error = 0;
    switch (readFile(file_, text, error)) {
        case ReadResult::missing:
            return;
        case ReadResult::notRegular:
            setAside("is not a regular file");
            return;
        case ReadResult::failed:
            setAside("cannot be read (" + errnoText(error) + ")");
            return;
        case ReadResult::ok:
            break;
    }
    DefaultsText parsed = parseDefaultsText(text);
    if (parsed.problem) {
        switch (*parsed.problem) {
            case DefaultsTextProblem::notJson:
                setAside("is not valid JSON");
                return;
            case DefaultsTextProblem::tooDeep:
                setAside("nests deeper than " + std::to_string(kMaxDefaultsDepth) + " levels");
                return;
            case DefaultsTextProblem::notAnObject:
                setAside("does not hold a JSON object");
                return;
        }
    }
    values_ = std::move(parsed.values);
    kept_ = std::move(parsed.kept);
}

void JsonFileDefaults::setAside(const std::string& problem) {
    const std::string base = file_.string() + ".corrupt-" + utcStamp();
    std::string aside = base;
    struct stat st {};
    // Two bad files within one second would get the same name, so the second gets "-2", the next
    // "-3", and the search stops at "-999". lstat also sees a dangling link as a taken name.
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0 && n < 1000; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    // Once the bad file is renamed, its path is free and later saves can write there.
    if (::rename(file_.c_str(), aside.c_str()) == 0) {
        errors_ << "Settings: " << file_.string() << " " << problem << "; moved it to " << aside
                << " and using the defaults.\n";
        return;
    }
    const int error = errno;
    // Writing now would replace a file we could neither read nor keep.
    memoryOnly_ = true;
    errors_ << "Settings: " << file_.string() << " " << problem << " and cannot be moved aside ("
            << errnoText(error) << "); using the defaults, changes are not saved.\n";
}

void JsonFileDefaults::set(const std::string& key, DefaultsValue value) {
    MemoryDefaults::set(key, std::move(value));
    // The new value takes the place of any uninterpreted text the file held under this key.
    kept_.erase(key);
    save();
}

void JsonFileDefaults::remove(const std::string& key) {
    // The sum makes both erase calls run; a short-circuiting || would skip kept_ once values_ had
    // the key. Removing an unknown key does not touch the disk.
    const bool had = values_.erase(key) + kept_.erase(key) > 0;
    if (had)
        save();
}

void JsonFileDefaults::save() {
    if (memoryOnly_)
        return;
    const std::string text = defaultsText(values_, kept_);
    if (auto problem = writeAtomically(file_, text)) {
        if (!reportedWriteFailure_) {
            reportedWriteFailure_ = true;
            errors_ << "Settings: cannot save " << file_.string() << " (" << *problem
                    << "); changes are kept in memory only.\n";
        }
    }
}

// Gives $XDG_CONFIG_HOME/nivlet/settings.json when that variable is an absolute path, else
// .config/nivlet/settings.json under the home folder. The path is only built here; folders are
// created when saving.
std::filesystem::path defaultSettingsFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path config;
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home && home[0] ? home : "";
        // An unset or empty HOME falls back to the user database, and without an entry there to
        // the root folder.
        if (homeDir.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
                homeDir = pw->pw_dir;
        }
        config = fs::path(homeDir.empty() ? "/" : homeDir) / ".config";
    }
    return config / "nivlet" / "settings.json";
}

}  // namespace nivlet
