// Where the bench programs are, where their logs go, and running one to its end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "run/results.h"

namespace nivlet::bench {

namespace fs = std::filesystem;

struct Env {
    fs::path bin;
    fs::path work;
    double seconds = 3.0;  // per stream

    fs::path program(const std::string& name) const { return bin / "bench" / name; }
    std::string log(const std::string& name) const { return (work / name).string(); }
};

bool executable(const fs::path& p);

// Runs a bench program to its end (bounded) and reads what it reports: RESULT lines, and
// for a Google Benchmark program its JSON report too.
std::optional<Results> runProgram(const Env& env, const std::string& name, double bound,
                                  std::string& note);

}  // namespace nivlet::bench
