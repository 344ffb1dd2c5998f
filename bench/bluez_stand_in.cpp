// BlueZ for the end-to-end bench: a private dbus-daemon as the system bus and the tests'
// BlueZ 5.66 stand-in on it, so that `nivlet --headless` advertises and `nivlet-remote`
// reads the computer's information (port and key) as a phone does, on a machine without
// Bluetooth and without touching the machine's own system bus.
//
//   bench_bluez_stand_in
// Prints "BUS <address>" once the stand-in owns org.bluez; runs until SIGINT or SIGTERM,
// then stops the daemon it started.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <future>
#include <memory>

#include "base/asio_work_queue.h"
#include "support/bluez_stand_in.h"
#include "support/private_bus.h"

int main() {
    using namespace nivlet;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    try {
        // The daemon starts first: it would inherit a blocked SIGTERM and then ignore it.
        PrivateBus bus;
        // Blocked before any thread starts, so only sigwait below takes them.
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        AsioWorkQueue queue("bench.bluez");
        std::unique_ptr<BluezStandIn> standIn;
        auto onQueue = [&](auto task) {
            std::promise<void> done;
            auto f = done.get_future();
            queue.post([&] {
                task();
                done.set_value();
            });
            f.wait();
        };
        onQueue([&] { standIn = std::make_unique<BluezStandIn>(queue); });
        std::printf("BUS %s\n", bus.address().c_str());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop, &sig);
        onQueue([&] { standIn.reset(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bluez_stand_in: %s\n", e.what());
        return 1;
    }
    return 0;
}
