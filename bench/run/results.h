// What the bench programs report, as read back by the driver: RESULT lines, a Google
// Benchmark JSON report, the frame-tick program's own table.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace nivlet::bench {

using Results = std::map<std::string, std::map<std::string, double>>;

Results parseResults(const std::string& text);
std::optional<double> get(const Results& r, const std::string& name, const std::string& key);

// The entries of a Google Benchmark JSON report, each under its run name with every
// numeric field (real_time, cpu_time, iterations and the user counters).
void addBenchmarkJson(const std::string& text, Results& r);

// The first entry whose name starts with |prefix| ("BM_Drain" matches
// "BM_DrainTenThousand/iterations:3/manual_time").
std::optional<double> getPrefix(const Results& r, const std::string& prefix,
                                const std::string& key);

// The frame-tick program's own lateness table, when it prints no RESULT line for it:
//   EpollWorkQueue  ticks p50 p99 max missed      (µs)
//   bare, default slack   ticks p50 p99 max missed
void addLatenessTable(const std::string& text, Results& r);

}  // namespace nivlet::bench
