#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/curl/curl_http_client.h"
#include "platform/curl/fetch_helper.h"

namespace nivlet {

// HttpClient whose transfers each run in a helper process (runFetchHelper), one at a
// time, from one worker thread started by the first transfer. What the transfer may do is
// CurlHttpClient's; a helper that cannot start or dies gives no answer.
class ChildHttpClient final : public HttpClient {
  public:
    struct Options {
        std::filesystem::path program;  // started with kFetchHelperArgument alone
        CurlHttpClient::Options transfer;
    };

    explicit ChildHttpClient(Options options);
    // Stops the worker: a helper in flight is killed, queued transfers never run, and no
    // completion runs after this returns.
    ~ChildHttpClient() override;
    ChildHttpClient(const ChildHttpClient&) = delete;
    ChildHttpClient& operator=(const ChildHttpClient&) = delete;

    void get(HttpRequest request, std::function<void(std::optional<HttpResponse>)> done) override;
    void fetch(HttpRequest request, std::function<void(HttpOutcome)> done) override;
    void download(HttpRequest request, std::filesystem::path folder,
                  std::function<void(std::optional<HttpDownload>)> done) override;

  private:
    // Runs one helper with its body going to |bodyFd|, or into |body| when that is -1.
    std::optional<FetchOutcome> runHelper(const HttpRequest& request, int bodyFd,
                                          std::string* body);
    Options options_;
    pid_t helper_ = 0;  // the helper in flight, under the jobs' lock
    JobThread jobs_;
};

}  // namespace nivlet
