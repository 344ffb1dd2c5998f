/*
 * Keeps pointer reports and sample rates in separate vectors and counts clicks, so order holds
 * within one kind but is lost between kinds.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "input/input_report.h"

namespace nivlet {

// Records every report in order, for tests.
class RecordingReport final : public InputReport {
  public:
    // Equality compares the doubles exactly, so expected values must match to the bit.
    struct Pointer {
        Point fraction;
        double aimLeft;
        double aimUp;
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };

    void pointer(Point fraction, double aimLeft, double aimUp) override {
        pointers.push_back({fraction, aimLeft, aimUp});
    }
    void sampleRate(std::int64_t rate) override { rates.push_back(rate); }
    void click() override { clicks += 1; }

    std::vector<Pointer> pointers;
    std::vector<std::int64_t> rates;
    std::int64_t clicks = 0;
};

}  // namespace nivlet
