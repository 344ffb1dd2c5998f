#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/bundle_signature.h"
#include "platform/linux/tarball.h"
#include "update/bundle_info.h"
#include "update/bundle_tools.h"

namespace nivlet {

// The running copy as the updater sees it.
struct RunningCopy {
    std::filesystem::path executable;    // /proc/self/exe
    std::vector<std::string> arguments;  // argv[1...], given to the new copy
    pid_t pid = 0;                       // the process the swap waits for
};

// The bundle that holds |executable| (<bundle>/bin/nivlet beside <bundle>/bundle.json
// that reads), or nothing.
std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);

// Whether a bundle at |bundle| may be replaced in place: not under /usr, not owned by a
// package, and the bundle and the folder holding it writable.
InPlace inPlaceFor(const std::filesystem::path& bundle,
                   const std::function<bool(const std::filesystem::path&)>& ownedByPackage,
                   const std::function<bool(const std::filesystem::path&)>& writable);

// `dpkg -S <path>` succeeds (false when dpkg is not there).
bool ownedByDpkg(const std::filesystem::path& path);
// access(W_OK), and the file system is not mounted read-only.
bool writableHere(const std::filesystem::path& path);

// $XDG_CACHE_HOME/nivlet/Update (an absolute XDG_CACHE_HOME, else ~/.cache): staging for
// a copy that is no bundle (it never downloads, only tidies).
std::filesystem::path defaultStagingDirectory();
// <folder>/.<name>.update beside the bundle at <folder>/<name>: on its file system, so
// that the swap is two renames.
std::filesystem::path stagingBeside(const std::filesystem::path& bundle);

// The update image as a signed tarball of a bundle, and the swap by /bin/sh.
class LinuxBundleTools final : public BundleTools {
  public:
    struct Options {
        RunningCopy running;
        // Empty: beside the bundle (stagingBeside), or the cache for a copy that is none.
        std::filesystem::path staging;
        std::optional<UpdatePublicKey> key = builtInUpdateKey();
        TarLimits limits;
        std::function<bool(const std::filesystem::path&)> ownedByPackage = ownedByDpkg;
        std::function<bool(const std::filesystem::path&)> writable = writableHere;
    };

    explicit LinuxBundleTools(Options options);

    std::string currentVersion() const override;
    InPlace inPlace() const override { return inPlace_; }
    std::filesystem::path stagingDirectory() const override { return options_.staging; }
    void removeStaging() override;
    void recreateStaging() override;
    bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool attach(const std::filesystem::path& image,
                const std::filesystem::path& mountPoint) override;
    void detach(const std::filesystem::path& mountPoint) override;
    std::optional<std::filesystem::path> firstBundle(const std::filesystem::path& folder) override;
    bool copyBundle(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::optional<std::string> bundleVersion(const std::filesystem::path& bundle) override;
    bool isSignedLikeThisCopy(const std::filesystem::path& bundle) override;
    bool launchSwap(const std::filesystem::path& staged) override;

    const std::optional<std::filesystem::path>& bundle() const { return bundle_; }
    // The swap script's process once launchSwap() started it (tests wait for it).
    std::optional<pid_t> swapProcess() const { return swapPid_; }

  private:
    Options options_;
    std::optional<std::filesystem::path> bundle_;
    std::optional<BundleInfo> info_;
    InPlace inPlace_ = InPlace::notBundle;
    std::optional<pid_t> swapPid_;
};

std::optional<BundleInfo> readBundleInfo(const std::filesystem::path& bundle);

}  // namespace nivlet
