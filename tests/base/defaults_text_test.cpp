/*
 * Checks the text form of the defaults in both directions. Parsing sorts each member into typed
 * values or, for shapes it does not know, into the raw text as read; writing merges the two maps
 * back into one object. Text that cannot be used yields a named problem and nothing else. The last
 * test joins both halves by parsing what was written.
 */
#include "base/defaults_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nivlet {
namespace {

// {"x": [[…]]} nested |depth| levels in all, the outer object included.
std::string nestedTo(int depth) {
    // The object is the first level, so `depth` must be at least 1: 3 gives {"x":[[]]}.
    return "{\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Some rows fail in more than one way and fix which problem wins. Text past the limit that is also
// cut short is too deep, not bad JSON, so the depth is judged before the end is reached. A
// top-level array is not an object, however deep it goes.
TEST(DefaultsText, ProblemsAreNamed) {
    const struct {
        const char* name;
        std::string text;
        std::optional<DefaultsTextProblem> problem;
    } kCases[] = {
        {"empty", "", DefaultsTextProblem::notJson},
        {"cut short", "{\"a\": [1, 2", DefaultsTextProblem::notJson},
        {"trailing text", "{} {}", DefaultsTextProblem::notJson},
        {"comment", "{/* no */}", DefaultsTextProblem::notJson},
        {"not UTF-8", "{\"a\": \"\xff\"}", DefaultsTextProblem::notJson},
        {"array", "[1]", DefaultsTextProblem::notAnObject},
        {"string", "\"{}\"", DefaultsTextProblem::notAnObject},
        {"deep array", std::string(100, '[') + std::string(100, ']'),
         DefaultsTextProblem::notAnObject},
        {"at the limit", nestedTo(kMaxDefaultsDepth), std::nullopt},
        {"one past the limit", nestedTo(kMaxDefaultsDepth + 1), DefaultsTextProblem::tooDeep},
        {"past the limit and cut short", "{\"x\":" + std::string(kMaxDefaultsDepth, '['),
         DefaultsTextProblem::tooDeep},
        {"empty object", " \n{ }\n", std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF{\"a\": 1}", std::nullopt},
    };
    for (const auto& c : kCases) {
        const DefaultsText parsed = parseDefaultsText(c.text);
        EXPECT_EQ(parsed.problem, c.problem) << c.name;
        if (parsed.problem) {
            // A problem leaves both maps empty, so a caller never gets half of a file.
            EXPECT_TRUE(parsed.values.empty() && parsed.kept.empty()) << c.name;
        }
    }
}

// A repeated name keeps only its last member, even across the two maps: "twice" ends as a value
// although an array came first, and "flip" ends as kept text although a number came first.
TEST(DefaultsText, KnownShapesAreValuesAndTheRestIsTheTextRead) {
    const DefaultsText parsed = parseDefaultsText(
        "\xEF\xBB\xBF {\"speed\" :2.5,\"on\":true,\"name\":\"a\\\"b\",\"when\":{ \"date\" : 1.5 },"
        "\"bytes\":{\"data\":\"AAE=\"},\"list\":[ 1,{\"a\":\"]}\"} ],\"none\":null,"
        "\"wrongDate\":{\"date\":\"soon\"},\"\\u0041\":-0.0e1,\"twice\":[1],\"twice\":\"last\","
        "\"flip\":1,\"flip\":[2]}");
    ASSERT_FALSE(parsed.problem);
    const std::map<std::string, DefaultsValue> values = {
        {"A", -0.0},
        {"bytes", Bytes{0, 1}},
        {"name", std::string("a\"b")},
        {"on", true},
        {"speed", 2.5},
        {"twice", std::string("last")},
        {"when", Date(std::chrono::milliseconds(1500))},
    };
    // Kept text retains its inner spaces. The "]}" inside a string in "list" must not be taken for
    // the end of the array.
    const std::map<std::string, std::string> kept = {
        {"flip", "[2]"},
        {"list", "[ 1,{\"a\":\"]}\"} ]"},
        {"none", "null"},
        {"wrongDate", "{\"date\":\"soon\"}"},
    };
    EXPECT_EQ(parsed.values, values);
    EXPECT_EQ(parsed.kept, kept);
}

TEST(DefaultsText, WritesOneMemberPerLineInKeyOrderAndReadsBackTheSame) {
    const std::map<std::string, DefaultsValue> values = {
        {"b", 2.0},
        {"d", Date(std::chrono::seconds(1))},
        {"text", std::string("é\n\"")},
    };
    // Keys of the two maps interleave in the output (a, b, c, d, text). The line break inside "a"
    // is written as it stands, without new indentation.
    const std::map<std::string, std::string> kept = {{"a", "[ 1,\n  2 ]"}, {"c", "{}"}};
    const std::string text = defaultsText(values, kept);
    EXPECT_EQ(text,
              "{\n"
              "  \"a\": [ 1,\n  2 ],\n"
              "  \"b\": 2.0,\n"
              "  \"c\": {},\n"
              "  \"d\": {\n"
              "    \"date\": \"1970-01-01T00:00:01.000000000Z\"\n"
              "  },\n"
              "  \"text\": \"é\\n\\\"\"\n"
              "}\n");
    // The date changes form on the way, from a time point to ISO text with nine decimals, yet has
    // to read back equal.
    const DefaultsText again = parseDefaultsText(text);
    EXPECT_FALSE(again.problem);
    EXPECT_EQ(again.values, values);
    EXPECT_EQ(again.kept, kept);
    EXPECT_EQ(defaultsText({}, {}), "{}\n");
}

}  // namespace
}  // namespace nivlet
