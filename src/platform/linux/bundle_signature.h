#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

using UpdatePublicKey = std::array<std::uint8_t, 32>;
using UpdateSecretKey = std::array<std::uint8_t, 64>;

// The text that is signed: one line per member of the bundle below |bundle| except
// bundle.sig, sorted by relative path (bytewise):
//   f <mode> <size> <sha256 hex> <path>   regular files
//   d <mode> - - <path>                   folders
//   l - - <target> <path>                 symbolic links (never followed)
// mode is the permission bits in octal. Nothing when a member is of another kind, its
// name holds a control character, or something cannot be read.
std::optional<std::string> bundleManifest(const std::filesystem::path& bundle);

// Writes bundle.sig: an Ed25519 signature (64 bytes) over the manifest.
bool signBundle(const std::filesystem::path& bundle, const UpdateSecretKey& secret);

// Whether bundle.sig is a signature by |key| over the bundle's manifest as it is now.
bool verifyBundle(const std::filesystem::path& bundle, const UpdatePublicKey& key);

struct UpdateKeyPair {
    UpdatePublicKey publicKey;
    UpdateSecretKey secretKey;
};
UpdateKeyPair makeUpdateKeyPair();

std::string toHex(const std::uint8_t* data, std::size_t size);
// 64 hex digits; nothing for anything else (an empty build setting included).
std::optional<UpdatePublicKey> publicKeyFromHex(std::string_view hex);
std::optional<UpdateSecretKey> secretKeyFromHex(std::string_view hex);

// The key this copy was built with (the build setting), if any.
std::optional<UpdatePublicKey> builtInUpdateKey();

}  // namespace nivlet
