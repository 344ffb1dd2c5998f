/*
 * Checks the HTTPS clients, one running libcurl inside this process and one handing each transfer
 * to a helper process, against a local server whose certificate comes from a CA made for the
 * suite. The fixture creates the folder, CA and server once, and tests pick a behaviour by path.
 * Transfers complete through callbacks, so the tests wait on promises before they compare results.
 * The later tests cover the text form of jobs and outcomes, and the helper's end when the process
 * that started it is killed. Whether libcurl is loaded is state of the whole process, so the order
 * of tests matters there.
 */
#include "platform/curl/curl_http_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/curl/child_http_client.h"
#include "platform/curl/curl_library.h"
#include "platform/curl/fetch_helper.h"
#include "support/https_server.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One CA and one server for the whole suite: openssl and python take a moment.
struct HttpsFixture : ::testing::Test {
    // The order counts: the CA is made in the folder, and the server is started with both.
    // release() hands ownership to the static pointers, which TearDownTestSuite deletes.
    static void SetUpTestSuite() {
        tmp = new TempFolder();
        ca = TestCa::make(tmp->path()).release();
        ASSERT_TRUE(ca);
        // The temporary stream is closed at the end of the statement, so the whole file, 3 << 20
        // or 3145728 bytes, is on disk before the server starts.
        std::ofstream(tmp->path() / "big.bin") << std::string(3 << 20, 'b');
        // The /many-megabytes body is 16 bytes repeated 1 << 20 times, exactly 16 << 20 bytes. A
        // cap of 1 << 20 therefore ends it early, while a cap of 16 << 20 is just large enough.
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
        // The reverse of the setup, so the server ends before the CA and the folder it was started
        // with. Deleting a null pointer does nothing, so this also works when the setup stopped
        // halfway.
        delete server;
        delete ca;
        delete tmp;
    }

    // Turns the callback into a blocking call. When 60 seconds pass the expectation fails, but
    // result.get() goes on waiting, which keeps the local promise alive for the callback that
    // refers to it.
    static std::optional<HttpResponse> get(HttpClient& client, HttpRequest request) {
        std::promise<std::optional<HttpResponse>> done;
        auto result = done.get_future();
        client.get(std::move(request),
                   [&done](std::optional<HttpResponse> r) { done.set_value(std::move(r)); });
        EXPECT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return result.get();
    }

    // Blocks in the same way as get(), but its outcome also carries the reason when there is no
    // response.
    static HttpOutcome fetch(HttpClient& client, HttpRequest request) {
        std::promise<HttpOutcome> done;
        auto result = done.get_future();
        client.fetch(std::move(request), [&done](HttpOutcome o) { done.set_value(std::move(o)); });
        EXPECT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return result.get();
    }

    CurlHttpClient trusting() { return CurlHttpClient({ca->caFile}); }

    static TempFolder* tmp;
    static TestCa* ca;
    static HttpsServer* server;
};

// Static data members that are not inline need one definition outside the class; these stay null
// until SetUpTestSuite fills them.
TempFolder* HttpsFixture::tmp = nullptr;
TestCa* HttpsFixture::ca = nullptr;
HttpsServer* HttpsFixture::server = nullptr;

bool curlLoaded() {
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so asking does
    // not load it. Such a handle still counts as a reference, which dlclose gives back.
    void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// Linux keeps one entry per thread of the process in this folder.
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
    // Counted after the suite's setup and before a client exists, so the one extra thread found at
    // the end is due to the first transfer.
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
    // An error status is still a response: 304, 404 and 500 come back as such, and /hop reports
    // the 200 at the end of its redirect. nullopt stands for a transfer that gave no response at
    // all, as when the URL or a redirect's target is not https.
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
    // The server's request list is shared by the suite, so the query string sets this request
    // apart from the other calls to /feed.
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
    // The route stalls for 30, so a limit of 1 has to end the transfer. Running into the time
    // limit or the size cap gives no response at all, not the part received so far.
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
                         // The file is there only while the completion runs, so its size is taken
                         // here and just the path is kept for the checks below.
                         if (d) {
                             status = d->status;
                             file = d->file;
                             size = fs::file_size(file);
                         }
                         done.set_value();
                     });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The promise is set inside the completion, so the test can wake while the callback is still
    // returning. Without stopping the client first, the check that the file is gone would race
    // with its removal.
    client.reset();  // the worker has finished with the file once it has stopped
    EXPECT_EQ(status, 200);
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(size, 3u << 20);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(HttpsFixture, StoppingCutsATransferShortWithoutItsCompletion) {
    bool called = false;
    {
        // The inner scope ends the client while its transfers are pending. called lives outside
        // it, so it outlasts the client and is read only after the destructor is done. The second
        // request would succeed quickly by itself, but it must not complete here either.
        CurlHttpClient client({ca->caFile});
        client.get(HttpRequest{server->url("/slow"), 60}, [&](auto) { called = true; });
        client.get(HttpRequest{server->url("/feed"), 60}, [&](auto) { called = true; });
    }
    EXPECT_FALSE(called);
}

// The tests below start this program as the helper, so it has to be built before they run.
const fs::path kHelper = fs::path(NIVLET_BINARY_DIR) / "nivlet-headless";

// Each transfer in a helper process (the headless program again) answers as one in this
// process does, failures and their reasons included, and never opens libcurl here.
TEST_F(HttpsFixture, TransfersInAHelperProcessAnswerAsInThisOne) {
    // The clients differ in what can go wrong: untrusting is given no extra CA, missing names a
    // program that does not exist, and quitting runs /bin/true, which exits without reading its
    // job.
    ChildHttpClient client({kHelper, {ca->caFile}});
    ChildHttpClient untrusting({kHelper, {}});
    ChildHttpClient missing({tmp->path() / "no-such-program", {ca->caFile}});
    ChildHttpClient quitting({"/bin/true", {ca->caFile}});
    // More than a pipe holds: the helper that ends at once leaves the write to fail.
    HttpRequest heavy{server->url("/feed"), 15, {{"X-Padding", std::string(1 << 20, 'p')}}};
    HttpRequest capped{server->url("/many-megabytes"), 30};
    capped.maxBytes = 1 << 20;
    const struct {
        const char* what;
        HttpClient& client;
        HttpRequest request;
        std::optional<HttpResponse> response;
        HttpFailure failure;
    } kCases[] = {
        {"feed", client, {server->url("/feed"), 15}, HttpResponse{200, R"({"version":"1.1"})"}, {}},
        {"304", client, {server->url("/304"), 15}, HttpResponse{304, ""}, {}},
        {"500", client, {server->url("/500"), 15}, HttpResponse{500, "oops"}, {}},
        {"redirect",
         client,
         {server->url("/hop"), 15},
         HttpResponse{200, R"({"version":"1.1"})"},
         {}},
        {"redirect to http",
         client,
         {server->url("/to-http"), 15},
         std::nullopt,
         HttpFailure::notHttps},
        {"nobody there",
         client,
         {"https://127.0.0.1:1/feed", 15},
         std::nullopt,
         HttpFailure::unreachable},
        {"untrusted", untrusting, {server->url("/feed"), 15}, std::nullopt, HttpFailure::untrusted},
        {"too large", client, capped, std::nullopt, HttpFailure::tooLarge},
        {"too slow", client, {server->url("/slow"), 1}, std::nullopt, HttpFailure::tooSlow},
        {"no helper", missing, {server->url("/feed"), 15}, std::nullopt, HttpFailure::other},
        {"a helper that ends at once", quitting, heavy, std::nullopt, HttpFailure::other},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const HttpOutcome outcome = fetch(c.client, c.request);
        EXPECT_EQ(outcome.response, c.response);
        // The reason is compared only where no response is expected; the {} in the other rows is a
        // placeholder.
        if (!c.response) {
            EXPECT_EQ(outcome.failure, c.failure);
        }
    }
    capped.maxBytes = 16 << 20;
    const auto whole = get(client, capped);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body.size(), 16u << 20);
    // Loaded libraries belong to a process, so this looks at the test's own process and says
    // nothing of the helpers, which do the transfers.
    EXPECT_FALSE(curlLoaded());
}

TEST_F(HttpsFixture, AHelperDownloadsIntoAFileThatGoesAwayAfterTheCompletion) {
    ChildHttpClient client({kHelper, {ca->caFile}});
    const auto folder = tmp->path() / "helper-downloads";
    std::promise<std::optional<HttpDownload>> done;
    std::uintmax_t size = 0;
    client.download(HttpRequest{server->url("/big.bin")}, folder,
                    [&](std::optional<HttpDownload> d) {
                        if (d)
                            size = fs::file_size(d->file);
                        // Set last, because the test reads size as soon as the future is ready.
                        done.set_value(d);
                    });
    auto result = done.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto download = result.get();
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->file.parent_path(), folder);
    EXPECT_EQ(size, 3u << 20);
    EXPECT_FALSE(fs::exists(download->file));
}

// The helper waiting on a stalled server is killed by the client's end, which then waits
// no longer and calls nothing.
TEST_F(HttpsFixture, EndingTheClientKillsItsHelperWithoutACompletion) {
    bool called = false;
    {
        ChildHttpClient client({kHelper, {ca->caFile}});
        // A limit of 60 outlasts the route's stall of 30, so a time-out is not what ends this
        // transfer.
        client.get(HttpRequest{server->url("/slow"), 60}, [&](auto) { called = true; });
        client.get(HttpRequest{server->url("/feed"), 60}, [&](auto) { called = true; });
        // Until the first helper is under way, so that the end has one to kill.
        for (int i = 0; i < 400 && !server->requests().size(); ++i) ::usleep(25'000);
    }
    EXPECT_FALSE(called);
}

TEST(FetchHelper, JobsAndOutcomesReadBackAndBadTextIsRefused) {
    FetchJob job{
        HttpRequest{
            "https://example.org/feed", 2.5, {{"Accept", "application/json"}}, true, 99, 10, 4},
        CurlHttpClient::Options{"/tmp/ca.pem", 30, 1234}};
    EXPECT_EQ(decodeFetchJob(encodeFetchJob(job)), job);
    // A second round trip without the CA file: an absent option has to come back absent, not as an
    // empty path.
    job.options.extraCaFile.reset();
    EXPECT_EQ(decodeFetchJob(encodeFetchJob(job)), job);
    // An outcome holds either a status or a failure, so both kinds make the trip.
    for (const FetchOutcome& o : {FetchOutcome{200L}, FetchOutcome{HttpFailure::untrusted},
                                  FetchOutcome{HttpFailure::tooSlow}}) {
        EXPECT_EQ(decodeFetchOutcome(encodeFetchOutcome(o)), o);
    }
    // These range from text that is not JSON, over a wrong top-level type and a url that is not a
    // string, to an object with a url and nothing else. Each has to give nullopt, not an
    // exception.
    for (const char* bad : {"", "[]", "{", R"({"url": 1})", R"({"url": "x"})"}) {
        EXPECT_EQ(decodeFetchJob(bad), std::nullopt) << bad;
    }
    // A status must be a number, not the text "200", and a failure must be a name the decoder
    // knows.
    for (const char* bad : {"", "{}", R"({"status": "200"})", R"({"failure": "lost"})"}) {
        EXPECT_EQ(decodeFetchOutcome(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace nivlet

namespace nivlet {
namespace {

// An agent killed while its helper waits for the job, or fetches, takes the helper along:
// nothing is left downloading for nobody.
TEST(FetchHelperProcess, EndsWithTheProcessThatStartedIt) {
    // The write end stays open in the test and in the forked processes, so the helper never sees
    // the end of its input. It cannot leave for that reason, and its end must come from the
    // agent's death.
    int job[2];
    ASSERT_EQ(::pipe(job), 0);
    // Only the agent learns the helper's pid from fork, so it sends it back through this second
    // pipe.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t agent = ::fork();
    ASSERT_GE(agent, 0);
    // This branch must not return into the test framework, which would then run twice. It ends in
    // _exit, or stays in pause() until it is killed.
    if (agent == 0) {
        // The stand-in agent: starts the helper on a job that never comes, says its pid.
        const pid_t helper = ::fork();
        // The helper reads its job from standard input, so the pipe's read end is put on
        // descriptor 0 before the program is replaced. Reaching _exit means that execl failed.
        if (helper == 0) {
            ::dup2(job[0], 0);
            ::execl(kHelper.c_str(), kHelper.c_str(), kFetchHelperArgument, nullptr);
            ::_exit(127);
        }
        // The raw bytes of the pid are enough, since the reader is the same program and agrees on
        // the size.
        [[maybe_unused]] const auto w = ::write(told[1], &helper, sizeof helper);
        ::pause();
        ::_exit(0);
    }
    ::close(told[1]);
    pid_t helper = 0;
    ASSERT_EQ(::read(told[0], &helper, sizeof helper), ssize_t(sizeof helper));
    // Killed once the helper waits for its job on the pipe, past its first lines.
    const auto waiting = [&] {
        // wchan names the kernel function in which a process sleeps, which shows the helper
        // blocked on its pipe without any help from it.
        std::ifstream wchan("/proc/" + std::to_string(helper) + "/wchan");
        std::string where;
        // "pipe_read", or "anon_pipe_read" on newer kernels.
        return (wchan >> where) && where.ends_with("pipe_read");
    };
    bool ready = false;
    // At most 1000 rounds of 10 ms, about 10 seconds. The assignment inside the condition keeps
    // the last answer for the check below.
    for (int i = 0; i < 1000 && !(ready = waiting()); ++i) ::usleep(10'000);
    EXPECT_TRUE(ready) << "the helper never waited for its job";
    ::kill(agent, SIGKILL);
    ::waitpid(agent, nullptr, 0);
    // Reparented, the helper is reaped by whoever adopts it: it is gone when /proc says so
    // or when it is a zombie.
    const auto gone = [&] {
        // The line starts with pid, name in brackets and state, so three words reach the state as
        // long as the program's name has no space. If the file cannot be opened the reads fail,
        // which counts as gone.
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    bool ended = false;
    // 500 rounds of 10 ms give the helper about 5 seconds to end.
    for (int i = 0; i < 500 && !(ended = gone()); ++i) ::usleep(10'000);
    EXPECT_TRUE(ended) << "the helper outlived the agent";
    // A helper that is still running is killed here, so that a failed test leaves no process
    // behind; the expectation above does not return early, which lets this and the closing of the
    // pipes run.
    if (!ended)
        ::kill(helper, SIGKILL);
    ::close(job[0]);
    ::close(job[1]);
    ::close(told[0]);
}

}  // namespace
}  // namespace nivlet
