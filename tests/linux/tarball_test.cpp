/*
 * Exercises unpackTarball and packTarball on archives made byte by byte with tar_writer, and calls
 * the path helpers safeMemberPath and linkStaysInside directly from tables. The fixture gives each
 * test an empty target folder plus an outside folder, and its unpack method stores the bytes as a
 * file before unpacking them. Refusals are judged by the return value and by what is left on disk,
 * since a refused archive has to leave the target empty.
 */
#include "platform/linux/tarball.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "support/https_server.h"
#include "support/tar_writer.h"
#include "update/tar_header.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
namespace tw = tar_writer;

// Folders and links are listed as entries of their own. The iterator does not follow links to
// folders by default, and the set makes the comparison independent of directory order.
std::set<std::string> listing(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(e.path().lexically_relative(root).string());
    return out;
}

struct TarballFixture : ::testing::Test {
    void SetUp() override {
        into = tmp.path() / "private" / "mount";
        fs::create_directories(into);
        outside = tmp.path() / "outside";
        fs::create_directories(outside);
    }
    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // unpackTarball opens the file. The image lies beside the target folder, so it never appears
    // in a listing of it.
    bool unpack(const std::string& bytes, TarLimits limits = {}) {
        const auto file = tmp.path() / "private" / "image.tar";
        std::ofstream(file, std::ios::binary) << bytes;
        return unpackTarball(file, into, limits);
    }
    TempFolder tmp;
    fs::path into;
    fs::path outside;
};

TEST_F(TarballFixture, UnpacksFilesFoldersAndInsideLinks) {
    const std::string tar =
        tw::dir("App/") + tw::dir("App/bin/") + tw::file("App/bin/nivlet", "#!/bin/sh\n", 04755) +
        tw::file("./App/bundle.json", "{}") + tw::header("App/run", '2', 0, "bin/nivlet") +
        tw::header("App/bin/up", '2', 0, "../bundle.json") + tw::end();
    ASSERT_TRUE(unpack(tar));
    EXPECT_EQ(listing(into), (std::set<std::string>{"App", "App/bin", "App/bin/nivlet",
                                                    "App/bundle.json", "App/run", "App/bin/up"}));
    struct stat st;
    ASSERT_EQ(::stat((into / "App/bin/nivlet").c_str(), &st), 0);
    // The archive stores 04755. Masking with 07777 rather than 0777 keeps a surviving 04000 bit
    // visible to the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are dropped";
    EXPECT_EQ(fs::read_symlink(into / "App/run"), "bin/nivlet");
}

TEST_F(TarballFixture, RefusesHostileArchivesAndKeepsNothing) {
    // A valid folder and file precede the bad member in most cases, so the refusal also has to
    // take back members that were fine.
    const std::string ok = tw::dir("App/") + tw::file("App/a", "x");
    std::string badSum = tw::file("App/b", "y");
    // Offset 148 is the first checksum digit. The 512 header bytes add up to at most 130560, octal
    // 377000, so a sum starting with 7 cannot match.
    badSum[148] = '7';
    // App/top pointing to ".." only reaches the target root, which is allowed, but "top/../x"
    // followed through it ends one level above. Read as plain text the same target would seem to
    // stay in App.
    const struct {
        const char* name;
        std::string tar;
    } kCases[] = {
        {"absolute path", ok + tw::file("/tmp/evil", "x") + tw::end()},
        {"dot-dot", ok + tw::file("App/../../outside/evil", "x") + tw::end()},
        {"dot-dot at the top", ok + tw::file("../outside/evil", "x") + tw::end()},
        {"absolute link", ok + tw::header("App/l", '2', 0, "/etc") + tw::end()},
        {"link climbing out", ok + tw::header("App/l", '2', 0, "../../outside") + tw::end()},
        {"write through a link",
         ok + tw::header("App/l", '2', 0, ".") + tw::file("App/l/x", "x") + tw::end()},
        {"link into a link that climbs", ok + tw::header("App/top", '2', 0, "..") +
                                             tw::header("App/l", '2', 0, "top/../x") + tw::end()},
        {"hard link", ok + tw::header("App/h", '1', 0, "App/a") + tw::end()},
        {"character device", ok + tw::header("App/tty", '3') + tw::end()},
        {"block device", ok + tw::header("App/sda", '4') + tw::end()},
        {"fifo", ok + tw::header("App/p", '6') + tw::end()},
        {"pax header", tw::header("pax", 'x', 0) + ok + tw::end()},
        {"member twice", ok + tw::file("App/a", "again") + tw::end()},
        {"file over a folder", ok + tw::file("App", "x") + tw::end()},
        {"no parent folder", tw::file("Else/a", "x") + tw::end()},
        {"bad checksum", ok + badSum + tw::end()},
        {"truncated data", ok + tw::file("App/big", std::string(2000, 'z')).substr(0, 1200)},
        {"no end blocks", ok},
        {"not a tar", std::string(4096, 'A')},
        {"empty", ""},
    };
    for (const auto& c : kCases) {
        fs::remove_all(into);
        fs::create_directories(into);
        EXPECT_FALSE(unpack(c.tar)) << c.name;
        EXPECT_TRUE(fs::is_empty(into)) << c.name << ": nothing is kept";
        EXPECT_TRUE(fs::is_empty(outside)) << c.name << ": nothing written outside";
        EXPECT_FALSE(fs::exists("/tmp/evil")) << c.name;
    }
}

TEST_F(TarballFixture, LimitsBoundTheDataAndTheMembers) {
    const std::string tar = tw::dir("App/") + tw::file("App/a", std::string(3000, 'a')) +
                            tw::file("App/b", std::string(3000, 'b')) + tw::end();
    // The two files hold 3000 bytes each, so 5999 is one too few and 6000 just enough: headers and
    // padding are not counted. The folder counts as a member, which makes three.
    EXPECT_FALSE(unpack(tar, TarLimits{5999, 100}));
    EXPECT_TRUE(fs::is_empty(into));
    EXPECT_FALSE(unpack(tar, TarLimits{6000, 2}));
    EXPECT_TRUE(unpack(tar, TarLimits{6000, 3}));
}

TEST_F(TarballFixture, PackedFoldersUnpackTheSame) {
    const auto app = tmp.path() / "src" / "App";
    // The path App/share/n.../m.../data has 136 characters, more than the 100 a tar name field
    // holds.
    const fs::path deep = fs::path(std::string(60, 'n')) / std::string(60, 'm');
    fs::create_directories(app / "bin");
    fs::create_directories(app / "share" / deep);  // needs the prefix field
    std::ofstream(app / "bin" / "nivlet") << "#!/bin/sh\necho new\n";
    fs::permissions(app / "bin" / "nivlet", fs::perms(0755));
    std::ofstream(app / "share" / deep / "data") << std::string(70000, 'd');
    fs::create_symlink("bin/nivlet", app / "run");
    const auto tarball = tmp.path() / "App.tar.gz";
    ASSERT_TRUE(packTarball(app, tarball));
    ASSERT_TRUE(unpackTarball(tarball, into));
    EXPECT_EQ(listing(into / "App"), listing(app));
    EXPECT_EQ(fs::file_size(into / "App/share" / deep / "data"), 70000u);
    EXPECT_EQ(fs::status(into / "App/bin/nivlet").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);

    // A truncated copy of the compressed archive is refused.
    const auto size = fs::file_size(tarball);
    fs::resize_file(tarball, size / 2);
    // The successful run filled the folder, so it must be emptied for the last check to mean
    // anything.
    fs::remove_all(into);
    fs::create_directories(into);
    EXPECT_FALSE(unpackTarball(tarball, into));
    EXPECT_TRUE(fs::is_empty(into));
}

// Leading "./" and a trailing slash are stripped, but other odd parts refuse the path instead of
// being resolved: "a/../b" does not become "b".
TEST(TarHeader, MemberPaths) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } kCases[] = {
        {"App/bin/nivlet", "App/bin/nivlet"},
        {"./App/", "App"},
        {"././a", "a"},
        {"/etc/passwd", std::nullopt},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"a//b", std::nullopt},
        {"a/./b", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
        {"a\nb", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(safeMemberPath(c.in), c.out) << c.in;
}

// The target is followed from the folder holding the link, and the root itself still counts as
// inside. "App/bin/top" starts two deep, so "../.." ends at zero, while "top" starts at zero and
// ".." leaves.
TEST(TarHeader, LinkTargets) {
    const struct {
        const char* member;
        const char* target;
        bool inside;
    } kCases[] = {
        {"App/run", "bin/nivlet", true},
        {"App/bin/up", "../bundle.json", true},
        {"App/bin/top", "../..", true},
        {"App/l", "..", true},
        {"top", "..", false},
        {"App/l", "/usr/bin/sh", false},
        {"App/l", "a/../../..", false},
        {"App/l", "", false},
        {"App/a/b/c", "../../x/./y", true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(linkStaysInside(c.member, c.target), c.inside) << c.member << " -> " << c.target;
}

}  // namespace
}  // namespace nivlet
