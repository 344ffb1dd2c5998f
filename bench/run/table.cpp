/*
 * Formats the report twice from the same rows: as an aligned text table on stdout and as JSON with
 * machine data and raw details. Missing figures stay empty optionals all the way through, becoming
 * a dash in the text and null in the JSON. The small helpers at the end do arithmetic and
 * comparisons on such optionals, so that a figure nobody measured leads to an unknown verdict and
 * not to a failed goal.
 */
#include "run/table.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <thread>

using nlohmann::json;

namespace nivlet::bench {

namespace {

// Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx): "≤ 5 %" is 7 bytes but 5
// columns. Byte counts would push the columns out of line.
std::size_t width(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string pad(const std::string& s, std::size_t w) {
    auto n = width(s);
    // The comparison keeps the unsigned subtraction from wrapping when the text is wider than w.
    return s + std::string(n < w ? w - n : 0, ' ');
}

}  // namespace

std::string fmt(std::optional<double> v) {
    if (!v)
        return "—";
    char buf[64];
    double a = std::fabs(*v);
    // Precision falls as the magnitude grows: 143 prints as "143", 16.67 as "16.7", 4.2 as "4.20"
    // and 0.5 as "0.500".
    const char* f = a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f";
    std::snprintf(buf, sizeof buf, f, *v);
    return buf;
}

// One missing figure among several keeps its place, as in "1.20 / — ms"; if all are missing, a
// single dash stands without the unit.
std::string fmt(const Figures& v, const std::string& unit) {
    std::string s;
    bool any = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        s += (i ? " / " : "") + fmt(v[i]);
        any = any || v[i].has_value();
    }
    if (!any)
        return "—";
    return s + (unit.empty() ? "" : " " + unit);
}

bool anyValue(const Figures& v) {
    for (const auto& x : v)
        if (x)
            return true;
    return false;
}

// All cells are built before anything is printed, because a column's width depends on its widest
// cell in any row.
void printTable(const Report& rep) {
    std::vector<std::array<std::string, 5>> cells;
    cells.push_back({"measure", "ours", "floor / peer", "goal", "met"});
    for (const auto& r : rep.rows) {
        std::string ours = r.ours.empty() ? "" : fmt(r.ours, r.unit);
        if (!r.note.empty())
            ours += (ours.empty() ? "(" : " (") + r.note + ")";
        std::string ref = r.ref.empty() ? "" : fmt(r.ref, r.unit);
        if (anyValue(r.ref) && !r.refLabel.empty())
            ref += " (" + r.refLabel + ")";
        // A dash means the goal could not be judged; a blank means the row has no goal.
        std::string met = r.met ? (*r.met ? "yes" : "NO") : (r.goal.empty() ? "" : "—");
        cells.push_back({r.measure, ours, ref, r.goal, met});
    }
    std::array<std::size_t, 5> w{};
    for (const auto& c : cells)
        for (int i = 0; i < 5; ++i) w[i] = std::max(w[i], width(c[i]));
    for (std::size_t k = 0; k < cells.size(); ++k) {
        std::string line;
        for (int i = 0; i < 5; ++i) line += pad(cells[k][i], w[i]) + (i < 4 ? "  " : "");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
        if (k == 0) {
            std::size_t total = 0;
            for (auto x : w) total += x + 2;
            // Each column counted two for a gap, but the last has none, hence the - 2.
            std::printf("%s\n", std::string(total - 2, '-').c_str());
        }
    }
    std::fflush(stdout);
}

json toJson(std::optional<double> v) {
    return v ? json(*v) : json(nullptr);
}

// The shape depends on the count: none gives null, one a bare number, several an array with null
// for each missing figure.
json toJson(const Figures& v) {
    if (v.empty())
        return nullptr;
    if (v.size() == 1)
        return toJson(v[0]);
    json a = json::array();
    for (const auto& x : v) a.push_back(toJson(x));
    return a;
}

// "met" is null both for a row without a goal and for one that could not be judged; the goal text
// tells them apart.
json reportJson(const Report& rep) {
    json rows = json::array();
    for (const auto& r : rep.rows) {
        rows.push_back({{"measure", r.measure},
                        {"ours", toJson(r.ours)},
                        {"reference", toJson(r.ref)},
                        {"referenceKind", r.refLabel},
                        {"unit", r.unit},
                        {"goal", r.goal},
                        {"met", r.met ? json(*r.met) : json(nullptr)},
                        {"note", r.note}});
    }
    // Zeroed first, so the kernel string is empty if uname fails.
    utsname u{};
    uname(&u);
    json machine = {{"cores", std::thread::hardware_concurrency()},
                    {"kernel", std::string(u.release)},
                    {"time", static_cast<std::int64_t>(std::time(nullptr))}};
    return {{"machine", machine}, {"rows", rows}, {"details", rep.details}};
}

// The limit itself still passes.
std::optional<bool> atMost(std::optional<double> ours, std::optional<double> limit) {
    if (!ours || !limit)
        return std::nullopt;
    return *ours <= *limit;
}

// A failed goal beside an unknown one is unknown too, not false.
std::optional<bool> both(std::optional<bool> a, std::optional<bool> b) {
    if (!a || !b)
        return std::nullopt;
    return *a && *b;
}

std::optional<double> plus(std::optional<double> a, double b) {
    if (!a)
        return std::nullopt;
    return *a + b;
}

}  // namespace nivlet::bench
