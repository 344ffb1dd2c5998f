// The updater end to end: a feed and release tarballs over real HTTPS, checked and
// unpacked into a real staging folder, and swapped in by the real script.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "hop_queue.h"
#include "platform/curl/curl_http_client.h"
#include "platform/linux/bundle_signature.h"
#include "platform/linux/linux_bundle_tools.h"
#include "platform/linux/tarball.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "support/process_wait.h"
#include "support/reporting_bundle.h"
#include "support/small_tmpfs.h"
#include "support/tar_writer.h"
#include "update/updater.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
namespace tw = tar_writer;
using nlohmann::json;
using C = Updater::State::Case;

// The identifier the installed copy carries. The "other-app" image differs from the good one only
// in this, so its refusal turns on the identifier and not on version or key.
const std::string kId = "app.nivlet.Nivlet";

// A reporting bundle with some weight to it.
void makeBundle(const fs::path& at, const std::string& version,
                const std::string& identifier = kId) {
    makeReportingBundle(at, version, identifier);
    fs::create_directories(at / "share");
    // The size matters in two places: the "changed-byte" image alters offset 1000 of this file,
    // and the small tmpfs is sized so that two copies of it leave little room.
    std::ofstream(at / "share" / "data") << std::string(200000, 'd');
}

// Everything below |root|, with a manifest line for each, to compare before and after.
std::set<std::string> tree(const fs::path& root, const std::set<fs::path>& skip = {}) {
    // A line is the path relative to |root|, with the size added for a regular file, such as
    // "apps/Nivlet/share/data 200000". The set makes the order of iteration irrelevant. Names and
    // sizes are compared, not contents or times.
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (skip.count(it->path())) {
            // Without this, a skipped folder would lose its own line but the iterator would still
            // descend into it and list its contents.
            it.disable_recursion_pending();
            continue;
        }
        std::string line = it->path().lexically_relative(root).string();
        // is_regular_file() follows links, so the second test keeps a link's line free of its
        // target's size.
        if (it->is_regular_file() && !it->is_symlink())
            line += " " + std::to_string(it->file_size());
        out.insert(line);
    }
    return out;
}

// Runs the bundle tool and gives its exit code, or -1 when it did not start, gave no status within
// the wait, or ended other than by a normal exit.
int runTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(NIVLET_BINARY_DIR) + "/nivlet-bundle"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv);
    const auto status = child ? child->wait(60) : std::nullopt;
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The release side, made once: keys from the signing tool, one image per case.
struct Images {
    // Declared first so that it is destroyed last: the server reads its images from this folder
    // and has to be gone before the folder is.
    TempFolder tmp;
    std::unique_ptr<TestCa> ca;
    std::unique_ptr<HttpsServer> server;
    // The line keygen prints, empty if none came. SetUp() insists on 64 characters, so a failed
    // keygen stops each test early instead of showing up as a refused signature.
    std::string publicHex;
    std::vector<std::string> cases;

    // The last component is "Nivlet" for each case, so the case name stays out of the bundle's own
    // folder name: "good" is built in release/good/Nivlet and packed as release/good.tar.gz beside
    // it.
    fs::path dir(const std::string& name) { return tmp.path() / "release" / name / "Nivlet"; }
    fs::path image(const std::string& name) { return tmp.path() / "release" / (name + ".tar.gz"); }
    // Writes an archive byte for byte, for images that are not made from a bundle folder. It
    // creates the parent itself, so it does not depend on an earlier makeBundle().
    void raw(const std::string& name, const std::string& bytes) {
        fs::create_directories(image(name).parent_path());
        std::ofstream(image(name), std::ios::binary) << bytes;
    }

    // The order counts: keys before the releases signed with them, images before the routes that
    // name them, and the authority before the server. If no authority can be made, |server| stays
    // null and SetUp() reports it.
    Images() {
        const auto secret = tmp.path() / "release.key";
        const auto otherSecret = tmp.path() / "other.key";
        {
            // Started directly and not through runTool(), because the public key has to be read
            // from the child's output and runTool() gives back only an exit code.
            auto child = ChildProcess::start(
                {std::string(NIVLET_BINARY_DIR) + "/nivlet-bundle", "keygen", secret.string()});
            const auto line = child ? child->readLine(30) : std::nullopt;
            child->wait(30);
            publicHex = line.value_or("");
        }
        runTool({"keygen", otherSecret.string()});

        makeBundle(dir("good"), "1.1");
        runTool({"release", secret.string(), dir("good").string(), image("good").string()});

        // Signed with the right key, but the bundle says 1.2 while its feed below announces 1.1,
        // so the mismatch is in the version alone.
        makeBundle(dir("wrong-version"), "1.2");
        runTool({"release", secret.string(), dir("wrong-version").string(),
                 image("wrong-version").string()});

        makeBundle(dir("unsigned"), "1.1");
        runTool({"pack", dir("unsigned").string(), image("unsigned").string()});

        makeBundle(dir("other-key"), "1.1");
        runTool({"release", otherSecret.string(), dir("other-key").string(),
                 image("other-key").string()});

        makeBundle(dir("other-app"), "1.1", "org.example.Other");
        runTool(
            {"release", secret.string(), dir("other-app").string(), image("other-app").string()});

        makeBundle(dir("changed-byte"), "1.1");
        // Signing comes before the edit and packing after it, so the archive is well formed and
        // carries a signature made for other contents. Using "release" here would leave no gap to
        // change the byte in.
        runTool({"sign", secret.string(), dir("changed-byte").string()});
        {
            // Opening for both reading and writing keeps the existing contents; an output stream
            // alone would truncate the file. One 'd' becomes 'e' at offset 1000 and the size stays
            // 200000, so a check of sizes would not notice.
            std::fstream f(dir("changed-byte") / "share" / "data",
                           std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(1000);
            f.put('e');
        }
        runTool({"pack", dir("changed-byte").string(), image("changed-byte").string()});

        fs::copy_file(image("good"), image("truncated"));
        // Cutting a copy to two thirds ends the compressed stream partway and leaves the good
        // image whole for the tests that install it.
        fs::resize_file(image("truncated"), fs::file_size(image("good")) * 2 / 3);

        makeBundle(dir("no-bundle-json"), "1.1");
        runTool({"sign", secret.string(), dir("no-bundle-json").string()});
        // Removed after signing, so the folder still has what the signing step left in it but no
        // longer says which version or application it is.
        fs::remove(dir("no-bundle-json") / "bundle.json");
        packTarball(dir("no-bundle-json"), image("no-bundle-json"));

        // Hostile archives aim at the running copy and at the folder above staging.
        const std::string top = tw::dir("Nivlet/") + tw::dir("Nivlet/bin/");
        // The entry's first step up already leaves the folder being unpacked, and the rest of the
        // path names the binary of an installed copy. expectUntouched() would see a changed size
        // there.
        raw("dot-dot", top + tw::file("../../../../apps/Nivlet/bin/nivlet", "#!/bin/sh\n") +
                           tw::file("Nivlet/bundle.json",
                                    R"({"identifier":"app.nivlet.Nivlet","version":"1.1"})") +
                           tw::end());
        // An absolute path to a file in this object's own folder, outside the fixture's;
        // expectUntouched() looks for exactly this "evil" file.
        raw("absolute", top + tw::file((tmp.path() / "evil").string(), "x") + tw::end());
        // Type '2' is a symbolic link in a tar header. Two steps up from Nivlet/bin reach the
        // unpack folder, so five lead out of it.
        raw("link-out", top + tw::header("Nivlet/bin/nivlet", '2', 0, "../../../../../apps") +
                            tw::file("Nivlet/bundle.json", "{}") + tw::end());
        // Type '3' is a character device, which has no place in a bundle.
        raw("device", top + tw::header("Nivlet/bin/tty", '3') + tw::end());
        raw("not-a-tarball", "<html>Not Found</html>");

        // Each name gets a feed and an image route below. A name left out would be answered 404 at
        // its feed, and the test would end in failed() without reaching the image.
        cases = {"good",         "wrong-version", "unsigned",       "other-key", "other-app",
                 "changed-byte", "truncated",     "no-bundle-json", "dot-dot",   "absolute",
                 "link-out",     "device",        "not-a-tarball"};
        ca = TestCa::make(tmp.path());
        if (!ca)
            return;
        json routes = json::object();
        // Each of these feeds announces 1.1 whatever its image holds. The port is not known until
        // the server runs, so the bodies carry {port}, which the server fills in; the tests
        // compare against server->url().
        for (const auto& name : cases) {
            routes["/" + name + "/linux/latest.json"] = {
                {"body", json{{"version", "1.1"},
                              {"url", "https://127.0.0.1:{port}/img/" + name + ".tar.gz"},
                              {"notes", "Test release."}}
                             .dump()}};
            routes["/img/" + name + ".tar.gz"] = {{"file", image(name).string()}};
        }
        const auto feed = [](json doc) { return json{{"body", doc.dump()}}; };
        const std::string good = "https://127.0.0.1:{port}/img/good.tar.gz";
        routes["/feeds/newer/linux/latest.json"] =
            feed({{"version", "1.1"}, {"url", good}, {"notes", "Faster."}});
        // Equal and older are relative to the 1.0 that SetUp() installs. Both point at a good
        // image, so the version alone decides that there is nothing to offer.
        routes["/feeds/equal/linux/latest.json"] = feed({{"version", "1.0"}, {"url", good}});
        routes["/feeds/older/linux/latest.json"] = feed({{"version", "0.9"}, {"url", good}});
        routes["/feeds/304/linux/latest.json"] = {{"status", 304}};
        routes["/feeds/500/linux/latest.json"] = {{"status", 500}, {"body", "{}"}};
        routes["/feeds/not-json/linux/latest.json"] = {{"body", "<html>hello</html>"}};
        routes["/feeds/no-url/linux/latest.json"] = feed({{"version", "1.1"}});
        routes["/feeds/http-url/linux/latest.json"] =
            feed({{"version", "1.1"}, {"url", "http://127.0.0.1/img/good.tar.gz"}});
        // This redirect leaves https and must fail, while "hop" below stays on the same site and
        // must lead to the release. Together they show that redirects are followed, but not down
        // to plain http.
        routes["/feeds/to-http/linux/latest.json"] = {
            {"redirect", "http://127.0.0.1:{port}/feeds/newer/linux/latest.json"}};
        routes["/feeds/hop/linux/latest.json"] = {{"redirect", "/feeds/newer/linux/latest.json"}};
        routes["/feeds/extra-keys/linux/latest.json"] =
            feed({{"version", "1.1"}, {"url", good}, {"size", 12}, {"sha", {1, 2}}, {"mac", "x"}});
        routes["/feeds/no-notes/linux/latest.json"] = feed({{"version", "1.1"}, {"url", good}});
        routes["/feeds/slow/linux/latest.json"] = {{"body", "{}"}, {"stall", 60}};
        // Blank text sent 1,048,576 times: the body is refused for its size, not for what it says.
        routes["/feeds/megabytes/linux/latest.json"] = {{"repeat", {"                ", 1 << 20}}};
        // Release images that come far too slowly: two bytes a second, and briskly but
        // for longer than a cap.
        for (const std::string name : {"trickle", "long"}) {
            routes["/" + name + "/linux/latest.json"] =
                feed({{"version", "1.1"},
                      {"url", "https://127.0.0.1:{port}/img/" + name + ".tar.gz"},
                      {"notes", "Test release."}});
        }
        // The file is the good image, so only the pace can make this download fail.
        routes["/img/trickle.tar.gz"] = {{"file", image("good").string()}, {"trickle", {2, 1.0}}};
        // 4096 bytes every 0.05 seconds is 81,920 a second, well over the minimum rate in the
        // test. The whole body of 4,096,000 bytes would take about 50 seconds, so the cap on total
        // time is what ends it.
        routes["/img/long.tar.gz"] = {{"repeat", {std::string(4096, 'x'), 1000}},
                                      {"trickle", {4096, 0.05}}};
        server = HttpsServer::start(*ca, routes, tmp.path());
    }
};

// Shared by the suite because keys, images and server are costly to make. It must exist before a
// fixture object is built, since the |http| member reads the authority's file from it. Tests treat
// the images as read-only.
Images* images = nullptr;

struct UpdaterOverHttps : ::testing::Test {
    static void SetUpTestSuite() { images = new Images(); }
    static void TearDownTestSuite() {
        delete images;
        images = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(images->server) << "no HTTPS server";
        ASSERT_EQ(images->publicHex.size(), 64u) << "nivlet-bundle keygen";
        bundle = tmp.path() / "apps" / "Nivlet";
        makeBundle(bundle, "1.0");
        staging = tmp.path() / "cache" / "nivlet" / "Update";
        // The path goes into the environment before any updater runs, so that a new copy started
        // later inherits it and can report its version and arguments.
        report = std::make_unique<ReportPipe>(tmp.path() / "report");
        ::setenv("NIVLET_TEST_REPORT", report->path().c_str(), 1);
        // Plays the running copy: a real process whose pid is handed to the tools. It sleeps far
        // longer than a test should take, so its end means that it was asked to quit.
        oldCopy = ChildProcess::start({"/bin/sleep", "600"});
        ASSERT_TRUE(oldCopy);
        // Taken last, so the bundle and the report pipe belong to the baseline. The cache folder
        // does not exist yet, which is why expectUntouched() can leave it out of the later tree.
        before = tree(tmp.path());
    }
    void TearDown() override { ::unsetenv("NIVLET_TEST_REPORT"); }

    // A check of the case's feed, then its download, to the state they end in.
    Updater::State run(const std::string& name, std::optional<UpdatePublicKey> key,
                       InPlace expected = InPlace::yes,
                       std::function<bool(const fs::path&)> owned = nullptr) {
        // Tools and updater are made anew on each call from the fixture's current fields, so a
        // test sets |bundle|, |caps|, |client| and the like before calling run().
        LinuxBundleTools::Options o{
            RunningCopy{bundle / "bin" / "nivlet", {"--headless"}, oldCopy->pid()}};
        // An empty path asks the tools for their default staging folder, beside the bundle.
        o.staging = stageBeside ? fs::path() : staging;
        o.key = key;
        o.ownedByPackage = owned ? owned : [](const fs::path&) { return false; };
        tools = std::make_unique<LinuxBundleTools>(o);
        EXPECT_EQ(tools->inPlace(), expected);
        const std::string site = images->server->url("/" + name);
        Updater::Deps deps{hop,
                           defaults,
                           client ? *client : http,
                           *tools,
                           out,
                           [this](const std::string& url) { opened.push_back(url); },
                           [this] {
                               // The updater's request to quit. Waiting after the signal reaps the
                               // child; a process that has ended but is not reaped still answers
                               // kill(pid, 0), and oldCopyRunning() would take it for running.
                               oldCopy->signal(SIGTERM);
                               oldCopy->wait(10);
                           },
                           nullptr};
        updater = Updater::create(std::move(deps), {.feedUrl = site + "/linux/latest.json",
                                                    .feedTimeout = feedTimeout,
                                                    .downloadCaps = caps,
                                                    .checkLines = checkLines});
        updater->check();
        // Completions arrive from a worker thread and run here, on the test's thread, one batch
        // per turn. The loop ends when the state leaves checking and downloading, after 200
        // batches, or when 60 seconds bring no post. In the latter two cases the unfinished state
        // is returned and the caller's comparison fails.
        for (int i = 0; i < 200 && (updater->state().is() == C::checking ||
                                    updater->state().is() == C::downloading);
             ++i) {
            if (!hop.runPosted(60))
                break;
        }
        return updater->state();
    }

    // Signal 0 delivers nothing; it only asks whether the process exists.
    bool oldCopyRunning() const { return ::kill(oldCopy->pid(), 0) == 0; }

    // Nothing changed outside the staging folder, and the old copy is as it was.
    void expectUntouched(const std::string& name) {
        // Valid only while the old copy is meant to survive, and only with staging under the cache
        // folder. |before| comes from SetUp() and is not renewed between the cases of a test.
        EXPECT_EQ(tree(tmp.path(), {tmp.path() / "cache"}), before) << name;
        EXPECT_EQ(tools->currentVersion(), "1.0");
        EXPECT_TRUE(oldCopyRunning()) << name;
        EXPECT_FALSE(fs::exists(images->tmp.path() / "evil")) << name;
        std::error_code ec;
        // With |ec| a cache folder that was never made gives an empty iteration instead of an
        // exception, so the loop then checks nothing.
        for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "cache", ec)) {
            const auto& p = e.path();
            // The parents leading to staging may exist, and whatever is below it. The added "/"
            // keeps a sibling such as "Update2" from passing as part of "Update".
            const bool allowed = p == staging.parent_path() || p == staging ||
                                 p.string().starts_with(staging.string() + "/");
            EXPECT_TRUE(allowed) << name << ": " << p;
        }
    }

    // The order of these members matters. |hop| refers to |manual|, and the updater refers to
    // |hop|, |defaults|, |http|, |tools| and |out|, so it is declared after them and its reference
    // is released first at teardown.
    ManualQueue manual{0};
    HopQueue hop{manual};
    MemoryDefaults defaults;
    CurlHttpClient http{CurlHttpClient::Options{images->ca->caFile}};
    std::ostringstream out;
    std::vector<std::string> opened;
    TempFolder tmp;
    fs::path bundle, staging;
    std::unique_ptr<ReportPipe> report;
    std::unique_ptr<ChildProcess> oldCopy;
    std::set<std::string> before;
    std::unique_ptr<LinuxBundleTools> tools;
    std::shared_ptr<Updater> updater;
    double feedTimeout = Updater::kFeedTimeout;
    bool stageBeside = false;  // the default place, beside the bundle
    Updater::DownloadCaps caps;
    Updater::CheckLines checkLines = Updater::CheckLines::quiet;
    HttpClient* client = nullptr;  // else |http|
};

const std::string kCouldnt = "Update: couldn't download or check 1.1\n";

// The release as the case's own feed describes it, port filled in. States compare the whole
// release, so the notes here must match the text in Images.
Release releaseOf(const std::string& name) {
    return Release{"1.1", images->server->url("/img/" + name + ".tar.gz"), "Test release."};
}

TEST_F(UpdaterOverHttps, FeedOutcomes) {
    feedTimeout = 2;  // the slow server outwaits this
    const std::string good = images->server->url("/img/good.tar.gz");
    const struct {
        const char* name;
        Updater::State state;
    } kCases[] = {
        {"newer", Updater::State::available(Release{"1.1", good, "Faster."})},
        {"equal", Updater::State::current()},
        {"older", Updater::State::current()},
        {"304", Updater::State::failed()},
        {"missing", Updater::State::failed()},  // 404
        {"500", Updater::State::failed()},
        {"not-json", Updater::State::failed()},
        {"no-url", Updater::State::failed()},
        {"http-url", Updater::State::failed()},
        {"to-http", Updater::State::failed()},
        {"hop", Updater::State::available(Release{"1.1", good, "Faster."})},
        {"extra-keys", Updater::State::available(Release{"1.1", good, std::nullopt})},
        {"no-notes", Updater::State::available(Release{"1.1", good, std::nullopt})},
        {"slow", Updater::State::failed()},
        {"megabytes", Updater::State::failed()},
    };
    for (const auto& c : kCases) {
        // Fresh defaults keep one case's remembered values, such as the time of the last check,
        // out of the next.
        defaults = MemoryDefaults();
        defaults.set(kUpdateAutoKey, false);  // the feed alone: no downloads
        EXPECT_EQ(run(std::string("feeds/") + c.name, std::nullopt), c.state) << c.name;
        // A check counts as made when the feed gave a usable answer, so "equal" and "older" record
        // a time just as "newer" does, and the failed ones record none.
        EXPECT_EQ(updater->lastChecked().has_value(), c.state != Updater::State::failed())
            << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
    }
    // A set, so that one differing request shows as a second member. A request without the header
    // is entered as "none". The target of the followed redirect is a feed path too and is held to
    // the same rule.
    std::set<std::string> accepts;
    for (const auto& r : images->server->requests()) {
        if (r["path"].get<std::string>().starts_with("/feeds/"))
            accepts.insert(r["headers"].value("Accept", "none"));
    }
    EXPECT_EQ(accepts, (std::set<std::string>{"application/json"}));
    expectUntouched("feeds");
}

TEST_F(UpdaterOverHttps, ATellingCopySaysWhyEachFailedCheckFailed) {
    feedTimeout = 2;  // the slow server outwaits this
    checkLines = Updater::CheckLines::told;
    const std::string couldnt = "Update: couldn't check for updates";
    const struct {
        const char* name;
        std::string line;
    } kCases[] = {
        {"feeds/to-http", couldnt + ": the feed is not on https\n"},
        {"feeds/megabytes", couldnt + ": the feed is too large\n"},
        {"feeds/slow", couldnt + ": the site is too slow\n"},
        {"feeds/500", couldnt + ": the feed answered 500\n"},
        {"feeds/missing", couldnt + ": the feed answered 404\n"},
        {"feeds/not-json", couldnt + ": the feed is not a release\n"},
        {"feeds/http-url", couldnt + ": the release is not on https\n"},
        {"feeds/equal", ""},
    };
    for (const auto& c : kCases) {
        defaults = MemoryDefaults();
        defaults.set(kUpdateAutoKey, false);
        out.str("");
        run(c.name, std::nullopt);
        EXPECT_EQ(out.str(), c.line) << c.name;
    }
    // The system's store alone does not know the test authority.
    CurlHttpClient untrusting{CurlHttpClient::Options{}};
    // run() prefers |client| over |http|. The feed is the one that succeeds above, so trust in the
    // certificate is the only difference.
    client = &untrusting;
    out.str("");
    EXPECT_EQ(run("feeds/newer", std::nullopt), Updater::State::failed());
    EXPECT_EQ(out.str(), couldnt + ": the site's certificate is not trusted\n");
    // The updater holds a reference to |untrusting|, a local that is destroyed before the
    // fixture's members. It has to go first, and |client| must not be left pointing at the local.
    updater.reset();
    client = nullptr;
}

TEST_F(UpdaterOverHttps, ADownloadTooSlowOrTooLongFailsAndTheUpdaterChecksAgain) {
    const auto key = publicKeyFromHex(images->publicHex);
    const struct {
        const char* name;
        Updater::DownloadCaps caps;
    } kCases[] = {
        {"trickle", {30, 100, 1}},  // under 100 bytes a second for a second
        {"long", {1.5, 100, 1}},    // 80 kB a second, but past a second and a half
    };
    // The caps read as total seconds, lowest bytes a second, and how many seconds below that are
    // allowed. Two bytes a second falls under 100; 81,920 does not, and is stopped by the 1.5
    // seconds instead.
    for (const auto& c : kCases) {
        out.str("");
        caps = c.caps;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(run(c.name, key), Updater::State::installFailed(releaseOf(c.name))) << c.name;
        // Less than the 30-second total cap of "trickle" and the 50 seconds "long" would need, so
        // finishing in time shows that the intended cap ended the download.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.name;
        EXPECT_EQ(out.str(), kCouldnt) << c.name;
        EXPECT_TRUE(oldCopyRunning()) << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name;
        // Not stuck downloading: a check goes out again.
        updater->check();
        // Read before the queue runs again, so the state must change within check() itself. The
        // reset that follows drops the updater with this check still under way, before the next
        // case.
        EXPECT_EQ(updater->state(), Updater::State::checking()) << c.name;
        updater.reset();
    }
}

TEST_F(UpdaterOverHttps, AGoodSignedBundleInstallsAndTheNewCopyStarts) {
    const auto key = publicKeyFromHex(images->publicHex);
    EXPECT_EQ(run("good", key), Updater::State::ready(releaseOf("good")));
    EXPECT_EQ(out.str(), "Update: installing 1.1 and restarting\n");
    ASSERT_TRUE(tools->swapProcess());
    EXPECT_FALSE(oldCopyRunning()) << "asked to quit";
    // The swap runs in a process of its own after ready is reached, so the bundle is not inspected
    // until that process has ended.
    const auto status = waitForChild(*tools->swapProcess(), 30);
    EXPECT_TRUE(status && WIFEXITED(*status));
    // The new version, then the argument given to RunningCopy: the new copy starts with the old
    // one's arguments.
    EXPECT_EQ(report->readLine(30), "1.1|--headless");
    EXPECT_EQ(readBundleInfo(bundle), (BundleInfo{kId, "1.1"}));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(bundle.string() + ".updating"));
}

TEST_F(UpdaterOverHttps, ACopyOnItsOwnFileSystemStagesBesideItselfAndRunsFullWithoutHarm) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto key = publicKeyFromHex(images->publicHex);
    const struct {
        const char* name;
        std::size_t size;
        std::string version;  // at the bundle path afterwards
    } kCases[] = {
        {"no room for the staged copy", 450 << 10, "1.0"},
        {"room enough", 4 << 20, "1.1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SmallTmpfs disk(tmp.path() / c.name, c.size);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        bundle = disk.path() / "Nivlet";
        makeBundle(bundle, "1.0");
        stageBeside = true;
        out.str("");
        const auto state = run("good", key);
        EXPECT_EQ(tools->stagingDirectory(), disk.path() / ".Nivlet.update");
        if (c.version == "1.0") {
            EXPECT_EQ(state, Updater::State::installFailed(releaseOf("good")));
            EXPECT_EQ(out.str(), kCouldnt);
            EXPECT_TRUE(oldCopyRunning());
        } else {
            EXPECT_EQ(out.str(), "Update: installing 1.1 and restarting\n");
            ASSERT_TRUE(tools->swapProcess());
            const auto status = waitForChild(*tools->swapProcess(), 30);
            EXPECT_TRUE(status && WIFEXITED(*status));
            EXPECT_EQ(report->readLine(30), "1.1|--headless");
        }
        EXPECT_EQ(readBundleInfo(bundle), (BundleInfo{kId, c.version}));
        // One entry means that neither the staging folder nor a half-made copy is left on the
        // disk, after failure as well as success.
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 1)
            << "the bundle alone";
        EXPECT_EQ(fs::file_size(bundle / "share" / "data"), 200000u);
        // Lets go of the updater before |disk| is destroyed at the end of this turn.
        updater.reset();
    }
}

TEST_F(UpdaterOverHttps, EveryBadImageEndsInInstallFailedWithTheOldCopyRunning) {
    const auto key = publicKeyFromHex(images->publicHex);
    // This line appears for images that unpack to a bundle whose identity can be read, and it
    // names the version found there: 1.2 for "wrong-version". Images that fail earlier give only
    // the general line.
    const std::string mismatch11 = "Update: Nivlet is 1.1, or not signed like this copy\n";
    const struct {
        const char* name;
        std::string lines;
    } kCases[] = {
        {"wrong-version", "Update: Nivlet is 1.2, or not signed like this copy\n" + kCouldnt},
        {"unsigned", mismatch11 + kCouldnt},
        {"other-key", mismatch11 + kCouldnt},
        {"other-app", mismatch11 + kCouldnt},
        {"changed-byte", mismatch11 + kCouldnt},
        {"truncated", kCouldnt},
        {"no-bundle-json", kCouldnt},
        {"dot-dot", kCouldnt},
        {"absolute", kCouldnt},
        {"link-out", kCouldnt},
        {"device", kCouldnt},
        {"not-a-tarball", kCouldnt},
    };
    for (const auto& c : kCases) {
        out.str("");
        EXPECT_EQ(run(c.name, key), Updater::State::installFailed(releaseOf(c.name))) << c.name;
        EXPECT_EQ(out.str(), c.lines) << c.name;
        EXPECT_FALSE(tools->swapProcess()) << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name << ": the rejected image is removed at once";
        expectUntouched(c.name);
    }
}

TEST_F(UpdaterOverHttps, ABuildWithoutAKeyNeverInstalls) {
    // The same image installs when a key is given, so the missing key alone causes the refusal.
    // The message is the one an unsigned image gets.
    EXPECT_EQ(run("good", std::nullopt), Updater::State::installFailed(releaseOf("good")));
    EXPECT_EQ(out.str(), "Update: Nivlet is 1.1, or not signed like this copy\n" + kCouldnt);
    expectUntouched("no key");
}

TEST_F(UpdaterOverHttps, APackageManagedCopyChecksAndTellsButNeverDownloads) {
    const auto key = publicKeyFromHex(images->publicHex);
    // Ownership is claimed for every path, so the state stops at available without a download. The
    // primary action then opens the release's address in place of installing, and the state stays
    // as it was.
    EXPECT_EQ(run("good", key, InPlace::packageManager, [](const fs::path&) { return true; }),
              Updater::State::available(releaseOf("good")));
    EXPECT_EQ(inPlaceNote(updater->inPlace()), "installed by your package manager");
    updater->primaryAction();
    EXPECT_EQ(opened, (std::vector<std::string>{releaseOf("good").url}));
    EXPECT_EQ(updater->state(), Updater::State::available(releaseOf("good")));
    EXPECT_FALSE(fs::exists(staging));
    expectUntouched("package");
}

}  // namespace
}  // namespace nivlet
