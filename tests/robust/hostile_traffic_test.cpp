// A stranger floods the Wi-Fi port while a phone aims the pointer: random bytes, forged
// headers, frames sealed with the wrong key, replays of the phone's own datagrams and of
// the acknowledgements it got back, and damaged copies. The headless agent runs in this
// process on its real queues (the receiver's asio work queue, the main queue on a thread
// of its own), with its real socket on 127.0.0.1 and the XTest sink on a real X server,
// so the test can hold the receiver's key and read its state and its heap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/agent/headless_agent.h"
#include "base/asio_main_queue.h"
#include "robust/at_exit.h"
#include "robust/heap_in_use.h"
#include "support/receiver_harness.h"
#include "support/test_remote.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using Clock = std::chrono::steady_clock;
using test::AtExit;
using namespace std::chrono_literals;

constexpr std::uint32_t kSession = 0x2A17;
constexpr auto kFrameSpacing = 10ms;  // the phone's 100 frames per second
constexpr auto kFloodStart = 300ms;   // after the phone has connected
constexpr auto kMeasureFrom = 800ms;  // the flood is in full swing; warm-up is over
constexpr auto kFloodEnd = 3300ms;    // three seconds of flood
constexpr auto kLastFrame = 3500ms;
constexpr int kFloodPerSecond = 20000;  // far above any phone, well below what one core drains
constexpr int kFloodBurst = 16;
constexpr double kTickRate = 240;
constexpr double kLongestStall = 1.0;  // seconds without a tick that mean the loop stopped

// Runs |task| on the receiver's queue and waits for its answer.
template <class F>
auto onReceiverQueue(Receiver& receiver, F task) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto answer = job.get_future();
    receiver.queue().post([&job] { job(); });
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    return answer.get();
}

// A headless agent posting through XTest into |display|, with Live's updates taken off its
// main queue on a thread of its own, as the process's loop does. The thread stops before
// the agent goes.
struct AgentOnX {
    explicit AgentOnX(const std::string& display) {
        InputBackend backend = chooseInputBackend(display.c_str());
        kind = backend.kind;
        agent = std::make_unique<HeadlessAgent>(main, defaults, std::move(backend),
                                                HeadlessAgent::Options{AimTuning{}, 0});
        mainThread = std::thread([this] { main.run(); });
    }
    ~AgentOnX() {
        main.stop();
        mainThread.join();
    }
    AgentOnX(const AgentOnX&) = delete;
    AgentOnX& operator=(const AgentOnX&) = delete;

    Receiver& receiver() { return agent->receiver(); }

    AsioMainQueue main;
    MemoryDefaults defaults;
    InputBackend::Kind kind{};
    std::unique_ptr<HeadlessAgent> agent;
    std::thread mainThread;
};

// The kernel's count of datagrams it dropped for the UDP socket bound to |port|.
std::uint64_t udpDrops(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // header
    std::uint64_t drops = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, token, last;
        fields >> slot >> local;
        while (fields >> token) last = token;
        const auto colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            drops += std::stoull(last);
    }
    return drops;
}

// A plain UDP socket on 127.0.0.1 that sends the flood and must never hear back.
class FloodSocket {
  public:
    explicit FloodSocket(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        to_ = local;
        to_.sin_port = htons(port);
    }
    ~FloodSocket() { ::close(fd_); }
    void send(ByteView datagram) {
        // A full socket buffer drops this one; a flood does not care.
        (void)::sendto(fd_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    // Datagrams that came back, waiting at most |seconds| for the first.
    int received(double seconds) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(seconds * 1000));
        int n = 0;
        std::uint8_t buffer[2048];
        while (::recv(fd_, buffer, sizeof buffer, 0) >= 0) ++n;
        return n;
    }

  private:
    int fd_ = -1;
    sockaddr_in to_{};
};

// Datagrams the flood can copy once the phone has sent or received them.
class Captured {
  public:
    explicit Captured(std::size_t capacity) { items_.reserve(capacity); }
    void add(const Bytes& datagram) {
        std::lock_guard lock(mutex_);
        if (items_.size() < items_.capacity())
            items_.push_back(datagram);
    }
    // A copy of one of them, chosen by |pick|, into |out| (whose capacity is reused).
    bool copy(std::uint64_t pick, Bytes& out) {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return false;
        const Bytes& from = items_[pick % items_.size()];
        out.assign(from.begin(), from.end());
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<Bytes> items_;
};

// The stranger's pool: everything made up front, so that the flood allocates nothing.
std::vector<Bytes> forgedDatagrams(std::mt19937_64& rng) {
    std::vector<Bytes> pool;
    auto randomBytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    // Random lengths, including empty, too short to open, and longer than the buffer;
    // mostly of a frame's size, as a stranger who wants to be read sends them.
    for (std::size_t n : {0, 1, 7, 23, 24, 25, 2047, 2048, 2049, 4000})
        pool.push_back(randomBytes(n));
    for (int i = 0; i < 400; ++i) pool.push_back(randomBytes(rng() % (i % 10 == 0 ? 2100 : 200)));
    // The phone's session number and a sequence number far ahead, with a made-up tag.
    for (int i = 0; i < 200; ++i) {
        Bytes b = randomBytes(24 + rng() % 200);
        for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(kSession >> (8 * k));
        b[7] = 0xFF;
        pool.push_back(std::move(b));
    }
    // Well-formed frames for the phone's session, sealed under a key of the stranger's.
    DatagramKey wrongKey{};
    for (auto& x : wrongKey) x = static_cast<std::uint8_t>(rng());
    for (std::uint32_t i = 0; i < 200; ++i) {
        Frame f;
        f.session = kSession;
        f.tick = static_cast<std::uint16_t>(i);
        f.wantAck = true;
        f.pointer = PointerTotals{static_cast<std::int32_t>(i * 400), 0, 0, 0};
        f.events.push_back(
            {static_cast<std::uint16_t>(60000 + i), PointerTotals{}, Bytes{5, 1, 0, 0, 0}});
        pool.push_back(*sealDatagram(wrongKey, encodeFrame(f), kSession, 0x7FFFFFFF + i,
                                     Direction::toReceiver));
    }
    return pool;
}

// The aim the phone sends at |t| seconds: a slow sweep that settles for the last 0.5 s.
Frame::Aim aimAt(double t) {
    const double s = std::min(t, 3.0);
    return Frame::Aim{static_cast<std::int16_t>(std::lround(800 * std::sin(s * 2))),
                      static_cast<std::int16_t>(std::lround(400 * std::cos(s * 3))),
                      static_cast<std::uint16_t>(std::lround(t * 1000))};
}

TEST(HostileTraffic, AFloodNeitherStopsNorSteersNorHearsFromTheAgent) {
    NIVLET_START_XVFB(xvfb, "1920x1080x24");
    Display* observer = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(observer);

    AgentOnX onX(xvfb->display());
    ASSERT_EQ(onX.kind, InputBackend::Kind::x11);
    Receiver& receiver = onX.receiver();
    const std::uint16_t port = onReceiverQueue(receiver, [&] { return receiver.port(); });
    ASSERT_NE(port, 0);

    TestRemote phone(receiver.key(), port);
    FloodSocket flood(port);
    // Replays are of datagrams the agent has taken (it acknowledged them): one the kernel
    // dropped would be news to the agent from whoever relays it, as from any router.
    std::vector<Bytes> sentBySequence(1000);
    Captured taken(1000), acks(1000);
    std::mt19937_64 rng(0x5EED);
    const std::vector<Bytes> pool = forgedDatagrams(rng);

    // The phone describes itself and becomes the active remote.
    std::uint32_t sequence = 1;
    std::uint16_t tick = 1, rseq = 1;
    {
        Frame hello;
        hello.session = kSession;
        hello.tick = tick++;
        const std::string json =
            R"({"model":"iPhone16,1","os":"18.0","battery":70,"charging":false,"name":"P"})";
        Bytes info{6};
        info.insert(info.end(), json.begin(), json.end());
        hello.events.push_back({rseq++, PointerTotals{}, info});
        taken.add(phone.send(hello, sequence));
        const auto reply = phone.receiveWithin(10);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(phone.openAck(*reply));
    }
    std::set<std::uint32_t> acked{sequence};

    const auto start = Clock::now();
    std::atomic<bool> flooding{true};
    std::atomic<std::uint64_t> floodSent{0};
    std::thread stranger([&] {
        std::mt19937_64 pick(7);
        Bytes scratch;
        scratch.reserve(4096);
        std::this_thread::sleep_until(start + kFloodStart);
        auto next = Clock::now();
        while (flooding.load() && Clock::now() < start + kFloodEnd) {
            for (int i = 0; i < kFloodBurst; ++i) {
                const std::uint64_t r = pick();
                switch (r % 8) {
                    case 0:  // a replay, byte for byte
                        if (taken.copy(r >> 3, scratch))
                            flood.send(scratch);
                        break;
                    case 1:  // an acknowledgement echoed back
                        if (acks.copy(r >> 3, scratch))
                            flood.send(scratch);
                        break;
                    case 2:  // a replay with one byte changed
                        if (taken.copy(r >> 3, scratch)) {
                            scratch[(r >> 16) % scratch.size()] ^=
                                static_cast<std::uint8_t>(1 + (r >> 40) % 255);
                            flood.send(scratch);
                        }
                        break;
                    default:
                        flood.send(pool[(r >> 3) % pool.size()]);
                        break;
                }
                floodSent.fetch_add(1);
            }
            next += std::chrono::microseconds(1'000'000 * kFloodBurst / kFloodPerSecond);
            std::this_thread::sleep_until(next);
        }
    });
    AtExit stopStranger{[&] {
        flooding = false;
        if (stranger.joinable())
            stranger.join();
    }};

    auto frames = [&] {
        return onReceiverQueue(receiver, [&] { return receiver.pointer().frames(); });
    };
    // A watcher reads the tick count on the receiver's queue every 50 ms while the flood
    // runs, with the time it was read there: a stalled loop is a long stretch without a
    // tick, whatever the machine's speed. (How close to 240 a second the loop keeps under
    // the flood is a figure of the bench.)
    struct TickSample {
        Clock::time_point at;
        std::int64_t frames;
    };
    std::vector<TickSample> tickSamples;
    tickSamples.reserve(200);
    std::thread watcher([&] {
        std::this_thread::sleep_until(start + kMeasureFrom);
        while (flooding.load() && Clock::now() < start + kFloodEnd &&
               tickSamples.size() < tickSamples.capacity()) {
            tickSamples.push_back(onReceiverQueue(receiver, [&] {
                return TickSample{Clock::now(), receiver.pointer().frames()};
            }));
            std::this_thread::sleep_for(50ms);
        }
    });
    AtExit stopWatcher{[&] {
        flooding = false;
        if (watcher.joinable())
            watcher.join();
    }};
    std::optional<std::int64_t> framesBefore;
    std::size_t heapBefore = 0;
    Clock::time_point measuredFrom;
    std::int64_t framesDuring = 0;
    std::int64_t heapGrowth = 0;
    double measuredSeconds = 0;
    Frame::Aim lastAim{};
    auto due = start;
    while (Clock::now() < start + kLastFrame) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        Frame f;
        f.session = kSession;
        f.tick = tick++;
        f.wantAck = true;
        f.aim = lastAim = aimAt(t);
        // Now and then an event: the acknowledgement then carries its number.
        if (tick % 25 == 0)
            f.events.push_back({rseq++, PointerTotals{}, Bytes{4, 0, 0, 0, 0}});
        ++sequence;
        sentBySequence.at(sequence) = phone.send(f, sequence);
        for (const auto& datagram : phone.receiveAll()) {
            if (auto ack = phone.openAck(datagram)) {
                acked.insert(ack->sequence);
                acks.add(datagram);
                taken.add(sentBySequence.at(ack->sequence));
            }
        }
        if (!framesBefore && Clock::now() >= start + kMeasureFrom) {
            heapBefore = test::heapInUse();
            framesBefore = frames();
            measuredFrom = Clock::now();
        }
        due += kFrameSpacing;
        std::this_thread::sleep_until(due);
    }
    // Measured while the flood still ran (it ends 0.2 s before the last frame is due).
    ASSERT_TRUE(framesBefore);
    {
        const auto measuredTo = Clock::now();
        framesDuring = frames() - *framesBefore;
        heapGrowth =
            static_cast<std::int64_t>(test::heapInUse()) - static_cast<std::int64_t>(heapBefore);
        measuredSeconds = std::chrono::duration<double>(measuredTo - measuredFrom).count();
    }
    stopStranger.stop();
    stopWatcher.stop();

    // The last acknowledgements, then silence towards the stranger.
    const auto deadline = Clock::now() + 2s;
    while (acked.size() < sequence && Clock::now() < deadline) {
        if (auto datagram = phone.receiveWithin(0.1)) {
            if (auto ack = phone.openAck(*datagram))
                acked.insert(ack->sequence);
        }
    }
    EXPECT_EQ(flood.received(0.3), 0) << "the agent answered the flood";

    // Every frame the kernel delivered was acknowledged; what it dropped for a full buffer
    // (counted for both sockets, flood included) is all that may be missing.
    const std::uint64_t dropped = udpDrops(port) + udpDrops(phone.localPort());
    EXPECT_GE(acked.size() + dropped, sequence) << acked.size() << " of " << sequence;
    EXPECT_GE(acked.size(), sequence / 2) << "the phone was drowned out";

    // The frame loop kept ticking through the flood (missed ticks are skipped, so a stalled
    // loop shows as a stretch without one), and never faster than its rate.
    ASSERT_GE(tickSamples.size(), 10u);
    double longestStill = 0;
    for (std::size_t i = 0, from = 0; i < tickSamples.size(); ++i) {
        if (tickSamples[i].frames != tickSamples[from].frames)
            from = i;
        longestStill = std::max(
            longestStill,
            std::chrono::duration<double>(tickSamples[i].at - tickSamples[from].at).count());
    }
    EXPECT_LT(longestStill, kLongestStall) << "no tick for " << longestStill << " s of the flood";
    EXPECT_GT(tickSamples.back().frames, tickSamples.front().frames);
    const double expectedFrames = measuredSeconds * kTickRate;
    EXPECT_LE(framesDuring, 1.02 * expectedFrames + 2);

    EXPECT_LT(heapGrowth, 1 << 20) << "heap grew by " << heapGrowth << " bytes";

    // The stranger made no session and changed none of the phone's.
    const auto [sessions, highestSeq, activeIsPhone] = onReceiverQueue(receiver, [&] {
        ReceiverProbe probe(receiver);
        const auto it = probe.sessions().find(kSession);
        const bool phoneActive = it != probe.sessions().end() && probe.activeID() == it->second.id;
        return std::tuple{probe.sessions().size(),
                          it == probe.sessions().end() ? 0u : it->second.highestSeq, phoneActive};
    });
    EXPECT_EQ(sessions, 1u);
    EXPECT_EQ(highestSeq, sequence);
    EXPECT_TRUE(activeIsPhone);

    // The pointer ends where the phone's last aim puts it.
    const Point goal = onReceiverQueue(receiver, [&] {
        return receiver.pointer().aimPoint(lastAim.left / 100.0, lastAim.up / 100.0);
    });
    // A generous wait: on a loaded machine the server may be slow to show the last move.
    int x = 0, y = 0;
    for (int i = 0; i < 1000; ++i) {
        Window root = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(observer, DefaultRootWindow(observer), &root, &child, &x, &y, &wx, &wy,
                      &mask);
        if (std::abs(x - goal.x) <= 1 && std::abs(y - goal.y) <= 1)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NEAR(x, goal.x, 1);
    EXPECT_NEAR(y, goal.y, 1);
    std::cout << "flood: " << floodSent.load() << " datagrams, " << dropped
              << " dropped by the kernel; " << framesDuring << " ticks in " << measuredSeconds
              << " s (at most " << longestStill << " s without one); heap " << heapGrowth
              << " bytes\n";

    XCloseDisplay(observer);
}

// More than the agent can read: two senders flat out. Datagrams are lost (the kernel
// drops what does not fit), but the agent's own clock must keep running: a remote that
// held a key and fell silent has it released after 2 s, flood or not.
TEST(HostileTraffic, AFloodBeyondWhatCanBeReadDoesNotKeepAKeyDown) {
    NIVLET_START_XVFB(xvfb, "1280x720x24");
    Display* observer = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(observer);

    AgentOnX onX(xvfb->display());
    ASSERT_EQ(onX.kind, InputBackend::Kind::x11);
    Receiver& receiver = onX.receiver();
    const std::uint16_t port = onReceiverQueue(receiver, [&] { return receiver.port(); });
    ASSERT_NE(port, 0);
    auto keysDown = [&] {
        char keys[32] = {};
        XQueryKeymap(observer, keys);
        int n = 0;
        for (char k : keys) n += __builtin_popcount(static_cast<unsigned char>(k));
        return n;
    };

    // The phone describes itself and holds A down; then it says nothing more.
    TestRemote phone(receiver.key(), port);
    Frame f;
    f.session = kSession;
    f.tick = 1;
    f.wantAck = true;
    const std::string json =
        R"({"model":"iPhone16,1","os":"18.0","battery":70,"charging":false,"name":"P"})";
    Bytes info{6};
    info.insert(info.end(), json.begin(), json.end());
    f.events = {{1, PointerTotals{}, info}, {2, PointerTotals{}, Bytes{14, 0, 0, 1, 0}}};
    phone.send(f, 1);
    ASSERT_TRUE(phone.receiveWithin(10));
    const auto silentFrom = Clock::now();
    for (int i = 0; i < 200 && keysDown() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(keysDown(), 1);

    std::mt19937_64 rng(0xF100D);
    const std::vector<Bytes> pool = forgedDatagrams(rng);
    std::atomic<bool> flooding{true};
    std::atomic<std::uint64_t> floodSent{0};
    auto flatOut = [&](std::uint64_t seed) {
        FloodSocket flood(port);
        std::uint64_t n = seed;
        while (flooding.load(std::memory_order_relaxed)) {
            flood.send(pool[n++ % pool.size()]);
            floodSent.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::thread first(flatOut, 0), second(flatOut, pool.size() / 2);
    AtExit stopFlood{[&] {
        flooding = false;
        if (first.joinable())
            first.join();
        if (second.joinable())
            second.join();
    }};

    // Released after 2 s of silence (checked once a second), with
    // some room for a machine that is busy with the flood.
    std::optional<double> releasedAfter;
    while (!releasedAfter && Clock::now() < silentFrom + 5s) {
        if (keysDown() == 0)
            releasedAfter = std::chrono::duration<double>(Clock::now() - silentFrom).count();
        std::this_thread::sleep_for(20ms);
    }
    const std::uint64_t sentWhileHeld = floodSent.load();
    stopFlood.stop();
    EXPECT_TRUE(releasedAfter) << "A is still down after 5 s of silence under " << sentWhileHeld
                               << " flood datagrams";
    EXPECT_LE(releasedAfter.value_or(99), 4.0);
    std::cout << "flat out: " << sentWhileHeld << " datagrams, " << udpDrops(port)
              << " dropped by the kernel; A released after " << releasedAfter.value_or(-1)
              << " s\n";

    XCloseDisplay(observer);
}

}  // namespace
}  // namespace nivlet
