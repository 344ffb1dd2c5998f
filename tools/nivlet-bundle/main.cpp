// nivlet-bundle: the release side of self-update. Makes the signing key pair, signs a
// bundle folder, checks a signature and packs the signed bundle into the tarball the
// feed points at.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/bundle_signature.h"
#include "platform/linux/linux_bundle_tools.h"
#include "platform/linux/tarball.h"

namespace {

using namespace nivlet;
namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: nivlet-bundle keygen SECRET-KEY-FILE\n"
    "         writes a new secret key (mode 0600) and prints the public key, the value of\n"
    "         the build setting NIVLET_UPDATE_PUBLIC_KEY\n"
    "       nivlet-bundle sign SECRET-KEY-FILE BUNDLE\n"
    "         writes BUNDLE/bundle.sig over everything in BUNDLE\n"
    "       nivlet-bundle verify PUBLIC-KEY BUNDLE\n"
    "       nivlet-bundle pack BUNDLE TARBALL\n"
    "         writes the signed BUNDLE as a gzip-compressed tarball\n"
    "       nivlet-bundle release SECRET-KEY-FILE BUNDLE TARBALL\n"
    "         sign, verify and pack in one go\n";

// Returns the exit status, so that a command can report and leave in one statement. Failures give
// 1, wrong usage gives 2.
int fail(const std::string& line) {
    std::cerr << "nivlet-bundle: " << line << "\n";
    return 1;
}

// Takes the first word, so the newline that keygen() writes does no harm. A file that cannot be
// opened leaves |hex| empty, and secretKeyFromHex() decides on that as on any other text.
std::optional<UpdateSecretKey> readSecret(const fs::path& file) {
    std::ifstream in(file);
    std::string hex;
    in >> hex;
    return secretKeyFromHex(hex);
}

bool isBundle(const fs::path& bundle) {
    return readBundleInfo(bundle).has_value();
}

int keygen(const fs::path& secretFile) {
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link that points nowhere also counts as
    // existing and the key is not written through it.
    if (fs::exists(fs::symlink_status(secretFile, ec)))
        return fail(secretFile.string() + " exists; not replacing a key");
    const auto pair = makeUpdateKeyPair();
    // Files are created with 0666 less the mask, so 077 gives 0600 from the first moment. The mask
    // belongs to the whole process and is put back below, before any return.
    const mode_t old = ::umask(077);
    std::ofstream out(secretFile);
    out << toHex(pair.secretKey.data(), pair.secretKey.size()) << "\n";
    // Closing writes out the buffer. A full disk may show only now, so the stream is tested after
    // this.
    out.close();
    ::umask(old);
    if (!out)
        return fail("cannot write " + secretFile.string());
    // Printed only once the secret key is on disk, so a public key never appears without its other
    // half.
    std::cout << toHex(pair.publicKey.data(), pair.publicKey.size()) << "\n";
    return 0;
}

// The key and the bundle are checked first, so neither mistake gets as far as writing a signature.
int sign(const fs::path& secretFile, const fs::path& bundle) {
    const auto secret = readSecret(secretFile);
    if (!secret)
        return fail(secretFile.string() + " does not hold a secret key");
    if (!isBundle(bundle))
        return fail(bundle.string() + " has no readable bundle.json (identifier, version)");
    if (!signBundle(bundle, *secret))
        return fail("cannot sign " + bundle.string() +
                    " (only files, folders and links, names without control characters)");
    return 0;
}

int verify(const std::string& publicHex, const fs::path& bundle) {
    // Parsed apart from the check itself, so a mistyped key is not reported as a bad signature.
    const auto key = publicKeyFromHex(publicHex);
    if (!key)
        return fail("the public key is 64 hex digits");
    if (!verifyBundle(bundle, *key))
        return fail(bundle.string() + " is not signed by that key");
    std::cout << "signed\n";
    return 0;
}

// Looks at bundle.json only; release signs and verifies before it comes here.
int pack(const fs::path& bundle, const fs::path& tarball) {
    if (!isBundle(bundle))
        return fail(bundle.string() + " has no readable bundle.json (identifier, version)");
    if (!packTarball(bundle, tarball))
        return fail("cannot write " + tarball.string());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen")
        return keygen(args[1]);
    if (args.size() == 3 && args[0] == "sign")
        return sign(args[1], args[2]);
    if (args.size() == 3 && args[0] == "verify")
        return verify(args[1], args[2]);
    if (args.size() == 3 && args[0] == "pack")
        return pack(args[1], args[2]);
    if (args.size() == 4 && args[0] == "release") {
        // A status other than 0 ends the release with sign()'s own message already printed.
        if (const int rc = sign(args[1], args[2]))
            return rc;
        const auto secret = readSecret(args[1]);
        UpdatePublicKey pub{};
        // The secret key carries the public key from byte 32 on, so release needs no further
        // argument.
        std::copy(secret->begin() + 32, secret->end(), pub.begin());
        // Done before packing, so a signature that fails leaves no tarball behind.
        if (!verifyBundle(args[2], pub))
            return fail("the signature does not check");
        return pack(args[2], args[3]);
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    std::cerr << kUsage;
    return 2;
}
