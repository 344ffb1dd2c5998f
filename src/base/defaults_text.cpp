/*
 * Turns the text of a JSON object into typed values plus raw member text, and writes both back as
 * one object. Reading takes two passes: a SAX pass checks the grammar, the nesting cap and the
 * kind of the root, then a small scanner cuts the text into members. The scanner depends on that
 * order, since it looks at little more than quotes, brackets and separators. Shallow members are
 * offered to fromJson(); whatever it declines, and whatever is nested deeper, is kept as source
 * text. Writing merges the two sorted maps.
 */
#include "base/defaults_text.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace nivlet {

namespace {

using Json = nlohmann::json;

// --- Dates as RFC 3339 UTC text ---

std::string dateText(const Date& date) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(date.time_since_epoch());
    // floor, unlike a plain cast, rounds towards the past, so the time of day is not negative
    // before 1970: −1 s falls on 1969-12-31 with 86399 s left, printed as 23:59:59.
    const auto day = floor<days>(ns);
    const year_month_day ymd{sys_days(day)};
    const hh_mm_ss time{ns - day};
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%09" PRId64 "Z",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<std::int64_t>(time.subseconds().count()));
    return out;
}

// Reads exactly |count| decimal digits; a sign or a space is refused. Callers ask for at most
// nine, which keeps the result within an int.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
    if (at + count > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::optional<Date> parseDateText(std::string_view s) {
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
        s[13] != ':' || s[16] != ':' || (s.back() != 'Z' && s.back() != 'z')) {
        return std::nullopt;
    }
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    // A leap second written as :60 is refused here.
    if (!y || !mo || !d || !h || !mi || !sec || *h > 23 || *mi > 59 || *sec > 59)
        return std::nullopt;
    std::int64_t fraction = 0;
    const std::size_t end = s.size() - 1;
    if (end > 19) {
        // The fraction lies between the dot at index 19 and the final Z. "2024-05-01T12:00:00.5Z"
        // has 22 characters, so |end| is 21 and |count| is 1; the 5 is then multiplied by ten
        // eight times to give 500000000 ns.
        const std::size_t count = end - 20;
        if (s[19] != '.' || count < 1 || count > 9)
            return std::nullopt;
        const auto f = digits(s, 20, count);
        if (!f)
            return std::nullopt;
        fraction = *f;
        for (std::size_t i = count; i < 9; ++i) fraction *= 10;
    }
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                             day{static_cast<unsigned>(*d)}};
    // The digit checks let through days such as 02-30 or month 13; ok() knows month lengths and
    // leap years.
    if (!ymd.ok())
        return std::nullopt;
    const std::int64_t seconds =
        duration_cast<std::chrono::seconds>(sys_days(ymd).time_since_epoch()).count() + *h * 3600 +
        *mi * 60 + *sec;
    // The clock's 64-bit nanoseconds reach from 1677 to 2262.
    if (seconds < -9'000'000'000LL || seconds > 9'000'000'000LL)
        return std::nullopt;
    // At the bound, 9e9 s becomes 9e18 ns, below the 64-bit limit of about 9.22e18, so neither the
    // product nor the added fraction overflows. The fraction counts forward before 1970 too:
    // 23:59:59.5 on 1969-12-31 is −1 s plus 500000000 ns.
    return Date(duration_cast<Date::duration>(nanoseconds(seconds * 1'000'000'000LL + fraction)));
}

std::optional<Date> dateFromSeconds(double seconds) {
    using namespace std::chrono;
    // NaN compares false with both bounds, so it needs the isfinite test. The range has to be
    // settled before the cast, because converting an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(seconds) || seconds < -9e9 || seconds > 9e9)
        return std::nullopt;
    return Date(duration_cast<Date::duration>(duration<double>(seconds)));
}

// --- Bytes as base64 ---

std::string base64(const Bytes& bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // libsodium's length counts the terminating NUL: three bytes need 5 characters here, and the
    // resize below cuts the string to 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<Bytes> fromBase64(const std::string& text) {
    // Room for the largest possible result, rounded up: the eight characters of "AAEC/w==" reserve
    // 9 bytes, and |length| comes back as 4.
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an |end| pointer, libsodium may succeed after decoding only a prefix, stopping at the
    // first foreign character. Comparing |end| with the end of the text refuses such input, so the
    // member stays raw text.
    if (sodium_base642bin(out.data(), out.size(), text.c_str(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// --- Values ---

Json toJson(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Date>) {
                return Json{{"date", dateText(v)}};
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return Json{{"data", base64(v)}};
            } else {
                return Json(v);
            }
        },
        value);
}

std::optional<DefaultsValue> fromJson(const Json& j) {
    if (j.is_boolean())
        return DefaultsValue(j.get<bool>());
    // Integers count as numbers too, so a 3 in the file becomes the double 3.0 and is written back
    // as 3.0.
    if (j.is_number())
        return DefaultsValue(j.get<double>());
    if (j.is_string())
        return DefaultsValue(j.get<std::string>());
    // An object with a second member is not claimed as a date or bytes; otherwise that extra
    // member would be lost on the next write.
    if (j.is_object() && j.size() == 1) {
        if (auto it = j.find("date"); it != j.end()) {
            std::optional<Date> date;
            if (it->is_string())
                date = parseDateText(it->get<std::string>());
            if (it->is_number())
                date = dateFromSeconds(it->get<double>());
            if (date)
                return DefaultsValue(*date);
        }
        if (auto it = j.find("data"); it != j.end() && it->is_string()) {
            if (auto bytes = fromBase64(it->get<std::string>()))
                return DefaultsValue(std::move(*bytes));
        }
    }
    return std::nullopt;
}

// --- Reading without recursion ---

// Validates the whole text with the library's iterative parser, counting depth as it goes,
// and stops at the first level past the cap.
struct DepthCheck {
    int depth = 0;
    bool tooDeep = false;
    bool sawRoot = false;
    bool rootIsObject = false;

    // Returning true lets the parser go on; false stops it and makes sax_parse() return false.
    bool scalar() {
        sawRoot = true;
        return true;
    }
    bool open(bool object) {
        // Only the first event describes the root; later containers leave rootIsObject alone.
        if (!sawRoot) {
            sawRoot = true;
            rootIsObject = object;
        }
        // The root itself is level one. The flag is needed because the parser's false result looks
        // the same for a depth stop and a syntax error.
        if (++depth > kMaxDefaultsDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth;
        return true;
    }

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
    bool string(Json::string_t&) { return scalar(); }
    bool binary(Json::binary_t&) { return scalar(); }
    bool start_object(std::size_t) { return open(true); }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    // Returning false reports bad text through sax_parse()'s result instead of an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }
};

// The scanners below only walk text the check above accepted, so they need to know
// strings and brackets and nothing else; any surprise still ends in a refusal.

bool isSpace(char c) {
    // These are the four characters JSON allows between tokens, so the scanner skips what the
    // parser skipped.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t at) {
    while (at < s.size() && isSpace(s[at])) ++at;
    return at;
}

// One past the closing quote of the string whose opening quote is at |at|.
std::optional<std::size_t> stringEnd(std::string_view s, std::size_t at) {
    // A backslash also skips the character after it, so an escaped quote does not end the string:
    // for "a\"b" with its opening quote at 0, the result is 6. UTF-8 continuation bytes cannot be
    // mistaken for a quote or backslash.
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return std::nullopt;
}

struct ValueSpan {
    std::size_t end;
    int depth;  // 0 for a scalar, 1 for a flat object or array, ...
};

std::optional<ValueSpan> valueSpan(std::string_view s, std::size_t at) {
    if (at >= s.size())
        return std::nullopt;
    if (s[at] == '"') {
        const auto end = stringEnd(s, at);
        return end ? std::optional(ValueSpan{*end, 0}) : std::nullopt;
    }
    if (s[at] != '{' && s[at] != '[') {
        std::size_t i = at;
        while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
        // An empty scalar is refused, so a missing value does not yield a zero-length member.
        return i > at ? std::optional(ValueSpan{i, 0}) : std::nullopt;
    }
    int depth = 0, deepest = 0;
    for (std::size_t i = at; i < s.size();) {
        const char c = s[i];
        // Strings are jumped over whole, because a bracket inside one must not change the depth.
        if (c == '"') {
            const auto end = stringEnd(s, i);
            if (!end)
                return std::nullopt;
            i = *end;
            continue;
        }
        if (c == '{' || c == '[') {
            // One counter serves both bracket kinds, since the parser has already matched them.
            // For [[1],2] the depth peaks at 2 and returns to 0 at the last bracket, giving end 7
            // and depth 2.
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return ValueSpan{i + 1, deepest};
        }
        ++i;
    }
    return std::nullopt;
}

DefaultsText refused(DefaultsTextProblem problem) {
    // Starts from a fresh result, so members gathered before a failure are not handed out.
    DefaultsText out;
    out.problem = problem;
    return out;
}

// Splits the top-level object into members; the values we know become values.
DefaultsText members(std::string_view s) {
    DefaultsText out;
    std::size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // the parser allows a BOM
    i = skipSpace(s, i);
    if (i >= s.size() || s[i] != '{')
        return refused(DefaultsTextProblem::notJson);
    i = skipSpace(s, i + 1);
    if (i < s.size() && s[i] == '}')
        return out;
    // Each round takes at least one key, so it ends within the text.
    while (i < s.size()) {
        const auto keyEnd = s[i] == '"' ? stringEnd(s, i) : std::nullopt;
        if (!keyEnd)
            return refused(DefaultsTextProblem::notJson);
        const Json keyJson = Json::parse(s.substr(i, *keyEnd - i), nullptr, false);
        if (!keyJson.is_string())
            return refused(DefaultsTextProblem::notJson);
        const std::string key = keyJson.get<std::string>();
        i = skipSpace(s, *keyEnd);
        if (i >= s.size() || s[i] != ':')
            return refused(DefaultsTextProblem::notJson);
        i = skipSpace(s, i + 1);
        const auto span = valueSpan(s, i);
        if (!span)
            return refused(DefaultsTextProblem::notJson);
        const std::string_view text = s.substr(i, span->end - i);
        // Every shape we know is at most one level deep; deeper members stay text.
        std::optional<DefaultsValue> value;
        if (span->depth <= 1) {
            if (const Json j = Json::parse(text, nullptr, false); !j.is_discarded())
                value = fromJson(j);
        }
        if (value) {
            // Each key lives in one map only and the last duplicate wins: {"a":1,"a":null} ends
            // with no value for a and the kept text null.
            out.kept.erase(key);
            out.values.insert_or_assign(key, std::move(*value));
        } else {
            out.values.erase(key);
            out.kept.insert_or_assign(key, std::string(text));
        }
        i = skipSpace(s, span->end);
        if (i < s.size() && s[i] == '}')
            return out;
        if (i >= s.size() || s[i] != ',')
            return refused(DefaultsTextProblem::notJson);
        i = skipSpace(s, i + 1);
    }
    return refused(DefaultsTextProblem::notJson);
}

// A value as it stands inside the file's object: two more spaces on every further line.
std::string indentedValue(const DefaultsValue& value) {
    // Replace, not throw, on text that is not UTF-8: a setting is never worth a crash.
    const std::string text = toJson(value).dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 8);
    // Line breaks inside strings are escaped by dump(), so each newline seen here is layout and
    // can be indented without altering the value.
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += "  ";
    }
    return out;
}

}  // namespace

DefaultsText parseDefaultsText(std::string_view text) {
    DepthCheck check;
    const bool valid = Json::sax_parse(text, &check, Json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    // Tested before |valid|, because stopping at the cap also makes the parse return false and
    // would otherwise be reported as notJson.
    if (check.tooDeep)
        return refused(DefaultsTextProblem::tooDeep);
    if (!valid)
        return refused(DefaultsTextProblem::notJson);
    if (!check.rootIsObject)
        return refused(DefaultsTextProblem::notAnObject);
    return members(text);
}

std::string defaultsText(const std::map<std::string, DefaultsValue>& values,
                         const std::map<std::string, std::string>& kept) {
    std::string out = "{";
    bool first = true;
    auto member = [&](const std::string& key, std::string_view value) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ": ";
        out += value;
    };
    // Both maps are in key order; merged, the file is too.
    auto v = values.begin();
    auto k = kept.begin();
    while (v != values.end() || k != kept.end()) {
        // On equal keys the kept text goes out first and the typed value after it; as members()
        // lets the later duplicate win, reading the file back gives the typed value.
        if (k == kept.end() || (v != values.end() && v->first < k->first)) {
            member(v->first, indentedValue(v->second));
            ++v;
        } else {
            // Kept text goes out without re-indenting, which preserves it byte for byte.
            member(k->first, k->second);
            ++k;
        }
    }
    // With no members the braces close up, giving {} and a newline.
    out += first ? "}\n" : "\n}\n";
    return out;
}

}  // namespace nivlet
