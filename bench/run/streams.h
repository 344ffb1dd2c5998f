// Pointer streams along +x and what they are judged by: latency from a step's send to the
// motion it caused, the share that lands within three ticks, the CPU of the process.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "harness/datagrams.h"
#include "harness/motion.h"
#include "harness/stats.h"

namespace nivlet::bench {

constexpr int kStepPx = 5;          // pixels per step of a stream
constexpr int kStartX = 100;        // where each stream starts on the observed display
constexpr int kWideScreen = 12000;  // room for a whole stream along +x
constexpr std::int64_t kShareWindowNs = 10'400'000;  // 2.5 ticks: the first three ticks
const int kRates[] = {60, 120, 240};

struct StreamFigures {
    Summary latency;
    std::optional<double> share;
    std::size_t steps = 0;
    std::size_t missed = 0;
    std::optional<double> cpu;       // percent of a core, of the process under test
    std::optional<double> sentRate;  // steps per second as actually sent
};

nlohmann::json figuresJson(const StreamFigures& f);
StreamFigures figuresFrom(const std::vector<Step>& steps, const std::vector<MotionSample>& ev);

// Sends |count| sealed pointer frames at |rate| to 127.0.0.1:|port|, kStepPx per frame,
// paced on absolute deadlines; returns the steps with their send times.
std::vector<Step> sendStream(int fd, const sockaddr_in& to, const Key& key, std::uint32_t session,
                             std::uint32_t& sequence, std::int32_t& totalX, int rate, int count,
                             double startX);

}  // namespace nivlet::bench
