// The wlroots way end to end: `nivlet --headless` on a headless sway, posting through the
// compositor's virtual pointer, streamed into by nivlet-remote as a phone; each motion
// read, and stamped, by a fullscreen Wayland client (nivlet-wl-recorder --times). Judged
// against the XTest rows and the peer of the same run.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "run/agent_sources.h"
#include "run/cpu_loops.h"
#include "run/families.h"
#include "support/sway_rig.h"
#include "support/wayland_recorder.h"

using nlohmann::json;

namespace nivlet::bench {

namespace {

constexpr char kWlrootsLine[] =
    "Input goes through the compositor's virtual pointer and keyboard (wlroots).";
constexpr int kWaylandRates[] = {60, 240};
constexpr int kHigh = 300;

// The recorder's pointer lines as motion samples, read on a thread of their own.
class WaylandObserver {
  public:
    explicit WaylandObserver(test::WaylandRecorder& recorder) : recorder_(recorder) {
        thread_ = std::thread([this] {
            while (!stopping_) {
                auto line = recorder_.next(0.1);
                if (!line)
                    continue;
                double x = 0, y = 0;
                char output[64] = {};
                long long t = 0;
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
    ~WaylandObserver() {
        stopping_ = true;
        thread_.join();
    }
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

  private:
    test::WaylandRecorder& recorder_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<MotionSample> samples_;
    std::thread thread_;
};

}  // namespace

void wlroots(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
             const std::map<int, StreamFigures>& peer) {
    json& d = rep.details["wlroots"];
    std::string why;
    // Room along +x for the warm-up and every stream from the output's centre, where the
    // agent's pointer starts.
    const int wide =
        2 * (1000 + static_cast<int>((60 + 240) * env.seconds + 60) * RemoteCli::kRemoteStepPx);
    auto sway = test::SwayRig::start({test::SwayOutput{0, 0, wide, kHigh}}, 10, &why);
    std::unique_ptr<test::WaylandRecorder> recorder;
    if (sway)
        recorder = test::WaylandRecorder::start(sway->clientEnv(), 10, &why, {"--times"});
    std::optional<StandIn> standIn;
    if (recorder)
        standIn = StandIn::start(env, "-wayland");
    if (recorder && !standIn)
        why = "no BlueZ stand-in";
    std::optional<Agent> agent;
    if (standIn) {
        std::map<std::string, std::string> extra;
        for (const auto& [name, value] : sway->clientEnv()) extra[name] = value.value_or("");
        agent = startAgent(env, "", standIn->bus, why, extra);
        if (agent && !agent->child.waitForLine(kWlrootsLine, 5)) {
            why = "the agent chose another way in";
            agent.reset();
        }
    }
    std::map<int, StreamFigures> mine;
    if (agent && agent->advertising) {
        WaylandObserver observer(*recorder);
        RemoteCli cli(env, agent->child.pid(), standIn->bus, "-wayland");
        sleepSeconds(0.5);
        cli.stream(240, 60, wide / 2.0);  // warm-up
        for (int rate : kWaylandRates) {
            sleepSeconds(0.6);  // relative motion starts afresh from where it was
            const auto startX = observer.lastX();
            if (!startX)
                break;
            CpuSampler sampler(agent->child.pid(), 0);
            auto steps = cli.stream(rate, static_cast<int>(rate * env.seconds), *startX);
            sampler.stop();
            sleepSeconds(0.1);
            if (!steps || steps->empty())
                continue;
            auto f = figuresFrom(*steps, observer.samplesSince(steps->front().t - 1'000'000));
            f.cpu = sampler.percentBetween(steps->front().t, steps->back().t);
            mine[rate] = f;
            d["streams"][std::to_string(rate)] = figuresJson(f);
        }
        if (mine.empty())
            why = "nivlet-remote did not stream";
    } else if (agent) {
        why = "the agent did not advertise";
    }

    auto at = [](const std::map<int, StreamFigures>& m, int rate) -> const StreamFigures* {
        auto it = m.find(rate);
        return it == m.end() ? nullptr : &it->second;
    };
    Figures cpu, xtestCpu;
    for (int rate : kWaylandRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* x = at(xtest, rate);
        const StreamFigures* b = at(peer, rate);
        auto p = [](const StreamFigures* s, bool high) -> std::optional<double> {
            return s ? (high ? s->latency.p99 : s->latency.p50) : std::nullopt;
        };
        const std::string r = std::to_string(rate) + "/s";
        std::string note = o ? "nivlet-remote → nivlet --headless → sway" : why;
        if (o && o->missed)
            note +=
                ", " + std::to_string(o->missed) + " of " + std::to_string(o->steps) + " missed";
        rep.add({"wlroots end to end " + r + " p50 / p99",
                 {p(o, false), p(o, true)},
                 {p(x, false), p(x, true)},
                 "ms",
                 "XTest, same run",
                 "p99 ≤ 1.5× XTest's",
                 atMost(p(o, true), p(x, true) ? std::optional(*p(x, true) * 1.5) : std::nullopt),
                 note});
        rep.add({"wlroots end to end " + r + " p50 / p99 vs Barrier",
                 {p(o, false), p(o, true)},
                 {p(b, false), p(b, true)},
                 "ms",
                 "Barrier, no TLS",
                 "p99 ≤ peer's",
                 atMost(p(o, true), p(b, true)),
                 o ? "" : why});
        cpu.push_back(o ? o->cpu : std::nullopt);
        xtestCpu.push_back(x ? x->cpu : std::nullopt);
    }
    rep.add({"CPU while streaming through wlroots 60 / 240/s", cpu, xtestCpu, "%",
             "XTest, same run", "", std::nullopt, anyValue(cpu) ? "" : why});
    if (!why.empty())
        d["note"] = why;
    if (agent) {
        agent->child.stop();
        d["exitStatus"] = agent->child.exitStatus();
    }
}

}  // namespace nivlet::bench
