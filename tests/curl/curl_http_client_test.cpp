#include "platform/curl/curl_http_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/curl/curl_library.h"
#include "support/https_server.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One CA and one server for the whole suite: openssl and python take a moment.
struct HttpsFixture : ::testing::Test {
    static void SetUpTestSuite() {
        tmp = new TempFolder();
        ca = TestCa::make(tmp->path()).release();
        ASSERT_TRUE(ca);
        std::ofstream(tmp->path() / "big.bin") << std::string(3 << 20, 'b');
        const json routes = {
            {"/feed",
             {{"body", R"({"version":"1.1"})"},
              {"headers", {{"Content-Type", "application/json"}}}}},
            {"/304", {{"status", 304}}},
            {"/500", {{"status", 500}, {"body", "oops"}}},
            {"/hop", {{"redirect", "/feed"}}},
            {"/to-http", {{"redirect", "http://127.0.0.1:1/feed"}}},
            {"/slow", {{"body", "late"}, {"stall", 30}}},
            {"/many-megabytes", {{"repeat", {"0123456789abcdef", 1 << 20}}}},
            {"/big.bin", {{"file", (tmp->path() / "big.bin").string()}}},
        };
        server = HttpsServer::start(*ca, routes, tmp->path()).release();
        ASSERT_TRUE(server);
    }
    static void TearDownTestSuite() {
        delete server;
        delete ca;
        delete tmp;
    }

    static std::optional<HttpResponse> get(CurlHttpClient& client, HttpRequest request) {
        std::promise<std::optional<HttpResponse>> done;
        auto result = done.get_future();
        client.get(std::move(request),
                   [&done](std::optional<HttpResponse> r) { done.set_value(std::move(r)); });
        EXPECT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return result.get();
    }

    CurlHttpClient trusting() { return CurlHttpClient({ca->caFile}); }

    static TempFolder* tmp;
    static TestCa* ca;
    static HttpsServer* server;
};

TempFolder* HttpsFixture::tmp = nullptr;
TestCa* HttpsFixture::ca = nullptr;
HttpsServer* HttpsFixture::server = nullptr;

bool curlLoaded() {
    void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Making a client costs nothing until it is used: libcurl (and the TLS stack it brings)
// is opened and the worker started by the first transfer. First in the file, so that no
// other test's transfer ran before it when the whole suite shares one process.
TEST_F(HttpsFixture, OpensLibcurlAndStartsItsWorkerOnlyForTheFirstTransfer) {
    ASSERT_FALSE(curlLoaded()) << "libcurl is linked, or an earlier test opened it";
    const std::size_t threads = threadCount();
    { CurlHttpClient unused({ca->caFile}); }
    CurlHttpClient client({ca->caFile});
    EXPECT_FALSE(curlLoaded());
    EXPECT_EQ(threadCount(), threads);
    EXPECT_EQ(get(client, HttpRequest{server->url("/feed"), 15}),
              (HttpResponse{200, R"({"version":"1.1"})"}));
    EXPECT_TRUE(curlLoaded());
    EXPECT_EQ(threadCount(), threads + 1);
}

TEST_F(HttpsFixture, AnswersByPath) {
    CurlHttpClient client({ca->caFile});
    const struct {
        std::string url;
        std::optional<HttpResponse> response;
    } kCases[] = {
        {server->url("/feed"), HttpResponse{200, R"({"version":"1.1"})"}},
        {server->url("/304"), HttpResponse{304, ""}},
        {server->url("/500"), HttpResponse{500, "oops"}},
        {server->url("/missing"), HttpResponse{404, ""}},
        {server->url("/hop"), HttpResponse{200, R"({"version":"1.1"})"}},
        {server->url("/to-http"), std::nullopt},
        {"http://127.0.0.1:" + std::to_string(server->port()) + "/feed", std::nullopt},
        {"file:///etc/hostname", std::nullopt},
        {"https://127.0.0.1:1/feed", std::nullopt},  // nobody there
    };
    for (const auto& c : kCases) {
        HttpRequest request;
        request.url = c.url;
        request.timeout = 15;
        EXPECT_EQ(get(client, request), c.response) << c.url;
    }
}

TEST_F(HttpsFixture, SendsTheAcceptHeader) {
    CurlHttpClient client({ca->caFile});
    HttpRequest request{server->url("/feed?headers"), 15, {{"Accept", "application/json"}}, true};
    ASSERT_TRUE(get(client, request));
    std::optional<json> seen;
    for (const auto& r : server->requests()) {
        if (r["path"] == "/feed?headers")
            seen = r["headers"];
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["Accept"], "application/json");
}

TEST_F(HttpsFixture, AnUntrustedServerIsRefused) {
    CurlHttpClient client({});  // the system's store alone does not know the test CA
    EXPECT_EQ(get(client, HttpRequest{server->url("/feed"), 15}), std::nullopt);
}

TEST_F(HttpsFixture, TimeOutAndSizeCapEndTheTransfer) {
    CurlHttpClient client({ca->caFile});
    EXPECT_EQ(get(client, HttpRequest{server->url("/slow"), 1}), std::nullopt);
    HttpRequest capped{server->url("/many-megabytes"), 30};
    capped.maxBytes = 1 << 20;
    EXPECT_EQ(get(client, capped), std::nullopt);
    capped.maxBytes = 16 << 20;
    const auto whole = get(client, capped);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body.size(), 16u << 20);
}

TEST_F(HttpsFixture, DownloadsIntoAFileThatGoesAwayAfterTheCompletion) {
    auto client = std::make_unique<CurlHttpClient>(CurlHttpClient::Options{ca->caFile});
    const auto folder = tmp->path() / "downloads";
    std::promise<void> done;
    fs::path file;
    std::uintmax_t size = 0;
    long status = 0;
    client->download(HttpRequest{server->url("/big.bin")}, folder,
                     [&](std::optional<HttpDownload> d) {
                         if (d) {
                             status = d->status;
                             file = d->file;
                             size = fs::file_size(file);
                         }
                         done.set_value();
                     });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    client.reset();  // the worker has finished with the file once it has stopped
    EXPECT_EQ(status, 200);
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(size, 3u << 20);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(HttpsFixture, StoppingCutsATransferShortWithoutItsCompletion) {
    bool called = false;
    {
        CurlHttpClient client({ca->caFile});
        client.get(HttpRequest{server->url("/slow"), 60}, [&](auto) { called = true; });
        client.get(HttpRequest{server->url("/feed"), 60}, [&](auto) { called = true; });
    }
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace nivlet
