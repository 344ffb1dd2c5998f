/*
 * Carries out the updater's steps on Linux with plain files and child processes. The constructor
 * finds the bundle around the running executable, decides whether it can be replaced and settles
 * the staging folder; the later calls rely on those results. An image is unpacked into a folder,
 * the bundle found there can be checked against this copy's identifier and key, and launchSwap()
 * hands a staged copy to a shell script that outlives the call. File system errors mostly end up
 * as false or an empty result.
 */
#include "platform/linux/linux_bundle_tools.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "base/program_version.h"
#include "platform/linux/small_file.h"
#include "update/swap_script.h"

extern char** environ;

namespace nivlet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBundleInfoMaxBytes = 64 * 1024;

// Runs |argv| with output to /dev/null and waits; true when it exited 0.
bool runQuietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added, so this comes after the three opens and
    // leaves the child with descriptors 0 to 2 only.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which must stay unchanged until the spawn returns.
    // argv needs at least one element, since args[0] names the program.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // A signal handler can interrupt the wait; without the retry the result would be lost and the
    // child left unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<BundleInfo> readBundleInfo(const fs::path& bundle) {
    const auto text = readSmallFile(bundle / kBundleInfoFile, kBundleInfoMaxBytes, Links::refuse);
    if (!text)
        return std::nullopt;
    return BundleInfo::decode(*text);
}

std::optional<fs::path> bundleOf(const fs::path& executable) {
    if (!executable.is_absolute())
        return std::nullopt;
    // Purely textual: /opt/n/bin/../bin/nivlet becomes /opt/n/bin/nivlet, which gives the bundle
    // /opt/n. Links are not resolved here.
    const auto exe = executable.lexically_normal();
    const auto bin = exe.parent_path();
    if (exe.filename() != "nivlet" || bin.filename() != "bin")
        return std::nullopt;
    const auto bundle = bin.parent_path();
    // Without the root test, /bin/nivlet would make the whole file system a candidate bundle.
    if (bundle == bundle.root_path() || !readBundleInfo(bundle))
        return std::nullopt;
    return bundle;
}

InPlace inPlaceFor(const fs::path& bundle,
                   const std::function<bool(const fs::path&)>& ownedByPackage,
                   const std::function<bool(const fs::path&)>& writable) {
    std::error_code ec;
    // Links are resolved first, so that the /usr/ test and the writable tests apply to the folder
    // that is really there. The path as given is also checked for an owner below, because a
    // package may have registered the link rather than its target.
    const auto real = fs::canonical(bundle, ec);
    if (ec || !isSafeSwapPath(real))
        return InPlace::notBundle;
    const std::string text = real.string();
    if (text.starts_with("/usr/") || ownedByPackage(real) ||
        (real != bundle && ownedByPackage(bundle)))
        return InPlace::packageManager;
    // Renaming a folder changes the entries of its parent, so write access to the bundle alone is
    // not enough.
    if (!writable(real) || !writable(real.parent_path()))
        return InPlace::readOnly;
    return InPlace::yes;
}

bool ownedByDpkg(const fs::path& path) {
    // dpkg -S takes a pattern; a plain absolute path names only itself and the files
    // below it, which is what "owned" means here.
    if (::access("/usr/bin/dpkg", X_OK) != 0)
        return false;
    return runQuietly({"/usr/bin/dpkg", "-S", path.string()});
}

bool writableHere(const fs::path& path) {
    struct statvfs vfs;
    // A path that cannot be examined, such as a missing one, counts as not writable.
    if (::statvfs(path.c_str(), &vfs) != 0 || (vfs.f_flag & ST_RDONLY))
        return false;
    return ::access(path.c_str(), W_OK) == 0;
}

fs::path defaultStagingDirectory() {
    fs::path cache;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && fs::path(x).is_absolute()) {
        cache = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/";
        }
        cache = fs::path(home) / ".cache";
    }
    return (cache / "nivlet" / "Update").lexically_normal();
}

fs::path stagingBeside(const fs::path& bundle) {
    // For /opt/nivlet this gives /opt/.nivlet.update.
    return bundle.parent_path() / ("." + bundle.filename().string() + ".update");
}

LinuxBundleTools::LinuxBundleTools(Options options) : options_(std::move(options)) {
    // The order matters: inPlaceFor() needs the bundle, and the default staging folder depends on
    // whether there is one. Outside a bundle, info_ stays empty and inPlace_ stays notBundle. The
    // two callbacks must be set when a bundle is found, as calling an empty std::function throws.
    bundle_ = bundleOf(options_.running.executable);
    if (bundle_) {
        info_ = readBundleInfo(*bundle_);
        inPlace_ = inPlaceFor(*bundle_, options_.ownedByPackage, options_.writable);
    }
    if (options_.staging.empty())
        options_.staging = bundle_ ? stagingBeside(*bundle_) : defaultStagingDirectory();
}

std::string LinuxBundleTools::currentVersion() const {
    // Outside a bundle (a package, a build tree) the program's own version holds.
    return info_ ? info_->version : std::string(programVersion());
}

void LinuxBundleTools::removeStaging() {
    std::error_code ec;
    fs::remove_all(options_.staging, ec);
}

void LinuxBundleTools::recreateStaging() {
    std::error_code ec;
    // Missing parents are created too, and existing contents stay; removeStaging() is what clears
    // them.
    fs::create_directories(options_.staging, ec);
    fs::permissions(options_.staging, fs::perms::owner_all, ec);
}

bool LinuxBundleTools::moveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A rename replaces an existing file at the target and fails across file systems; nothing is
    // copied instead.
    fs::rename(from, to, ec);
    return !ec;
}

bool LinuxBundleTools::attach(const fs::path& image, const fs::path& mountPoint) {
    std::error_code ec;
    // Nothing is really mounted: the mount point is an ordinary folder that receives the unpacked
    // files, which is why detach() simply deletes it.
    fs::create_directories(mountPoint, ec);
    fs::permissions(mountPoint, fs::perms::owner_all, ec);
    return unpackTarball(image, mountPoint, options_.limits);
}

void LinuxBundleTools::detach(const fs::path& mountPoint) {
    std::error_code ec;
    fs::remove_all(mountPoint, ec);
}

std::optional<fs::path> LinuxBundleTools::firstBundle(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e.path());
    // Directory order is unspecified; sorting makes the choice the same each time when several
    // bundles are present.
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
        // symlink_status() does not follow links, so a linked folder or a linked info file is
        // passed over.
        if (fs::is_directory(fs::symlink_status(e, ec)) &&
            fs::is_regular_file(fs::symlink_status(e / kBundleInfoFile, ec)))
            return e;
    }
    return std::nullopt;
}

bool LinuxBundleTools::copyBundle(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // The target is cleared first so that files of an earlier copy cannot mix with the new one.
    // Links are copied as links, not as what they point to. A failed copy may leave a partial
    // target behind.
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

std::optional<std::string> LinuxBundleTools::bundleVersion(const fs::path& bundle) {
    const auto info = readBundleInfo(bundle);
    if (!info)
        return std::nullopt;
    return info->version;
}

bool LinuxBundleTools::isSignedLikeThisCopy(const fs::path& bundle) {
    // The same application, signed with the key this copy carries. A build without a
    // key accepts nothing.
    if (!options_.key || !info_)
        return false;
    // Comparing identifiers stops a different application signed with the same key from being
    // accepted as an update.
    const auto other = readBundleInfo(bundle);
    if (!other || other->identifier != info_->identifier)
        return false;
    return verifyBundle(bundle, *options_.key);
}

// True means only that the script was started, not that the swap succeeded.
bool LinuxBundleTools::launchSwap(const fs::path& staged) {
    if (!bundle_ || inPlace_ != InPlace::yes)
        return false;
    // The script only ever sees these as arguments; still, take nothing odd.
    if (!isSafeSwapPath(staged) || !isSafeSwapPath(*bundle_) || !isSafeSwapPath(options_.staging))
        return false;
    // The swap is two renames: the staged copy must sit on the bundle's file system, and
    // only a copy whose program can start goes in.
    struct stat copy, place, program;
    // The bundle's parent is compared, not the bundle, because that folder receives the renamed
    // entry. Differing device numbers would make the rename fail.
    if (::stat(staged.c_str(), &copy) != 0 || ::stat(bundle_->parent_path().c_str(), &place) != 0 ||
        copy.st_dev != place.st_dev)
        return false;
    const auto exe = staged / "bin" / "nivlet";
    if (::stat(exe.c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
        ::access(exe.c_str(), X_OK) != 0)
        return false;
    // A pid of 0 in the options stands for this process. args must outlive the spawn, as argv
    // below points into its strings.
    const auto args = swapArguments(options_.running.pid ? options_.running.pid : ::getpid(),
                                    staged, *bundle_, options_.staging, options_.running.arguments);
    std::vector<char*> argv{const_cast<char*>("/bin/sh")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Standard input, output and error only: a socket or pipe of ours left open would
    // live on in the script and in the copy it starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // The script is not waited for: by default it waits for this very process to end, so each
    // would block the other.
    swapPid_ = pid;
    return true;
}

}  // namespace nivlet
