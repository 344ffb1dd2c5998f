/*
 * Parses absolute URLs by hand and converts feed entries between JSON text and Release.
 * Release::decode hands the url to parseUrl and refuses the entry when that fails, while the https
 * rule is left to isHttpsUrl for callers to apply. Failed parsing comes back as nothing rather
 * than as an exception, and no state is kept between calls.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

namespace nivlet {

namespace {

using nlohmann::json;

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return std::nullopt;
    }
    const auto colon = text.find(':');
    // The npos test comes first, so text[0] is read only when there is at least one character.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(text[i]))
            return std::nullopt;
    }
    if (text.substr(colon + 1, 2) != "//")
        return std::nullopt;
    const auto authority = text.substr(colon + 3);
    const auto end = authority.find_first_of("/?#");
    // Without a path, query or fragment, end is npos and the substring takes the whole authority.
    auto hostPort = authority.substr(0, end);
    // A user part before the host belongs to the URL, not to the host.
    std::size_t userPart = 0;
    // The search is limited to hostPort, so an @ in the path doesn't count. With u@h:80/x after
    // the two slashes, userPart is 2, host is h and rest is :80/x.
    if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) {
        userPart = at + 1;
        hostPort.remove_prefix(userPart);
    }
    std::string_view host;
    if (!hostPort.empty() && hostPort.front() == '[') {
        // The closing bracket is looked for before any colon, because an IPv6 address such as
        // [::1] has colons of its own.
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = hostPort.substr(0, close + 1);
    } else {
        host = hostPort.substr(0, hostPort.find(':'));
    }
    if (host.empty() || host == "[]")
        return std::nullopt;
    const auto port = hostPort.substr(host.size());
    if (!port.empty()) {
        if (port.front() != ':')
            return std::nullopt;
        // Only digits may follow; a colon with nothing after it passes.
        for (const char c : port.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
    }
    return Url{std::string(text.substr(0, colon)), std::string(host),
               std::string(text.substr(colon + 3 + userPart + host.size()))};
}

bool isHttpsUrl(std::string_view url) {
    const auto parsed = parseUrl(url);
    return parsed && parsed->scheme == "https";
}

std::optional<Release> Release::decode(std::string_view text) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto version = doc.find("version");
    const auto url = doc.find("url");
    if (version == doc.end() || !version->is_string() || url == doc.end() || !url->is_string())
        return std::nullopt;
    Release release{version->get<std::string>(), url->get<std::string>(), std::nullopt};
    if (!parseUrl(release.url))
        return std::nullopt;
    if (const auto notes = doc.find("notes"); notes != doc.end()) {
        if (!notes->is_string())
            return std::nullopt;
        release.notes = notes->get<std::string>();
    }
    return release;
}

std::string Release::encode() const {
    json doc = json::object();
    doc["version"] = version;
    doc["url"] = url;
    if (notes)
        doc["notes"] = *notes;
    // Strings that came through decode are valid UTF-8; anything else is replaced
    // rather than thrown over.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace nivlet
