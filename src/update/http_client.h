#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nivlet {

// One GET. Only https URLs are fetched, redirects included.
struct HttpRequest {
    std::string url;
    double timeout = 0;  // seconds for the whole transfer; 0: none (a stall still ends it)
    std::vector<std::pair<std::string, std::string>> headers;
    bool ignoreLocalCache = false;
    std::size_t maxBytes = 0;  // a longer body fails the transfer; 0: the client's own cap
    // Slower than |minRate| bytes a second for |rateWindow| seconds ends the transfer;
    // 0: the client's own stall rule.
    std::size_t minRate = 0;
    double rateWindow = 0;
    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

struct HttpDownload {
    long status = 0;
    std::filesystem::path file;  // the body; removed by the client once |done| returns
    friend bool operator==(const HttpDownload&, const HttpDownload&) = default;
};

// Why a transfer gave no answer.
enum class HttpFailure {
    unreachable,  // no connection to the host
    untrusted,    // its certificate or name did not check out
    notHttps,     // another scheme, a redirect to one included
    tooLarge,     // the body passed the cap
    tooSlow,      // the overall time cap, or below the minimum rate
    other,
};

// A response, or why there is none.
struct HttpOutcome {
    std::optional<HttpResponse> response;
    HttpFailure failure = HttpFailure::other;  // when there is no response
};

// HTTP over the network worker. Completions run on that worker (never on the caller's
// thread inside the call), with nothing when the transfer failed (no answer, a refused
// scheme, time-out, too long a body).
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual void get(HttpRequest request,
                     std::function<void(std::optional<HttpResponse>)> done) = 0;
    // get() with the reason a transfer failed; a client that knows none says other.
    virtual void fetch(HttpRequest request, std::function<void(HttpOutcome)> done) {
        get(std::move(request), [done = std::move(done)](std::optional<HttpResponse> r) {
            done(HttpOutcome{std::move(r), HttpFailure::other});
        });
    }
    // Writes the body into a new file in |folder| (created when missing).
    virtual void download(HttpRequest request, std::filesystem::path folder,
                          std::function<void(std::optional<HttpDownload>)> done) = 0;
};

}  // namespace nivlet
