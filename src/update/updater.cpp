#include "update/updater.h"

#include <chrono>
#include <initializer_list>
#include <utility>

#include "base/weak_call.h"
#include "update/version.h"

namespace nivlet {

namespace {

// Fixed names inside the staging folder.
constexpr char kImageName[] = "Nivlet.tar";
constexpr char kMountName[] = "mount";
constexpr char kCopyName[] = "Nivlet";

// A feed is a few hundred bytes; anything far beyond is not a feed.
constexpr std::size_t kFeedMaxBytes = 1 << 20;

// What a check that got no release says, after "Update: couldn't check for updates".
std::string feedProblem(const HttpOutcome& outcome) {
    if (outcome.response) {
        if (outcome.response->status != 200)
            return ": the feed answered " + std::to_string(outcome.response->status);
        return ": the feed is not a release";
    }
    switch (outcome.failure) {
        case HttpFailure::unreachable:
            return ": the site can't be reached";
        case HttpFailure::untrusted:
            return ": the site's certificate is not trusted";
        case HttpFailure::notHttps:
            return ": the feed is not on https";
        case HttpFailure::tooLarge:
            return ": the feed is too large";
        case HttpFailure::tooSlow:
            return ": the site is too slow";
        case HttpFailure::other:
            return "";
    }
    return "";
}

bool isOneOf(const Updater::State& s, std::initializer_list<Updater::State::Case> cases) {
    for (const auto c : cases) {
        if (s.is() == c)
            return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<Updater> Updater::create(Deps deps, Options options) {
    std::shared_ptr<Updater> updater(new Updater(std::move(deps), std::move(options)));
    updater->start();
    return updater;
}

Updater::Updater(Deps deps, Options options)
    : deps_(std::move(deps)), options_(std::move(options)) {}

Updater::~Updater() = default;

Date Updater::wallNow() const {
    return deps_.wallClock ? deps_.wallClock() : std::chrono::system_clock::now();
}

void Updater::start() {
    auto& defaults = deps_.defaults;
    // Initial loads assign directly: nothing is written back.
    lastChecked.set(defaults.dateValue(kUpdateCheckedKey));
    automatic.set(defaults.boolValue(kUpdateAutoKey).value_or(true));
    automatic.onAssigned([this](const bool on) {
        deps_.defaults.set(kUpdateAutoKey, on);
        if (on && state().is() == State::Case::available)
            startDownload(*state().release(), InstallWhenQuiet::no);
    });

    deps_.bundle.removeStaging();

    if (const auto stored = defaults.dataValue(kUpdateFoundKey)) {
        const std::string text(stored->begin(), stored->end());
        if (const auto found = Release::decode(text);
            found && isNewer(found->version, currentVersion())) {
            state.set(State::available(*found));
        }
    }

    std::weak_ptr<Updater> weak = weak_from_this();
    firstJob_ = deps_.main.postDelayed(kFirstJobDelay, [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->automatic() && self->state().is() == State::Case::available) {
            self->startDownload(*self->state().release(), InstallWhenQuiet::no);
        } else {
            self->checkIfDue();
        }
    });
    timer_ = deps_.main.repeat(kTimerInterval, weakCall(weak, &Updater::checkIfDue));
}

void Updater::check() {
    using C = State::Case;
    if (isOneOf(state(), {C::checking, C::downloading, C::ready}))
        return;
    state.set(State::checking());

    HttpRequest request;
    request.url = options_.feedUrl;
    request.timeout = options_.feedTimeout;
    request.ignoreLocalCache = true;
    request.headers = {{"Accept", "application/json"}};
    request.maxBytes = kFeedMaxBytes;

    std::weak_ptr<Updater> weak = weak_from_this();
    MainQueue* main = &deps_.main;
    deps_.http.fetch(std::move(request), [weak, main](HttpOutcome outcome) {
        // Network worker: parse here, apply on the main thread.
        std::optional<Release> release;
        const auto& response = outcome.response;
        if (response && response->status == 200 && !response->body.empty())
            release = Release::decode(response->body);
        std::string problem = release ? "" : feedProblem(outcome);
        main->post([weak, release = std::move(release), problem = std::move(problem)]() mutable {
            if (const auto self = weak.lock())
                self->applyFeed(std::move(release), std::move(problem));
        });
    });
}

void Updater::tell(const std::string& line) {
    if (options_.checkLines == CheckLines::told)
        deps_.out << ("Update: " + line + "\n") << std::flush;
}

void Updater::applyFeed(std::optional<Release> release, std::string problem) {
    if (!release || !isHttpsUrl(release->url)) {
        tell("couldn't check for updates" + (release ? ": the release is not on https" : problem));
        state.set(State::failed());
        return;
    }
    const Date now = wallNow();
    lastChecked.set(now);
    deps_.defaults.set(kUpdateCheckedKey, now);

    if (isNewer(release->version, currentVersion())) {
        state.set(State::available(*release));
        const std::string json = release->encode();
        deps_.defaults.set(kUpdateFoundKey, Bytes(json.begin(), json.end()));
        if (!canUpdateInPlace()) {
            tell(release->version + " is available; this copy is not replaced here (" +
                 std::string(inPlaceNote(inPlace())) + ")");
        }
        if (automatic())
            startDownload(*release, InstallWhenQuiet::no);
    } else {
        state.set(State::current());
        deps_.defaults.remove(kUpdateFoundKey);
    }
}

void Updater::checkIfDue() {
    if (!automatic())
        return;
    if (const auto last = lastChecked()) {
        // A stamp ahead of the clock is due: a clock once set wrong must not put the
        // next check off until that date.
        const double age = std::chrono::duration<double>(wallNow() - *last).count();
        if (age >= 0 && age < kDueAge)
            return;
    }
    check();
}

void Updater::startDownload(const Release& release, InstallWhenQuiet iwq) {
    using C = State::Case;
    if (!canUpdateInPlace())
        return;
    if (!isHttpsUrl(release.url))
        return;
    if (isOneOf(state(), {C::downloading, C::ready}))
        return;
    installWhenQuiet = iwq == InstallWhenQuiet::yes;
    state.set(State::downloading(release));

    HttpRequest request;
    request.url = release.url;
    request.timeout = options_.downloadCaps.timeout;
    request.minRate = options_.downloadCaps.minRate;
    request.rateWindow = options_.downloadCaps.rateWindow;

    std::weak_ptr<Updater> weak = weak_from_this();
    MainQueue* main = &deps_.main;
    BundleTools* tools = &deps_.bundle;
    std::ostream* out = &deps_.out;
    const auto folder = tools->stagingDirectory().parent_path();
    deps_.http.download(std::move(request), folder,
                        [weak, main, tools, out, release](std::optional<HttpDownload> download) {
                            // Network worker: all file work and checks happen here.
                            std::optional<std::filesystem::path> image;
                            if (download && download->status == 200 && !download->file.empty()) {
                                tools->removeStaging();
                                tools->recreateStaging();
                                const auto target = tools->stagingDirectory() / kImageName;
                                if (tools->moveFile(download->file, target))
                                    image = target;
                            }
                            std::optional<std::filesystem::path> app;
                            if (image)
                                app = prepareImage(*tools, *image, release.version, *out);
                            // A rejected image and whatever came out of it go at once, not at the
                            // next start.
                            if (image && !app)
                                tools->removeStaging();
                            main->post([weak, release, app = std::move(app)]() mutable {
                                if (const auto self = weak.lock())
                                    self->finishDownload(release, std::move(app));
                            });
                        });
}

// Works in the image's folder and returns the copy's path only if the version and signature checks
// pass. They are made on the copy, not on the unpacked original, because the copy is what
// launchSwap gets.
std::optional<std::filesystem::path> prepareImage(BundleTools& tools,
                                                  const std::filesystem::path& image,
                                                  const std::string& version, std::ostream& out) {
    const auto work = image.parent_path();
    const auto mount = work / kMountName;
    if (!tools.attach(image, mount))
        return std::nullopt;
    std::optional<std::filesystem::path> result;
    if (const auto entry = tools.firstBundle(mount)) {
        const auto copy = work / kCopyName;
        if (tools.copyBundle(*entry, copy)) {
            const auto found = tools.bundleVersion(copy);
            // The version is compared as text, so 1.2 doesn't match 1.2.0.
            if (found && *found == version && tools.isSignedLikeThisCopy(copy)) {
                result = copy;
            } else {
                out << ("Update: " + entry->filename().string() + " is " + found.value_or("?") +
                        ", or not signed like this copy\n")
                    << std::flush;
            }
        }
    }
    tools.detach(mount);
    return result;
}

void Updater::finishDownload(const Release& release, std::optional<std::filesystem::path> app) {
    if (!(state() == State::downloading(release)))
        return;
    if (!app) {
        deps_.out << ("Update: couldn't download or check " + release.version + "\n") << std::flush;
        state.set(State::installFailed(release));
        return;
    }
    staged = std::move(app);
    state.set(State::ready(release));
    if (installWhenQuiet) {
        install();
    } else {
        installIfQuiet();
    }
}

void Updater::installIfQuiet() {
    if (state().is() != State::Case::ready)
        return;
    if (!automatic() && !installWhenQuiet)
        return;
    // Having no busy callback counts as quiet. When busy, the state stays ready for a later call.
    if (busy && busy())
        return;
    install();
}

void Updater::install() {
    if (state().is() != State::Case::ready || !staged)
        return;
    const Release release = *state().release();
    if (deps_.bundle.launchSwap(*staged)) {
        deps_.out << ("Update: installing " + release.version + " and restarting\n") << std::flush;
        if (deps_.terminate)
            deps_.terminate();
    } else {
        state.set(State::installFailed(release));
    }
}

void Updater::primaryAction() {
    using C = State::Case;
    const State s = state();
    switch (s.is()) {
        case C::available:
            if (canUpdateInPlace()) {
                startDownload(*s.release(), InstallWhenQuiet::yes);
            } else if (deps_.openUrl) {
                deps_.openUrl(s.release()->url);
            }
            return;
        case C::downloading:
            installWhenQuiet = true;
            return;
        case C::ready:
            install();
            return;
        case C::installFailed:
            if (deps_.openUrl)
                deps_.openUrl(s.release()->url);
            return;
        case C::idle:
        case C::checking:
        case C::current:
        case C::failed:
            return;
    }
}

}  // namespace nivlet
