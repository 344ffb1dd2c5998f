/*
 * Builds a small bundle in a temporary folder and checks how its content is bound to a signature
 * and a key. makeBundle lays out the tree, bundleManifest turns it into text, signBundle stores a
 * signature in the folder and verifyBundle judges the folder against a public key. The table tests
 * build, sign, change and then verify, so a refusal can be put down to the change made after
 * signing.
 */
#include "platform/linux/bundle_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "support/https_server.h"
#include "update/bundle_info.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;

// Fixed contents and modes keep the manifest reproducible: the script is 10 + 9 = 19 bytes, the
// size the manifest test expects for bin/nivlet.
void makeBundle(const fs::path& app) {
    fs::create_directories(app / "bin");
    fs::create_directories(app / "lib");
    std::ofstream(app / "bin" / "nivlet") << "#!/bin/sh\necho new\n";
    fs::permissions(app / "bin" / "nivlet", fs::perms(0755));
    std::ofstream(app / kBundleInfoFile) << BundleInfo{"app.nivlet.Nivlet", "1.1"}.encode();
    std::ofstream(app / "lib" / "libx.so.1") << std::string(100000, 'x');
    fs::create_symlink("libx.so.1", app / "lib" / "libx.so");
    // Modes as a release would have them, whatever the umask.
    for (const auto& p : {app / "bin", app / "lib"}) fs::permissions(p, fs::perms(0755));
    // libx.so is left out because fs::permissions follows links and would set the mode of its
    // target.
    for (const auto& p : {app / kBundleInfoFile, app / "lib" / "libx.so.1"})
        fs::permissions(p, fs::perms(0644));
}

TEST(BundleSignature, ManifestListsEveryMemberButTheSignature) {
    TempFolder tmp;
    const auto app = tmp.path() / "App";
    makeBundle(app);
    // The file has to exist here: its absence from the expected text then shows that the manifest
    // skips it, which lets a signature sit in the folder it covers.
    std::ofstream(app / kBundleSignatureFile) << "anything";
    // Digests as sha256sum gives them.
    EXPECT_EQ(bundleManifest(app),
              "d 0755 - - bin\n"
              "f 0755 19 87cd91c69511a9d701207a0677c29b9f2a530b71554738fec526ea6bdfbdceec "
              "bin/nivlet\n"
              "f 0644 60 917a939b277f2d8ccfbf83123b2d2a72dd738f38581a9772a8597a5e847e35a8 "
              "bundle.json\n"
              "d 0755 - - lib\n"
              "l - - libx.so.1 lib/libx.so\n"
              "f 0644 100000 d69e68988157833272305aaf21f453c800346e8a3640db6578e260215542e5d4 "
              "lib/libx.so.1\n");
}

TEST(BundleSignature, VerifiesOnlyTheSignedBundleUnderItsKey) {
    const auto key = makeUpdateKeyPair();
    const auto other = makeUpdateKeyPair();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool signedByOther;
        bool verifies;
    } kCases[] = {
        {"untouched", [](const fs::path&) {}, false, true},
        {"another key", [](const fs::path&) {}, true, false},
        {"unsigned", [](const fs::path& a) { fs::remove(a / kBundleSignatureFile); }, false, false},
        {"one byte changed",
         [](const fs::path& a) {
             // Opening for both in and out keeps the old content, where out alone would empty the
             // file. The size stays 100000, so the digest has to give the change away.
             std::fstream f(a / "lib" / "libx.so.1",
                            std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(5000);
             f.put('y');
         },
         false, false},
        {"a file added", [](const fs::path& a) { std::ofstream(a / "bin" / "extra") << ""; }, false,
         false},
        {"a file removed", [](const fs::path& a) { fs::remove(a / "lib" / "libx.so"); }, false,
         false},
        {"a mode changed",
         [](const fs::path& a) { fs::permissions(a / "bin" / "nivlet", fs::perms(0777)); }, false,
         false},
        {"a link retargeted",
         [](const fs::path& a) {
             fs::remove(a / "lib" / "libx.so");
             fs::create_symlink("/etc/passwd", a / "lib" / "libx.so");
         },
         false, false},
        {"a folder added", [](const fs::path& a) { fs::create_directory(a / "new"); }, false,
         false},
        {"signature cut short",
         [](const fs::path& a) { fs::resize_file(a / kBundleSignatureFile, 63); }, false, false},
        {"a fifo inside",
         [](const fs::path& a) { ASSERT_EQ(::mkfifo((a / "p").c_str(), 0600), 0); }, false, false},
    };
    for (const auto& c : kCases) {
        TempFolder tmp;
        const auto app = tmp.path() / "App";
        makeBundle(app);
        ASSERT_TRUE(signBundle(app, c.signedByOther ? other.secretKey : key.secretKey));
        c.change(app);
        EXPECT_EQ(verifyBundle(app, key.publicKey), c.verifies) << c.name;
    }
}

TEST(BundleSignature, TheSignatureIsReadOnlyAsASmallPlainFile) {
    // bundle.sig comes from the archive: it is read without following links, never waits
    // on a pipe and never reads past what a signature holds.
    const auto key = makeUpdateKeyPair();
    const struct {
        const char* name;
        std::function<void(const fs::path& app, const fs::path& aside)> change;
    } kCases[] = {
        {"a link to the good signature",
         [](const fs::path& app, const fs::path& aside) {
             // The good signature moves outside the bundle, so the folder gains no extra member
             // and the link still leads to valid bytes. A reader that followed it would accept the
             // bundle.
             fs::rename(app / kBundleSignatureFile, aside);
             fs::create_symlink(aside, app / kBundleSignatureFile);
         }},
        {"a fifo",
         [](const fs::path& app, const fs::path&) {
             // With no writer, a blocking open of a fifo for reading waits without end, which the
             // timed wait below would detect.
             fs::remove(app / kBundleSignatureFile);
             ASSERT_EQ(::mkfifo((app / kBundleSignatureFile).c_str(), 0600), 0);
         }},
        {"the good signature and a gigabyte more",
         [](const fs::path& app, const fs::path&) {
             // Sets the total size to 1 << 30 = 1073741824 bytes by adding zeros. The valid
             // signature stays at the front, so a reader that ignored the rest would accept it.
             fs::resize_file(app / kBundleSignatureFile, std::uintmax_t{1} << 30);
         }},
    };
    for (const auto& c : kCases) {
        TempFolder tmp;
        const auto app = tmp.path() / "App";
        makeBundle(app);
        ASSERT_TRUE(signBundle(app, key.secretKey));
        c.change(app, tmp.path() / "aside.sig");
        // Runs on its own thread so that a stuck read becomes a failed expectation and not a hung
        // test.
        auto verified =
            std::async(std::launch::async, [&] { return verifyBundle(app, key.publicKey); });
        const bool answered =
            verified.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(answered) << c.name << ": still reading";
        if (!answered) {
            // Let a reader stuck on the fifo go.
            const int fd = ::open((app / kBundleSignatureFile).c_str(), O_WRONLY | O_NONBLOCK);
            // The open fails if nothing is reading the fifo. If it succeeds, closing it gives the
            // reader end of file.
            if (fd >= 0)
                ::close(fd);
        }
        // get() blocks until the thread returns, so it has to come after the fifo's release.
        EXPECT_FALSE(verified.get()) << c.name;
    }
}

TEST(BundleSignature, KeysInHex) {
    const auto key = makeUpdateKeyPair();
    const auto hex = toHex(key.publicKey.data(), key.publicKey.size());
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(publicKeyFromHex(hex), key.publicKey);
    EXPECT_EQ(secretKeyFromHex(toHex(key.secretKey.data(), key.secretKey.size())), key.secretKey);
    // The wrong lengths are 0, 63 and 65 digits; the last string keeps 64 but starts with letters
    // outside hex.
    for (const std::string& bad :
         std::vector<std::string>{"", hex.substr(1), hex + "0", "zz" + hex.substr(2)})
        EXPECT_EQ(publicKeyFromHex(bad), std::nullopt) << bad;
    EXPECT_EQ(builtInUpdateKey(), std::nullopt) << "the test build carries no key";
}

}  // namespace
}  // namespace nivlet
