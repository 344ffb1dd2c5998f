/*
 * Measures the agent end to end on a private X server: first the real process at idle, then
 * pointer streams at each rate, with CPU, memory and X flushes beside them. The streams come from
 * the command-line remote if it can reach the real agent, and otherwise from an in-process agent
 * that takes its place. Start-up failures are carried along as text, so the rows are still added,
 * with the reason as their note. The floor and peer figures passed in serve only for comparison.
 */
#include <csignal>
#include <sstream>
#include <string>
#include <thread>

#include "harness/motion.h"
#include "harness/process.h"
#include "run/agent_sources.h"
#include "run/cpu_loops.h"
#include "run/families.h"

using nlohmann::json;

namespace nivlet::bench {

namespace {

// X flushes per tick, counted with strace on the agent while it streams at 240/s: every
// writev (how xcb flushes) from a thread other than the remote's.
std::optional<double> countFlushes(const Env& env, StreamSource& src, XControl& control,
                                   MotionObserver& observer, std::optional<double>& perMotion) {
    // Without strace the two flush figures stay empty, and nothing else is affected.
    if (!executable("/usr/bin/strace"))
        return std::nullopt;
    const std::string trace = env.log("strace-agent.txt");
    SpawnOptions o;
    o.argv = {"strace", "-f",           "-qq",
              "-e",     "trace=writev", "-o",
              trace,    "-p",           std::to_string(src.agentPid())};
    o.stderrPath = env.log("strace.err");
    auto s = Child::spawn(o);
    if (!s)
        return std::nullopt;
    sleepSeconds(0.5);  // attached to every thread
    control.moveTo(kStartX, 300);
    sleepSeconds(0.6);
    const double seconds = 2.0;
    auto since = monotonicNs();
    // 480 steps, two seconds' worth at 240/s.
    auto steps = src.stream(240, static_cast<int>(240 * seconds), kStartX);
    auto until = monotonicNs();
    s->signal(SIGINT);  // strace detaches and writes the rest
    s->waitExit(5);
    // The trace file is read only after strace has gone, since its last lines may be written as it
    // exits.
    s->stop();
    if (!steps || steps->empty())
        return std::nullopt;
    // Only the stream's own span counts: from its first send to its last.
    const std::int64_t first = steps->front().t;
    // Send times of the first and last step; the tick count below is derived from them.
    const std::int64_t last = steps->back().t;
    (void)since;
    (void)until;
    std::istringstream in(readFile(trace));
    std::string line;
    std::size_t flushes = 0;
    // With -f and -o each line starts with the thread id, as in "4242 writev(5, ...". A call that
    // strace splits in two resumes as "<... writev resumed>", which does not match, so it is
    // counted once.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        long tid = 0;
        std::string call;
        // Lines that do not parse are skipped, and so is the remote's own thread, whose writes are
        // not the agent's flushes.
        if (!(words >> tid >> call) || tid == src.remoteTid())
            continue;
        if (call.rfind("writev(", 0) == 0)
            ++flushes;
    }
    std::size_t seen = observer.samplesSince(first).size();
    // Guards the division when the observer saw no motion; the figure then stays empty.
    if (seen > 0)
        perMotion = static_cast<double>(flushes) / static_cast<double>(seen);
    // Ticks are taken from the time between sends: 480 steps have 479 gaps, so about 1.996 s times
    // 240 gives 479. A single step spans no time and yields no figure.
    const double ticks = static_cast<double>(last - first) / 1e9 * 240.0;
    return ticks > 0 ? std::optional(static_cast<double>(flushes) / ticks) : std::nullopt;
}

}  // namespace

// Returns the figures per rate, leaving out rates that did not stream. The driver hands the map on
// as the XTest reference for the Wayland parts.
std::map<int, StreamFigures> ours(const Env& env, Report& rep,
                                  const std::map<int, StreamFigures>& floor,
                                  const std::map<int, StreamFigures>& peer) {
    // While this is empty the display is usable; each later stage checks it before starting
    // anything.
    std::string why;
    json& d = rep.details["ours"];
    auto x = Xvfb::start(kWideScreen, 600, env.log("xvfb-agent.err"));
    std::optional<MotionObserver> observer;
    if (!x) {
        why = "Xvfb did not start";
    } else {
        observer.emplace();
        if (!observer->start(x->display))
            why = "observer did not map its window";
    }
    std::optional<StandIn> standIn;
    if (why.empty())
        standIn = StandIn::start(env);
    d["bluez"] = standIn ? "stand-in on a private bus" : "none";

    // The real process: its idle cost and its size, and the streams when nivlet-remote
    // reaches it.
    std::optional<double> idle4, idle240, rss, hwm, flushes, flushesPerMotion, bare4, bare240,
        socket240;
    std::string agentWhy = why;
    std::optional<Agent> agent;
    if (why.empty())
        agent = startAgent(env, x->display, standIn ? standIn->bus : "", agentWhy);
    if (agent) {
        sleepSeconds(1.0);  // start-up settles, the loop falls to 4 Hz
        // The bare loop runs in its own thread so that floor and agent are measured over the same
        // five seconds of machine load. The join must come before bare4 is read.
        std::thread bare([&] { bare4 = sleepLoopCpuPercent(4, 5.0); });
        idle4 = cpuPercentOver(agent->child.pid(), 5.0);
        bare.join();
        rss = statusKiB(agent->child.pid(), "VmRSS");
        hwm = statusKiB(agent->child.pid(), "VmHWM");
        d["advertising"] = agent->advertising;
    }

    // The streams.
    std::unique_ptr<StreamSource> src;
    std::string streamWhy = why;
    // Collects why a source was passed over. It is recorded even if a later source works, so the
    // report shows why the fallback was used.
    std::vector<std::string> tried;
    if (why.empty()) {
        XControl control(x->display);
        // The command-line remote needs a running agent that advertises, and the program itself;
        // otherwise the first condition that fails, checked from the program up, becomes the
        // reason.
        if (agent && agent->advertising && executable(env.bin / "nivlet-remote")) {
            auto cli = std::make_unique<RemoteCli>(env, agent->child.pid(), standIn->bus);
            control.moveTo(kStartX, 300);
            sleepSeconds(0.6);
            if (cli->stream(240, 60, kStartX)) {  // warm-up, and the log has what we need
                src = std::move(cli);
            } else {
                tried.push_back(cli->missingTimes() ? "nivlet-remote logs no send times"
                                                    : "nivlet-remote did not stream");
            }
        } else {
            tried.push_back(!executable(env.bin / "nivlet-remote") ? "nivlet-remote not built"
                            : !agent                               ? agentWhy
                                                                   : "the agent did not advertise");
        }
        if (!src) {
            // The real agent makes way for the in-process one on the same display.
            if (agent) {
                // The exit status is saved before the reset, since the process handle goes with
                // the agent. The empty optional also keeps the end of this method from stopping it
                // again.
                agent->child.stop();
                d["exitStatus"] = agent->child.exitStatus();
                agent.reset();
            }
            auto in = InProcess::start(env, x->display);
            // An empty reason is how the in-process source reports a good start; it is then owned
            // by src like the other kind.
            if (in->why.empty()) {
                in->stream(240, 120, kStartX);  // warm-up
                src = std::move(in);
            } else {
                tried.push_back(in->why);
            }
        }
        // Only with no source at all do the reasons reach the rows, joined as "first; second".
        if (!src)
            for (const auto& t : tried) streamWhy += (streamWhy.empty() ? "" : "; ") + t;
    }
    if (src) {
        d["streamSource"] = src->source();
        if (!tried.empty())
            d["streamSourceWhy"] = tried;
        // Held at 240 Hz by aim samples that do not move: the cost of the fast loop alone.
        std::thread hold([&] { src->holdAim(6.5, 5); });
        // The hold lasts 6.5 s: one second to settle and five to measure leave about half a second
        // to spare, so the loop does not slow down inside the window.
        sleepSeconds(1.0);
        auto c0 = processCpuNs(src->agentPid(), src->remoteTid());
        auto t0 = monotonicNs();
        // Both reference loops run beside the agent for the same five seconds, and both have ended
        // before its second CPU reading.
        std::thread socketLoop([&] { socket240 = socketLoopCpuPercent(240, 5.0); });
        bare240 = sleepLoopCpuPercent(240, 5.0);
        socketLoop.join();
        auto c1 = processCpuNs(src->agentPid(), src->remoteTid());
        auto t1 = monotonicNs();
        hold.join();
        if (c0 && c1)
            idle240 = 100.0 * static_cast<double>(*c1 - *c0) / static_cast<double>(t1 - t0);
    }
    std::map<int, StreamFigures> mine;
    if (src) {
        XControl control(x->display);
        for (int rate : kRates) {
            control.moveTo(kStartX, 300);
            sleepSeconds(0.6);  // relative motion starts afresh from the cursor after 0.5 s
            // Sampling covers the whole call, as the first and last send times are known only
            // afterwards; the share is then cut to that span.
            CpuSampler sampler(src->agentPid(), src->remoteTid());
            auto steps = src->stream(rate, static_cast<int>(rate * env.seconds), kStartX);
            sampler.stop();
            sleepSeconds(0.1);
            // A rate that did not stream gets no entry, so its rows show gaps and the other rates
            // still count.
            if (!steps || steps->empty())
                continue;
            // Starts one millisecond (1 000 000 ns) before the first send, so a motion right at
            // the start is not cut off.
            auto f = figuresFrom(*steps, observer->samplesSince(steps->front().t - 1'000'000));
            // The agent's CPU from the first datagram to the last (the remote's start-up
            // left out).
            f.cpu = sampler.percentBetween(steps->front().t, steps->back().t);
            mine[rate] = f;
            d["streams"][std::to_string(rate)] = figuresJson(f);
        }
        if (auto peak = statusKiB(src->agentPid(), "VmHWM"))
            d["streamingHwmKiB"] = *peak;
        // Done after all rates are measured, because strace slows the process it watches.
        flushes = countFlushes(env, *src, control, *observer, flushesPerMotion);
    }
    if (agent && !hwm)
        hwm = statusKiB(agent->child.pid(), "VmHWM");
    // If the streams ran on the real agent its peak is read again, so that it includes the
    // streaming. If the in-process one took over, the agent is gone and the peak from its idle
    // phase stands.
    if (agent && src && src->agentPid() == agent->child.pid())
        hwm = statusKiB(agent->child.pid(), "VmHWM");

    // Gives a null pointer for a rate that was not measured; the rows below turn that into empty
    // figures.
    auto at = [](const std::map<int, StreamFigures>& m, int rate) -> const StreamFigures* {
        auto it = m.find(rate);
        return it == m.end() ? nullptr : &it->second;
    };
    rep.add({"idle CPU, 4 Hz",
             {idle4},
             {bare4},
             "%",
             "bare sleep loop",
             "≤ 0.05 %",
             atMost(idle4, 0.05),
             idle4 ? "" : agentWhy});
    // The honest floor of a loop that must also read a socket: it cannot sleep as cheaply
    // as clock_nanosleep alone.
    rep.add({"idle CPU, 240 Hz, no input",
             {idle240},
             {socket240},
             "%",
             "bare epoll loop serving a socket",
             "≤ 1.2× floor",
             atMost(idle240, socket240 ? std::optional(*socket240 * 1.2) : std::nullopt),
             idle240 ? "" : streamWhy});
    if (bare240)
        rep.add({"idle CPU, 240 Hz: a bare sleep loop",
                 {},
                 {bare240},
                 "%",
                 "clock_nanosleep, reference",
                 "",
                 std::nullopt,
                 ""});
    for (int rate : kRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* f = at(floor, rate);
        const StreamFigures* b = at(peer, rate);
        // Index 0 is p50, 1 is p90 and any other p99.
        auto q = [](const StreamFigures* s, int i) -> std::optional<double> {
            if (!s)
                return std::nullopt;
            return i == 0 ? s->latency.p50 : i == 1 ? s->latency.p90 : s->latency.p99;
        };
        std::string r = std::to_string(rate) + "/s";
        // The source is named once, on the first rate's row. Missed steps are added to any row
        // that has them, for example "3 of 180 missed".
        std::string note = rate == kRates[0] && src ? src->source() : "";
        if (o && o->missed)
            note += (note.empty() ? "" : ", ") + std::to_string(o->missed) + " of " +
                    std::to_string(o->steps) + " missed";
        rep.add({"end to end " + r + " p50 / p90 / p99",
                 {q(o, 0), q(o, 1), q(o, 2)},
                 {q(f, 0), q(f, 1), q(f, 2)},
                 "ms",
                 "direct path",
                 "",
                 std::nullopt,
                 o ? note : streamWhy});
        // The peer's latency is the bar, in the same run.
        rep.add({"end to end " + r + " p50 / p99 vs Barrier",
                 {q(o, 0), q(o, 2)},
                 {q(b, 0), q(b, 2)},
                 "ms",
                 "Barrier, no TLS",
                 "p50 and p99 ≤ peer's",
                 both(atMost(q(o, 0), q(b, 0)), atMost(q(o, 2), q(b, 2))),
                 o ? "" : streamWhy});
    }
    // One entry per rate in the order of kRates, empty where nothing was measured, so the columns
    // stay aligned with the 60 / 120 / 240 in the label.
    Figures share, cpu, floorCpu;
    std::optional<bool> cpuMet = mine.empty() ? std::nullopt : std::optional(true);
    for (int rate : kRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* f = at(floor, rate);
        // The share is stored as a fraction: 0.95 is shown as 95.
        share.push_back(o && o->share ? std::optional(*o->share * 100) : std::nullopt);
        cpu.push_back(o ? o->cpu : std::nullopt);
        floorCpu.push_back(f ? f->cpu : std::nullopt);
    }
    // Judged at the highest rate, where the loop works hardest.
    cpuMet = atMost(cpu.back(), 2.0);
    rep.add({"share of a step within 3 ticks, 60 / 120 / 240/s",
             share,
             {},
             "%",
             "",
             "",
             std::nullopt,
             anyValue(share) ? "" : streamWhy});
    rep.add({"CPU while streaming 60 / 120 / 240/s", cpu, floorCpu, "%", "direct path",
             "≤ 2 % at 240/s", cpuMet, anyValue(cpu) ? "" : streamWhy});
    rep.add({"X flushes per tick (per posted motion)",
             {flushes, flushesPerMotion},
             {},
             "",
             "",
             "",
             std::nullopt,
             flushes ? "" : (src ? "strace failed" : streamWhy)});
    auto mib = [](std::optional<double> k) {
        return k ? std::optional(*k / 1024.0) : std::nullopt;
    };
    // Judged by the peak, or by the resident size if no peak was read. The limit of 10 MiB is
    // 10240 KiB.
    rep.add({"RSS, headless (idle / peak)",
             {mib(rss), mib(hwm)},
             {},
             "MiB",
             "",
             "≤ 10 MiB",
             atMost(mib(hwm ? hwm : rss), 10.0),
             rss ? "" : agentWhy});
    d["idleCpu4HzPercent"] = toJson(idle4);
    d["idleCpu240HzPercent"] = toJson(idle240);
    d["socketSleepLoopCpu240HzPercent"] = toJson(socket240);
    d["bareSleepLoopCpu4HzPercent"] = toJson(bare4);
    d["bareSleepLoopCpu240HzPercent"] = toJson(bare240);
    d["rssKiB"] = toJson(rss);
    d["hwmKiB"] = toJson(hwm);
    d["xFlushesPerTick"] = toJson(flushes);
    d["xFlushesPerMotion"] = toJson(flushesPerMotion);
    if (!streamWhy.empty())
        d["note"] = streamWhy;
    if (!agentWhy.empty())
        d["agentNote"] = agentWhy;
    // The stream source goes before the agent it may be driving. An agent still present here was
    // not replaced, so its exit status has not been recorded yet.
    src.reset();
    if (agent) {
        agent->child.stop();
        d["exitStatus"] = agent->child.exitStatus();
    }
    return mine;
}

}  // namespace nivlet::bench
