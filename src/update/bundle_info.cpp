/*
 * Converts between bundle.json text and BundleInfo; input that can't be used comes back as
 * nothing, not as an exception.
 */
#include "update/bundle_info.h"

#include <nlohmann/json.hpp>

namespace nivlet {

std::optional<BundleInfo> BundleInfo::decode(std::string_view text) {
    using nlohmann::json;
    // The false turns exceptions off, so bad JSON yields a discarded value.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto identifier = doc.find("identifier");
    const auto version = doc.find("version");
    if (identifier == doc.end() || !identifier->is_string() || version == doc.end() ||
        !version->is_string())
        return std::nullopt;
    BundleInfo info{identifier->get<std::string>(), version->get<std::string>()};
    // An empty version passes, but an empty identifier makes the whole text unusable.
    if (info.identifier.empty())
        return std::nullopt;
    return info;
}

std::string BundleInfo::encode() const {
    using nlohmann::json;
    json doc = json::object();
    doc["identifier"] = identifier;
    doc["version"] = version;
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace nivlet
