#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/settings_keys.h"
#include "update/bundle_tools.h"
#include "update/http_client.h"
#include "update/release.h"

namespace nivlet {

// Keeps Nivlet current: asks the feed on a schedule, remembers what it found, downloads,
// checks and swaps in a newer release while no remote is connected. Main thread only;
// only the network completions run on the worker, and they touch no field.
class Updater : public std::enable_shared_from_this<Updater> {
  public:
    // Four plain cases and four that carry the release they are about.
    class State {
      public:
        enum class Case {
            idle,
            checking,
            current,
            failed,
            available,
            downloading,
            ready,
            installFailed
        };

        static State idle() { return State(Case::idle, std::nullopt); }
        static State checking() { return State(Case::checking, std::nullopt); }
        static State current() { return State(Case::current, std::nullopt); }
        static State failed() { return State(Case::failed, std::nullopt); }
        static State available(Release r) { return State(Case::available, std::move(r)); }
        static State downloading(Release r) { return State(Case::downloading, std::move(r)); }
        static State ready(Release r) { return State(Case::ready, std::move(r)); }
        static State installFailed(Release r) { return State(Case::installFailed, std::move(r)); }

        Case is() const { return case_; }
        // Present exactly for available, downloading, ready and installFailed.
        const std::optional<Release>& release() const { return release_; }
        bool carriesRelease() const { return release_.has_value(); }

        friend bool operator==(const State&, const State&) = default;

      private:
        State(Case c, std::optional<Release> r) : case_(c), release_(std::move(r)) {}
        Case case_;
        std::optional<Release> release_;
    };

    enum class InstallWhenQuiet { no, yes };

    // Seconds: the first job after creation, the timer, the age that makes a check due,
    // and how long a feed request may take.
    static constexpr double kFirstJobDelay = 8;
    static constexpr double kTimerInterval = 21600;
    static constexpr double kDueAge = 86400;
    static constexpr double kFeedTimeout = 15;

    // Caps of a release download: the whole transfer, and the slowest rate it may keep
    // (bytes a second, over |rateWindow| seconds), so that a trickle ends in a failure and
    // the schedule goes on.
    struct DownloadCaps {
        double timeout = 3600;
        std::size_t minRate = 1024;
        double rateWindow = 60;
    };

    // Whether a check that fails, or finds a release this copy may not install, says so
    // in one "Update: " line (a headless copy has no other way to tell).
    enum class CheckLines { quiet, told };

    // What the updater needs from its owner. Every reference outlives the updater and
    // the http client's worker.
    struct Deps {
        MainQueue& main;
        Defaults& defaults;
        HttpClient& http;
        BundleTools& bundle;
        std::ostream& out;                                // the "Update: " status lines
        std::function<void(const std::string&)> openUrl;  // the default handler
        std::function<void()> terminate;                  // quit normally
        std::function<Date()> wallClock;                  // absent: the system clock
    };
    struct Options {
        std::string feedUrl;
        double feedTimeout = kFeedTimeout;  // seconds
        DownloadCaps downloadCaps = {};
        CheckLines checkLines = CheckLines::quiet;
    };

    // Reads the stored keys, removes the staging folder, restores a remembered newer
    // release as available, then schedules the 8-second job and the 6-hour timer.
    static std::shared_ptr<Updater> create(Deps deps, Options options);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    ChangeSignal willChange;
    Observable<State> state{State::idle(), &willChange};
    Observable<std::optional<Date>> lastChecked{std::nullopt, &willChange};
    // Assignment stores "updateAuto" and, when switched on while available, downloads.
    Observable<bool> automatic{true, &willChange};
    // Asked before an unattended install: true while a remote is connected.
    std::function<bool()> busy = [] { return false; };
    // The user asked for this install: install as soon as the copy is ready.
    bool installWhenQuiet = false;
    // The verified copy waiting to be swapped in.
    std::optional<std::filesystem::path> staged;

    // Fetches the feed now (not while checking, downloading or ready).
    void check();
    // Fetches the feed when automatic and the last check is a day old or older, or stamped
    // ahead of the clock.
    void checkIfDue();
    // The release the state carries, if any.
    std::optional<Release> release() const { return state().release(); }

    void startDownload(const Release& release, InstallWhenQuiet installWhenQuiet);
    void finishDownload(const Release& release, std::optional<std::filesystem::path> app);
    void installIfQuiet();
    void install();
    // The settings window's update button: download, install, or open the release URL.
    void primaryAction();

    bool canUpdateInPlace() const { return deps_.bundle.inPlace() == InPlace::yes; }
    InPlace inPlace() const { return deps_.bundle.inPlace(); }
    std::string currentVersion() const { return deps_.bundle.currentVersion(); }

  private:
    Updater(Deps deps, Options options);
    void start();
    // |problem|: why there is no release, for the line a told copy writes.
    void applyFeed(std::optional<Release> release, std::string problem);
    void tell(const std::string& line);
    Date wallNow() const;

    Deps deps_;
    Options options_;
    std::unique_ptr<Cancelable> firstJob_;
    std::unique_ptr<Cancelable> timer_;
};

// Checks the downloaded |image| on the network worker: unpacks it, copies the first
// bundle out, and accepts the copy when its version is exactly |version| and it is signed
// like this copy. Writes the mismatch line to |out|. The accepted copy's path, or nothing.
std::optional<std::filesystem::path> prepareImage(BundleTools& tools,
                                                  const std::filesystem::path& image,
                                                  const std::string& version, std::ostream& out);

}  // namespace nivlet
