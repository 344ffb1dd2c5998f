// The real nivlet binary run from a bundle: its updater checks a local HTTPS feed, and its
// status lines tell what came of the release.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>

#include "platform/linux/tarball.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "update/bundle_info.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(HeadlessUpdater, ABuildWithoutAKeySaysWhyItDoesNotInstall) {
    TempFolder tmp;
    const auto bundle = tmp.path() / "apps" / "Nivlet";
    fs::create_directories(bundle / "bin");
    fs::copy_file(fs::path(NIVLET_BINARY_DIR) / "nivlet", bundle / "bin" / "nivlet");
    // As installed: the launcher becomes the headless program, which must still know the
    // bundle by the launcher's place.
    fs::create_directories(bundle / "libexec" / "nivlet");
    fs::copy_file(fs::path(NIVLET_BINARY_DIR) / "nivlet-headless",
                  bundle / "libexec" / "nivlet" / "nivlet-headless");
    std::ofstream(bundle / kBundleInfoFile) << BundleInfo{"app.nivlet.Nivlet", "1.0"}.encode();

    const auto release = tmp.path() / "release" / "Nivlet";
    fs::create_directories(release / "bin");
    std::ofstream(release / "bin" / "nivlet") << "#!/bin/sh\n";
    std::ofstream(release / kBundleInfoFile) << BundleInfo{"app.nivlet.Nivlet", "1.1"}.encode();
    ASSERT_TRUE(packTarball(release, tmp.path() / "img.tar.gz"));

    const auto ca = TestCa::make(tmp.path());
    ASSERT_TRUE(ca);
    const json routes = {
        {"/site/linux/latest.json",
         {{"body", R"({"version":"1.1","url":"https://127.0.0.1:{port}/img.tar.gz"})"}}},
        {"/img.tar.gz", {{"file", (tmp.path() / "img.tar.gz").string()}}},
    };
    const auto server = HttpsServer::start(*ca, routes, tmp.path());
    ASSERT_TRUE(server);

    const auto config = tmp.path() / "config";
    fs::create_directories(config / "nivlet");
    std::ofstream(config / "nivlet" / "settings.json")
        << json{{"updateSite", server->url("/site")}, {"updateCaFile", ca->caFile.string()}}.dump();
    const auto cache = tmp.path() / "cache";
    auto agent = ChildProcess::start(
        {(bundle / "bin" / "nivlet").string(), "--headless"},
        {{"XDG_CONFIG_HOME", config.string()},
         {"XDG_CACHE_HOME", cache.string()},
         {"HOME", tmp.path().string()},
         {"DISPLAY", std::nullopt},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + tmp.path().string() + "/no-bus"}});
    ASSERT_TRUE(agent);

    // The first check comes 8 seconds after start; then the download and its check.
    std::vector<std::string> updateLines;
    while (updateLines.size() < 2) {
        const auto line = agent->readLine(40);
        if (!line)
            break;
        if (line->starts_with("Update: "))
            updateLines.push_back(*line);
    }
    EXPECT_EQ(updateLines,
              (std::vector<std::string>{"Update: Nivlet is 1.1, or not signed like this copy",
                                        "Update: couldn't download or check 1.1"}))
        << agent->out() << agent->err();

    agent->signal(SIGTERM);
    const auto status = agent->wait(20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(
        BundleInfo::decode(std::string(
            std::istreambuf_iterator<char>(std::ifstream(bundle / kBundleInfoFile).rdbuf()), {})),
        (BundleInfo{"app.nivlet.Nivlet", "1.0"}));
    // The staging folder beside the bundle went with the rejected image, and nothing was
    // staged in the cache.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "apps"), fs::directory_iterator()),
              1);
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache, ec)) {
        const auto rel = e.path().lexically_relative(cache).string();
        EXPECT_TRUE(rel == "nivlet" || rel.starts_with("nivlet/")) << rel;
        EXPECT_FALSE(rel.starts_with("nivlet/Update")) << rel;
    }
}

}  // namespace
}  // namespace nivlet
