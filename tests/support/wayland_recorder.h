#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace nivlet::test {

// nivlet-wl-recorder (wl_recorder_main.cpp) started against a compositor: a fullscreen
// window on every output that prints what it receives, one line each.
class WaylandRecorder {
  public:
    // Starts it with |env| (a rig's clientEnv()) and waits, at most |timeout| seconds,
    // for its windows to show. Null (with |why| set) when they do not.
    // |args| go to the program (--times: pointer lines carry when they were read).
    static std::unique_ptr<WaylandRecorder> start(
        const std::map<std::string, std::optional<std::string>>& env, double timeout,
        std::string* why, const std::vector<std::string>& args = {});

    // The next line, waiting at most |seconds|.
    std::optional<std::string> next(double seconds) { return child_->readLine(seconds); }
    // Lines up to and including the first that |done| accepts, waiting at most |seconds|
    // in all; empty when none did (what came is in seen()).
    std::vector<std::string> until(const std::function<bool(const std::string&)>& done,
                                   double seconds);
    // until() a line that starts with |prefix|.
    std::vector<std::string> untilPrefix(const std::string& prefix, double seconds);
    // Every line read so far, in order.
    const std::vector<std::string>& seen() const { return seen_; }
    // The outputs it covers, by name: "X Y W H".
    const std::map<std::string, std::string>& outputs() const { return outputs_; }
    ChildProcess& process() { return *child_; }

  private:
    explicit WaylandRecorder(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
    std::unique_ptr<ChildProcess> child_;
    std::vector<std::string> seen_;
    std::map<std::string, std::string> outputs_;
};

// Only the lines that start with one of |prefixes|, in order.
std::vector<std::string> linesStarting(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& prefixes);

}  // namespace nivlet::test
