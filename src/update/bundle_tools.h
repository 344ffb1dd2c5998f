#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// Whether the running copy may be replaced where it is, and if not, why.
enum class InPlace {
    yes,
    notBundle,       // not run from a bundle folder (a build tree, a plain binary)
    packageManager,  // under /usr or owned by a package
    readOnly,        // the bundle or the folder holding it is not writable
};

// What the settings say next to an update that is only told, never installed here.
std::string_view inPlaceNote(InPlace inPlace);

// The file and process work of an update, behind one interface so that the updater's
// logic runs on fakes. "Main" operations run on the main thread; the others on the
// network worker.
class BundleTools {
  public:
    virtual ~BundleTools() = default;

    // The running copy's version ("0" when it has none). Any thread.
    virtual std::string currentVersion() const = 0;
    // Any thread.
    virtual InPlace inPlace() const = 0;
    // The one folder every download and check writes into. Any thread.
    virtual std::filesystem::path stagingDirectory() const = 0;

    // Tidying; errors are ignored.
    virtual void removeStaging() = 0;
    virtual void recreateStaging() = 0;
    virtual bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // "Attach": unpack the tarball |image| into the fresh folder |mountPoint|.
    virtual bool attach(const std::filesystem::path& image,
                        const std::filesystem::path& mountPoint) = 0;
    virtual void detach(const std::filesystem::path& mountPoint) = 0;
    // The first entry of |folder| (in name order) that holds a bundle.json.
    virtual std::optional<std::filesystem::path> firstBundle(
        const std::filesystem::path& folder) = 0;
    virtual bool copyBundle(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // The bundle.json "version" string of the bundle at |bundle|.
    virtual std::optional<std::string> bundleVersion(const std::filesystem::path& bundle) = 0;
    // Signed by the key the running copy carries.
    virtual bool isSignedLikeThisCopy(const std::filesystem::path& bundle) = 0;

    // Main: starts the swap script for |staged|, detached; false when it could not start.
    virtual bool launchSwap(const std::filesystem::path& staged) = 0;
};

}  // namespace nivlet
