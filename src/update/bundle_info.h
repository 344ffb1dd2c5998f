#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// What a bundle's bundle.json says about it: {"identifier": "...", "version": "..."}.
struct BundleInfo {
    std::string identifier;  // not empty
    std::string version;
    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;

    // Other keys are ignored; a missing or mistyped key makes the file unusable.
    static std::optional<BundleInfo> decode(std::string_view json);
    std::string encode() const;
};

inline constexpr char kBundleInfoFile[] = "bundle.json";
// The signature over the bundle's manifest; the one file the manifest leaves out.
inline constexpr char kBundleSignatureFile[] = "bundle.sig";

}  // namespace nivlet
