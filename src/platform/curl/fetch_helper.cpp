/*
 * Holds both sides of the talk between the agent and its fetch helper: the JSON forms of job and
 * outcome, and the helper's main routine. The agent encodes a job and decodes an outcome;
 * runFetchHelper does the reverse around one blocking transfer. Each encoder and its decoder must
 * keep the same keys, because the decoders turn down text that does not fit.
 */
#include "platform/curl/fetch_helper.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>

#include "base/write_all.h"

namespace nivlet {

namespace {

using nlohmann::json;

constexpr std::size_t kJobMaxBytes = 1 << 20;

struct FailureName {
    HttpFailure failure;
    const char* name;
};
// Both directions use this table, so a failure added to HttpFailure needs a row here; without one
// it is sent as other.
constexpr std::array<FailureName, 6> kFailureNames{{
    {HttpFailure::unreachable, "unreachable"},
    {HttpFailure::untrusted, "untrusted"},
    {HttpFailure::notHttps, "notHttps"},
    {HttpFailure::tooLarge, "tooLarge"},
    {HttpFailure::tooSlow, "tooSlow"},
    {HttpFailure::other, "other"},
}};

}  // namespace

std::string encodeFetchJob(const FetchJob& job) {
    const HttpRequest& r = job.request;
    json headers = json::array();
    // An array of [name, value] pairs rather than an object, so that order and repeated names
    // survive.
    for (const auto& [name, value] : r.headers) headers.push_back({name, value});
    json j = {{"url", r.url},
              {"timeout", r.timeout},
              {"headers", headers},
              {"ignoreLocalCache", r.ignoreLocalCache},
              {"maxBytes", r.maxBytes},
              {"minRate", r.minRate},
              {"rateWindow", r.rateWindow},
              {"stallSeconds", job.options.stallSeconds},
              {"defaultMaxBytes", job.options.defaultMaxBytes}};
    // Left out when not set, which makes it the one key that the decoder does not require.
    if (job.options.extraCaFile)
        j["caFile"] = job.options.extraCaFile->string();
    return j.dump();
}

std::optional<FetchJob> decodeFetchJob(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so falls out at the next check.
    const json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    FetchJob job;
    // at() throws for a missing key and get() for a wrong type. Both are json exceptions, so one
    // bad field rejects the whole job instead of leaving a default in it.
    try {
        job.request.url = j.at("url").get<std::string>();
        job.request.timeout = j.at("timeout").get<double>();
        for (const auto& h : j.at("headers"))
            job.request.headers.emplace_back(h.at(0).get<std::string>(),
                                             h.at(1).get<std::string>());
        job.request.ignoreLocalCache = j.at("ignoreLocalCache").get<bool>();
        job.request.maxBytes = j.at("maxBytes").get<std::size_t>();
        job.request.minRate = j.at("minRate").get<std::size_t>();
        job.request.rateWindow = j.at("rateWindow").get<double>();
        job.options.stallSeconds = j.at("stallSeconds").get<long>();
        job.options.defaultMaxBytes = j.at("defaultMaxBytes").get<std::size_t>();
        if (j.contains("caFile"))
            job.options.extraCaFile = j.at("caFile").get<std::string>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return job;
}

std::string encodeFetchOutcome(const FetchOutcome& outcome) {
    if (const long* status = std::get_if<long>(&outcome))
        return json{{"status", *status}}.dump();
    const HttpFailure failure = std::get<HttpFailure>(outcome);
    for (const auto& f : kFailureNames) {
        if (f.failure == failure)
            return json{{"failure", f.name}}.dump();
    }
    return json{{"failure", "other"}}.dump();
}

std::optional<FetchOutcome> decodeFetchOutcome(std::string_view text) {
    const json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    // If both keys were there, the status would win.
    if (const auto status = j.find("status"); status != j.end() && status->is_number_integer())
        return FetchOutcome{status->get<long>()};
    if (const auto failure = j.find("failure"); failure != j.end() && failure->is_string()) {
        for (const auto& f : kFailureNames) {
            if (*failure == f.name)
                return FetchOutcome{f.failure};
        }
    }
    // Reached for an unknown failure name too, which the agent then treats as no answer from the
    // helper.
    return std::nullopt;
}

// Exits with 0 when an outcome was delivered, even one that tells of a failed transfer; with 2
// when the job could not be decoded; and with 1 when its setup, reading the job or writing the
// outcome failed.
int runFetchHelper() {
    // An agent killed outright cannot end it: it goes with the thread that started it, and
    // at once if that went before this line.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() == 1)
        return 1;
    std::string text;
    std::array<char, 4096> buffer;
    // Reading goes on until the agent closes its end, or stops once more than 1048576 bytes are
    // held. A job cut off that way does not parse, and the helper exits with 2.
    while (text.size() <= kJobMaxBytes) {
        const ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    const auto job = decodeFetchJob(text);
    if (!job)
        return 2;
    // Nobody stops it from inside: the agent ends the process when it no longer wants it.
    std::atomic<bool> stop{false};
    // Standard output carries the raw body, so nothing else in this process may print there.
    const FetchOutcome outcome = transferInto(1, job->request, job->options, stop);
    // Written after the whole body, which is the order in which the agent reads the two.
    return writeAll(kFetchOutcomeFd, encodeFetchOutcome(outcome)) ? 0 : 1;
}

}  // namespace nivlet
