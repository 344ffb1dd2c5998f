// The Wi-Fi key is made at every launch and never stored or shown: not on standard output
// or error, not in the settings file, not in the cache folder, in no spelling. Once with
// the real `nivlet --headless`, whose key the test learns as a phone does (the information
// characteristic, over the BlueZ stand-in); once in this process, on the path start-up
// takes, with settings changed as the user changes them.
#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <thread>

#include "app/agent/headless_agent.h"
#include "app/gui/start_up.h"
#include "base/asio_main_queue.h"
#include "robust/agent_process.h"
#include "robust/at_exit.h"
#include "support/test_remote.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shortest piece of the key worth looking for: long enough never to turn up by chance.
constexpr std::size_t kPiece = 15;

std::string base64(ByteView bytes, int variant) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every spelling of every 15-byte piece of |key| that could sit inside a longer text:
// the raw bytes, hex in either case, and base64 (standard and URL-safe). 15 bytes are
// whole base64 groups, so taking the piece at every offset covers every alignment the
// key could have inside a longer encoded blob.
std::vector<std::pair<std::string, std::string>> spellings(const DatagramKey& key) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = 0; at + kPiece <= key.size(); ++at) {
        const ByteView piece(key.data() + at, kPiece);
        const std::string where = " of bytes " + std::to_string(at) + "..";
        out.emplace_back(std::string(piece.begin(), piece.end()), "raw" + where);
        out.emplace_back(toHex(piece), "hex" + where);
        out.emplace_back(upper(toHex(piece)), "upper-case hex" + where);
        out.emplace_back(base64(piece, sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
                         "base64" + where);
        out.emplace_back(base64(piece, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                         "URL-safe base64" + where);
    }
    return out;
}

// What in |text| gives the key away, or empty.
std::string giveaway(const std::string& text, const DatagramKey& key) {
    for (const auto& [spelling, name] : spellings(key)) {
        if (text.find(spelling) != std::string::npos)
            return name;
    }
    return "";
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name and every file under |root|, searched for the key; the number of files.
int expectNoKeyUnder(const fs::path& root, const DatagramKey& key) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_EQ(giveaway(entry.path().string(), key), "") << entry.path();
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(giveaway(readAll(entry.path()), key), "") << "in " << entry.path();
    }
    return files;
}

// What a phone does in one frame: describe itself, move, click and type.
Frame busyFrame() {
    Frame f;
    f.session = 0x99;
    f.tick = 1;
    f.wantAck = true;
    f.pointer = PointerTotals{};
    f.events = {{1, PointerTotals{}, test::phoneInfoPacket()},
                {2, PointerTotals{40, 40, 0, 0}, Bytes{1, 0, 0, 0, 0}},
                {3, PointerTotals{40, 40, 0, 0}, Bytes{11, 'h', 'i'}}};
    return f;
}

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Everything written to file descriptors 1 and 2 while it lives, whoever writes it.
class CapturedOutput {
  public:
    CapturedOutput() {
        char name[] = "/tmp/nivlet-output-XXXXXX";
        fd_ = ::mkstemp(name);
        ::unlink(name);
        flushAll();
        savedOut_ = ::dup(1);
        savedErr_ = ::dup(2);
        ::dup2(fd_, 1);
        ::dup2(fd_, 2);
    }
    ~CapturedOutput() { restore(); }
    std::string restore() {
        if (savedOut_ >= 0) {
            flushAll();
            ::dup2(savedOut_, 1);
            ::dup2(savedErr_, 2);
            ::close(savedOut_);
            ::close(savedErr_);
            savedOut_ = savedErr_ = -1;
            ::lseek(fd_, 0, SEEK_SET);
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) text_.append(buffer, n);
            ::close(fd_);
        }
        return text_;
    }

  private:
    static void flushAll() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    int fd_ = -1, savedOut_ = -1, savedErr_ = -1;
    std::string text_;
};

template <class F>
auto onQueue(WorkQueue& queue, F task) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto answer = job.get_future();
    queue.post([&job] { job(); });
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    return answer.get();
}

TEST(Secrets, SpellingsFindTheKeyWhereverItHides) {
    DatagramKey key;
    randombytes_buf(key.data(), key.size());
    EXPECT_EQ(giveaway("nothing here", key), "");
    Bytes blob{1};
    blob.insert(blob.end(), key.begin(), key.end());
    const std::string inside =
        "{\"blob\":\"" + base64(blob, sodium_base64_VARIANT_ORIGINAL) + "\"}";
    EXPECT_NE(giveaway(inside, key), "");
    EXPECT_NE(giveaway("key=" + upper(toHex(key)), key), "");
    EXPECT_NE(giveaway(std::string(key.begin() + 3, key.end()), key), "");
}

TEST(Secrets, TheAgentProcessNeitherShowsNorStoresItsKey) {
    std::string why;
    auto xvfb = test::Xvfb::start("1280x720x24", 10, &why);
    test::AgentFolders folders;
    fs::create_directories(folders.settings().parent_path());
    std::ofstream(folders.settings()) << R"({"speed": 1.5})";

    test::AgentProcess agent;
    ASSERT_TRUE(agent.start(folders, xvfb ? xvfb->display() : ""));
    ASSERT_TRUE(agent.says("Advertising. Open Nivlet on your iPhone or Apple Watch."))
        << agent.child().out() << agent.child().err();
    const auto info = agent.hostInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(agent.hostInfo(), info);  // a second phone reads the same key
    TestRemote phone(info->key, info->port);
    phone.send(busyFrame(), 1);
    const auto reply = phone.receiveWithin(10);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(phone.openAck(*reply));

    const auto status = agent.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string written = agent.child().out() + agent.child().err();
    EXPECT_NE(written.find("Listening for Wi-Fi on port"), std::string::npos) << written;
    EXPECT_EQ(giveaway(written, info->key), "") << "in the agent's output:\n" << written;
    EXPECT_GE(expectNoKeyUnder(folders.root, info->key), 1);
}

TEST(Secrets, TheWiFiKeyNeverLeavesTheAgent) {
    char pattern[] = "/tmp/nivlet-secrets-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const fs::path root = pattern;
    fs::create_directories(root / "config");
    fs::create_directories(root / "cache");
    fs::create_directories(root / "home");
    ScopedEnv config("XDG_CONFIG_HOME", (root / "config").string());
    ScopedEnv cache("XDG_CACHE_HOME", (root / "cache").string());
    ScopedEnv home("HOME", (root / "home").string());

    // A real X server where one can start, else the backend that posts nothing.
    std::string why;
    auto xvfb = test::Xvfb::start("1280x720x24", 10, &why);
    ScopedEnv display("DISPLAY", xvfb ? xvfb->display() : "");

    DatagramKey key{};
    CapturedOutput output;
    {
        // What start-up does, in its order.
        InputBackend backend = chooseInputBackend();
        if (!backend.trusted())
            std::printf("%s\n", kInputAccessHint);
        JsonFileDefaults defaults(defaultSettingsFile(), std::cerr);
        AsioMainQueue main;
        auto agent = std::make_unique<HeadlessAgent>(main, defaults, std::move(backend),
                                                     HeadlessAgent::Options{AimTuning{}, 0});
        std::thread mainThread([&main] { main.run(); });
        test::AtExit stopMain{[&] {
            main.stop();
            if (mainThread.joinable())
                mainThread.join();
        }};
        Receiver& receiver = agent->receiver();
        key = receiver.key();
        const std::uint16_t port = onQueue(receiver.queue(), [&] { return receiver.port(); });
        ASSERT_NE(port, 0);

        // A phone describes itself, moves, clicks, types and is acknowledged.
        TestRemote phone(receiver.key(), port);
        phone.send(busyFrame(), 1);
        EXPECT_TRUE(phone.receiveWithin(10));

        // The settings the user changes are written at once.
        std::promise<void> changed;
        main.post([&] {
            agent->live()->speed.set(2.5);
            agent->live()->pinned.set(true);
            changed.set_value();
        });
        EXPECT_EQ(changed.get_future().wait_for(10s), std::future_status::ready);

        stopMain.stop();
        agent.reset();
    }
    const std::string written = output.restore();
    EXPECT_NE(written.find("Listening for Wi-Fi on port"), std::string::npos) << written;
    EXPECT_EQ(giveaway(written, key), "") << "in the agent's output:\n" << written;

    ASSERT_TRUE(fs::exists(defaultSettingsFile()));
    EXPECT_GE(expectNoKeyUnder(root, key), 1);
    fs::remove_all(root);
}

}  // namespace
}  // namespace nivlet
