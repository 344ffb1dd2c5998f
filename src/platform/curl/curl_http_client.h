#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/curl/job_thread.h"
#include "update/http_client.h"

namespace nivlet {

// HttpClient over libcurl on one network worker thread, one transfer at a time. Only
// https is spoken, redirects included; certificates are checked against the system's
// store, plus |extraCaFile| when given (tests trust their own authority that way).
class CurlHttpClient final : public HttpClient {
  public:
    struct Options {
        std::optional<std::filesystem::path> extraCaFile;
        // A transfer that moves less than one byte a second for this long is given up.
        long stallSeconds = 60;
        std::size_t defaultMaxBytes = std::size_t{1} << 30;
        friend bool operator==(const Options&, const Options&) = default;
    };

    explicit CurlHttpClient(Options options);
    // Stops the worker: a transfer in flight is cut short, queued ones never run, and no
    // completion runs after this returns.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void get(HttpRequest request, std::function<void(std::optional<HttpResponse>)> done) override;
    void fetch(HttpRequest request, std::function<void(HttpOutcome)> done) override;
    void download(HttpRequest request, std::filesystem::path folder,
                  std::function<void(std::optional<HttpDownload>)> done) override;

  private:
    Options options_;
    std::atomic<bool> abort_{false};
    JobThread jobs_;
};

// A download's course around |transfer|, which writes the body to the descriptor it is
// given and answers the status, or nothing: the body goes to a hidden temporary file in
// |folder|, |done| gets it unless |stopping()| by then, and the file is gone once |done|
// returns, like a download task's.
void downloadIntoTemporaryFile(const std::filesystem::path& folder,
                               const std::function<std::optional<long>(int fd)>& transfer,
                               const std::function<bool()>& stopping,
                               const std::function<void(std::optional<HttpDownload>)>& done);

// One blocking transfer on the calling thread, the body written to |fd|: the status, or
// why there is none. Setting |stop| cuts it short.
std::variant<long, HttpFailure> transferInto(int fd, const HttpRequest& request,
                                             const CurlHttpClient::Options& options,
                                             std::atomic<bool>& stop);

}  // namespace nivlet
