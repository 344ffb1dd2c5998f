/*
 * Runs blocking libcurl transfers and sorts their failures into HttpFailure. fetch, download and
 * transferInto each fill a Sink saying where the body goes and how much may come, then call
 * perform, which sets up a fresh handle, runs it and answers with a status. libcurl calls back
 * into onData for body bytes and onProgress for the stop flag, and either can end the transfer.
 * The temporary file handling stands apart from the transfer, so that a client which transfers in
 * another way can use it too.
 */
#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/curl/curl_library.h"

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// Where one transfer's body goes, and what onData found out about it. Either |body| or |fd| is
// set; |body| wins when it is not null.
struct Sink {
    std::string* body = nullptr;  // a feed: kept in memory
    int fd = -1;                  // a download: written to a file
    std::size_t max = 0;
    std::size_t written = 0;
    bool failed = false;
    bool tooLarge = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // A chunk that would pass the limit is refused whole: with a max of 1000 and 900 written, 100
    // more bytes fit and 101 do not.
    if (sink->written + n > sink->max) {
        sink->failed = true;
        sink->tooLarge = true;
        return 0;  // ends the transfer
    }
    if (sink->body) {
        sink->body->append(data, n);
    } else {
        std::size_t done = 0;
        // write may take only part of the chunk, so the rest is offered again until all of it is
        // out.
        while (done < n) {
            const ssize_t w = ::write(sink->fd, data + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                sink->failed = true;
                return 0;
            }
            done += static_cast<std::size_t>(w);
        }
    }
    // libcurl treats a count other than the one it offered as a write error, so the full n is
    // returned only once the whole chunk is stored.
    sink->written += n;
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any value but 0 makes libcurl abort the transfer. It also calls this while no data moves, so
    // a stalled transfer notices the flag too.
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct EasyDeleter {
    const CurlLibrary* lib;
    void operator()(CURL* c) const { lib->easyCleanup(c); }
};
struct ListDeleter {
    const CurlLibrary* lib;
    void operator()(curl_slist* l) const { lib->slistFreeAll(l); }
};

HttpFailure failureOf(CURLcode code, const Sink& sink) {
    // Comes first because libcurl reports a refused chunk as a plain write error, which would end
    // up as other below.
    if (sink.tooLarge)
        return HttpFailure::tooLarge;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::unreachable;
        case CURLE_PEER_FAILED_VERIFICATION:
        // A CA file that cannot be read counts as untrusted too, since no certificate could be
        // checked against it.
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            return HttpFailure::untrusted;
        // A redirect to plain http ends here as well, because the protocol limits in perform apply
        // to it.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpFailure::notHttps;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::tooLarge;
        // Covers both the overall timeout and the low speed limit, which libcurl reports with the
        // same code.
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::tooSlow;
        default:
            return HttpFailure::other;
    }
}

// One blocking transfer; the status, or nothing when it failed (and why, in |failure|).
std::optional<long> perform(const HttpRequest& request, Sink& sink,
                            const CurlHttpClient::Options& options, std::atomic<bool>& stop,
                            HttpFailure* failure) {
    // The two early returns leave |failure| untouched, so callers set it to other beforehand.
    const CurlLibrary* lib = curlLibrary();
    if (!lib)
        return std::nullopt;
    std::unique_ptr<CURL, EasyDeleter> curl(lib->easyInit(), EasyDeleter{lib});
    if (!curl)
        return std::nullopt;
    CURL* c = curl.get();
    // A variadic function converts nothing to the type an option expects, so numbers must be
    // passed as long (1L, not 1) and the large file size as curl_off_t.
    const auto setopt = lib->easySetopt;
    // https only, for the first request and for every redirect.
    setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setopt(c, CURLOPT_URL, request.url.c_str());
    setopt(c, CURLOPT_HTTPGET, 1L);
    setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which does not go with running on a
    // worker thread.
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate match the host name, in addition to the chain check
    // above.
    setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.extraCaFile)
        setopt(c, CURLOPT_CAINFO, options.extraCaFile->c_str());
    if (request.timeout > 0)
        setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout * 1000));
    // Slower than this for that long is given up: a trickle cannot hold a transfer open.
    setopt(c, CURLOPT_LOW_SPEED_LIMIT,
           request.minRate > 0 ? static_cast<long>(request.minRate) : 1L);
    // libcurl counts this in whole seconds and takes 0 as no limit, so a window of 0.5, which
    // truncates to 0, is raised to 1. Without a window, stallSeconds applies.
    setopt(c, CURLOPT_LOW_SPEED_TIME,
           request.rateWindow > 0 ? std::max(1L, static_cast<long>(request.rateWindow))
                                  : options.stallSeconds);
    // Lets libcurl refuse early when the server announces a length above the limit; onData still
    // counts what really arrives.
    setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max));
    // libcurl keeps no cache of its own, so a request always goes to the server.
    std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{lib});
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        // Appending hands back the head of the list, so ownership is given up for the call and
        // taken again from its result. libcurl does not copy the list, which must therefore
        // outlive the transfer.
        headers.reset(lib->slistAppend(headers.release(), line.c_str()));
    }
    if (headers)
        setopt(c, CURLOPT_HTTPHEADER, headers.get());
    setopt(c, CURLOPT_WRITEFUNCTION, onData);
    setopt(c, CURLOPT_WRITEDATA, &sink);
    // Progress calls are off by default; without this line onProgress would not run and |stop|
    // would have no effect.
    setopt(c, CURLOPT_NOPROGRESS, 0L);
    setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    setopt(c, CURLOPT_XFERINFODATA, &stop);

    const CURLcode code = lib->easyPerform(c);
    if (code != CURLE_OK || sink.failed) {
        *failure = failureOf(code, sink);
        return std::nullopt;
    }
    // An HTTP error is not a failed transfer: a 404 comes back as status 404 with its body, and
    // judging it is left to the caller. After redirects this is the last response's status.
    long status = 0;
    lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

std::variant<long, HttpFailure> transferInto(int fd, const HttpRequest& request,
                                             const CurlHttpClient::Options& options,
                                             std::atomic<bool>& stop) {
    Sink sink;
    sink.fd = fd;
    sink.max = request.maxBytes ? request.maxBytes : options.defaultMaxBytes;
    HttpFailure failure = HttpFailure::other;
    if (const auto status = perform(request, sink, options, stop, &failure))
        return *status;
    return failure;
}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {}

CurlHttpClient::~CurlHttpClient() {
    // onProgress reads this flag, so a transfer in flight gives up instead of running to its end.
    jobs_.stop([this] { abort_ = true; });
}

void CurlHttpClient::get(HttpRequest request,
                         std::function<void(std::optional<HttpResponse>)> done) {
    fetch(std::move(request),
          [done = std::move(done)](HttpOutcome outcome) { done(std::move(outcome.response)); });
}

void CurlHttpClient::fetch(HttpRequest request, std::function<void(HttpOutcome)> done) {
    jobs_.post([this, request = std::move(request), done = std::move(done)] {
        std::string body;
        Sink sink;
        sink.body = &body;
        sink.max = request.maxBytes ? request.maxBytes : options_.defaultMaxBytes;
        HttpFailure failure = HttpFailure::other;
        const auto status = perform(request, sink, options_, abort_, &failure);
        // A transfer cut short by the destructor looks like a failure, and must not be reported as
        // one.
        if (jobs_.stopping())
            return;
        if (!status) {
            done(HttpOutcome{std::nullopt, failure});
        } else {
            done(HttpOutcome{HttpResponse{*status, std::move(body)}, HttpFailure::other});
        }
    });
}

void downloadIntoTemporaryFile(const fs::path& folder,
                               const std::function<std::optional<long>(int fd)>& transfer,
                               const std::function<bool()>& stopping,
                               const std::function<void(std::optional<HttpDownload>)>& done) {
    std::error_code ec;
    // The error is not looked at here: if the folder cannot be made, creating the file in it fails
    // next and |done| hears of that.
    fs::create_directories(folder, ec);
    // Hidden: the folder may be the one that holds the bundle.
    std::string name = (folder / ".nivlet-download-XXXXXX").string();
    // mkostemp replaces the X's in place, so from here on |name| is the path of the real file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        done(std::nullopt);
        return;
    }
    const auto status = transfer(fd);
    // Closed before |done| sees the file. A write error may surface only at close, so a failed
    // close counts as a failed download even with a good status.
    const bool flushed = ::close(fd) == 0;
    if (!stopping()) {
        if (!status || !flushed) {
            done(std::nullopt);
        } else {
            done(HttpDownload{*status, name});
        }
    }
    // Also reached after a failure or a stop, so no partial file stays behind. If |done| has moved
    // the file away, removing the missing name does nothing.
    fs::remove(name, ec);
}

void CurlHttpClient::download(HttpRequest request, fs::path folder,
                              std::function<void(std::optional<HttpDownload>)> done) {
    jobs_.post(
        [this, request = std::move(request), folder = std::move(folder), done = std::move(done)] {
            // Returns only after |transfer| and |done| have run, so the lambdas may refer to this
            // job's own captures.
            downloadIntoTemporaryFile(
                folder,
                [&](int fd) {
                    Sink sink;
                    sink.fd = fd;
                    sink.max = request.maxBytes ? request.maxBytes : options_.defaultMaxBytes;
                    HttpFailure failure = HttpFailure::other;
                    return perform(request, sink, options_, abort_, &failure);
                },
                [this] { return jobs_.stopping(); }, done);
        });
}

}  // namespace nivlet
