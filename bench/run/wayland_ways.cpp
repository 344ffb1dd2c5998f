#include "run/wayland_ways.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "run/agent_sources.h"
#include "run/cpu_loops.h"
#include "support/wayland_recorder.h"

using nlohmann::json;

namespace nivlet::bench {

namespace {

// The recorder's pointer lines as motion samples, read on a thread of their own.
class WaylandObserver {
  public:
    // The recorder is held by reference and must outlive the observer. The thread starts in the
    // constructor's body, when the mutex and the sample list it uses already exist.
    explicit WaylandObserver(test::WaylandRecorder& recorder) : recorder_(recorder) {
        thread_ = std::thread([this] {
            while (!stopping_) {
                // The short timeout lets the loop look at stopping_ even when no lines arrive.
                auto line = recorder_.next(0.1);
                if (!line)
                    continue;
                double x = 0, y = 0;
                char output[64] = {};
                long long t = 0;
                // Only a line with all four fields counts, such as "motion 120.7 40.0 OUT @5000",
                // stored as x 120, y 40 at time 5000. An "enter" also carries a position, so it
                // counts as a motion.
                if (std::sscanf(line->c_str(), "motion %lf %lf %63s @%lld", &x, &y, output, &t) ==
                        4 ||
                    std::sscanf(line->c_str(), "enter %lf %lf %63s @%lld", &x, &y, output, &t) ==
                        4) {
                    std::lock_guard lock(mu_);
                    samples_.push_back({t, static_cast<int>(x), static_cast<int>(y)});
                }
            }
        });
    }
    // The flag must be set before the join, or the loop would never end; the join must come before
    // the members the thread uses are destroyed.
    ~WaylandObserver() {
        stopping_ = true;
        thread_.join();
    }
    WaylandObserver(const WaylandObserver&) = delete;
    WaylandObserver& operator=(const WaylandObserver&) = delete;

    // Returns a copy, so the caller can match steps while the thread goes on adding samples.
    std::vector<MotionSample> samplesSince(std::int64_t t) {
        std::lock_guard lock(mu_);
        std::vector<MotionSample> out;
        for (const auto& s : samples_)
            if (s.t >= t)
                out.push_back(s);
        return out;
    }
    std::optional<int> lastX() {
        std::lock_guard lock(mu_);
        if (samples_.empty())
            return std::nullopt;
        return samples_.back().x;
    }
    std::size_t count() {
        std::lock_guard lock(mu_);
        return samples_.size();
    }

  private:
    test::WaylandRecorder& recorder_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<MotionSample> samples_;
    std::thread thread_;
};

constexpr int kFastRate = 1000;  // the remote's highest: moves between streams

}  // namespace

// With 3 seconds per stream the longest is 240 * 3 = 720 steps; 60 spare steps make 780, and 400
// pixels of margin are added to their length.
int waylandWidth(const Env& env) {
    const int longest = static_cast<int>(kWaylandRates[1] * env.seconds) + 60;
    return longest * RemoteCli::kRemoteStepPx + 400;
}

std::map<int, StreamFigures> streamThrough(const Env& env, const WaylandWay& way,
                                           const ClientEnv& client, json& d, std::string& why) {
    std::map<int, StreamFigures> mine;
    auto recorder = test::WaylandRecorder::start(client, 10, &why, {"--times"});
    if (!recorder)
        return mine;
    auto standIn = StandIn::start(env, way.tag);
    if (!standIn) {
        why = "no BlueZ stand-in";
        return mine;
    }
    auto agent = startAgent(env, "", standIn->bus, why, client, way.tag);
    if (!agent)
        return mine;
    // Without this line the agent may be using another input path, and the figures would be filed
    // under the wrong way.
    if (!agent->child.waitForLine(way.line, 5)) {
        why = "the agent chose another way in";
    } else if (!agent->advertising) {
        why = "the agent did not advertise";
    } else {
        // Lives only in this block, so its thread is joined before the agent is stopped and the
        // recorder goes away.
        WaylandObserver observer(*recorder);
        RemoteCli cli(env, agent->child.pid(), standIn->bus, way.tag);
        const int wide = waylandWidth(env);
        // A compositor's seat may gain its pointer only once a device is first used, and
        // the recorder binds it a moment later: nudge until a motion arrives.
        for (int i = 0; i < 10 && observer.count() == 0; ++i) {
            cli.moveBy(20, kFastRate);
            sleepSeconds(0.3);
        }
        cli.stream(240, 60, 0);  // warm-up
        for (int rate : kWaylandRates) {
            // A move left by the whole output width ends at the left edge from wherever the last
            // stream stopped. The pause lets those motions arrive before the position is read.
            cli.moveBy(-wide, kFastRate);
            sleepSeconds(0.6);
            // The start is read back from the recorder, not assumed to be 0, since the steps are
            // matched by position.
            const auto startX = observer.lastX();
            if (!startX)
                break;
            // Sampling starts before the stream and is later cut to the time between the first and
            // last step, which leaves out the remote's start and end.
            CpuSampler sampler(agent->child.pid(), 0);
            auto steps = cli.stream(rate, static_cast<int>(rate * env.seconds), *startX);
            sampler.stop();
            // Gives the motions of the last steps time to reach the recorder.
            sleepSeconds(0.1);
            if (!steps || steps->empty())
                continue;
            // Drops the motions of the return to the left edge; the window opens 1 ms before the
            // first step.
            auto f = figuresFrom(*steps, observer.samplesSince(steps->front().t - 1'000'000));
            f.cpu = sampler.percentBetween(steps->front().t, steps->back().t);
            mine[rate] = f;
            d["streams"][std::to_string(rate)] = figuresJson(f);
        }
        // A reason is given only when no rate produced figures; one good rate is enough to leave
        // it empty.
        if (mine.empty())
            why = observer.count() == 0 ? "no motion reached the recorder"
                                        : "nivlet-remote did not stream";
    }
    // Stopped before the exit status is read, also when the agent never streamed.
    agent->child.stop();
    d["exitStatus"] = agent->child.exitStatus();
    return mine;
}

void waylandRows(Report& rep, const WaylandWay& way, const std::map<int, StreamFigures>& mine,
                 const std::map<int, StreamFigures>& xtest,
                 const std::map<int, StreamFigures>& peer, const std::string& why) {
    // The pointer refers into the caller's map; null stands for a rate that was not measured.
    auto at = [](const std::map<int, StreamFigures>& m, int rate) -> const StreamFigures* {
        auto it = m.find(rate);
        return it == m.end() ? nullptr : &it->second;
    };
    auto p = [](const StreamFigures* s, bool high) -> std::optional<double> {
        return s ? (high ? s->latency.p99 : s->latency.p50) : std::nullopt;
    };
    Figures cpu, xtestCpu;
    for (int rate : kWaylandRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* x = at(xtest, rate);
        const StreamFigures* b = at(peer, rate);
        const std::string r = std::to_string(rate) + "/s";
        std::string note = o ? "nivlet-remote → nivlet --headless → " + way.compositor : why;
        if (o && o->missed)
            note +=
                ", " + std::to_string(o->missed) + " of " + std::to_string(o->steps) + " missed";
        // An XTest p99 of 4 ms gives a limit of 6 ms, so 5 ms passes. Without an XTest figure
        // there is no limit and the verdict stays unknown.
        rep.add({way.name + " end to end " + r + " p50 / p99",
                 {p(o, false), p(o, true)},
                 {p(x, false), p(x, true)},
                 "ms",
                 "XTest, same run",
                 "p99 ≤ 1.5× XTest's",
                 atMost(p(o, true), p(x, true) ? std::optional(*p(x, true) * 1.5) : std::nullopt),
                 note});
        // The same figures again, now against the peer's p99 with no allowance.
        rep.add({way.name + " end to end " + r + " p50 / p99 vs Barrier",
                 {p(o, false), p(o, true)},
                 {p(b, false), p(b, true)},
                 "ms",
                 "Barrier, no TLS",
                 "p99 ≤ peer's",
                 atMost(p(o, true), p(b, true)),
                 o ? "" : why});
        // A missing rate still pushes an empty value, so the figures stay in the 60 / 240 order
        // that the row's label names.
        cpu.push_back(o ? o->cpu : std::nullopt);
        xtestCpu.push_back(x ? x->cpu : std::nullopt);
    }
    rep.add({"CPU while streaming through " + way.name + " 60 / 240/s", cpu, xtestCpu, "%",
             "XTest, same run", "", std::nullopt, anyValue(cpu) ? "" : why});
}

}  // namespace nivlet::bench
