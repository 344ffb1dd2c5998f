/*
 * Turns the text and JSON of bench programs into a two-level map, from run name to key to number,
 * and looks figures up in it. The RESULT parser creates the map and the other two readers add to
 * it, so the order of the calls matters where they share a key. Input that does not fit is skipped
 * without an error. A failed lookup gives an empty optional, which keeps a missing figure apart
 * from a zero.
 */
#include "run/results.h"

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>

using nlohmann::json;

namespace nivlet::bench {

// "RESULT overlay idle_pct=0.3 mode=x" stores only idle_pct = 0.3 under "overlay", as strtod finds
// no number in "x". A repeated key keeps its last value.
Results parseResults(const std::string& text) {
    Results r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, name, kv;
        if (!(words >> tag >> name) || tag != "RESULT")
            continue;
        while (words >> kv) {
            auto eq = kv.find('=');
            if (eq == std::string::npos)
                continue;
            char* end = nullptr;
            double v = std::strtod(kv.c_str() + eq + 1, &end);
            if (end != kv.c_str() + eq + 1)
                r[name][kv.substr(0, eq)] = v;
        }
    }
    return r;
}

std::optional<double> get(const Results& r, const std::string& name, const std::string& key) {
    auto a = r.find(name);
    if (a == r.end())
        return std::nullopt;
    auto b = a->second.find(key);
    if (b == a->second.end())
        return std::nullopt;
    return b->second;
}

// The false argument turns parse exceptions off: malformed text comes back as a discarded value
// and leaves r as it was.
void addBenchmarkJson(const std::string& text, Results& r) {
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("benchmarks"))
        return;
    for (const auto& b : j["benchmarks"]) {
        if (!b.contains("name") || !b["name"].is_string())
            continue;
        auto& entry = r[b["name"].get<std::string>()];
        for (const auto& [k, v] : b.items())
            if (v.is_number())
                entry[k] = v.get<double>();
    }
}

// The search follows the map's name order, not the run order, so "BM_X/10" comes before "BM_X/2".
// Matching entries without the key are passed over.
std::optional<double> getPrefix(const Results& r, const std::string& prefix,
                                const std::string& key) {
    for (const auto& [name, values] : r) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        auto it = values.find(key);
        if (it != values.end())
            return it->second;
    }
    return std::nullopt;
}

void addLatenessTable(const std::string& text, Results& r) {
    std::istringstream in(text);
    std::string line;
    auto numbers = [](const std::string& rest) {
        std::istringstream words(rest);
        std::vector<double> v;
        double x;
        while (words >> x) v.push_back(x);
        return v;
    };
    while (std::getline(in, line)) {
        for (auto [label, who] :
             {std::pair{"EpollWorkQueue", "ours"}, std::pair{"bare, default slack", "floor"},
              std::pair{"timerfd + epoll", "epoll"}, std::pair{"AsioWorkQueue", "asio"}}) {
            if (line.rfind(label, 0) != 0)
                continue;
            auto v = numbers(line.substr(std::strlen(label)));
            // The numbers are ticks, p50, p99, max: "EpollWorkQueue 1000 60 110 300 0" gives
            // ours_p50_us = 60, ours_p99_us = 110 and ours_max_us = 300. A p50 already present
            // wins over the whole line.
            if (v.size() < 4 || r["tick"].count(std::string(who) + "_p50_us"))
                continue;
            r["tick"][std::string(who) + "_p50_us"] = v[1];
            r["tick"][std::string(who) + "_p99_us"] = v[2];
            r["tick"][std::string(who) + "_max_us"] = v[3];
        }
    }
}

}  // namespace nivlet::bench
