// The bench driver behind `./nivlet bench`: runs every measurement in one go, next to the
// floor or peer it is judged against, prints one table and writes it as JSON.
//
//   bench_run --bin DIR [--out FILE] [--work DIR] [--seconds S] [--only PARTS]
//
// DIR is the release build folder (nivlet, bench/bench_*); S the length of each stream
// (3 s); PARTS a comma list of intake, tick, overlay, notch, text, direct, barrier, homes, ours,
// wlroots, kde, portal. Nothing here fails on a figure: the exit status is 0 unless the harness
// itself broke (1).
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
//   bench_flood_ticks      RESULT flood ticks_per_s= sent=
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
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "harness/process.h"
#include "run/families.h"

namespace nivlet::bench {
namespace {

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
    std::string only;  // ",intake,tick,…,ours,wlroots,kde,portal," or empty for all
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
            only = std::string(",").append(value()).append(",");
        else {
            std::fprintf(stderr, "bench_run: unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (env.bin.empty() || env.seconds <= 0 || env.seconds > 30) {
        std::fprintf(
            stderr,
            "usage: bench_run --bin DIR [--out FILE] [--work DIR] [--seconds S]"
            " [--only "
            "intake,tick,overlay,notch,text,direct,barrier,homes,ours,wlroots,kde,portal]\n");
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
    std::map<int, StreamFigures> xtest;
    const std::map<int, StreamFigures> peer = plain ? *plain : std::map<int, StreamFigures>{};
    if (step("ours", "nivlet end to end"))
        xtest = ours(env, rep, floor, peer);
    if (step("wlroots", "nivlet end to end through wlroots (sway)"))
        wlroots(env, rep, xtest, peer);
    if (step("kde", "nivlet end to end through KDE's fake input (kwin_wayland)"))
        kdeFakeInput(env, rep, xtest, peer);
    if (step("portal", "nivlet end to end through the RemoteDesktop portal (mutter)"))
        portal(env, rep, xtest, peer);
    peerRows(rep, plain, tls, whyPlain, whyTls);

    printTable(rep);
    std::ofstream f(out);
    f << reportJson(rep).dump(2) << "\n";
    std::fprintf(stderr, "bench: table written to %s (logs in %s)\n", out.c_str(),
                 env.work.c_str());
    return f ? 0 : 1;
}
