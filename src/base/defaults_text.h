#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/defaults.h"

namespace nivlet {

// Nesting deeper than this (the outer object counts as one) is not a settings file: no
// one writes it by hand and we never write it.
inline constexpr int kMaxDefaultsDepth = 16384;

enum class DefaultsTextProblem { notJson, tooDeep, notAnObject };

// What a settings file holds: the values we know, and every other member as the exact
// text that was read, so that writing it back changes not a byte of it.
struct DefaultsText {
    std::map<std::string, DefaultsValue> values;
    std::map<std::string, std::string> kept;
    std::optional<DefaultsTextProblem> problem;  // when set, both maps are empty

    bool operator==(const DefaultsText&) const = default;
};

// Reads one JSON object. Nothing here recurses, so no depth of input can exhaust the
// stack; past kMaxDefaultsDepth it is tooDeep. A key given twice keeps its last member.
DefaultsText parseDefaultsText(std::string_view text);

// The file for |values| and |kept|, whose keys must not overlap: one member per line,
// indented by two, in key order; kept members exactly as they were read.
std::string defaultsText(const std::map<std::string, DefaultsValue>& values,
                         const std::map<std::string, std::string>& kept);

}  // namespace nivlet
