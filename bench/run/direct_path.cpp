/*
 * Times the shortest route from a datagram to a pointer motion, one figure set per rate. It starts
 * a private X server, an observer client and a child program, hands the child a fresh key, streams
 * datagrams to it over loopback UDP and matches the send times against the motions the observer
 * saw. The figures go both to the caller and into the report's details.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness/datagrams.h"
#include "harness/motion.h"
#include "harness/process.h"
#include "run/families.h"

namespace nivlet::bench {

std::map<int, StreamFigures> directPath(const Env& env, Report& rep) {
    std::map<int, StreamFigures> out;
    auto path = env.program("bench_direct_path");
    // Used only before the first rate is measured, so the map it returns is still empty; callers
    // see a failed start as missing rates, and the reason stays in the details.
    auto fail = [&](const std::string& why) {
        rep.details["directPath"] = {{"error", why}};
        return out;
    };
    if (!executable(path))
        return fail("bench_direct_path not built");
    auto x = Xvfb::start(kWideScreen, 600, env.log("xvfb-direct.err"));
    if (!x)
        return fail("Xvfb did not start");
    MotionObserver observer;
    if (!observer.start(x->display))
        return fail("observer did not map its window");
    XControl control(x->display);

    SpawnOptions o;
    o.argv = {path.string(), "120"};
    o.env = {{"DISPLAY", x->display}};
    o.stdoutPath = env.log("direct_path.out");
    o.stderrPath = env.log("direct_path.err");
    o.stdinPipe = true;
    auto child = Child::spawn(o);
    if (!child)
        return fail("bench_direct_path did not start");
    Key key{};
    randombytes_buf(key.data(), key.size());
    child->writeStdin(keyHex(key) + "\n");
    // Closing the pipe gives the child end of file after its single key line.
    child->closeStdin();
    auto line = child->waitForLine("PORT ", 10);
    if (!line)
        return fail("bench_direct_path did not listen");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // "PORT " is five characters, so "PORT 40123" is read from its sixth one and gives 40123.
    to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(line->c_str() + 5)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::uint32_t sequence = 0;
    std::int32_t totalX = 0;
    // Warm up: the first injections of a fresh server are slower.
    control.moveTo(kStartX, 300);
    // The returned steps are dropped, so these 120 at 240/s, about half a second, enter no figure.
    sendStream(fd, to, key, 7, sequence, totalX, 240, 120, kStartX);
    for (int rate : kRates) {
        control.moveTo(kStartX, 300);
        sleepSeconds(0.1);
        auto since = monotonicNs();
        auto cpu0 = processCpuNs(child->pid());
        auto steps = sendStream(fd, to, key, 7, sequence, totalX, rate,
                                static_cast<int>(rate * env.seconds), kStartX);
        auto cpu1 = processCpuNs(child->pid());
        // Taken before the closing pause, which is there for late motions and would otherwise
        // dilute the CPU share: 30 ms of CPU over 3 s is 1 %.
        auto elapsed = monotonicNs() - since;
        sleepSeconds(0.1);
        auto f = figuresFrom(steps, observer.samplesSince(since));
        if (cpu0 && cpu1)
            f.cpu = 100.0 * static_cast<double>(*cpu1 - *cpu0) / static_cast<double>(elapsed);
        out[rate] = f;
        rep.details["directPath"][std::to_string(rate)] = figuresJson(f);
    }
    close(fd);
    // The rest stops in reverse order of start, the X server last.
    return out;
}

}  // namespace nivlet::bench
