#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/curl/curl_http_client.h"

namespace nivlet {

// A transfer run in a short-lived process of its own (the headless program started with
// this one argument), so that libcurl and its TLS stack are never mapped in the agent,
// not even after a check: the request is read from standard input, the body written to
// standard output, and the outcome to descriptor 3.
inline constexpr char kFetchHelperArgument[] = "--fetch-helper";
inline constexpr int kFetchOutcomeFd = 3;

struct FetchJob {
    HttpRequest request;
    CurlHttpClient::Options options;
    friend bool operator==(const FetchJob&, const FetchJob&) = default;
};

std::string encodeFetchJob(const FetchJob& job);
std::optional<FetchJob> decodeFetchJob(std::string_view text);

// The status, or why there is none.
using FetchOutcome = std::variant<long, HttpFailure>;
std::string encodeFetchOutcome(const FetchOutcome& outcome);
std::optional<FetchOutcome> decodeFetchOutcome(std::string_view text);

// The helper's side; returns its exit status.
int runFetchHelper();

}  // namespace nivlet
