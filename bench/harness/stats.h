#pragma once
// Order statistics for the bench tables.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace nivlet::bench {

// The q-quantile (0..1) with linear interpolation between order statistics; absent when
// there are no samples.
inline std::optional<double> quantile(std::vector<double> v, double q) {
    if (v.empty())
        return std::nullopt;
    std::sort(v.begin(), v.end());
    double pos = q * static_cast<double>(v.size() - 1);
    auto lo = static_cast<std::size_t>(std::floor(pos));
    auto hi = std::min(lo + 1, v.size() - 1);
    double f = pos - static_cast<double>(lo);
    return v[lo] + f * (v[hi] - v[lo]);
}

inline std::optional<double> mean(const std::vector<double>& v) {
    if (v.empty())
        return std::nullopt;
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

struct Summary {
    std::optional<double> p50, p90, p99, max;
    std::size_t count = 0;
};

inline Summary summarize(const std::vector<double>& v) {
    Summary s;
    s.count = v.size();
    s.p50 = quantile(v, 0.50);
    s.p90 = quantile(v, 0.90);
    s.p99 = quantile(v, 0.99);
    s.max = quantile(v, 1.0);
    return s;
}

}  // namespace nivlet::bench
