/*
 * Runs a bench program as a child process, with its output going to logs in the work directory,
 * and merges its reports into one result set; each failure returns nothing and leaves a short
 * reason in the note.
 */
#include "run/programs.h"

#include <unistd.h>

#include "harness/process.h"

namespace nivlet::bench {

bool executable(const fs::path& p) {
    return access(p.c_str(), X_OK) == 0;
}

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
    // The table comes last because it only fills in tick figures that the earlier sources did not
    // give.
    auto r = parseResults(c->output());
    addBenchmarkJson(readFile(jsonPath), r);
    addLatenessTable(c->output(), r);
    // A non-zero exit discards the figures even if some were parsed.
    if (c->exitStatus() != 0 || r.empty()) {
        note = c->exitStatus() != 0 ? "failed" : "nothing reported";
        return std::nullopt;
    }
    return r;
}

}  // namespace nivlet::bench
