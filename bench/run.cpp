// The bench driver behind `./nivlet bench`: runs every measurement in one go, next to the
// floor or peer it is judged against, prints one table and writes it as JSON.
//
//   bench_run --bin DIR [--out FILE] [--work DIR] [--seconds S] [--only PARTS]
//
// DIR is the release build folder (nivlet, bench/bench_*); S the length of each stream
// (3 s); PARTS a comma list of intake, tick, overlay, notch, text, direct, barrier, homes, ours.
// Nothing here fails on a figure: the exit status is 0 unless the harness itself broke (1).
//
// What the programs it runs report. A Google Benchmark program is run with
// --benchmark_out=<json>; its entries are read by name prefix and counter. Any program may
// instead print lines "RESULT <name> key=value ..." on standard output, which win:
//
//   bench_datagram_intake  BM_IntakeAgainstFloor: intake_ns (recv + open + decode +
//                          takeFrame), floor_ns (recv + open), handler_ns (the whole read
//                          handler); BM_DrainTenThousand: rate, lost.
//                          Or: RESULT intake ours_ns= floor_ns=; RESULT drain rate= lost=
//   bench_frame_tick       its lateness table (rows "EpollWorkQueue" and "bare, default
//                          slack": ticks p50 p99 max in µs); BM_FrameTickAiming: cpu_time.
//                          Or: RESULT tick ours_p50_us= ours_p99_us= ours_max_us=
//                              floor_p50_us= floor_p99_us= floor_max_us=
//   bench_text_typing      RESULT text_<kind>[_pings] chars_per_s= (ascii, latin1, cjk, emoji);
//                          RESULT text_pointer_wait ms=
//   bench_overlay          RESULT overlay idle_pct= idle_floor_pct= arrow_pct= spot_pct=
//                          moving_floor_pct= lag_p50_ms= lag_p95_ms= refresh_ms=
//   bench_notch_view       RESULT notch idle_pct= idle_floor_pct= moving_pct=
//                          live_still_pct= rss_kib= change_p50_ms= change_p99_ms=
//                          change_max_ms= changes=
//   bench_direct_path      the end-to-end floor (see its header)
//   bench_agent_path       the headless agent in-process with a remote thread (see its
//                          header): the end-to-end streams, until nivlet-remote can reach
//                          `nivlet --headless` on a machine without Bluetooth
//   nivlet --headless      "Listening for Wi-Fi on port N." once it serves; idle CPU and RSS
//
// Latency of a step = from just before its sendto (or XTest injection, for Barrier) to
// the first MotionNotify it caused, as read by an ordinary X client of the display.
// Everything started here is stopped by its pid; every wait is bounded; traffic stays on
// 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/datagrams.h"
#include "harness/motion.h"
#include "harness/pacing.h"
#include "harness/process.h"
#include "harness/stats.h"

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
    if (v.empty())
        return nullptr;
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
    utsname u{};
    uname(&u);
    json machine = {{"cores", std::thread::hardware_concurrency()},
                    {"kernel", std::string(u.release)},
                    {"time", static_cast<std::int64_t>(std::time(nullptr))}};
    return {{"machine", machine}, {"rows", rows}, {"details", rep.details}};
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

// The entries of a Google Benchmark JSON report, each under its run name with every
// numeric field (real_time, cpu_time, iterations and the user counters).
void addBenchmarkJson(const std::string& text, Results& r) {
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("benchmarks"))
        return;
    for (const auto& b : j["benchmarks"]) {
        if (!b.contains("name") || !b["name"].is_string())
            continue;
        auto& entry = r[b["name"].get<std::string>()];
        for (const auto& [k, v] : b.items())
            if (v.is_number())
                entry[k] = v.get<double>();
    }
}

// The first entry whose name starts with |prefix| ("BM_Drain" matches
// "BM_DrainTenThousand/iterations:3/manual_time").
std::optional<double> getPrefix(const Results& r, const std::string& prefix,
                                const std::string& key) {
    for (const auto& [name, values] : r) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        auto it = values.find(key);
        if (it != values.end())
            return it->second;
    }
    return std::nullopt;
}

// The frame-tick program's own lateness table, when it prints no RESULT line for it:
//   EpollWorkQueue  ticks p50 p99 max missed      (µs)
//   bare, default slack   ticks p50 p99 max missed
void addLatenessTable(const std::string& text, Results& r) {
    std::istringstream in(text);
    std::string line;
    auto numbers = [](const std::string& rest) {
        std::istringstream words(rest);
        std::vector<double> v;
        double x;
        while (words >> x) v.push_back(x);
        return v;
    };
    while (std::getline(in, line)) {
        for (auto [label, who] :
             {std::pair{"EpollWorkQueue", "ours"}, std::pair{"bare, default slack", "floor"},
              std::pair{"timerfd + epoll", "epoll"}, std::pair{"AsioWorkQueue", "asio"}}) {
            if (line.rfind(label, 0) != 0)
                continue;
            auto v = numbers(line.substr(std::strlen(label)));
            if (v.size() < 4 || r["tick"].count(std::string(who) + "_p50_us"))
                continue;
            r["tick"][std::string(who) + "_p50_us"] = v[1];
            r["tick"][std::string(who) + "_p99_us"] = v[2];
            r["tick"][std::string(who) + "_max_us"] = v[3];
        }
    }
}

// Runs a bench program to its end (bounded) and reads what it reports: RESULT lines, and
// for a Google Benchmark program its JSON report too.
std::optional<Results> runProgram(const Env& env, const std::string& name, double bound,
                                  std::string& note) {
    auto path = env.program(name);
    if (!executable(path)) {
        note = "not built";
        return std::nullopt;
    }
    const std::string jsonPath = env.log(name + ".json");
    SpawnOptions o;
    o.argv = {path.string(), "--benchmark_out=" + jsonPath, "--benchmark_out_format=json"};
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
    addBenchmarkJson(readFile(jsonPath), r);
    addLatenessTable(c->output(), r);
    if (c->exitStatus() != 0 || r.empty()) {
        note = c->exitStatus() != 0 ? "failed" : "nothing reported";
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
    if (!ours)
        ours = getPrefix(res, "BM_IntakeAgainstFloor", "intake_ns");
    if (!floor)
        floor = getPrefix(res, "BM_IntakeAgainstFloor", "floor_ns");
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
    if (!rate)
        rate = getPrefix(res, "BM_DrainTenThousand", "rate");
    if (!lost)
        lost = getPrefix(res, "BM_DrainTenThousand", "lost");
    rep.add({"intake: drain of 10 000 queued",
             {rate},
             {},
             "/s",
             "",
             "≥ 100 000/s, none lost",
             rate && lost ? std::optional(*rate >= 100000 && *lost == 0) : std::nullopt,
             rate ? (lost ? std::to_string(std::llround(*lost)) + " lost" : "") : note});
    auto handler = get(res, "intake", "handler_ns");
    if (!handler)
        handler = getPrefix(res, "BM_IntakeAgainstFloor", "handler_ns");
    if (handler)
        rep.add({"intake: whole read handler, with the ack",
                 {handler},
                 {floor},
                 "ns",
                 "recv + open",
                 "",
                 std::nullopt,
                 ""});
    if (r)
        rep.details["intake"] = *r;
}

// ---------- the big pointer ----------

void overlay(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_overlay", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto v = [&](const char* key) { return get(res, "overlay", key); };
    const std::string bare = "bare cursor poll";
    rep.add({"big pointer: running, still, faded out (CPU)",
             {v("idle_pct")},
             {v("idle_floor_pct")},
             "%",
             bare,
             "≤ 0.5 %",
             atMost(v("idle_pct"), 0.5),
             r ? "" : note});
    rep.add({"big pointer: arrow, cursor at 60 Hz (CPU)",
             {v("arrow_pct")},
             {v("moving_floor_pct")},
             "%",
             bare,
             "≤ 5 %",
             atMost(v("arrow_pct"), 5),
             r ? "" : note});
    rep.add({"big pointer: spot, cursor at 60 Hz (CPU)",
             {v("spot_pct")},
             {v("moving_floor_pct")},
             "%",
             bare,
             "≤ 15 %",
             atMost(v("spot_pct"), 15),
             r ? "" : note});
    const auto refresh = v("refresh_ms");
    rep.add({"big pointer: lag behind the cursor p50 / p95",
             {v("lag_p50_ms"), v("lag_p95_ms")},
             {refresh},
             "ms",
             "one refresh",
             "p95 ≤ 1 refresh",
             atMost(v("lag_p95_ms"), refresh ? std::optional<double>(1000.0 / 60) : std::nullopt),
             r ? "QRasterWindow, software, xcompmgr" : note});
    if (r)
        rep.details["overlay"] = (*r)["overlay"];
}

// ---------- text typing on X11 ----------

// Characters per second that reach an X client through the XTest sink, by kind, each
// goal also asking that every character came out right; what they were before spare
// keycodes had four slots each (143/s for every kind outside the layout, measured on
// Xvfb) is the reference.
void textTyping(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_text_typing", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    constexpr double kBefore = 143;
    for (const char* kind : {"ascii", "latin1", "cjk", "emoji"}) {
        const auto v = get(res, std::string("text_") + kind, "chars_per_s");
        const bool exact = get(res, std::string("text_") + kind, "exact") == 1.0;
        const bool paced = std::string(kind) != "ascii";
        rep.add({std::string("text: ") + kind + " characters/s",
                 {v},
                 {paced ? std::optional(kBefore) : std::nullopt},
                 "/s",
                 paced ? "one slot per spare keycode" : "",
                 paced ? "≥ 4× before, exact" : "",
                 paced && v ? std::optional(*v >= 4 * kBefore && exact) : std::nullopt,
                 r ? "" : note});
    }
    for (const char* kind : {"latin1", "cjk", "emoji"}) {
        const auto v = get(res, std::string("text_") + kind + "_pings", "chars_per_s");
        const bool exact = get(res, std::string("text_") + kind + "_pings", "exact") == 1.0;
        rep.add({std::string("text: ") + kind + " characters/s, client answers pings",
                 {v},
                 {kBefore},
                 "/s",
                 "one slot per spare keycode",
                 "≥ 4× before, exact",
                 v ? std::optional(*v >= 4 * kBefore && exact) : std::nullopt,
                 r ? "" : note});
    }
    rep.add({"text: a move after a 600-character paste waits",
             {get(res, "text_pointer_wait", "ms")},
             {4213},
             "ms",
             "before: behind the text",
             "",
             std::nullopt,
             r ? "" : note});
}

// ---------- the two homes (notch panel, tray) ----------

void homes(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_homes", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    auto hover = get(res, "homes", "hover_cpu_pct");
    auto polled = get(res, "homes", "hover_polled_cpu_pct");
    auto moving = get(res, "homes", "hover_moving_cpu_pct");
    auto rested = get(res, "homes", "rested");
    auto timerFloor = get(res, "homes", "timer_floor_pct");
    auto tick = get(res, "homes", "tick_us");
    std::string hoverNote = note;
    if (hover) {
        hoverNote = rested && *rested == 0 ? "did not rest; " : "";
        if (polled)
            hoverNote += "polling all the time " + fmt(polled) + " %";
        if (tick)
            hoverNote += "; one tick " + fmt(tick) + " µs";
    }
    rep.add({"notch panel: hover tracking, pointer resting elsewhere",
             {hover},
             {timerFloor},
             "% core",
             "empty 20 Hz timer",
             "≤ 0.1 %",
             atMost(hover, 0.1),
             hoverNote});
    rep.add({"notch panel: hover tracking, pointer moving elsewhere",
             {moving},
             {timerFloor},
             "% core",
             "empty 20 Hz timer",
             "",
             std::nullopt,
             moving ? "polls at 20 Hz while it moves" : note});
    auto p50 = get(res, "homes", "popover_p50_ms");
    auto p95 = get(res, "homes", "popover_p95_ms");
    if (p95 && *p95 < 0)
        p95.reset();
    rep.add({"tray: click to popover drawn, p95",
             {p95},
             {},
             "ms",
             "",
             "≤ 100 ms",
             atMost(p95, 100.0),
             p95 ? (p50 ? "p50 " + fmt(p50) + " ms" : "") : (r ? "no tray" : note)});
    if (r)
        rep.details["homes"] = *r;
}

// ---------- the notch view ----------

void notch(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_notch_view", 120, note);
    Results none;
    const Results& res = r ? *r : none;
    auto v = [&](const char* key) { return get(res, "notch", key); };
    rep.add({"notch view: GUI idle, panel collapsed (CPU)",
             {v("idle_pct")},
             {v("idle_floor_pct")},
             "%",
             "Qt loop + Live alone",
             "≤ 0.1 %",
             atMost(v("idle_pct"), 0.1),
             r ? "offscreen, software" : note});
    // What the interface pays while a remote moves and nothing of it shows the pointer.
    rep.add({"notch view: GUI, remote moving, panel collapsed (CPU)",
             {v("moving_pct")},
             {v("live_still_pct")},
             "%",
             "remote live, still",
             "",
             std::nullopt,
             r ? "pointer places 15/s" : note});
    const auto rss = v("rss_kib");
    rep.add({"notch view: GUI RSS with the view (see the headless RSS row)",
             {rss ? std::optional<double>(*rss / 1024) : std::nullopt},
             {},
             "MiB",
             "",
             "",
             {},
             r ? "" : note});
    rep.add({"notch view: Live change to drawn frame p50 / p99",
             {v("change_p50_ms"), v("change_p99_ms")},
             {},
             "ms",
             "",
             "p99 ≤ 16 ms",
             atMost(v("change_p99_ms"), 16),
             r ? "offscreen, software" : note});
    if (r)
        rep.details["notch"] = (*r)["notch"];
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
    for (auto [who, label] : {std::pair{"epoll", "tick lateness, bare timerfd + epoll loop"},
                              std::pair{"asio", "tick lateness, asio queue"}}) {
        if (v(who, "p50"))
            rep.add({label,
                     {},
                     {v(who, "p50"), v(who, "p99"), v(who, "max")},
                     "µs",
                     "reference",
                     "",
                     std::nullopt,
                     ""});
    }
    auto cpu = get(res, "tick_cpu", "ns");
    if (!cpu)
        cpu = getPrefix(res, "BM_FrameTickAiming", "cpu_time");
    if (cpu)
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
    std::optional<double> cpu;       // percent of a core, of the process under test
    std::optional<double> sentRate;  // steps per second as actually sent
};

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
    if (steps.size() > 1 && steps.back().t > steps.front().t)
        f.sentRate = static_cast<double>(steps.size() - 1) * 1e9 /
                     static_cast<double>(steps.back().t - steps.front().t);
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
    Pacer pacer(rate, count);
    for (int i = 0; i < count; ++i) {
        pacer.waitFor(i);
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
        Pacer pacer(rate, count);
        for (int i = 0; i < count; ++i) {
            pacer.waitFor(i);
            steps.push_back({monotonicNs(), startX + i * kStepPx, startX + (i + 1) * kStepPx});
            onServer.moveBy(kStepPx, 0);
        }
        sleepSeconds(0.15);
        auto f = figuresFrom(steps, observer.samplesSince(since));
        return f;
    };
    stream(240, 120);  // warm-up
    for (int rate : kRates) out[rate] = stream(rate, static_cast<int>(rate * env.seconds));
    // The throwaway key and certificate go with the run.
    std::error_code ec;
    fs::remove_all(profile / "SSL", ec);
    // The rest stops in reverse order of start, the X servers last.
    return out;
}

// ---------- 3. ours, end to end ----------

// The CPU time of a thread that waits for |rate| deadlines a second with |wait|, over
// |seconds|, as a share of one core.
std::optional<double> loopCpuPercent(int rate, double seconds,
                                     const std::function<void(const Pacer&, int)>& wait) {
    std::optional<double> out;
    std::thread t([&] {
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        auto t0 = monotonicNs();
        const int count = static_cast<int>(rate * seconds);
        Pacer pacer(rate, count);
        for (int i = 0; i < count; ++i) wait(pacer, i);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        auto t1 = monotonicNs();
        const double used = static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e9 +
                            static_cast<double>(c1.tv_nsec - c0.tv_nsec);
        out = 100.0 * used / static_cast<double>(t1 - t0);
    });
    t.join();
    return out;
}

// What waking |rate| times a second costs on this machine by itself: a thread that does
// nothing but clock_nanosleep to absolute deadlines.
std::optional<double> sleepLoopCpuPercent(int rate, double seconds) {
    return loopCpuPercent(rate, seconds, [](const Pacer& p, int i) { p.waitFor(i); });
}

// The same for the cheapest sleep that can also wake for a socket, which a loop that
// serves one cannot do without: an epoll set holding a UDP socket on 127.0.0.1 that
// nothing sends to, slept on with epoll_pwait2 up to the same deadlines.
std::optional<double> socketLoopCpuPercent(int rate, double seconds) {
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    epoll_event e{};
    e.events = EPOLLIN;
    std::optional<double> out;
    if (ep >= 0 && sock >= 0 && bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        epoll_ctl(ep, EPOLL_CTL_ADD, sock, &e) == 0) {
        out = loopCpuPercent(rate, seconds, [ep](const Pacer& p, int i) {
            epoll_event events[4];
            for (;;) {
                const std::int64_t left = p.dueNs(i) - monotonicNs();
                if (left <= 0)
                    return;
                const timespec ts{static_cast<time_t>(left / 1'000'000'000),
                                  static_cast<long>(left % 1'000'000'000)};
                if (epoll_pwait2(ep, events, 4, &ts, nullptr) == 0)
                    return;
            }
        });
    }
    if (sock >= 0)
        close(sock);
    if (ep >= 0)
        close(ep);
    return out;
}

// Samples a process's CPU time every 20 ms on its own thread, so that the share over a
// span known only afterwards (first to last datagram of a stream) can be read off.
class CpuSampler {
  public:
    CpuSampler(pid_t pid, pid_t except) {
        thread_ = std::thread([this, pid, except] {
            while (!stopping_) {
                if (auto c = processCpuNs(pid, except)) {
                    std::lock_guard lock(mu_);
                    samples_.push_back({monotonicNs(), *c});
                }
                sleepSeconds(0.02);
            }
        });
    }
    ~CpuSampler() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Percent of a core between the last sample at or before |from| and the first at or
    // after |to|.
    std::optional<double> percentBetween(std::int64_t from, std::int64_t to) {
        std::lock_guard lock(mu_);
        const Sample* a = nullptr;
        const Sample* b = nullptr;
        for (const auto& s : samples_) {
            if (s.t <= from)
                a = &s;
            if (s.t >= to && !b)
                b = &s;
        }
        if (!a && !samples_.empty())
            a = &samples_.front();
        if (!b && !samples_.empty())
            b = &samples_.back();
        if (!a || !b || b->t <= a->t)
            return std::nullopt;
        return 100.0 * static_cast<double>(b->cpu - a->cpu) / static_cast<double>(b->t - a->t);
    }

  private:
    struct Sample {
        std::int64_t t;
        std::int64_t cpu;
    };
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<Sample> samples_;
};

// BlueZ for the agent and the remote: the tests' stand-in on a private system bus.
struct StandIn {
    Child child;
    std::string bus;

    StandIn() = default;
    StandIn(StandIn&&) = default;
    StandIn& operator=(StandIn&&) = default;
    // Time enough for it to stop its bus daemon itself.
    ~StandIn() { child.stop(5.0); }

    static std::optional<StandIn> start(const Env& env) {
        auto path = env.program("bench_bluez_stand_in");
        if (!executable(path))
            return std::nullopt;
        SpawnOptions o;
        o.argv = {path.string()};
        o.stdoutPath = env.log("bluez_stand_in.out");
        o.stderrPath = env.log("bluez_stand_in.err");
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

std::optional<Agent> startAgent(const Env& env, const std::string& display,
                                const std::string& systemBus, std::string& why) {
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
    // No update check: its fetch 8 s after start (a resolver thread, a name lookup that
    // leaves the machine) would land in the 240 Hz idle window.
    fs::create_directories(home / "config" / "nivlet");
    std::ofstream(home / "config" / "nivlet" / "settings.json") << "{\"updateAuto\": false}\n";
    SpawnOptions o;
    o.argv = {nivlet.string(), "--headless"};
    // Never the machine's own system bus: the stand-in's, or one that is not there.
    o.env = {{"DISPLAY", display},
             {"HOME", home.string()},
             {"XDG_CONFIG_HOME", (home / "config").string()},
             {"XDG_CACHE_HOME", (home / "cache").string()},
             {"XDG_RUNTIME_DIR", (home / "runtime").string()},
             {"DBUS_SYSTEM_BUS_ADDRESS",
              systemBus.empty() ? "unix:path=" + (home / "no-system-bus").string() : systemBus}};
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
    if (!systemBus.empty())
        a.advertising = c->waitForLine("Advertising.", 10).has_value();
    a.child = std::move(*c);
    return a;
}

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
    RemoteCli(const Env& env, pid_t agent, std::string bus)
        : env_(env), agent_(agent), bus_(std::move(bus)) {}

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
            auto j = json::parse(line, nullptr, false);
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
    pid_t agentPid() const override { return agent_; }
    std::string source() const override { return "nivlet-remote → nivlet --headless"; }
    bool missingTimes() const { return missingTimes_; }

    static constexpr int kRemoteStepPx = 10;

  private:
    std::optional<std::string> run(std::vector<std::string> args, double bound) {
        const std::string log = env_.log("nivlet-remote-" + std::to_string(++runs_) + ".jsonl");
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

// X flushes per tick, counted with strace on the agent while it streams at 240/s: every
// writev (how xcb flushes) from a thread other than the remote's.
std::optional<double> countFlushes(const Env& env, StreamSource& src, XControl& control,
                                   MotionObserver& observer, std::optional<double>& perMotion) {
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
    auto steps = src.stream(240, static_cast<int>(240 * seconds), kStartX);
    auto until = monotonicNs();
    s->signal(SIGINT);  // strace detaches and writes the rest
    s->waitExit(5);
    s->stop();
    if (!steps || steps->empty())
        return std::nullopt;
    // Only the stream's own span counts: from its first send to its last.
    const std::int64_t first = steps->front().t;
    const std::int64_t last = steps->back().t;
    (void)since;
    (void)until;
    std::istringstream in(readFile(trace));
    std::string line;
    std::size_t flushes = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        long tid = 0;
        std::string call;
        if (!(words >> tid >> call) || tid == src.remoteTid())
            continue;
        if (call.rfind("writev(", 0) == 0)
            ++flushes;
    }
    std::size_t seen = observer.samplesSince(first).size();
    if (seen > 0)
        perMotion = static_cast<double>(flushes) / static_cast<double>(seen);
    const double ticks = static_cast<double>(last - first) / 1e9 * 240.0;
    return ticks > 0 ? std::optional(static_cast<double>(flushes) / ticks) : std::nullopt;
}

void ours(const Env& env, Report& rep, const std::map<int, StreamFigures>& floor,
          const std::map<int, StreamFigures>& peer) {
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
    std::vector<std::string> tried;
    if (why.empty()) {
        XControl control(x->display);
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
                agent->child.stop();
                d["exitStatus"] = agent->child.exitStatus();
                agent.reset();
            }
            auto in = InProcess::start(env, x->display);
            if (in->why.empty()) {
                in->stream(240, 120, kStartX);  // warm-up
                src = std::move(in);
            } else {
                tried.push_back(in->why);
            }
        }
        if (!src)
            for (const auto& t : tried) streamWhy += (streamWhy.empty() ? "" : "; ") + t;
    }
    if (src) {
        d["streamSource"] = src->source();
        if (!tried.empty())
            d["streamSourceWhy"] = tried;
        // Held at 240 Hz by aim samples that do not move: the cost of the fast loop alone.
        std::thread hold([&] { src->holdAim(6.5, 5); });
        sleepSeconds(1.0);
        auto c0 = processCpuNs(src->agentPid(), src->remoteTid());
        auto t0 = monotonicNs();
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
            CpuSampler sampler(src->agentPid(), src->remoteTid());
            auto steps = src->stream(rate, static_cast<int>(rate * env.seconds), kStartX);
            sampler.stop();
            sleepSeconds(0.1);
            if (!steps || steps->empty())
                continue;
            auto f = figuresFrom(*steps, observer->samplesSince(steps->front().t - 1'000'000));
            // The agent's CPU from the first datagram to the last (the remote's start-up
            // left out).
            f.cpu = sampler.percentBetween(steps->front().t, steps->back().t);
            mine[rate] = f;
            d["streams"][std::to_string(rate)] = figuresJson(f);
        }
        if (auto peak = statusKiB(src->agentPid(), "VmHWM"))
            d["streamingHwmKiB"] = *peak;
        flushes = countFlushes(env, *src, control, *observer, flushesPerMotion);
    }
    if (agent && !hwm)
        hwm = statusKiB(agent->child.pid(), "VmHWM");
    if (agent && src && src->agentPid() == agent->child.pid())
        hwm = statusKiB(agent->child.pid(), "VmHWM");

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
    rep.add({"idle CPU, 240 Hz, no input",
             {idle240},
             {bare240},
             "%",
             "bare sleep loop",
             "≤ 1.2× floor",
             atMost(idle240, bare240 ? std::optional(*bare240 * 1.2) : std::nullopt),
             idle240 ? "" : streamWhy});
    if (socket240)
        rep.add({"idle CPU, 240 Hz: a bare loop that also serves a socket",
                 {},
                 {socket240},
                 "%",
                 "epoll_pwait2, reference",
                 "",
                 std::nullopt,
                 ""});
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
    Figures share, cpu, floorCpu;
    std::optional<bool> cpuMet = mine.empty() ? std::nullopt : std::optional(true);
    for (int rate : kRates) {
        const StreamFigures* o = at(mine, rate);
        const StreamFigures* f = at(floor, rate);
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
    src.reset();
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

// Stopped from outside: every child by its pid, first politely (the BlueZ stand-in stops
// its own bus daemon then), and whatever is left half a second later for good.
void onSignal(int sig) {
    ChildRegistry::instance().killAll(SIGTERM);
    timespec half{0, 500'000'000};
    nanosleep(&half, nullptr);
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
    std::string only;  // ",intake,tick,overlay,text,direct,barrier,homes,ours," or empty for all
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
        else if (a == "--only")
            only = "," + value() + ",";
        else {
            std::fprintf(stderr, "bench_run: unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (env.bin.empty() || env.seconds <= 0 || env.seconds > 30) {
        std::fprintf(stderr,
                     "usage: bench_run --bin DIR [--out FILE] [--work DIR] [--seconds S]"
                     " [--only intake,tick,overlay,notch,text,direct,barrier,homes,ours]\n");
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
    auto step = [&](const char* part, const char* what) {
        if (!only.empty() && only.find(std::string(",") + part + ",") == std::string::npos)
            return false;
        std::fprintf(stderr, "bench: %s…\n", what);
        return true;
    };
    if (step("intake", "datagram intake"))
        intake(env, rep);
    if (step("tick", "frame loop"))
        frameLoop(env, rep);
    if (step("overlay", "big pointer"))
        overlay(env, rep);
    if (step("notch", "notch view"))
        notch(env, rep);
    if (step("text", "text typing"))
        textTyping(env, rep);
    std::map<int, StreamFigures> floor;
    if (step("direct", "direct path"))
        floor = directPath(env, rep);
    std::string whyPlain = "not run", whyTls = "not run";
    std::optional<std::map<int, StreamFigures>> plain, tls;
    if (step("barrier", "Barrier"))
        plain = barrier(env, false, whyPlain);
    if (step("barrier", "Barrier with TLS"))
        tls = barrier(env, true, whyTls);
    for (auto [t, f] : {std::pair{"barrier", &plain}, std::pair{"barrierTls", &tls}}) {
        if (!*f)
            continue;
        for (const auto& [rate, fig] : **f) rep.details[t][std::to_string(rate)] = figuresJson(fig);
    }
    if (step("homes", "notch panel and tray"))
        homes(env, rep);
    if (step("ours", "nivlet end to end"))
        ours(env, rep, floor, plain ? *plain : std::map<int, StreamFigures>{});
    peerRows(rep, plain, tls, whyPlain, whyTls);

    printTable(rep);
    std::ofstream f(out);
    f << reportJson(rep).dump(2) << "\n";
    std::fprintf(stderr, "bench: table written to %s (logs in %s)\n", out.c_str(),
                 env.work.c_str());
    return f ? 0 : 1;
}
