// What the end-to-end rows stream into: the BlueZ stand-in, `nivlet --headless`, and the
// two sources of streams (nivlet-remote as a phone, or the agent's graph in-process).
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/motion.h"
#include "harness/process.h"
#include "run/programs.h"
#include "run/streams.h"

namespace nivlet::bench {

// BlueZ for the agent and the remote: the tests' stand-in on a private system bus.
struct StandIn {
    Child child;
    std::string bus;

    StandIn() = default;
    StandIn(StandIn&&) = default;
    StandIn& operator=(StandIn&&) = default;
    // Time enough for it to stop its bus daemon itself.
    ~StandIn() { child.stop(5.0); }

    // |tag| names its logs: a second stand-in must not read the first one's address.
    static std::optional<StandIn> start(const Env& env, const std::string& tag = "") {
        auto path = env.program("bench_bluez_stand_in");
        if (!executable(path))
            return std::nullopt;
        SpawnOptions o;
        o.argv = {path.string()};
        o.stdoutPath = env.log("bluez_stand_in" + tag + ".out");
        o.stderrPath = env.log("bluez_stand_in" + tag + ".err");
        auto c = Child::spawn(o);
        if (!c)
            return std::nullopt;
        auto line = c->waitForLine("BUS ", 10);
        if (!line)
            return std::nullopt;
        StandIn s;
        s.bus = line->substr(4);
        s.child = std::move(*c);
        return s;
    }
};

// `nivlet --headless`, the real process.
struct Agent {
    Child child;
    int port = 0;
    bool advertising = false;
};

// |extra| is set in its environment last (a compositor's session, say; absent: unset); |tag|
// names its
// home and logs apart from another agent's of the same run.
std::optional<Agent> startAgent(const Env& env, const std::string& display,
                                const std::string& systemBus, std::string& why,
                                const std::map<std::string, std::optional<std::string>>& extra = {},
                                const std::string& tag = "");

// Where the streams come from and which process they measure.
class StreamSource {
  public:
    virtual ~StreamSource() = default;
    // |count| pointer frames at |rate| along +x; the steps start from a pointer at |startX|.
    virtual std::optional<std::vector<Step>> stream(int rate, int count, double startX) = 0;
    // Aim samples at a fixed angle: the loop stays at 240 Hz while nothing moves.
    virtual bool holdAim(double seconds, int rate) = 0;
    virtual pid_t agentPid() const = 0;
    // A thread of the agent's process that is the remote's, not the agent's (0: none).
    virtual pid_t remoteTid() const { return 0; }
    virtual std::string source() const = 0;
};

// nivlet-remote against `nivlet --headless`, as a phone: it reads the computer's
// information through BlueZ (the stand-in), then sends sealed datagrams. Its JSON-lines
// log gives each datagram's send time ("send" events with "mono_ns").
class RemoteCli final : public StreamSource {
  public:
    // |tag| names its logs apart from another RemoteCli's of the same run (the remote
    // adds to a log that exists).
    RemoteCli(const Env& env, pid_t agent, std::string bus, std::string tag = "")
        : env_(env), agent_(agent), bus_(std::move(bus)), tag_(std::move(tag)) {}

    std::optional<std::vector<Step>> stream(int rate, int count, double startX) override {
        // One frame per kRemoteStepPx: the remote cuts a move into frames of 10 points.
        auto log = run(
            {"--rate", std::to_string(rate), "move", std::to_string(count * kRemoteStepPx), "0"},
            static_cast<double>(count) / rate + 20);
        if (!log)
            return std::nullopt;
        std::vector<Step> steps;
        std::istringstream in(*log);
        std::string line;
        while (std::getline(in, line)) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded() || j.value("event", "") != "send" || !j.contains("mono_ns"))
                continue;
            if (j.contains("events") && j["events"].is_array() && !j["events"].empty())
                continue;  // the remote's description, not a move
            const auto i = static_cast<double>(steps.size());
            steps.push_back({j["mono_ns"].get<std::int64_t>(), startX + i * kRemoteStepPx,
                             startX + (i + 1) * kRemoteStepPx});
        }
        if (steps.empty()) {
            missingTimes_ = true;
            return std::nullopt;
        }
        return steps;
    }
    bool holdAim(double seconds, int rate) override {
        return run({"--rate", std::to_string(rate), "aim-sweep", "0", std::to_string(seconds)},
                   seconds + 20)
            .has_value();
    }
    // One move of |dx| points at |rate| frames a second (the pointer stops at the edge).
    bool moveBy(int dx, int rate) {
        const double frames = std::abs(dx) / static_cast<double>(kRemoteStepPx) + 1;
        return run({"--rate", std::to_string(rate), "move", std::to_string(dx), "0"},
                   frames / rate + 20)
            .has_value();
    }
    pid_t agentPid() const override { return agent_; }
    std::string source() const override { return "nivlet-remote → nivlet --headless"; }
    bool missingTimes() const { return missingTimes_; }

    static constexpr int kRemoteStepPx = 10;

  private:
    std::optional<std::string> run(std::vector<std::string> args, double bound) {
        const std::string log =
            env_.log("nivlet-remote" + tag_ + "-" + std::to_string(++runs_) + ".jsonl");
        std::vector<std::string> argv = {(env_.bin / "nivlet-remote").string(),
                                         "--via",
                                         "wifi",
                                         "--host",
                                         "127.0.0.1",
                                         "--adapter",
                                         "hci1",
                                         "--log",
                                         log};
        argv.insert(argv.end(), args.begin(), args.end());
        SpawnOptions o;
        o.argv = argv;
        o.env = {{"DBUS_SYSTEM_BUS_ADDRESS", bus_}};
        o.stdoutPath = log + ".out";
        o.stderrPath = log + ".err";
        auto c = Child::spawn(o);
        if (!c)
            return std::nullopt;
        if (!c->waitExit(bound)) {
            c->stop();
            return std::nullopt;
        }
        if (c->exitStatus() != 0)
            return std::nullopt;
        return readFile(log);
    }

    const Env& env_;
    pid_t agent_;
    std::string bus_;
    std::string tag_;
    int runs_ = 0;
    bool missingTimes_ = false;
};

// bench_agent_path: the headless agent's object graph with a remote thread inside it,
// for machines where nivlet-remote cannot reach `nivlet --headless`.
class InProcess final : public StreamSource {
  public:
    std::string why;  // empty when ready

    static std::unique_ptr<InProcess> start(const Env& env, const std::string& display) {
        auto r = std::make_unique<InProcess>();
        auto path = env.program("bench_agent_path");
        if (!executable(path)) {
            r->why = "bench_agent_path not built";
            return r;
        }
        SpawnOptions o;
        o.argv = {path.string()};
        o.env = {{"DISPLAY", display}};
        o.stdoutPath = env.log("agent_path.out");
        o.stderrPath = env.log("agent_path.err");
        o.stdinPipe = true;
        auto c = Child::spawn(o);
        if (!c) {
            r->why = "bench_agent_path did not start";
            return r;
        }
        auto tid = c->waitForLine("REMOTE_TID ", 10);
        if (!tid) {
            r->why =
                c->running() ? "bench_agent_path did not listen" : "in-process agent not available";
            return r;
        }
        r->remoteTid_ = std::atoi(tid->c_str() + 11);
        r->child_ = std::make_unique<Child>(std::move(*c));
        sleepSeconds(0.3);  // the remote's description is taken in
        return r;
    }
    ~InProcess() override {
        if (!child_)
            return;
        child_->writeStdin("quit\n");
        child_->closeStdin();
        if (!child_->waitExit(5))
            child_->stop();
    }

    std::optional<std::vector<Step>> stream(int rate, int count, double startX) override {
        std::string id = std::to_string(++commands_);
        if (!command("stream " + id + " " + std::to_string(rate) + " " + std::to_string(count), id,
                     static_cast<double>(count) / rate + 10))
            return std::nullopt;
        std::vector<Step> steps;
        std::istringstream in(child_->output());
        std::string line;
        const std::string tag = "STEP " + id + " ";
        while (std::getline(in, line)) {
            if (line.rfind(tag, 0) != 0)
                continue;
            std::istringstream words(line.substr(tag.size()));
            long long i = 0, t = 0;
            if (!(words >> i >> t))
                continue;
            steps.push_back({t, startX + static_cast<double>(i) * kStepPx,
                             startX + static_cast<double>(i + 1) * kStepPx});
        }
        return steps;
    }
    bool holdAim(double seconds, int rate) override {
        std::string id = std::to_string(++commands_);
        return command("aim " + id + " " + std::to_string(seconds) + " " + std::to_string(rate), id,
                       seconds + 10);
    }
    pid_t agentPid() const override { return child_ ? child_->pid() : 0; }
    pid_t remoteTid() const override { return remoteTid_; }
    std::string source() const override { return "in-process headless agent"; }

  private:
    bool command(const std::string& text, const std::string& id, double bound) {
        if (!child_ || !child_->running())
            return false;
        child_->writeStdin(text + "\n");
        return child_->waitForLine("DONE " + id, bound).has_value();
    }

    std::unique_ptr<Child> child_;
    pid_t remoteTid_ = 0;
    int commands_ = 0;
};

}  // namespace nivlet::bench
