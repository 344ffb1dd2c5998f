#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// One entry of the update feed. Also the form "updateFound" remembers.
struct Release {
    std::string version;               // dotted, compared with isNewer
    std::string url;                   // absolute URL of the release's tarball
    std::optional<std::string> notes;  // shown under the "is available" line
    friend bool operator==(const Release&, const Release&) = default;

    // The feed's JSON object: "version" and "url" strings (the url a valid absolute URL),
    // "notes" an optional string; other keys are ignored. Anything else: nothing.
    static std::optional<Release> decode(std::string_view json);
    // The same format back ("notes" left out when absent).
    std::string encode() const;
};

// The parts of an absolute URL the updater looks at.
struct Url {
    std::string scheme;  // as written (compared exactly: "https")
    std::string host;
    std::string rest;  // port, path, query, fragment as written
    friend bool operator==(const Url&, const Url&) = default;
};

// An absolute URL: scheme ":" "//" host ..., no spaces or control characters.
std::optional<Url> parseUrl(std::string_view text);

// True when |url| parses and its scheme is exactly "https".
bool isHttpsUrl(std::string_view url);

}  // namespace nivlet
