// The frame loop's pace under a flood: the receiver on the pointer thread's own queue with
// its real socket on 127.0.0.1, a phone aiming at 100 frames a second, and a stranger
// sending 20 000 forged datagrams a second (random bytes, the phone's session number with
// made-up tags, frames sealed under another key). The loop's rate is 240 ticks a second;
// what the flood leaves of it depends on the machine, so it is measured here and not in
// the tests (which check that the loop never stops).
//
//   bench_flood_ticks [--seconds=N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/asio_main_queue.h"
#include "base/asio_work_queue.h"
#include "base/defaults.h"
#include "input/displays.h"
#include "input/null_sink.h"
#include "link/datagram.h"
#include "link/frame_encoder.h"
#include "link/receiver.h"
#include "live/live.h"
#include "platform/linux/epoll_work_queue.h"
#include "support/fakes.h"

namespace nivlet {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kSession = 0x2A17;
constexpr int kFloodPerSecond = 20000;
constexpr int kFloodBurst = 16;
constexpr auto kWarmUp = 500ms;  // the flood is in full swing before the count starts

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

int loopbackSocket(sockaddr_in& to, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        fail("socket");
    to = local;
    to.sin_port = htons(port);
    return fd;
}

void sendTo(int fd, const sockaddr_in& to, const Bytes& datagram) {
    (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
}

// The stranger's datagrams, all made up front so that the flood costs only its sends.
std::vector<Bytes> forgedDatagrams() {
    std::mt19937_64 rng(0x5EED);
    std::vector<Bytes> pool;
    auto randomBytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    for (int i = 0; i < 400; ++i) pool.push_back(randomBytes(rng() % (i % 10 == 0 ? 2100 : 200)));
    for (int i = 0; i < 200; ++i) {
        Bytes b = randomBytes(24 + rng() % 200);
        for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(kSession >> (8 * k));
        b[7] = 0xFF;
        pool.push_back(std::move(b));
    }
    DatagramKey wrongKey{};
    for (auto& x : wrongKey) x = static_cast<std::uint8_t>(rng());
    for (std::uint32_t i = 0; i < 200; ++i) {
        Frame f;
        f.session = kSession;
        f.tick = static_cast<std::uint16_t>(i);
        f.wantAck = true;
        f.pointer = PointerTotals{static_cast<std::int32_t>(i * 400), 0, 0, 0};
        pool.push_back(*sealDatagram(wrongKey, *writeFrame(f), kSession, 0x7FFFFFFF + i,
                                     Direction::toReceiver));
    }
    return pool;
}

template <class F>
auto onQueue(WorkQueue& queue, F task) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto answer = job.get_future();
    queue.post([&job] { job(); });
    return answer.get();
}

}  // namespace
}  // namespace nivlet

int main(int argc, char** argv) {
    using namespace nivlet;
    double seconds = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(1.0, std::atof(argv[i] + 10));

    AsioMainQueue main;
    std::thread mainThread([&] { main.run(); });
    std::unique_ptr<WorkQueue> queue = EpollWorkQueue::create("Nivlet.pointer");
    if (!queue)
        queue = std::make_unique<AsioWorkQueue>("Nivlet.pointer");
    NullSink sink{{960, 540}};
    FakeDisplaySource displaySource;
    Displays displays(displaySource);
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    auto live = Live::create(platform, defaults, main);
    auto receiver =
        Receiver::create({live, *queue, main, sink, displays, defaults}, {.wifiPort = 0});
    const auto [port, key] = onQueue(*queue, [&] {
        return std::pair{receiver->port(), receiver->key()};
    });
    if (port == 0)
        fail("receiver socket");

    sockaddr_in to{};
    const int phone = loopbackSocket(to, port);
    std::uint32_t sequence = 1;
    std::uint16_t tick = 1, rseq = 1;
    auto sendFrame = [&](Frame f) {
        f.session = kSession;
        f.tick = tick++;
        sendTo(phone, to,
               *sealDatagram(key, *writeFrame(f), kSession, sequence++, Direction::toReceiver));
        std::uint8_t drop[256];
        while (::recv(phone, drop, sizeof drop, 0) >= 0) {
        }
    };
    {
        // The phone describes itself and becomes the active remote.
        Frame hello;
        const std::string json =
            R"({"model":"iPhone16,1","os":"18.0","battery":70,"charging":false,"name":"P"})";
        Bytes info{6};
        info.insert(info.end(), json.begin(), json.end());
        hello.events.push_back({rseq++, PointerTotals{}, info});
        sendFrame(hello);
    }

    const std::vector<Bytes> pool = forgedDatagrams();
    const auto start = Clock::now();
    const auto end =
        start + kWarmUp +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<std::uint64_t> sent{0};
    std::thread stranger([&] {
        sockaddr_in at{};
        const int fd = loopbackSocket(at, port);
        std::uint64_t n = 0;
        auto next = Clock::now();
        while (Clock::now() < end) {
            for (int i = 0; i < kFloodBurst; ++i) sendTo(fd, at, pool[n++ % pool.size()]);
            sent += kFloodBurst;
            next += std::chrono::microseconds(1'000'000 * kFloodBurst / kFloodPerSecond);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    });

    // A slow sweep at 100 frames a second, each asking for its acknowledgement.
    auto frames = [&] { return onQueue(*queue, [&] { return receiver->pointer().frames(); }); };
    std::int64_t framesFrom = -1;
    Clock::time_point countedFrom;
    auto due = start;
    while (Clock::now() < end) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        Frame f;
        f.wantAck = true;
        f.aim = Frame::Aim{static_cast<std::int16_t>(std::lround(800 * std::sin(t * 2))),
                           static_cast<std::int16_t>(std::lround(400 * std::cos(t * 3))),
                           static_cast<std::uint16_t>(std::lround(t * 1000))};
        sendFrame(f);
        if (framesFrom < 0 && Clock::now() >= start + kWarmUp) {
            framesFrom = frames();
            countedFrom = Clock::now();
        }
        due += 10ms;
        std::this_thread::sleep_until(due);
    }
    const std::int64_t counted = frames() - framesFrom;
    const double span = std::chrono::duration<double>(Clock::now() - countedFrom).count();
    stranger.join();
    const double rate = static_cast<double>(counted) / span;
    std::printf(
        "Frame loop under a flood of %d forged datagrams a second: %lld ticks in %.2f s, "
        "%.1f a second (the loop's rate is 240); %llu sent\n",
        kFloodPerSecond, static_cast<long long>(counted), span, rate,
        static_cast<unsigned long long>(sent.load()));
    std::printf("RESULT flood ticks_per_s=%.1f sent=%llu\n", rate,
                static_cast<unsigned long long>(sent.load()));

    ::close(phone);
    // The receiver goes on its own queue, then the queue; Live's thread last.
    onQueue(*queue, [&] {
        receiver.reset();
        return 0;
    });
    queue.reset();
    main.stop();
    mainThread.join();
    return 0;
}
