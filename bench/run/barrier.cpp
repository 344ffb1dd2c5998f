/*
 * Measures pointer latency through Barrier as a peer to compare with. A server and a client run on
 * two X servers joined over loopback; the pointer is pushed off the server's right edge, then
 * paced moves on the server are matched with what an observer sees on the client's display.
 * barrier() depends on its order: listening server, connected client, observer, crossing, then
 * streams; a check that fails on the way ends it with a reason in |why|. peerRows() turns the
 * plain and the TLS result into report rows, even where a run gave nothing.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "harness/motion.h"
#include "harness/pacing.h"
#include "harness/process.h"
#include "run/families.h"

namespace nivlet::bench {

namespace {

// Waits at most |seconds| for |needle| in any of |paths|; gives up early when |alive| ends.
bool waitForText(const std::vector<std::string>& paths, const std::string& needle, double seconds,
                 Child* alive = nullptr) {
    auto until = monotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
    while (monotonicNs() < until) {
        // Each round reads the files whole, so text written before the call, or in two pieces, is
        // still found. The search comes before the liveness check, so what an already ended
        // process left behind counts too.
        for (const auto& path : paths)
            if (readFile(path).find(needle) != std::string::npos)
                return true;
        if (alive && !alive->running())
            return false;
        sleepSeconds(0.01);
    }
    return false;
}

// True only for exit status 0 within 60 s. Standard output alone goes to |log|, because
// barrierCertificate() reads the fingerprint back from there; error text must not mix with it.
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
    // Key and certificate go into the same file, as -keyout and -out name one path. -nodes leaves
    // the key without a passphrase, so nothing stops to ask for one.
    if (!run({"openssl", "req", "-x509", "-nodes", "-days", "2", "-subj", "/CN=Barrier", "-newkey",
              "rsa:2048", "-keyout", pem, "-out", pem},
             env.log("openssl-req.log")))
        return false;
    auto fpLog = env.log("openssl-fingerprint.log");
    if (!run({"openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-sha256"}, fpLog))
        return false;
    std::string text = readFile(fpLog);
    // Only what follows '=' is the fingerprint; the label before it has hex digits of its own,
    // such as those in "256".
    auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    std::string hex;
    // Drops the colons and lowers the case: "AB:0C" becomes "ab0c". A SHA-256 is 32 bytes, hence
    // the 64 digits required below.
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

// Binds to port 0, so the kernel picks a free port, and getsockname() tells which. The socket is
// closed again so that the server can bind the port itself. Returns 0 if either call fails.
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

}  // namespace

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
        // The screen names must match the --name arguments below. The links mirror each other:
        // right of srv leads to cli, left of cli leads back.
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
    // The server's logs report the connection, so both the search and the liveness check look at
    // the server. A client that dies early is noticed only when the 15 s run out.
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
    // At most 100 pushes of 20 px, 20 ms apart, so about 2 s. The client's own pointer leaving x =
    // 0 is the sign of the crossing.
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
    // Moves are injected on the server but the position is read on the client, so each round
    // corrects what the last one left. From 650 to 100 the steps are -200, -200 and -150 if each
    // arrives in time.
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
            // The time is taken just before the move is injected, so the whole path counts. The
            // expected positions build on the pointer read from the client after the walk.
            steps.push_back({monotonicNs(), startX + i * kStepPx, startX + (i + 1) * kStepPx});
            onServer.moveBy(kStepPx, 0);
        }
        // Gives the last moves time to reach the client before the samples are collected.
        sleepSeconds(0.15);
        auto f = figuresFrom(steps, observer.samplesSince(since));
        return f;
    };
    stream(240, 120);  // warm-up
    for (int rate : kRates) out[rate] = stream(rate, static_cast<int>(rate * env.seconds));
    // The throwaway key and certificate go with the run.
    std::error_code ec;
    // With an error code, a failed removal does not throw and the figures are still returned.
    fs::remove_all(profile / "SSL", ec);
    // The rest stops in reverse order of start, the X servers last.
    return out;
}

void peerRows(Report& rep, const std::optional<std::map<int, StreamFigures>>& plain,
              const std::optional<std::map<int, StreamFigures>>& tls, const std::string& whyPlain,
              const std::string& whyTls) {
    for (int t = 0; t < 2; ++t) {
        const auto& f = t ? tls : plain;
        for (int rate : kRates) {
            // Null when the run is absent or lacks this rate; the row is then added with empty
            // figures, so the report keeps its shape. The reason is given only when the whole run
            // is absent.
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

}  // namespace nivlet::bench
