#include "platform/linux/bundle_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "update/bundle_info.h"

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// Signatures made for anything else can never pass as a bundle's.
constexpr std::string_view kContext = "nivlet bundle manifest 1\n";

// Reads in 64 KiB pieces, so a large file needs little memory. The size is counted from the bytes
// hashed, so both describe the same read, and it is set only on success. O_NOFOLLOW makes the open
// fail if the last part of the path is a link.
std::optional<std::string> fileDigest(const fs::path& path, std::uint64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buf(1 << 16);
    std::uint64_t total = 0;
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        crypto_hash_sha256_update(&state, buf.data(), static_cast<unsigned long long>(n));
        total += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    *size = total;
    return toHex(digest, sizeof digest);
}

// rwxr-xr-x gives 0755; the fixed width leaves one spelling for each mode.
std::string octalMode(fs::perms p) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(p) & 0777u);
    return text;
}

// A newline in a name could make one member read as two lines of the manifest. Bytes of 0x80 and
// above pass, so UTF-8 names are accepted.
bool plainName(const std::string& s) {
    return std::none_of(s.begin(), s.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Signing and verifying both build their text here, so the two cannot drift apart.
std::string message(const std::string& manifest) {
    return std::string(kContext) + manifest;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fromHex(std::string_view hex) {
    std::array<std::uint8_t, N> out{};
    std::size_t len = 0;
    // The length is checked first, 64 digits for N = 32. With no ignored characters and no end
    // pointer given, sodium_hex2bin fails on anything that is not a hex digit.
    if (hex.size() != 2 * N ||
        sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
        len != N)
        return std::nullopt;
    return out;
}

// bundle.sig as it came out of the archive: a plain file of exactly one signature. Never
// follows a link, never waits on a pipe, never reads past one byte more than it needs.
std::optional<std::array<unsigned char, crypto_sign_BYTES>> readSignature(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::array<unsigned char, crypto_sign_BYTES + 1> buf{};
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (got != crypto_sign_BYTES)
        return std::nullopt;
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    std::copy_n(buf.begin(), sig.size(), sig.begin());
    return sig;
}

}  // namespace

std::optional<std::string> bundleManifest(const fs::path& bundle) {
    // A negative result is the only failure; a library that is already set up returns 1.
    if (sodium_init() < 0)
        return std::nullopt;
    std::error_code ec;
    std::vector<std::pair<std::string, std::string>> lines;
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec);
    if (ec)
        return std::nullopt;
    for (const auto end = fs::recursive_directory_iterator(); it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        const auto& path = it->path();
        // Relative paths let a bundle verify wherever it is placed.
        const std::string rel = path.lexically_relative(bundle).string();
        // The signature cannot cover itself. Only the one at the top is skipped; a file of that
        // name in a subfolder has a longer relative path and is listed.
        if (rel == kBundleSignatureFile)
            continue;
        if (!plainName(rel))
            return std::nullopt;
        // Looks at the link itself, not at what it points to.
        const auto st = fs::symlink_status(path, ec);
        if (ec)
            return std::nullopt;
        std::string line;
        if (fs::is_symlink(st)) {
            const auto target = fs::read_symlink(path, ec).string();
            // The target stands before the path, so a space in it would be ambiguous: target "a b"
            // with path "c" and target "a" with path "b c" would both give "l - - a b c". The path
            // comes last and may hold spaces.
            if (ec || !plainName(target) || target.find(' ') != std::string::npos)
                return std::nullopt;
            line = "l - - " + target + " " + rel;
        } else if (fs::is_directory(st)) {
            line = "d " + octalMode(st.permissions()) + " - - " + rel;
        } else if (fs::is_regular_file(st)) {
            std::uint64_t size = 0;
            const auto digest = fileDigest(path, &size);
            if (!digest)
                return std::nullopt;
            line = "f " + octalMode(st.permissions()) + " " + std::to_string(size) + " " + *digest +
                   " " + rel;
        } else {
            return std::nullopt;
        }
        lines.emplace_back(rel, std::move(line));
    }
    // Folders are walked in no fixed order; sorting gives equal trees equal text. Paths are
    // unique, so the line never decides.
    std::sort(lines.begin(), lines.end());
    std::string manifest;
    for (const auto& [rel, line] : lines) manifest += line + "\n";
    return manifest;
}

bool signBundle(const fs::path& bundle, const UpdateSecretKey& secret) {
    const auto manifest = bundleManifest(bundle);
    if (!manifest)
        return false;
    const auto m = message(*manifest);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                         secret.data());
    const auto path = bundle / kBundleSignatureFile;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, sig, sizeof sig) == static_cast<ssize_t>(sizeof sig);
    return ::close(fd) == 0 && written;
}

bool verifyBundle(const fs::path& bundle, const UpdatePublicKey& key) {
    const auto sig = readSignature(bundle / kBundleSignatureFile);
    if (!sig)
        return false;
    const auto manifest = bundleManifest(bundle);
    if (!manifest)
        return false;
    const auto m = message(*manifest);
    return crypto_sign_verify_detached(sig->data(),
                                       reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                                       key.data()) == 0;
}

UpdateKeyPair makeUpdateKeyPair() {
    UpdateKeyPair pair{};
    // There is no way to report failure in the result, so the process ends instead of handing out
    // an all-zero pair.
    if (sodium_init() < 0)
        std::abort();
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating zero: 32 bytes need 65 characters, and pop_back
    // leaves 64.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

std::optional<UpdatePublicKey> publicKeyFromHex(std::string_view hex) {
    return fromHex<32>(hex);
}

// Takes 128 digits, because libsodium's Ed25519 secret key is the 32-byte seed followed by the
// 32-byte public key.
std::optional<UpdateSecretKey> secretKeyFromHex(std::string_view hex) {
    return fromHex<64>(hex);
}

}  // namespace nivlet
