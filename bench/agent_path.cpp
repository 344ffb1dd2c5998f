// Our end-to-end path, for the bench driver: the headless agent's own object graph (Live,
// the Receiver on "Nivlet.pointer", the X11 sink, the main loop) in this process, and a
// remote on a thread of its own ("bench.remote") that sends sealed frames to it over
// 127.0.0.1. The key stays in this process's memory; the driver counts the remote's thread
// out of the agent's CPU.
//
//   bench_agent_path     (DISPLAY names the X server)
// Prints "PORT <n>" and "REMOTE_TID <tid>", then takes commands on standard input:
//   stream ID RATE COUNT   COUNT pointer frames at RATE/s, 5 points (20 wire counts) each
//                          along +x; prints "STEP ID <i> <t_ns>" for each (t just before
//                          sendto), then "DONE ID"
//   aim ID SECONDS RATE    aim samples at one fixed angle for SECONDS; then "DONE ID"
//   quit                   (or end of input) stops the agent
#if __has_include("app/agent/headless_agent.h")
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/agent/headless_agent.h"
#include "app/agent/input_backend.h"
#include "base/asio_main_queue.h"
#include "harness/pacing.h"
#include "link/datagram.h"
#include "link/frame_encoder.h"

namespace nivlet {
namespace {

constexpr std::uint32_t kSession = 0xBE7C;
constexpr std::int32_t kStepCounts = 20;  // 5 points

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void say(const std::string& text) {
    // One write per report, so the driver never reads half a line.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The phone: one session, its running totals and datagram numbers.
class Remote {
  public:
    Remote(const DatagramKey& key, std::uint16_t port) : key_(key) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(port);
    }
    ~Remote() { ::close(fd_); }

    // What a phone sends first: its description, which makes it the active remote.
    void hello() {
        Frame f = nextFrame();
        std::string info =
            R"({"model":"iPhone15,2","os":"iOS 18.1","name":"Bench","battery":80,"charging":false})";
        Bytes packet{6};
        packet.insert(packet.end(), info.begin(), info.end());
        f.events.push_back(Frame::Event{++rseq_, totals_, packet});
        send(f);
    }

    std::string stream(const std::string& id, int rate, int count) {
        std::string out;
        out.reserve(static_cast<std::size_t>(count) * 40);
        bench::Pacer pacer(rate, count);
        for (int i = 0; i < count; ++i) {
            pacer.waitFor(i);
            totals_.moveX += kStepCounts;
            Frame f = nextFrame();
            const std::int64_t t = monotonicNs();
            send(f);
            out += "STEP " + id + " " + std::to_string(i) + " " + std::to_string(t) + "\n";
        }
        drainAcks();
        return out;
    }

    void aim(double seconds, int rate) {
        const int count = static_cast<int>(seconds * rate);
        bench::Pacer pacer(rate, count);
        for (int i = 0; i < count; ++i) {
            pacer.waitFor(i);
            Frame f = nextFrame();
            ms_ = static_cast<std::uint16_t>(ms_ + 1000 / rate);
            f.aim = Frame::Aim{0, 0, ms_};
            send(f);
        }
        drainAcks();
    }

  private:
    Frame nextFrame() {
        Frame f;
        f.session = kSession;
        f.tick = ++tick_;
        f.pointer = totals_;
        return f;
    }
    void send(const Frame& f) {
        auto bytes = writeFrame(f);
        if (!bytes)
            return;
        auto d = sealDatagram(key_, *bytes, kSession, ++sequence_, Direction::toReceiver);
        if (!d)
            return;
        ::sendto(fd_, d->data(), d->size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    void drainAcks() {
        std::uint8_t buf[64];
        while (::recv(fd_, buf, sizeof buf, 0) >= 0) {
        }
    }

    DatagramKey key_;
    int fd_ = -1;
    sockaddr_in to_{};
    PointerTotals totals_{};
    std::uint16_t tick_ = 0;
    std::uint16_t rseq_ = 0;
    std::uint16_t ms_ = 0;
    std::uint32_t sequence_ = 0;
};

}  // namespace
}  // namespace nivlet

int main() {
    using namespace nivlet;
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    AsioMainQueue main;
    MemoryDefaults defaults;
    HeadlessAgent agent(main, defaults, chooseInputBackend(nullptr),
                        HeadlessAgent::Options{AimTuning{}, 0});

    // The port is known once the receiver's queue has opened the socket.
    std::uint16_t port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::promise<std::uint16_t> p;
        auto f = p.get_future();
        agent.receiver().queue().post([&] { p.set_value(agent.receiver().port()); });
        if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            break;
        port = f.get();
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port == 0) {
        std::fprintf(stderr, "bench_agent_path: the receiver opened no port\n");
        return 1;
    }
    const DatagramKey key = agent.receiver().key();

    std::thread remoteThread([&] {
        pthread_setname_np(pthread_self(), "bench.remote");
        Remote remote(key, port);
        say("PORT " + std::to_string(port) + "\nREMOTE_TID " +
            std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "\n");
        remote.hello();
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command, id;
            words >> command >> id;
            if (command == "stream") {
                int rate = 0, count = 0;
                words >> rate >> count;
                if (rate > 0 && rate <= 1000 && count > 0 && count <= 100000)
                    say(remote.stream(id, rate, count));
                say("DONE " + id + "\n");
            } else if (command == "aim") {
                double seconds = 0;
                int rate = 0;
                words >> seconds >> rate;
                if (seconds > 0 && seconds <= 60 && rate > 0 && rate <= 1000)
                    remote.aim(seconds, rate);
                say("DONE " + id + "\n");
            } else if (command == "quit") {
                break;
            }
        }
        main.stop();
    });
    auto stopped = main.runUntilSignal({SIGINT, SIGTERM});
    if (stopped) {
        // A signal ended the loop: the remote thread still waits on standard input.
        remoteThread.detach();
        std::fflush(stdout);
        std::_Exit(0);
    }
    remoteThread.join();
    return 0;
}

#else
#include <cstdio>

int main() {
    std::fprintf(stderr, "bench_agent_path: the headless agent is not built yet\n");
    return 3;
}
#endif
