/*
 * Drives the updater through its whole cycle on a manual clock: check the feed, download, stage
 * and verify the copy, then start the swap and ask the program to quit. A test stores defaults and
 * sets the fakes, calls make(), moves time or calls check(), and answers the pending transfer; the
 * updater applies the answer in a job on the queue, so the queue must run before the state is
 * read. The defaults store, the fakes and the clock belong to the fixture and outlive an updater,
 * so table tests reset what a case could inherit.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "base/manual_queue.h"
#include "update/fake_update_platform.h"

namespace nivlet {
namespace {

using C = Updater::State::Case;
using State = Updater::State;
using std::chrono::hours;
using std::chrono::seconds;

// The fake tools report 1.0 as the running version and 1.1 as the staged one, so kNewer is an
// update that passes the version test and kSame is no update. The text in kNewer's last field
// makes the encode and decode round trips cover that optional field too.
const Release kNewer{"1.1", "https://site.example/nivlet-1.1.tar", "Faster."};
const Release kSame{"1.0", "https://site.example/nivlet-1.0.tar", std::nullopt};

HttpResponse feed(const Release& r) {
    return HttpResponse{200, r.encode()};
}

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct UpdaterFixture : ::testing::Test {
    // Wall time on the manual clock: a fixed day plus the queue's seconds.
    Date wall() const {
        // The queue counts in seconds as a double, so the sum is cast to the Date's own unit.
        // Timers and the age of a stored check thus move together: after advance(8) both are eight
        // seconds on.
        return Date(seconds(1'800'000'000)) + std::chrono::duration_cast<Date::duration>(
                                                  std::chrono::duration<double>(queue.now()));
    }

    // Replaces the updater with one built from the fixture as it stands, so stored defaults and
    // checkLines must be set before the call. The new one is created before the assignment
    // releases the old one, and neither the queue's time nor the fakes' contents are reset.
    std::shared_ptr<Updater> make() {
        Updater::Deps deps{queue,
                           defaults,
                           http,
                           tools,
                           out,
                           [this](const std::string& url) { opened.push_back(url); },
                           [this] { ++terminated; },
                           [this] { return wall(); }};
        updater = Updater::create(
            std::move(deps),
            {.feedUrl = "https://site.example/linux/latest.json", .checkLines = checkLines});
        return updater;
    }

    // A check answered with |response| and applied on the main queue.
    void checkAnswered(std::optional<HttpResponse> response,
                       HttpFailure failure = HttpFailure::other) {
        updater->check();
        ASSERT_EQ(http.gets.size(), 1u);
        http.answer(std::move(response), failure);
        // The result is applied by a queued job; in automatic mode with a newer release, the state
        // is already downloading when this returns.
        queue.runUntilIdle();
    }

    // The download answered with a file and checked by the fake tools.
    void downloadAnswered(long status = 200) {
        ASSERT_EQ(http.downloads.size(), 1u);
        http.answerDownload(HttpDownload{status, "/cache/nivlet/dl-1"});
        queue.runUntilIdle();
    }

    ManualQueue queue{0};
    MemoryDefaults defaults;
    FakeHttp http;
    FakeBundleTools tools;
    std::ostringstream out;
    std::vector<std::string> opened;
    int terminated = 0;
    Updater::CheckLines checkLines = Updater::CheckLines::quiet;
    std::shared_ptr<Updater> updater;
};

TEST_F(UpdaterFixture, CreationReadsTheStoredKeysAndClearsStaging) {
    defaults.set(kUpdateCheckedKey, wall() - hours(2));
    defaults.set(kUpdateAutoKey, false);
    make();
    EXPECT_EQ(updater->state(), State::idle());
    EXPECT_EQ(updater->lastChecked(), wall() - hours(2));
    EXPECT_FALSE(updater->automatic());
    // Clearing at the start means a copy staged by an earlier run is not picked up again. Just the
    // removal is logged, since the folder is recreated when a download is staged.
    EXPECT_EQ(tools.log, (std::vector<std::string>{"removeStaging"}));
    EXPECT_FALSE(updater->installWhenQuiet);
    EXPECT_FALSE(updater->staged);
}

TEST_F(UpdaterFixture, StoredValuesOfTheWrongKindCountAsAbsent) {
    defaults.set(kUpdateAutoKey, std::string("no"));
    defaults.set(kUpdateCheckedKey, 5.0);
    make();
    EXPECT_TRUE(updater->automatic());
    EXPECT_EQ(updater->lastChecked(), std::nullopt);
}

TEST_F(UpdaterFixture, RestoresARememberedReleaseOnlyWhenNewer) {
    // A remembered release is compared with the running version again at creation, so a stored 1.0
    // gives idle while 1.0 runs. The third row lacks a url, and the fourth holds the right text
    // stored as a string instead of bytes.
    const struct {
        const char* name;
        std::optional<DefaultsValue> stored;
        State state;
    } kCases[] = {
        {"newer", bytesOf(kNewer.encode()), State::available(kNewer)},
        {"same version", bytesOf(kSame.encode()), State::idle()},
        {"not a release", bytesOf("{\"version\":\"9\"}"), State::idle()},
        {"not data", DefaultsValue(kNewer.encode()), State::idle()},
        {"absent", std::nullopt, State::idle()},
    };
    for (const auto& c : kCases) {
        defaults = MemoryDefaults();
        if (c.stored)
            defaults.set(kUpdateFoundKey, *c.stored);
        make();
        EXPECT_EQ(updater->state(), c.state) << c.name;
        // Whatever it held stays stored until a successful check.
        EXPECT_EQ(defaults.value(kUpdateFoundKey), c.stored) << c.name;
    }
}

TEST_F(UpdaterFixture, FirstJobAtEightSecondsChecksWhenNeverChecked) {
    make();
    queue.advance(7.9);
    EXPECT_TRUE(http.gets.empty());
    queue.advance(0.1);
    ASSERT_EQ(http.gets.size(), 1u);
    EXPECT_EQ(updater->state(), State::checking());
    const HttpRequest& r = http.gets.front().request;
    EXPECT_EQ(r.url, "https://site.example/linux/latest.json");
    EXPECT_EQ(r.timeout, 15);
    EXPECT_TRUE(r.ignoreLocalCache);
    EXPECT_EQ(r.headers,
              (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"}}));
}

// The job runs at eight seconds and then on six-hour marks counted from creation, which is why the
// first long step is shortened by the eight seconds already spent. The ages seen are about 17, 23
// and 29 hours, and the last is the first one past 24.
TEST_F(UpdaterFixture, TheSixHourTickChecksOnlyOnceADayHasPassed) {
    defaults.set(kUpdateCheckedKey, wall() - hours(17));
    make();
    queue.advance(8);
    EXPECT_TRUE(http.gets.empty()) << "17 hours old at the first job";
    queue.advance(6 * 3600 - 8);  // 23 hours old
    EXPECT_TRUE(http.gets.empty());
    queue.advance(6 * 3600);  // 29 hours old
    ASSERT_EQ(http.gets.size(), 1u);
}

TEST_F(UpdaterFixture, DueAtExactlyTwentyFourHours) {
    // The stamp is 18 hours old at creation, so the six-hour tick finds it at exactly 24, and the
    // limit itself counts as due.
    defaults.set(kUpdateCheckedKey, wall() - hours(24) + hours(6) - seconds(0));
    make();
    queue.advance(8);
    EXPECT_TRUE(http.gets.empty());
    queue.advance(6 * 3600 - 8);  // exactly 24 hours since the check
    EXPECT_EQ(http.gets.size(), 1u);
}

TEST_F(UpdaterFixture, TheFirstJobChecksByTheAgeOfTheLastCheck) {
    // A stamp ahead of the clock (a clock once set wrong) is due, not recent: otherwise
    // the copy would not check again until that date.
    const struct {
        const char* name;
        Date::duration age;  // at the first job
        bool checks;
    } kCases[] = {
        {"23 hours", hours(23), false},       {"just now", seconds(0), false},
        {"24 hours", hours(24), true},        {"a second ahead", -seconds(1), true},
        {"30 hours ahead", -hours(30), true}, {"in 2099", -hours(24 * 365 * 70), true},
    };
    for (const auto& c : kCases) {
        http.gets.clear();
        defaults = MemoryDefaults();
        // The first job comes eight seconds after creation, so the stamp is shifted by eight to
        // have the listed age at that moment. For "just now" it is eight seconds ahead at creation
        // and level with the clock at the job; for "a second ahead" it is nine.
        defaults.set(kUpdateCheckedKey, wall() + seconds(8) - c.age);
        make();
        queue.advance(8);
        EXPECT_EQ(http.gets.size(), c.checks ? 1u : 0u) << c.name;
        // Dropping the updater cancels its timers, so the next case's advance cannot fire them and
        // add a request.
        updater.reset();
    }
}

TEST_F(UpdaterFixture, AutomaticOffNeverChecksOnItsOwnButStillShowsWhatItKnows) {
    defaults.set(kUpdateAutoKey, false);
    defaults.set(kUpdateFoundKey, bytesOf(kNewer.encode()));
    make();
    queue.advance(3 * 86400);
    EXPECT_TRUE(http.gets.empty());
    EXPECT_TRUE(http.downloads.empty());
    EXPECT_EQ(updater->state(), State::available(kNewer));
    // A manual check works in both modes.
    updater->check();
    EXPECT_EQ(http.gets.size(), 1u);
}

// No check is stored, so a check would be due as well, but the first job takes the remembered
// release and starts its download instead of asking the feed.
TEST_F(UpdaterFixture, FirstJobDownloadsARememberedReleaseInAutomaticMode) {
    defaults.set(kUpdateFoundKey, bytesOf(kNewer.encode()));
    make();
    queue.advance(8);
    EXPECT_TRUE(http.gets.empty());
    ASSERT_EQ(http.downloads.size(), 1u);
    EXPECT_EQ(http.downloads.front().request.url, kNewer.url);
    // The file lands beside the staging folder, not in it, because staging is removed and
    // recreated before the file is moved in.
    EXPECT_EQ(http.downloads.front().folder, "/cache/nivlet");
    EXPECT_EQ(updater->state(), State::downloading(kNewer));
    // An automatic download leaves this flag off; its install rests on automatic still being on
    // when the copy is ready.
    EXPECT_FALSE(updater->installWhenQuiet);
}

TEST_F(UpdaterFixture, FeedOutcomes) {
    // The 304 and 500 rows carry a valid newer release, so they show that a bad status fails the
    // check whatever the body holds. A release whose url is plain http also fails the whole check,
    // though its version is newer.
    const struct {
        const char* name;
        std::optional<HttpResponse> response;
        State state;
        bool checkedMoves;
    } kCases[] = {
        {"newer", feed(kNewer), State::available(kNewer), true},
        {"same", feed(kSame), State::current(), true},
        {"older", feed(Release{"0.9", "https://h/a", std::nullopt}), State::current(), true},
        {"http url", feed(Release{"1.1", "http://h/a", std::nullopt}), State::failed(), false},
        {"304", HttpResponse{304, kNewer.encode()}, State::failed(), false},
        {"404", HttpResponse{404, ""}, State::failed(), false},
        {"500", HttpResponse{500, kNewer.encode()}, State::failed(), false},
        {"not json", HttpResponse{200, "<html/>"}, State::failed(), false},
        {"empty body", HttpResponse{200, ""}, State::failed(), false},
        {"no url", HttpResponse{200, R"({"version":"9"})"}, State::failed(), false},
        {"transport error", std::nullopt, State::failed(), false},
    };
    for (const auto& c : kCases) {
        defaults = MemoryDefaults();
        defaults.set(kUpdateAutoKey, false);  // no download in this table
        // This is not a release, so the updater still starts idle, and afterwards a replaced, a
        // removed and a kept value can be told apart.
        defaults.set(kUpdateFoundKey, bytesOf("stale"));
        http.gets.clear();
        make();
        // One second is short of the first job, and it gives each case its own wall time, so the
        // stamp compared below belongs to this check.
        queue.advance(1);
        checkAnswered(c.response);
        EXPECT_EQ(updater->state(), c.state) << c.name;
        if (c.checkedMoves) {
            EXPECT_EQ(updater->lastChecked(), wall()) << c.name;
            EXPECT_EQ(defaults.dateValue(kUpdateCheckedKey), wall()) << c.name;
        } else {
            EXPECT_EQ(updater->lastChecked(), std::nullopt) << c.name;
            EXPECT_FALSE(defaults.value(kUpdateCheckedKey)) << c.name;
        }
        const auto found = defaults.dataValue(kUpdateFoundKey);
        if (c.state.is() == C::available) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(Release::decode(std::string(found->begin(), found->end())), kNewer);
        } else if (c.state == State::current()) {
            EXPECT_FALSE(found) << c.name << ": nothing newer forgets the release";
        } else {
            EXPECT_EQ(found, bytesOf("stale")) << c.name << ": a failure keeps it";
        }
        EXPECT_EQ(out.str(), "") << c.name << ": a check says nothing";
    }
}

TEST_F(UpdaterFixture, NoCheckWhileCheckingDownloadingOrReady) {
    make();
    updater->check();
    updater->check();
    EXPECT_EQ(http.gets.size(), 1u);
    http.answer(feed(kNewer));
    queue.runUntilIdle();
    ASSERT_EQ(updater->state(), State::downloading(kNewer));
    updater->check();
    EXPECT_TRUE(http.gets.empty());
    // An automatic copy installs as soon as it is ready, so busy has to be in place before the
    // download is answered for the updater to rest at ready.
    updater->busy = [] { return true; };
    downloadAnswered();
    ASSERT_EQ(updater->state(), State::ready(kNewer));
    updater->check();
    EXPECT_TRUE(http.gets.empty());
    EXPECT_EQ(updater->state(), State::ready(kNewer));
}

TEST_F(UpdaterFixture, ChecksFromFailedCurrentAndInstallFailed) {
    make();
    for (const auto& response : {std::optional<HttpResponse>{}, std::optional(feed(kSame))}) {
        checkAnswered(response);
        updater->check();
        EXPECT_EQ(http.gets.size(), 1u);
        // The second request is thrown away unanswered, which would leave the state at checking
        // and have the next round refused; setting failed by hand clears that.
        http.gets.clear();
        updater->state.set(State::failed());
    }
    updater->state.set(State::installFailed(kNewer));
    updater->check();
    EXPECT_EQ(updater->state(), State::checking());
}

TEST_F(UpdaterFixture, AFailedAutomaticCheckIsRetriedAtTheNextTick) {
    make();
    queue.advance(8);
    http.answer(std::nullopt);
    queue.runUntilIdle();
    EXPECT_EQ(updater->state(), State::failed());
    // The failure stored no stamp, so the tick at six hours finds a check due instead of waiting a
    // day.
    queue.advance(6 * 3600);
    EXPECT_EQ(http.gets.size(), 1u);
}

TEST_F(UpdaterFixture, AResultIsDroppedOnceTheUpdaterIsGone) {
    make();
    updater->check();
    updater.reset();
    // The fake still holds the callback of the released updater. Running it must change nothing:
    // no check time is stored, and no timer is left on the queue.
    http.answer(feed(kNewer));
    queue.runUntilIdle();
    EXPECT_FALSE(defaults.value(kUpdateCheckedKey));
    EXPECT_EQ(queue.scheduledTimers(), 0u);
}

TEST_F(UpdaterFixture, SwitchingAutomaticOnWhileAvailableDownloadsAtOnce) {
    defaults.set(kUpdateAutoKey, false);
    defaults.set(kUpdateFoundKey, bytesOf(kNewer.encode()));
    make();
    updater->automatic.set(false);
    EXPECT_EQ(defaults.boolValue(kUpdateAutoKey), false);
    EXPECT_TRUE(http.downloads.empty());
    updater->automatic.set(true);
    EXPECT_EQ(defaults.boolValue(kUpdateAutoKey), true);
    ASSERT_EQ(http.downloads.size(), 1u);
    EXPECT_EQ(updater->state(), State::downloading(kNewer));
}

TEST_F(UpdaterFixture, ANewerFeedInAutomaticModeDownloadsAndInstallsWhenQuiet) {
    make();
    checkAnswered(feed(kNewer));
    ASSERT_EQ(updater->state(), State::downloading(kNewer));
    tools.log.clear();
    downloadAnswered();
    // The order matters: the bundle is copied off the mount first, so version and signature are
    // read from the very copy that will be swapped in, and the image is detached before the swap
    // starts.
    EXPECT_EQ(tools.log,
              (std::vector<std::string>{
                  "removeStaging", "recreateStaging",
                  "move /cache/nivlet/dl-1 /cache/nivlet/Update/Nivlet.tar",
                  "attach /cache/nivlet/Update/Nivlet.tar /cache/nivlet/Update/mount",
                  "firstBundle /cache/nivlet/Update/mount",
                  "copy /cache/nivlet/Update/mount/Nivlet /cache/nivlet/Update/Nivlet",
                  "version /cache/nivlet/Update/Nivlet", "signed /cache/nivlet/Update/Nivlet",
                  "detach /cache/nivlet/Update/mount", "swap /cache/nivlet/Update/Nivlet"}));
    EXPECT_EQ(updater->staged, std::filesystem::path("/cache/nivlet/Update/Nivlet"));
    EXPECT_EQ(updater->state(), State::ready(kNewer)) << "the state stays while quitting";
    EXPECT_EQ(out.str(), "Update: installing 1.1 and restarting\n");
    EXPECT_EQ(terminated, 1);
}

TEST_F(UpdaterFixture, DownloadFailuresEndInInstallFailedWithTheirLines) {
    const std::string couldnt = "Update: couldn't download or check 1.1\n";
    // Each row breaks one step, and the steps run in the order of the table. detached is true from
    // the first row in which attach has worked, since the mount must then be undone. The version
    // must match the release as text, so 1.2 fails although it is newer and 1.1.0 fails although
    // it looks equal; a version that can't be read prints as a question mark.
    const struct {
        const char* name;
        std::function<void(FakeBundleTools&)> arrange;
        long status;
        std::string lines;
        bool detached;
    } kCases[] = {
        {"status 404", [](FakeBundleTools&) {}, 404, couldnt, false},
        {"move fails", [](FakeBundleTools& t) { t.moveWorks = false; }, 200, couldnt, false},
        {"no attach", [](FakeBundleTools& t) { t.attachWorks = false; }, 200, couldnt, false},
        {"no bundle", [](FakeBundleTools& t) { t.bundleName.reset(); }, 200, couldnt, true},
        {"copy fails", [](FakeBundleTools& t) { t.copyWorks = false; }, 200, couldnt, true},
        {"other version", [](FakeBundleTools& t) { t.stagedVersion = "1.2"; }, 200,
         "Update: Nivlet is 1.2, or not signed like this copy\n" + couldnt, true},
        {"1.1.0 is not 1.1", [](FakeBundleTools& t) { t.stagedVersion = "1.1.0"; }, 200,
         "Update: Nivlet is 1.1.0, or not signed like this copy\n" + couldnt, true},
        {"no version", [](FakeBundleTools& t) { t.stagedVersion.reset(); }, 200,
         "Update: Nivlet is ?, or not signed like this copy\n" + couldnt, true},
        {"not signed", [](FakeBundleTools& t) { t.signedLikeThis = false; }, 200,
         "Update: Nivlet is 1.1, or not signed like this copy\n" + couldnt, true},
    };
    for (const auto& c : kCases) {
        tools = FakeBundleTools();
        c.arrange(tools);
        out.str("");
        make();
        checkAnswered(feed(kNewer));
        // Without this clear, the removeStaging logged at creation could pass for the cleanup
        // after a failure.
        tools.log.clear();
        downloadAnswered(c.status);
        EXPECT_EQ(updater->state(), State::installFailed(kNewer)) << c.name;
        EXPECT_EQ(out.str(), c.lines) << c.name;
        EXPECT_FALSE(updater->staged) << c.name;
        const auto detach = std::find_if(tools.log.begin(), tools.log.end(),
                                         [](const auto& l) { return l.starts_with("detach"); });
        EXPECT_EQ(detach != tools.log.end(), c.detached) << c.name;
        // Whatever reached the staging folder is gone with the failure.
        const bool staged = c.status == 200 && tools.moveWorks;
        EXPECT_EQ(!tools.log.empty() && tools.log.back() == "removeStaging", staged)
            << c.name << ": " << tools.log.back();
        EXPECT_EQ(terminated, 0) << c.name;
    }
    // A transfer that failed outright reads the same.
    tools = FakeBundleTools();
    out.str("");
    make();
    checkAnswered(feed(kNewer));
    http.answerDownload(std::nullopt);
    queue.runUntilIdle();
    EXPECT_EQ(updater->state(), State::installFailed(kNewer));
    EXPECT_EQ(out.str(), couldnt);
}

TEST_F(UpdaterFixture, ADownloadIsCappedAndOneThatFailsLeavesTheScheduleGoing) {
    make();
    queue.advance(8);
    http.answer(feed(kNewer));
    queue.runUntilIdle();
    ASSERT_EQ(http.downloads.size(), 1u);
    // A trickle cannot hold the download open: an overall cap and a slowest rate.
    const HttpRequest& r = http.downloads.front().request;
    EXPECT_EQ(r.timeout, Updater::DownloadCaps{}.timeout);
    EXPECT_GT(r.timeout, 0);
    EXPECT_EQ(r.minRate, Updater::DownloadCaps{}.minRate);
    EXPECT_GE(r.minRate, 1024u);
    EXPECT_EQ(r.rateWindow, Updater::DownloadCaps{}.rateWindow);
    http.answerDownload(std::nullopt);  // the client gave up
    queue.runUntilIdle();
    EXPECT_EQ(updater->state(), State::installFailed(kNewer));
    EXPECT_EQ(out.str(), "Update: couldn't download or check 1.1\n");
    // The next check comes on schedule: the first tick a day after the last check.
    queue.advance(6 * 3600 * 4);
    EXPECT_TRUE(http.gets.empty());
    queue.advance(6 * 3600);
    EXPECT_EQ(http.gets.size(), 1u);
}

TEST_F(UpdaterFixture, ATellingCopySaysInOneLineWhyACheckBroughtNothingToInstall) {
    const std::string couldnt = "Update: couldn't check for updates";
    // The failure counts in the rows without a response; where the feed did answer, the reason
    // comes from the status or the body, as with 404. A failure of other adds no reason, and a
    // current version gives no line at all.
    const struct {
        const char* name;
        std::optional<HttpResponse> response;
        HttpFailure failure;
        InPlace where;
        std::string line;
    } kCases[] = {
        {"unreachable", std::nullopt, HttpFailure::unreachable, InPlace::yes,
         couldnt + ": the site can't be reached"},
        {"untrusted", std::nullopt, HttpFailure::untrusted, InPlace::yes,
         couldnt + ": the site's certificate is not trusted"},
        {"http", std::nullopt, HttpFailure::notHttps, InPlace::yes,
         couldnt + ": the feed is not on https"},
        {"too large", std::nullopt, HttpFailure::tooLarge, InPlace::yes,
         couldnt + ": the feed is too large"},
        {"too slow", std::nullopt, HttpFailure::tooSlow, InPlace::yes,
         couldnt + ": the site is too slow"},
        {"other", std::nullopt, HttpFailure::other, InPlace::yes, couldnt},
        {"404", HttpResponse{404, ""}, HttpFailure::other, InPlace::yes,
         couldnt + ": the feed answered 404"},
        {"not a release", HttpResponse{200, "<html>"}, HttpFailure::other, InPlace::yes,
         couldnt + ": the feed is not a release"},
        {"release on http", feed(Release{"1.1", "http://site.example/n.tar", std::nullopt}),
         HttpFailure::other, InPlace::yes, couldnt + ": the release is not on https"},
        {"package-managed", feed(kNewer), HttpFailure::other, InPlace::packageManager,
         "Update: 1.1 is available; this copy is not replaced here (installed by your package "
         "manager)"},
        {"read-only", feed(kNewer), HttpFailure::other, InPlace::readOnly,
         "Update: 1.1 is available; this copy is not replaced here (its folder is not writable)"},
        {"build tree", feed(kNewer), HttpFailure::other, InPlace::notBundle,
         "Update: 1.1 is available; this copy is not replaced here (not installed as a "
         "self-contained copy)"},
        {"current", feed(kSame), HttpFailure::other, InPlace::yes, ""},
    };
    for (const auto mode : {Updater::CheckLines::quiet, Updater::CheckLines::told}) {
        for (const auto& c : kCases) {
            tools = FakeBundleTools();
            tools.where = c.where;
            defaults = MemoryDefaults();
            defaults.set(kUpdateAutoKey, false);
            checkLines = mode;
            // Emptied per case, so an exact match also proves the line was written once.
            out.str("");
            make();
            checkAnswered(c.response, c.failure);
            // Once per check, and only from a copy that tells.
            const bool told = mode == Updater::CheckLines::told && !c.line.empty();
            EXPECT_EQ(out.str(), told ? c.line + "\n" : "") << c.name;
        }
    }
}

TEST_F(UpdaterFixture, StartDownloadRefusals) {
    // Three rows are places where the copy cannot be replaced, the fourth an http release that a
    // check would already turn down; the state is set by hand to reach startDownload() with it.
    const struct {
        const char* name;
        InPlace where;
        Release release;
    } kCases[] = {
        {"package manager", InPlace::packageManager, kNewer},
        {"read-only", InPlace::readOnly, kNewer},
        {"not a bundle", InPlace::notBundle, kNewer},
        {"http", InPlace::yes, Release{"1.1", "http://h/a", std::nullopt}},
    };
    for (const auto& c : kCases) {
        tools.where = c.where;
        defaults.set(kUpdateAutoKey, false);
        make();
        updater->state.set(State::available(c.release));
        updater->startDownload(c.release, Updater::InstallWhenQuiet::yes);
        // A refusal leaves no trace: the state stays available and the yes passed in is not kept,
        // since a kept yes would install a later download even while busy.
        EXPECT_EQ(updater->state(), State::available(c.release)) << c.name;
        EXPECT_TRUE(http.downloads.empty()) << c.name;
        EXPECT_FALSE(updater->installWhenQuiet) << c.name;
    }
}

TEST_F(UpdaterFixture, OnlyOneDownloadInFlight) {
    make();
    checkAnswered(feed(kNewer));
    // Automatic mode has already begun a download, so this call is dropped whole, including its
    // yes. A press of the button at this point does set the flag, through primaryAction().
    updater->startDownload(kNewer, Updater::InstallWhenQuiet::yes);
    EXPECT_EQ(http.downloads.size(), 1u);
    EXPECT_FALSE(updater->installWhenQuiet);
}

TEST_F(UpdaterFixture, AFinishedDownloadForAnotherStateIsDropped) {
    make();
    checkAnswered(feed(kNewer));
    // The finished file counts just while the state still waits for it. With current in place of
    // downloading, it is neither staged nor reported.
    updater->state.set(State::current());
    downloadAnswered();
    EXPECT_EQ(updater->state(), State::current());
    EXPECT_FALSE(updater->staged);
    EXPECT_EQ(out.str(), "");
}

TEST_F(UpdaterFixture, ABusyAutomaticInstallWaitsForQuiet) {
    make();
    bool busy = true;
    updater->busy = [&] { return busy; };
    checkAnswered(feed(kNewer));
    downloadAnswered();
    EXPECT_EQ(updater->state(), State::ready(kNewer));
    EXPECT_EQ(terminated, 0);
    // Called while busy, this installs nothing and keeps the ready copy, so the same call works
    // once busy has ended.
    updater->installIfQuiet();
    EXPECT_EQ(terminated, 0);
    busy = false;
    updater->installIfQuiet();
    EXPECT_EQ(terminated, 1);
}

TEST_F(UpdaterFixture, WithAutomaticOffAReadyCopyWaitsForTheButton) {
    make();
    updater->busy = [] { return false; };
    checkAnswered(feed(kNewer));
    // Turning automatic off does not stop the running download. It ends at ready, and since
    // neither automatic nor the button allows the install, installIfQuiet() does nothing even
    // though busy is false.
    updater->automatic.set(false);  // after the download began
    downloadAnswered();
    updater->installIfQuiet();
    EXPECT_EQ(updater->state(), State::ready(kNewer));
    EXPECT_EQ(terminated, 0);
    updater->primaryAction();
    EXPECT_EQ(terminated, 1);
}

TEST_F(UpdaterFixture, TheButtonWhileDownloadingInstallsEvenWhenBusy) {
    make();
    updater->busy = [] { return true; };
    checkAnswered(feed(kNewer));
    // The press is remembered in installWhenQuiet, and the finished download then installs
    // although busy says true: a direct request outranks the wait that holds back automatic
    // installs.
    updater->primaryAction();
    EXPECT_TRUE(updater->installWhenQuiet);
    downloadAnswered();
    EXPECT_EQ(terminated, 1);
}

TEST_F(UpdaterFixture, ASwapThatCannotStartIsInstallFailed) {
    tools.swapStarts = false;
    make();
    checkAnswered(feed(kNewer));
    downloadAnswered();
    EXPECT_EQ(updater->state(), State::installFailed(kNewer));
    // The empty output shows that the installing line is not written ahead of a swap that fails to
    // start, and such a swap must not end the program either.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(terminated, 0);
}

TEST_F(UpdaterFixture, PrimaryActionByState) {
    // A press downloads where the copy can be replaced and otherwise opens the release's url.
    // After a failed install it opens the url even in place, and in the states without a release
    // it does nothing.
    const struct {
        const char* name;
        State state;
        InPlace where;
        std::vector<std::string> opened;
        bool downloads;
    } kCases[] = {
        {"available, in place", State::available(kNewer), InPlace::yes, {}, true},
        {"available, package",
         State::available(kNewer),
         InPlace::packageManager,
         {kNewer.url},
         false},
        {"available, read-only", State::available(kNewer), InPlace::readOnly, {kNewer.url}, false},
        {"install failed", State::installFailed(kNewer), InPlace::yes, {kNewer.url}, false},
        {"idle", State::idle(), InPlace::yes, {}, false},
        {"checking", State::checking(), InPlace::yes, {}, false},
        {"current", State::current(), InPlace::yes, {}, false},
        {"failed", State::failed(), InPlace::yes, {}, false},
    };
    for (const auto& c : kCases) {
        tools.where = c.where;
        opened.clear();
        // The in-place row leaves its download unanswered, and it would be counted in the next
        // row.
        http.downloads.clear();
        make();
        updater->state.set(c.state);
        updater->primaryAction();
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(http.downloads.size(), c.downloads ? 1u : 0u) << c.name;
        if (c.downloads) {
            EXPECT_TRUE(updater->installWhenQuiet) << c.name;
        }
    }
}

TEST_F(UpdaterFixture, ReleaseFollowsTheCarryingCases) {
    make();
    for (const auto& s : {State::available(kNewer), State::downloading(kNewer),
                          State::ready(kNewer), State::installFailed(kNewer)}) {
        updater->state.set(s);
        EXPECT_EQ(updater->release(), kNewer);
    }
    for (const auto& s : {State::idle(), State::checking(), State::current(), State::failed()}) {
        updater->state.set(s);
        EXPECT_EQ(updater->release(), std::nullopt);
    }
    // Equality covers both the case and the release it carries; the state checks in the other
    // tests depend on that.
    EXPECT_NE(State::available(kNewer), State::ready(kNewer));
    EXPECT_NE(State::available(kNewer), State::available(kSame));
}

}  // namespace
}  // namespace nivlet
