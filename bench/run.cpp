// The bench driver behind `./nivlet bench`: runs every measurement in one go, next to the
// floor or peer it is judged against, prints one table and writes it as JSON.
//
//   bench_run --bin DIR --out FILE [--work DIR] [--seconds S]
//
// DIR is the release build folder (nivlet, nivlet-remote, bench/bench_*). Nothing here
// fails on a figure: the exit status is 0 unless the harness itself broke (1).
//
// What the programs it runs print (one line each, on standard output; values are numbers,
// keys are free of spaces; unknown keys and other lines are ignored):
//
//   bench_datagram_intake
//     RESULT intake ours_ns=<CPU ns per datagram: recv + open + decode + takeFrame>
//                   floor_ns=<CPU ns per datagram: recv + open alone>
//     RESULT drain datagrams=<queued, 10000> lost=<n> seconds=<drain time> rate=<per s>
//   bench_frame_tick
//     RESULT tick ours_p50_us=.. ours_p99_us=.. ours_max_us=..
//                 floor_p50_us=.. floor_p99_us=.. floor_max_us=..
//     RESULT tick_cpu ns=<CPU ns of one 240 Hz tick with aim active>      (optional)
//
//   nivlet --headless prints "Listening for Wi-Fi on port N." when it serves.
//   nivlet-remote, for the streams (see oursStream below), writes one line per datagram
//   sent to its log:  sent t_ns=<CLOCK_MONOTONIC ns just before sendto> moveX=<total>
//   (moveY= and other keys may follow).
//
// Everything started here is stopped by its pid; every wait is bounded; traffic stays on
// 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/datagrams.h"
#include "support/motion.h"
#include "support/process.h"
#include "support/stats.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace nivlet::bench {
namespace {

constexpr double kTick = 1.0 / 240.0;
constexpr int kStepPx = 5;          // pixels per step of a stream
constexpr int kStartX = 100;        // where each stream starts on the observed display
constexpr int kWideScreen = 12000;  // room for a whole stream along +x
constexpr std::int64_t kShareWindowNs = 10'400'000;  // 2.5 ticks: the first three ticks
const int kRates[] = {60, 120, 240};

// ---------- parsed program output ----------

using Results = std::map<std::string, std::map<std::string, double>>;

Results parseResults(const std::string& text) {
    Results r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, name, kv;
        if (!(words >> tag >> name) || tag != "RESULT")
            continue;
        while (words >> kv) {
            auto eq = kv.find('=');
            if (eq == std::string::npos)
                continue;
            char* end = nullptr;
            double v = std::strtod(kv.c_str() + eq + 1, &end);
            if (end != kv.c_str() + eq + 1)
                r[name][kv.substr(0, eq)] = v;
        }
    }
    return r;
}

std::optional<double> get(const Results& r, const std::string& name, const std::string& key) {
    auto a = r.find(name);
    if (a == r.end())
        return std::nullopt;
    auto b = a->second.find(key);
    if (b == a->second.end())
        return std::nullopt;
    return b->second;
}

// ---------- the table ----------

// One line of the table. A cell may hold several figures ("p50 / p90 / p99").
using Figures = std::vector<std::optional<double>>;

struct Row {
    std::string measure;
    Figures ours;
    Figures ref;
    std::string unit;
    std::string refLabel;  // what the reference is ("direct path", "Barrier", …)
    std::string goal;      // as text, "" for none
    std::optional<bool> met;
    std::string note;  // why our figure is missing, or a remark
};

struct Report {
    std::vector<Row> rows;
    json details = json::object();

    void add(Row r) { rows.push_back(std::move(r)); }
};

std::string fmt(std::optional<double> v) {
    if (!v)
        return "—";
    char buf[64];
    double a = std::fabs(*v);
    const char* f = a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f";
    std::snprintf(buf, sizeof buf, f, *v);
    return buf;
}

std::string fmt(const Figures& v, const std::string& unit) {
    std::string s;
    bool any = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        s += (i ? " / " : "") + fmt(v[i]);
        any = any || v[i].has_value();
    }
    if (!any)
        return "—";
    return s + (unit.empty() ? "" : " " + unit);
}

bool anyValue(const Figures& v) {
    for (const auto& x : v)
        if (x)
            return true;
    return false;
}

std::size_t width(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string pad(const std::string& s, std::size_t w) {
    auto n = width(s);
    return s + std::string(n < w ? w - n : 0, ' ');
}

void printTable(const Report& rep) {
    std::vector<std::array<std::string, 5>> cells;
    cells.push_back({"measure", "ours", "floor / peer", "goal", "met"});
    for (const auto& r : rep.rows) {
        std::string ours = r.ours.empty() ? "" : fmt(r.ours, r.unit);
        if (!r.note.empty())
            ours += (ours.empty() ? "(" : " (") + r.note + ")";
        std::string ref = r.ref.empty() ? "" : fmt(r.ref, r.unit);
        if (anyValue(r.ref) && !r.refLabel.empty())
            ref += " (" + r.refLabel + ")";
        std::string met = r.met ? (*r.met ? "yes" : "NO") : (r.goal.empty() ? "" : "—");
        cells.push_back({r.measure, ours, ref, r.goal, met});
    }
    std::array<std::size_t, 5> w{};
    for (const auto& c : cells)
        for (int i = 0; i < 5; ++i) w[i] = std::max(w[i], width(c[i]));
    for (std::size_t k = 0; k < cells.size(); ++k) {
        std::string line;
        for (int i = 0; i < 5; ++i) line += pad(cells[k][i], w[i]) + (i < 4 ? "  " : "");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
        if (k == 0) {
            std::size_t total = 0;
            for (auto x : w) total += x + 2;
            std::printf("%s\n", std::string(total - 2, '-').c_str());
        }
    }
    std::fflush(stdout);
}

json toJson(std::optional<double> v) {
    return v ? json(*v) : json(nullptr);
}

json toJson(const Figures& v) {
    if (v.size() == 1)
        return toJson(v[0]);
    json a = json::array();
    for (const auto& x : v) a.push_back(toJson(x));
    return a;
}

json reportJson(const Report& rep) {
    json rows = json::array();
    for (const auto& r : rep.rows) {
        rows.push_back({{"measure", r.measure},
                        {"ours", toJson(r.ours)},
                        {"reference", toJson(r.ref)},
                        {"referenceKind", r.refLabel},
                        {"unit", r.unit},
                        {"goal", r.goal},
                        {"met", r.met ? json(*r.met) : json(nullptr)},
                        {"note", r.note}});
    }
    return {{"rows", rows}, {"details", rep.details}};
}

std::optional<bool> atMost(std::optional<double> ours, std::optional<double> limit) {
    if (!ours || !limit)
        return std::nullopt;
    return *ours <= *limit;
}

// Both goals met; unknown when either is.
std::optional<bool> both(std::optional<bool> a, std::optional<bool> b) {
    if (!a || !b)
        return std::nullopt;
    return *a && *b;
}

std::optional<double> plus(std::optional<double> a, double b) {
    if (!a)
        return std::nullopt;
    return *a + b;
}

// ---------- settings shared by the parts ----------

struct Env {
    fs::path bin;
    fs::path work;
    double seconds = 3.0;  // per stream

    fs::path program(const std::string& name) const { return bin / "bench" / name; }
    std::string log(const std::string& name) const { return (work / name).string(); }
};

bool executable(const fs::path& p) {
    return access(p.c_str(), X_OK) == 0;
}

// Runs a bench program to its end (bounded) and parses its RESULT lines.
std::optional<Results> runProgram(const Env& env, const std::string& name, double bound,
                                  std::string& note) {
    auto path = env.program(name);
    if (!executable(path)) {
        note = "not built";
        return std::nullopt;
    }
    SpawnOptions o;
    o.argv = {path.string()};
    o.stdoutPath = env.log(name + ".out");
    o.stderrPath = env.log(name + ".err");
    auto c = Child::spawn(o);
    if (!c) {
        note = "did not start";
        return std::nullopt;
    }
    if (!c->waitExit(bound)) {
        c->stop();
        note = "timed out";
        return std::nullopt;
    }
    auto r = parseResults(c->output());
    if (c->exitStatus() != 0 || r.empty()) {
        note = c->exitStatus() != 0 ? "failed" : "no RESULT lines";
        return std::nullopt;
    }
    return r;
}

// ---------- 1. intake ----------

void intake(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_datagram_intake", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto ours = get(res, "intake", "ours_ns");
    auto floor = get(res, "intake", "floor_ns");
    rep.add({"intake: CPU per datagram",
             {ours},
             {floor},
             "ns",
             "recv + open",
             "≤ 1.5× floor",
             atMost(ours, floor ? std::optional(*floor * 1.5) : std::nullopt),
             ours ? "" : note});
    auto rate = get(res, "drain", "rate");
    auto lost = get(res, "drain", "lost");
    rep.add({"intake: drain of 10 000 queued",
             {rate, lost},
             {},
             "/s, lost",
             "",
             "≥ 100 000/s, none lost",
             rate && lost ? std::optional(*rate >= 100000 && *lost == 0) : std::nullopt,
             rate ? "" : note});
    if (r)
        rep.details["intake"] = *r;
}

// ---------- 2. frame loop ----------

void frameLoop(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_frame_tick", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto v = [&](const char* who, const char* q) {
        return get(res, "tick", std::string(who) + "_" + q + "_us");
    };
    rep.add({"tick lateness p50 / p99 / max",
             {v("ours", "p50"), v("ours", "p99"), v("ours", "max")},
             {v("floor", "p50"), v("floor", "p99"), v("floor", "max")},
             "µs",
             "clock_nanosleep",
             "p50 ≤ +20, p99 ≤ +50 µs",
             both(atMost(v("ours", "p50"), plus(v("floor", "p50"), 20)),
                  atMost(v("ours", "p99"), plus(v("floor", "p99"), 50))),
             v("ours", "p50") ? "" : note});
    if (auto cpu = get(res, "tick_cpu", "ns"))
        rep.add({"CPU of one tick, aim active", {cpu}, {}, "ns", "", "", std::nullopt, ""});
    if (r)
        rep.details["frameTick"] = *r;
}

// ---------- streams ----------

struct StreamFigures {
    Summary latency;
    std::optional<double> share;
    std::size_t steps = 0;
    std::size_t missed = 0;
    std::optional<double> cpu;  // percent of a core, of the process under test
};

json figuresJson(const StreamFigures& f) {
    return {{"p50_ms", toJson(f.latency.p50)},
            {"p90_ms", toJson(f.latency.p90)},
            {"p99_ms", toJson(f.latency.p99)},
            {"max_ms", toJson(f.latency.max)},
            {"share3ticks", toJson(f.share)},
            {"steps", f.steps},
            {"missed", f.missed},
            {"cpuPercent", toJson(f.cpu)}};
}

StreamFigures figuresFrom(const std::vector<Step>& steps, const std::vector<MotionSample>& ev) {
    auto m = matchSteps(steps, ev, kShareWindowNs);
    StreamFigures f;
    f.latency = summarize(m.latencyMs);
    f.share = mean(m.share);
    f.steps = steps.size();
    f.missed = m.missed;
    return f;
}

// Sends |count| sealed pointer frames at |rate| to 127.0.0.1:|port|, kStepPx per frame,
// paced on absolute deadlines; returns the steps with their send times.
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
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long interval = 1'000'000'000L / rate;
    for (int i = 0; i < count; ++i) {
        next.tv_nsec += interval;
        while (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        totalX += 4 * kStepPx;
        Step s{monotonicNs(), startX + i * kStepPx, startX + (i + 1) * kStepPx};
        send(static_cast<std::uint16_t>(i + 1));
        steps.push_back(s);
    }
    return steps;
}

// ---------- 4. the direct path (the floor of the end-to-end rows) ----------

std::map<int, StreamFigures> directPath(const Env& env, Report& rep) {
    std::map<int, StreamFigures> out;
    auto path = env.program("bench_direct_path");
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
    child->closeStdin();
    auto line = child->waitForLine("PORT ", 10);
    if (!line)
        return fail("bench_direct_path did not listen");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(line->c_str() + 5)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::uint32_t sequence = 0;
    std::int32_t totalX = 0;
    // Warm up: the first injections of a fresh server are slower.
    control.moveTo(kStartX, 300);
    sendStream(fd, to, key, 7, sequence, totalX, 240, 120, kStartX);
    for (int rate : kRates) {
        control.moveTo(kStartX, 300);
        sleepSeconds(0.1);
        auto since = monotonicNs();
        auto cpu0 = processCpuNs(child->pid());
        auto steps = sendStream(fd, to, key, 7, sequence, totalX, rate,
                                static_cast<int>(rate * env.seconds), kStartX);
        auto cpu1 = processCpuNs(child->pid());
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

// ---------- 5. the peer: Barrier ----------

// Waits at most |seconds| for |needle| in any of |paths|; gives up early when |alive| ends.
bool waitForText(const std::vector<std::string>& paths, const std::string& needle, double seconds,
                 Child* alive = nullptr) {
    auto until = monotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
    while (monotonicNs() < until) {
        for (const auto& path : paths)
            if (readFile(path).find(needle) != std::string::npos)
                return true;
        if (alive && !alive->running())
            return false;
        sleepSeconds(0.01);
    }
    return false;
}

bool run(const std::vector<std::string>& argv, const std::string& log) {
    SpawnOptions o;
    o.argv = argv;
    o.stdoutPath = log;
    o.stderrPath = log + ".err";
    auto c = Child::spawn(o);
    if (!c)
        return false;
    if (!c->waitExit(60)) {
        c->stop();
        return false;
    }
    return c->exitStatus() == 0;
}

// A self-signed certificate where Barrier looks for it (<profile>/SSL/Barrier.pem) and its
// SHA-256 fingerprint in both trust lists, so server and client accept each other.
bool barrierCertificate(const Env& env, const fs::path& profile) {
    fs::create_directories(profile / "SSL" / "Fingerprints");
    auto pem = (profile / "SSL" / "Barrier.pem").string();
    if (!run({"openssl", "req", "-x509", "-nodes", "-days", "2", "-subj", "/CN=Barrier", "-newkey",
              "rsa:2048", "-keyout", pem, "-out", pem},
             env.log("openssl-req.log")))
        return false;
    auto fpLog = env.log("openssl-fingerprint.log");
    if (!run({"openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-sha256"}, fpLog))
        return false;
    std::string text = readFile(fpLog);
    auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    std::string hex;
    for (char c : text.substr(eq + 1))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (hex.size() != 64)
        return false;
    for (const char* list : {"TrustedClients.txt", "TrustedServers.txt"}) {
        std::ofstream f(profile / "SSL" / "Fingerprints" / list);
        f << "v2:sha256:" << hex << "\n";
    }
    return true;
}

int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

std::optional<std::map<int, StreamFigures>> barrier(const Env& env, bool tls, std::string& why) {
    const std::string tag = tls ? "barrier-tls" : "barrier";
    if (!executable("/usr/bin/barriers") || !executable("/usr/bin/barrierc")) {
        why = "barrier not installed";
        return std::nullopt;
    }
    auto home = env.work / tag;
    auto profile = home / "profile";
    fs::create_directories(profile);
    if (tls && !barrierCertificate(env, profile)) {
        why = "no certificate";
        return std::nullopt;
    }
    {
        std::ofstream conf(home / "barrier.conf");
        conf << "section: screens\n\tsrv:\n\tcli:\nend\n"
                "section: links\n\tsrv:\n\t\tright = cli\n\tcli:\n\t\tleft = srv\nend\n";
    }
    auto server = Xvfb::start(1920, 1080, env.log(tag + "-xvfb-server.err"));
    auto client = Xvfb::start(kWideScreen, 600, env.log(tag + "-xvfb-client.err"));
    if (!server || !client) {
        why = "Xvfb did not start";
        return std::nullopt;
    }
    int port = freeTcpPort();
    std::string address = "127.0.0.1:" + std::to_string(port);
    std::string crypto = tls ? "--enable-crypto" : "--disable-crypto";
    std::map<std::string, std::string> henv = {{"HOME", home.string()}};

    SpawnOptions so;
    so.argv = {"barriers",
               "-f",
               "--no-tray",
               "--debug",
               "NOTE",
               "--name",
               "srv",
               crypto,
               "-c",
               (home / "barrier.conf").string(),
               "--address",
               address,
               "--display",
               server->display,
               "--profile-dir",
               profile.string()};
    so.env = henv;
    so.stdoutPath = env.log(tag + "-server.out");
    so.stderrPath = env.log(tag + "-server.err");
    auto bs = Child::spawn(so);
    if (!bs || !waitForText({so.stdoutPath, so.stderrPath}, "waiting for clients", 10, &*bs)) {
        why = "barriers did not listen";
        return std::nullopt;
    }
    SpawnOptions co;
    co.argv = {"barrierc", "-f",   "--no-tray", "--debug",       "NOTE",          "--name",
               "cli",      crypto, "--display", client->display, "--profile-dir", profile.string(),
               address};
    co.env = henv;
    co.stdoutPath = env.log(tag + "-client.out");
    co.stderrPath = env.log(tag + "-client.err");
    auto bc = Child::spawn(co);
    bool connected = bc && waitForText({so.stdoutPath, so.stderrPath}, "has connected", 15, &*bs);
    if (!connected) {
        why = "client did not connect";
        return std::nullopt;
    }

    MotionObserver observer;
    if (!observer.start(client->display)) {
        why = "observer did not map its window";
        return std::nullopt;
    }
    XControl onServer(server->display);
    XControl onClient(client->display);
    // Cross the server's right edge onto the client, then walk in from the edge.
    onServer.moveTo(1919, 540);
    bool crossed = false;
    for (int i = 0; i < 100 && !crossed; ++i) {
        onServer.moveBy(20, 0);
        sleepSeconds(0.02);
        auto [cx, cy] = onClient.pointer();
        crossed = cx > 0;
        (void)cy;
    }
    if (!crossed) {
        why = "pointer did not cross to the client";
        return std::nullopt;
    }
    auto walkTo = [&](int x) {
        for (int i = 0; i < 200; ++i) {
            int cx = onClient.pointer().first;
            if (cx == x)
                return true;
            int d = std::clamp(x - cx, -200, 200);
            onServer.moveBy(d, 0);
            sleepSeconds(0.01);
        }
        return false;
    };
    std::map<int, StreamFigures> out;
    auto stream = [&](int rate, int count) {
        walkTo(kStartX);
        sleepSeconds(0.1);
        double startX = onClient.pointer().first;
        auto since = monotonicNs();
        std::vector<Step> steps;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const long interval = 1'000'000'000L / rate;
        for (int i = 0; i < count; ++i) {
            next.tv_nsec += interval;
            while (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            steps.push_back({monotonicNs(), startX + i * kStepPx, startX + (i + 1) * kStepPx});
            onServer.moveBy(kStepPx, 0);
        }
        sleepSeconds(0.15);
        auto f = figuresFrom(steps, observer.samplesSince(since));
        return f;
    };
    stream(240, 120);  // warm-up
    for (int rate : kRates) out[rate] = stream(rate, static_cast<int>(rate * env.seconds));
    // The rest stops in reverse order of start, the X servers last.
    return out;
}

// ---------- 3. ours, end to end ----------

struct Agent {
    Child child;
    int port = 0;
};

std::optional<Agent> startAgent(const Env& env, const std::string& display, std::string& why) {
    auto nivlet = env.bin / "nivlet";
    if (!executable(nivlet)) {
        why = "nivlet not built";
        return std::nullopt;
    }
    auto home = env.work / "agent-home";
    fs::create_directories(home / "config");
    fs::create_directories(home / "cache");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    SpawnOptions o;
    o.argv = {nivlet.string(), "--headless"};
    o.env = {{"DISPLAY", display},
             {"HOME", home.string()},
             {"XDG_CONFIG_HOME", (home / "config").string()},
             {"XDG_CACHE_HOME", (home / "cache").string()},
             {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
    o.stdoutPath = env.log("nivlet.out");
    o.stderrPath = env.log("nivlet.err");
    auto c = Child::spawn(o);
    if (!c) {
        why = "nivlet did not start";
        return std::nullopt;
    }
    auto line = c->waitForLine("Listening for Wi-Fi on port ", 10);
    if (!line) {
        why = c->running() ? "nivlet --headless did not listen" : "nivlet --headless not available";
        c->stop();
        return std::nullopt;
    }
    Agent a;
    a.port = std::atoi(line->c_str() + line->find("port ") + 5);
    a.child = std::move(*c);
    return a;
}

// The phone, played by nivlet-remote: streams of pointer frames over Wi-Fi to the agent.
// Absent (with the reason in |why|) until the remote can reach a headless agent here.
struct RemoteStreams {
    std::string why = "nivlet-remote not built";

    bool ready() const { return why.empty(); }
    // |count| frames at |rate|, kStepPx each along +x, from a pointer at |startX|.
    std::optional<std::vector<Step>> stream(int /*rate*/, int /*count*/, double /*startX*/) {
        return std::nullopt;
    }
    // Aim samples at a fixed angle for |seconds|: the loop stays at 240 Hz, nothing moves.
    bool holdAim(double /*seconds*/) { return false; }
};

RemoteStreams connectRemote(const Env& env, const Agent& /*agent*/) {
    RemoteStreams r;
    if (executable(env.bin / "nivlet-remote"))
        r.why = "nivlet-remote stream not wired yet";
    return r;
}

void ours(const Env& env, Report& rep, const std::map<int, StreamFigures>& floor,
          const std::map<int, StreamFigures>& peer) {
    std::string why;
    json& d = rep.details["ours"];
    auto x = Xvfb::start(kWideScreen, 600, env.log("xvfb-agent.err"));
    std::optional<MotionObserver> observer;
    std::optional<Agent> agent;
    if (!x) {
        why = "Xvfb did not start";
    } else {
        observer.emplace();
        if (!observer->start(x->display))
            why = "observer did not map its window";
        else
            agent = startAgent(env, x->display, why);
    }
    std::optional<double> idle4, idle240, rss, hwm, flushes;
    if (agent) {
        sleepSeconds(1.0);  // start-up settles, the loop falls to 4 Hz
        idle4 = cpuPercentOver(agent->child.pid(), 5.0);
        rss = statusKiB(agent->child.pid(), "VmRSS");
    }
    RemoteStreams remote;
    if (agent)
        remote = connectRemote(env, *agent);
    const std::string streamWhy = !why.empty() ? why : remote.why;

    if (remote.ready()) {
        // Held at 240 Hz by aim samples that do not move: the cost of the fast loop alone.
        std::thread hold([&] { remote.holdAim(6.0); });
        sleepSeconds(0.5);
        idle240 = cpuPercentOver(agent->child.pid(), 5.0);
        hold.join();
    }
    std::map<int, StreamFigures> mine;
    if (remote.ready()) {
        XControl control(x->display);
        for (int rate : kRates) {
            control.moveTo(kStartX, 300);
            sleepSeconds(0.6);  // relative motion starts afresh from the cursor after 0.5 s
            auto since = monotonicNs();
            auto cpu0 = processCpuNs(agent->child.pid());
            auto steps = remote.stream(rate, static_cast<int>(rate * env.seconds), kStartX);
            auto cpu1 = processCpuNs(agent->child.pid());
            auto elapsed = monotonicNs() - since;
            sleepSeconds(0.1);
            if (!steps)
                continue;
            auto f = figuresFrom(*steps, observer->samplesSince(since));
            if (cpu0 && cpu1)
                f.cpu = 100.0 * static_cast<double>(*cpu1 - *cpu0) / static_cast<double>(elapsed);
            mine[rate] = f;
            d["streams"][std::to_string(rate)] = figuresJson(f);
        }
    }
    if (agent) {
        auto now = statusKiB(agent->child.pid(), "VmRSS");
        if (now)
            rss = std::max(rss.value_or(0), *now);
        hwm = statusKiB(agent->child.pid(), "VmHWM");
    }

    auto at = [](const std::map<int, StreamFigures>& m, int rate) -> const StreamFigures* {
        auto it = m.find(rate);
        return it == m.end() ? nullptr : &it->second;
    };
    rep.add({"idle CPU, 4 Hz",
             {idle4},
             {},
             "%",
             "",
             "≤ 0.05 %",
             atMost(idle4, 0.05),
             idle4 ? "" : why});
    rep.add({"idle CPU, 240 Hz, no input",
             {idle240},
             {},
             "%",
             "",
             "≤ 0.05 %",
             atMost(idle240, 0.05),
             idle240 ? "" : streamWhy});
    for (int rate : kRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* f = at(floor, rate);
        const StreamFigures* b = at(peer, rate);
        auto q = [](const StreamFigures* s, int i) -> std::optional<double> {
            if (!s)
                return std::nullopt;
            return i == 0 ? s->latency.p50 : i == 1 ? s->latency.p90 : s->latency.p99;
        };
        std::string r = std::to_string(rate) + "/s";
        rep.add({"end to end " + r + " p50 / p90 / p99",
                 {q(o, 0), q(o, 1), q(o, 2)},
                 {q(f, 0), q(f, 1), q(f, 2)},
                 "ms",
                 "direct path",
                 "p50 ≤ +2.1, p99 ≤ +4.2 ms",
                 both(atMost(q(o, 0), plus(q(f, 0), 2.1)), atMost(q(o, 2), plus(q(f, 2), 4.2))),
                 o ? "" : streamWhy});
        rep.add({"end to end " + r + " p50 vs Barrier",
                 {q(o, 0)},
                 {q(b, 0)},
                 "ms",
                 "Barrier, no TLS",
                 "≤ +2.1 ms",
                 atMost(q(o, 0), plus(q(b, 0), 2.1)),
                 o ? "" : streamWhy});
    }
    Figures share, cpu, floorCpu;
    std::optional<bool> cpuMet = mine.empty() ? std::nullopt : std::optional(true);
    for (int rate : kRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* f = at(floor, rate);
        share.push_back(o && o->share ? std::optional(*o->share * 100) : std::nullopt);
        cpu.push_back(o ? o->cpu : std::nullopt);
        floorCpu.push_back(f ? f->cpu : std::nullopt);
        cpuMet = both(cpuMet, atMost(cpu.back(), 2.0));
    }
    rep.add({"share of a step within 3 ticks, 60 / 120 / 240/s",
             share,
             {},
             "%",
             "",
             "",
             std::nullopt,
             anyValue(share) ? "" : streamWhy});
    rep.add({"CPU while streaming 60 / 120 / 240/s", cpu, floorCpu, "%", "direct path", "≤ 2 %",
             cpuMet, anyValue(cpu) ? "" : streamWhy});
    rep.add(
        {"X flushes per tick", {flushes}, {}, "", "", "", std::nullopt, flushes ? "" : streamWhy});
    auto mib = [](std::optional<double> k) {
        return k ? std::optional(*k / 1024.0) : std::nullopt;
    };
    rep.add({"RSS, headless (now / peak)",
             {mib(rss), mib(hwm)},
             {},
             "MiB",
             "",
             "≤ 10 MiB",
             atMost(mib(hwm ? hwm : rss), 10.0),
             rss ? "" : why});
    d["idleCpu4HzPercent"] = toJson(idle4);
    d["idleCpu240HzPercent"] = toJson(idle240);
    d["rssKiB"] = toJson(rss);
    d["hwmKiB"] = toJson(hwm);
    d["xFlushesPerTick"] = toJson(flushes);
    if (!streamWhy.empty())
        d["note"] = streamWhy;
    if (agent) {
        agent->child.stop();
        d["exitStatus"] = agent->child.exitStatus();
    }
}

void peerRows(Report& rep, const std::optional<std::map<int, StreamFigures>>& plain,
              const std::optional<std::map<int, StreamFigures>>& tls, const std::string& whyPlain,
              const std::string& whyTls) {
    for (int t = 0; t < 2; ++t) {
        const auto& f = t ? tls : plain;
        for (int rate : kRates) {
            const StreamFigures* s = f && f->count(rate) ? &f->at(rate) : nullptr;
            std::string label = std::string("Barrier") + (t ? ", TLS, " : ", no TLS, ") +
                                std::to_string(rate) + "/s p50 / p90 / p99";
            Figures ref = {s ? s->latency.p50 : std::nullopt, s ? s->latency.p90 : std::nullopt,
                           s ? s->latency.p99 : std::nullopt};
            rep.add(
                {label, {}, ref, "ms", "peer", "", std::nullopt, f ? "" : (t ? whyTls : whyPlain)});
        }
    }
}

void onSignal(int sig) {
    ChildRegistry::instance().killAll(SIGKILL);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace
}  // namespace nivlet::bench

int main(int argc, char** argv) {
    using namespace nivlet::bench;
    Env env;
    std::string out = "build/bench.json";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_run: %s needs a value\n", a.c_str());
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--bin")
            env.bin = value();
        else if (a == "--out")
            out = value();
        else if (a == "--work")
            env.work = value();
        else if (a == "--seconds")
            env.seconds = std::atof(value().c_str());
        else {
            std::fprintf(stderr, "bench_run: unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (env.bin.empty() || env.seconds <= 0 || env.seconds > 30) {
        std::fprintf(stderr,
                     "usage: bench_run --bin DIR [--out FILE] [--work DIR] [--seconds S]\n");
        return 1;
    }
    if (env.work.empty())
        env.work = fs::path(out).parent_path() / "bench-logs";
    std::error_code ec;
    fs::remove_all(env.work, ec);
    fs::create_directories(env.work, ec);
    if (ec || sodium_init() < 0) {
        std::fprintf(stderr, "bench_run: cannot prepare %s\n", env.work.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    Report rep;
    auto step = [](const char* what) { std::fprintf(stderr, "bench: %s…\n", what); };
    step("datagram intake");
    intake(env, rep);
    step("frame loop");
    frameLoop(env, rep);
    step("direct path");
    auto floor = directPath(env, rep);
    step("Barrier");
    std::string whyPlain, whyTls;
    auto plain = barrier(env, false, whyPlain);
    step("Barrier with TLS");
    auto tls = barrier(env, true, whyTls);
    for (auto [t, f] : {std::pair{"barrier", &plain}, std::pair{"barrierTls", &tls}}) {
        if (!*f)
            continue;
        for (const auto& [rate, fig] : **f) rep.details[t][std::to_string(rate)] = figuresJson(fig);
    }
    step("nivlet end to end");
    ours(env, rep, floor, plain ? *plain : std::map<int, StreamFigures>{});
    peerRows(rep, plain, tls, whyPlain, whyTls);

    printTable(rep);
    std::ofstream f(out);
    f << reportJson(rep).dump(2) << "\n";
    std::fprintf(stderr, "bench: table written to %s (logs in %s)\n", out.c_str(),
                 env.work.c_str());
    return f ? 0 : 1;
}
