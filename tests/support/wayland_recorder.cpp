/*
 * Runs nivlet-wl-recorder as a child process and turns its printed lines into something a test can
 * wait on. start() spawns it, reads through until() up to "ready", and keeps the "output" lines
 * that came before as the map of outputs. until() adds each line it reads to seen_, also when it
 * ends up returning nothing. untilPrefix() is until() with a prefix test, and linesStarting()
 * filters lines already read.
 */
#include "support/wayland_recorder.h"

#include <chrono>

namespace nivlet::test {

namespace {

double secondsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
}

}  // namespace

std::unique_ptr<WaylandRecorder> WaylandRecorder::start(
    const std::map<std::string, std::optional<std::string>>& env, double timeout, std::string* why,
    const std::vector<std::string>& args) {
    std::vector<std::string> argv = {NIVLET_BINARY_DIR "/nivlet-wl-recorder"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv, env);
    if (!child) {
        if (why)
            *why = "cannot start nivlet-wl-recorder";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<WaylandRecorder> recorder(new WaylandRecorder(std::move(child)));
    const auto ready = recorder->until([](const std::string& l) { return l == "ready"; }, timeout);
    if (ready.empty()) {
        if (why)
            *why = "its windows did not show: " + recorder->child_->err();
        return nullptr;
    }
    for (const auto& line : ready) {
        if (line.rfind("output ", 0) != 0)
            continue;
        // The name starts at 7, the length of "output ". "output HEADLESS-1 0 0 1024 768" has its
        // next space at 17, giving "HEADLESS-1" mapped to "0 0 1024 768".
        const auto space = line.find(' ', 7);
        if (space != std::string::npos)
            recorder->outputs_[line.substr(7, space - 7)] = line.substr(space + 1);
    }
    return recorder;
}

std::vector<std::string> WaylandRecorder::until(const std::function<bool(const std::string&)>& done,
                                                double seconds) {
    // One deadline covers the whole call, so a steady flow of unwanted lines cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    std::vector<std::string> lines;
    for (;;) {
        const double left = secondsLeft(deadline);
        if (left <= 0)
            return {};
        auto line = child_->readLine(left);
        if (!line)
            return {};
        seen_.push_back(*line);
        lines.push_back(*line);
        if (done(*line))
            return lines;
    }
}

std::vector<std::string> WaylandRecorder::untilPrefix(const std::string& prefix, double seconds) {
    return until([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, seconds);
}

std::vector<std::string> linesStarting(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const auto& l : lines)
        for (const auto& p : prefixes)
            if (l.rfind(p, 0) == 0) {
                kept.push_back(l);
                // A line that matches two prefixes is kept once.
                break;
            }
    return kept;
}

}  // namespace nivlet::test
