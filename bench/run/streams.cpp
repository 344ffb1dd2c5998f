/*
 * Sends a paced stream of sealed pointer frames and reduces the steps and the motions observed for
 * them to figures. Sending only records when each step left and which stretch of x it covers;
 * matching against the motions happens afterwards, in figuresFrom, so it cannot disturb the
 * pacing.
 */
#include "run/streams.h"

#include <sys/socket.h>

#include "harness/pacing.h"
#include "harness/process.h"
#include "run/table.h"

using nlohmann::json;

namespace nivlet::bench {

json figuresJson(const StreamFigures& f) {
    return {{"p50_ms", toJson(f.latency.p50)},
            {"p90_ms", toJson(f.latency.p90)},
            {"p99_ms", toJson(f.latency.p99)},
            {"max_ms", toJson(f.latency.max)},
            {"share3ticks", toJson(f.share)},
            {"steps", f.steps},
            {"missed", f.missed},
            {"cpuPercent", toJson(f.cpu)},
            {"sentRate", toJson(f.sentRate)}};
}

StreamFigures figuresFrom(const std::vector<Step>& steps, const std::vector<MotionSample>& ev) {
    auto m = matchSteps(steps, ev, kShareWindowNs);
    StreamFigures f;
    f.latency = summarize(m.latencyMs);
    f.share = mean(m.share);
    f.steps = steps.size();
    f.missed = m.missed;
    // n steps span n - 1 intervals: 241 steps over one second make 240/s. A single step, or no
    // time between first and last, leaves the rate unset.
    if (steps.size() > 1 && steps.back().t > steps.front().t)
        f.sentRate = static_cast<double>(steps.size() - 1) * 1e9 /
                     static_cast<double>(steps.back().t - steps.front().t);
    return f;
}

// The sequence and the running total are the caller's and go on from one call to the next, so
// several streams can share a session.
std::vector<Step> sendStream(int fd, const sockaddr_in& to, const Key& key, std::uint32_t session,
                             std::uint32_t& sequence, std::int32_t& totalX, int rate, int count,
                             double startX) {
    std::vector<Step> steps;
    auto send = [&](std::uint16_t tick) {
        auto frame = pointerFrame(session, tick, totalX, 0);
        auto d = sealEnvelope(key, frame, session, ++sequence);
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    send(0);  // the baseline: the first totals of a session move nothing
    sleepSeconds(0.05);
    Pacer pacer(rate, count);
    for (int i = 0; i < count; ++i) {
        pacer.waitFor(i);
        totalX += 4 * kStepPx;
        // The time is taken before sealing and sending, so the latency includes both. From startX
        // 100, step 0 covers 100 to 105.
        Step s{monotonicNs(), startX + i * kStepPx, startX + (i + 1) * kStepPx};
        send(static_cast<std::uint16_t>(i + 1));
        steps.push_back(s);
    }
    return steps;
}

}  // namespace nivlet::bench
