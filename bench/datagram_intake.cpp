// Wi-Fi intake cost. Per datagram: the floor (recvfrom + open) against the intake
// (recvfrom + open + decode + takeFrame) and the whole read handler (that plus the replay
// check and the sealed acknowledgement), interleaved in one run. Then the drain of 10 000
// already-queued datagrams through the read handler.
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/manual_queue.h"
#include "input/null_sink.h"
#include "link/datagram.h"
#include "link/frame_encoder.h"
#include "link/receiver.h"
#include "support/fakes.h"
#include "support/receiver_harness.h"

namespace nivlet {
namespace {

// CPU time of this thread: the receive path runs in the calling thread, system calls
// included, so this is what one datagram costs the receiver's queue.
double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the driver of all benchmarks reads, printed after the runs.
struct IntakeFigures {
    double floorNs = 0, intakeNs = 0, handlerNs = 0;
};
struct DrainFigures {
    int datagrams = 0, lost = 0, rounds = 0, burstHeld = 0, burstLost = 0;
    double seconds = 0, rate = 0, burstRate = 0;
    std::uint32_t receiveBuffer = 0;
};
std::optional<IntakeFigures> gIntake;
std::optional<DrainFigures> gDrain;

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// The receiver on a manual queue with its real socket, a sender on 127.0.0.1, and the
// remote's running state, so every datagram carries new numbers.
struct Rig {
    static constexpr std::uint32_t kSession = 0x5EED;

    Rig() : displays(displaySource) {
        live = Live::create(platform, defaults, queue);
        receiver =
            Receiver::create({live, queue, queue, sink, displays, defaults}, {.wifiPort = 0});
        queue.runUntilIdle();
        fd = ReceiverProbe(*receiver).socket();
        if (fd < 0)
            fail("receiver socket");

        sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            fail("bind");
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(receiver->port());

        // One frame makes the session; then it is the active remote, so motion and aim
        // do their real work.
        queueFrames(1);
        receiver->intake().readDatagrams();
        ReceiverProbe probe(*receiver);
        probe.activeID() = probe.sessions().at(kSession).id;
        settle();
    }
    ~Rig() { ::close(sender); }

    // The typical frame: totals, an aim sample and one event (a small relative move).
    Bytes nextDatagram() {
        ++count;
        Frame f;
        f.session = kSession;
        f.tick = static_cast<std::uint16_t>(count);
        f.pointer = PointerTotals{static_cast<std::int32_t>(count * 4), 0, 0, 0};
        f.aim = Frame::Aim{static_cast<std::int16_t>(count % 400), -150,
                           static_cast<std::uint16_t>(count * 4)};
        f.events.push_back(
            Frame::Event{static_cast<std::uint16_t>(count), *f.pointer, Bytes{8, 1, 0, 0, 0}});
        return *sealDatagram(receiver->key(), *writeFrame(f), kSession,
                             static_cast<std::uint32_t>(count), Direction::toReceiver);
    }

    void queueFrames(int n) {
        for (int i = 0; i < n; ++i) {
            const Bytes d = nextDatagram();
            if (::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to) < 0) {
                fail("sendto");
            }
        }
    }

    // Drops the acknowledgements and runs what the receiver posted to the main queue.
    void settle() {
        std::array<std::uint8_t, 64> ack;
        while (::recv(sender, ack.data(), ack.size(), 0) >= 0) {
        }
        queue.runUntilIdle();
    }

    std::uint32_t drops() const {
        std::array<std::uint32_t, SK_MEMINFO_VARS> info{};
        socklen_t length = sizeof info;
        // Reading the counters sets nothing on the socket.
        if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info.data(), &length) != 0)
            return 0;
        return info[SK_MEMINFO_DROPS];
    }
    std::uint32_t receiveBuffer() const {
        std::array<std::uint32_t, SK_MEMINFO_VARS> info{};
        socklen_t length = sizeof info;
        ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info.data(), &length);
        return info[SK_MEMINFO_RCVBUF];
    }
    std::uint32_t acknowledged() { return ReceiverProbe(*receiver).replySeq(); }

    ManualQueue queue;
    NullSink sink{{960, 540}};
    FakeDisplaySource displaySource;
    Displays displays;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    std::shared_ptr<Receiver> receiver;
    int fd = -1;
    int sender = -1;
    sockaddr_in to{};
    std::uint64_t count = 0;
};

enum class Stage { floor, intake };

// Reads |n| waiting datagrams the way the stage says; returns how many came.
int drainBy(Rig& rig, Stage stage, int n) {
    std::array<std::uint8_t, 2048> buffer;
    sockaddr_storage from;
    int got = 0;
    for (int i = 0; i < n; ++i) {
        socklen_t fromLength = sizeof from;
        const ssize_t r = ::recvfrom(rig.fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (r < 0)
            break;
        ++got;
        auto opened =
            openDatagram(rig.receiver->key(), ByteView(buffer.data(), static_cast<std::size_t>(r)),
                         Direction::toReceiver);
        benchmark::DoNotOptimize(opened);
        if (stage == Stage::floor || !opened)
            continue;
        const auto frame = decodeFrame(opened->plaintext);
        if (frame)
            rig.receiver->takeFrame(*frame, std::nullopt);
    }
    return got;
}

constexpr int kBatch = 64;  // well inside the default receive buffer

void BM_IntakeAgainstFloor(benchmark::State& state) {
    Rig rig;
    double floorSeconds = 0, intakeSeconds = 0, handlerSeconds = 0;
    std::int64_t floorCount = 0, intakeCount = 0, handlerCount = 0;
    for (auto _ : state) {
        rig.queueFrames(kBatch);
        auto t0 = cpuSeconds();
        floorCount += drainBy(rig, Stage::floor, kBatch);
        floorSeconds += cpuSeconds() - t0;

        rig.queueFrames(kBatch);
        t0 = cpuSeconds();
        intakeCount += drainBy(rig, Stage::intake, kBatch);
        const double intake = cpuSeconds() - t0;
        intakeSeconds += intake;

        rig.queueFrames(kBatch);
        const std::uint32_t before = rig.acknowledged();
        t0 = cpuSeconds();
        rig.receiver->intake().readDatagrams();
        handlerSeconds += cpuSeconds() - t0;
        handlerCount += rig.acknowledged() - before;

        state.SetIterationTime(intake);
        rig.settle();
    }
    const double floorNs = floorSeconds / static_cast<double>(floorCount) * 1e9;
    const double intakeNs = intakeSeconds / static_cast<double>(intakeCount) * 1e9;
    const double handlerNs = handlerSeconds / static_cast<double>(handlerCount) * 1e9;
    gIntake = IntakeFigures{floorNs, intakeNs, handlerNs};
    state.counters["floor_ns"] = floorNs;
    state.counters["intake_ns"] = intakeNs;
    state.counters["handler_ns"] = handlerNs;
    state.counters["intake/floor"] = intakeNs / floorNs;
    state.counters["handler/floor"] = handlerNs / floorNs;
    state.counters["lost"] =
        static_cast<double>(3 * kBatch * static_cast<std::int64_t>(state.iterations()) -
                            floorCount - intakeCount - handlerCount);
    state.SetItemsProcessed(intakeCount);
}
BENCHMARK(BM_IntakeAgainstFloor)->UseManualTime()->MinTime(2.0);

// The parts without the socket: opening alone, and decode + takeFrame alone.
void BM_OpenOnly(benchmark::State& state) {
    Rig rig;
    std::vector<Bytes> datagrams;
    for (int i = 0; i < 1024; ++i) datagrams.push_back(rig.nextDatagram());
    std::size_t i = 0;
    for (auto _ : state) {
        auto opened = openDatagram(rig.receiver->key(), datagrams[i++ % datagrams.size()],
                                   Direction::toReceiver);
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_OpenOnly);

void BM_DecodeAndTakeOnly(benchmark::State& state) {
    Rig rig;
    constexpr int kBatchOfFrames = 1024;
    std::vector<Bytes> plaintexts;
    for (auto _ : state) {
        state.PauseTiming();
        plaintexts.clear();
        for (int i = 0; i < kBatchOfFrames; ++i) {
            plaintexts.push_back(
                openDatagram(rig.receiver->key(), rig.nextDatagram(), Direction::toReceiver)
                    ->plaintext);
        }
        rig.settle();
        state.ResumeTiming();
        for (const auto& p : plaintexts) {
            const auto frame = decodeFrame(p);
            rig.receiver->takeFrame(*frame, std::nullopt);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatchOfFrames);
}
BENCHMARK(BM_DecodeAndTakeOnly);

// 10 000 queued datagrams through the read handler. The receiver's socket keeps the
// system's default buffer, so first one burst of 10 000 shows how many the kernel holds
// at once; then the 10 000 are queued in rounds that fit, each drained by one readiness
// event, and the drains are timed.
void BM_DrainTenThousand(benchmark::State& state) {
    constexpr int kTotal = 10000;
    for (auto _ : state) {
        Rig rig;
        const std::uint32_t drops0 = rig.drops();
        const std::uint32_t acked0 = rig.acknowledged();
        rig.queueFrames(kTotal);
        auto t0 = wallSeconds();
        rig.receiver->intake().readDatagrams();
        const double burstSeconds = wallSeconds() - t0;
        const std::uint32_t held = rig.acknowledged() - acked0;
        const std::uint32_t burstLost = rig.drops() - drops0;
        rig.settle();

        const int round = std::max(1, static_cast<int>(held) * 3 / 4);
        const std::uint32_t drops1 = rig.drops();
        const std::uint32_t acked1 = rig.acknowledged();
        double seconds = 0;
        int rounds = 0;
        for (int queued = 0; queued < kTotal; queued += round, ++rounds) {
            rig.queueFrames(std::min(round, kTotal - queued));
            t0 = wallSeconds();
            rig.receiver->intake().readDatagrams();  // one readiness event
            seconds += wallSeconds() - t0;
            rig.settle();
        }
        const std::uint32_t taken = rig.acknowledged() - acked1;
        state.SetIterationTime(seconds);
        state.counters["receive_buffer_bytes"] = rig.receiveBuffer();
        state.counters["burst_held"] = held;
        state.counters["burst_lost"] = burstLost;
        state.counters["burst_rate"] = held / burstSeconds;
        state.counters["rounds"] = rounds;
        state.counters["taken"] = taken;
        state.counters["lost"] = kTotal - static_cast<int>(taken);
        state.counters["kernel_drops"] = rig.drops() - drops1;
        state.counters["rate"] = taken / seconds;

        // The driver gets the worst of the runs.
        DrainFigures d{kTotal,
                       kTotal - static_cast<int>(taken),
                       rounds,
                       static_cast<int>(held),
                       static_cast<int>(burstLost),
                       seconds,
                       taken / seconds,
                       held / burstSeconds,
                       rig.receiveBuffer()};
        if (gDrain && (gDrain->lost > d.lost || (gDrain->lost == d.lost && gDrain->rate < d.rate)))
            d = *gDrain;
        gDrain = d;
    }
}
BENCHMARK(BM_DrainTenThousand)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace nivlet

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using nivlet::gDrain;
    using nivlet::gIntake;
    if (gIntake) {
        std::printf("RESULT intake ours_ns=%.1f floor_ns=%.1f handler_ns=%.1f ratio=%.3f\n",
                    gIntake->intakeNs, gIntake->floorNs, gIntake->handlerNs,
                    gIntake->intakeNs / gIntake->floorNs);
    }
    if (gDrain) {
        std::printf(
            "RESULT drain datagrams=%d lost=%d seconds=%.6f rate=%.0f rounds=%d "
            "receive_buffer=%u burst_held=%d burst_lost=%d burst_rate=%.0f\n",
            gDrain->datagrams, gDrain->lost, gDrain->seconds, gDrain->rate, gDrain->rounds,
            gDrain->receiveBuffer, gDrain->burstHeld, gDrain->burstLost, gDrain->burstRate);
    }
    return 0;
}
