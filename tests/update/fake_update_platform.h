/*
 * Lets updater tests run without a network, disk images or a real install. The HTTP half stores
 * each request with its callback until the test answers it, oldest first, and the callback then
 * runs inside the answering call. The tools half records calls as text and replies from public
 * fields, so a test picks a failure by changing a field before the updater gets that far, then
 * compares the log to learn which steps ran and in what order.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/bundle_tools.h"
#include "update/http_client.h"

namespace nivlet {

// An HTTP client whose transfers wait until the test answers them.
class FakeHttp final : public HttpClient {
  public:
    // One of the two callbacks is set and the other is null: get() fills done, fetch() fills
    // fetched, and answer() picks by testing fetched.
    struct Get {
        HttpRequest request;
        std::function<void(std::optional<HttpResponse>)> done;
        std::function<void(HttpOutcome)> fetched;  // instead, when asked through fetch()
    };
    struct Download {
        HttpRequest request;
        std::filesystem::path folder;
        std::function<void(std::optional<HttpDownload>)> done;
    };

    void get(HttpRequest request, std::function<void(std::optional<HttpResponse>)> done) override {
        gets.push_back({std::move(request), std::move(done), nullptr});
    }
    void fetch(HttpRequest request, std::function<void(HttpOutcome)> done) override {
        gets.push_back({std::move(request), nullptr, std::move(done)});
    }
    void download(HttpRequest request, std::filesystem::path folder,
                  std::function<void(std::optional<HttpDownload>)> done) override {
        downloads.push_back({std::move(request), std::move(folder), std::move(done)});
    }

    // Answers the oldest pending feed request; a failed one (no response) fails for
    // |failure|.
    void answer(std::optional<HttpResponse> response, HttpFailure failure = HttpFailure::other) {
        // Needs a pending request, since front() on an empty deque is undefined. The entry is
        // taken off before its callback runs, so a callback that asks again appends to a
        // consistent queue, and gets holds just the unanswered requests.
        auto get = std::move(gets.front());
        gets.pop_front();
        if (get.fetched) {
            get.fetched(HttpOutcome{std::move(response), failure});
        } else {
            // A get() caller learns of a failure by the missing response; the reason is dropped
            // here.
            get.done(std::move(response));
        }
    }
    void answerDownload(std::optional<HttpDownload> download) {
        auto d = std::move(downloads.front());
        downloads.pop_front();
        d.done(std::move(download));
    }

    std::deque<Get> gets;
    std::deque<Download> downloads;
};

// Bundle tools that log each call and answer from fields the test sets.
class FakeBundleTools final : public BundleTools {
  public:
    // The three queries below leave no trace in the log, so an expected log need not count them.
    std::string currentVersion() const override { return version; }
    InPlace inPlace() const override { return where; }
    std::filesystem::path stagingDirectory() const override { return "/cache/nivlet/Update"; }
    void removeStaging() override { log.push_back("removeStaging"); }
    void recreateStaging() override { log.push_back("recreateStaging"); }
    bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        log.push_back("move " + from.string() + " " + to.string());
        return moveWorks;
    }
    bool attach(const std::filesystem::path& image, const std::filesystem::path& mount) override {
        log.push_back("attach " + image.string() + " " + mount.string());
        return attachWorks;
    }
    void detach(const std::filesystem::path& mount) override {
        log.push_back("detach " + mount.string());
    }
    std::optional<std::filesystem::path> firstBundle(const std::filesystem::path& folder) override {
        log.push_back("firstBundle " + folder.string());
        if (!bundleName)
            return std::nullopt;
        // With the defaults, a mount at /cache/nivlet/Update/mount gives
        // /cache/nivlet/Update/mount/Nivlet.
        return folder / *bundleName;
    }
    bool copyBundle(const std::filesystem::path& from, const std::filesystem::path& to) override {
        log.push_back("copy " + from.string() + " " + to.string());
        return copyWorks;
    }
    std::optional<std::string> bundleVersion(const std::filesystem::path& bundle) override {
        log.push_back("version " + bundle.string());
        return stagedVersion;
    }
    bool isSignedLikeThisCopy(const std::filesystem::path& bundle) override {
        log.push_back("signed " + bundle.string());
        return signedLikeThis;
    }
    bool launchSwap(const std::filesystem::path& staged) override {
        log.push_back("swap " + staged.string());
        return swapStarts;
    }

    // The defaults describe an update that succeeds: 1.0 is running, 1.1 gets staged, and each
    // step works.
    std::string version = "1.0";
    InPlace where = InPlace::yes;
    bool moveWorks = true;
    bool attachWorks = true;
    std::optional<std::string> bundleName = "Nivlet";
    bool copyWorks = true;
    std::optional<std::string> stagedVersion = "1.1";
    bool signedLikeThis = true;
    bool swapStarts = true;
    std::vector<std::string> log;
};

}  // namespace nivlet
