// The one table the bench prints and writes: rows of our figure, the floor or peer it is
// judged against, and the goal.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nivlet::bench {

// One line of the table. A cell may hold several figures ("p50 / p90 / p99").
using Figures = std::vector<std::optional<double>>;

struct Row {
    std::string measure;
    Figures ours;
    Figures ref;
    std::string unit;
    std::string refLabel;  // what the reference is ("direct path", "Barrier", …)
    std::string goal;      // as text, "" for none
    std::optional<bool> met;
    std::string note;  // why our figure is missing, or a remark
};

struct Report {
    std::vector<Row> rows;
    nlohmann::json details = nlohmann::json::object();

    void add(Row r) { rows.push_back(std::move(r)); }
};

std::string fmt(std::optional<double> v);
std::string fmt(const Figures& v, const std::string& unit);
bool anyValue(const Figures& v);
void printTable(const Report& rep);
nlohmann::json toJson(std::optional<double> v);
nlohmann::json toJson(const Figures& v);
nlohmann::json reportJson(const Report& rep);

std::optional<bool> atMost(std::optional<double> ours, std::optional<double> limit);
// Both goals met; unknown when either is.
std::optional<bool> both(std::optional<bool> a, std::optional<bool> b);
std::optional<double> plus(std::optional<double> a, double b);

}  // namespace nivlet::bench
