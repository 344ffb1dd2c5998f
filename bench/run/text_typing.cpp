#include <cmath>
#include <string>

#include "run/families.h"

namespace nivlet::bench {

// Characters per second that reach an X client through the XTest sink, by kind, each
// goal also asking that every character came out right; what they were before spare
// keycodes had four slots each (143/s for every kind outside the layout, measured on
// Xvfb) is the reference.
void textTyping(const Env& env, Report& rep) {
    std::string note;
    auto r = runProgram(env, "bench_text_typing", 240, note);
    Results none;
    const Results& res = r ? *r : none;
    constexpr double kBefore = 143;
    for (const char* kind : {"ascii", "latin1", "cjk", "emoji"}) {
        const auto v = get(res, std::string("text_") + kind, "chars_per_s");
        const bool exact = get(res, std::string("text_") + kind, "exact") == 1.0;
        const bool paced = std::string(kind) != "ascii";
        rep.add({std::string("text: ") + kind + " characters/s",
                 {v},
                 {paced ? std::optional(kBefore) : std::nullopt},
                 "/s",
                 paced ? "one slot per spare keycode" : "",
                 paced ? "≥ 4× before, exact" : "",
                 paced && v ? std::optional(*v >= 4 * kBefore && exact) : std::nullopt,
                 r ? "" : note});
    }
    for (const char* kind : {"latin1", "cjk", "emoji"}) {
        const auto v = get(res, std::string("text_") + kind + "_pings", "chars_per_s");
        const bool exact = get(res, std::string("text_") + kind + "_pings", "exact") == 1.0;
        rep.add({std::string("text: ") + kind + " characters/s, client answers pings",
                 {v},
                 {kBefore},
                 "/s",
                 "one slot per spare keycode",
                 "≥ 4× before, exact",
                 v ? std::optional(*v >= 4 * kBefore && exact) : std::nullopt,
                 r ? "" : note});
    }
    rep.add({"text: a move after a 600-character paste waits",
             {get(res, "text_pointer_wait", "ms")},
             {4213},
             "ms",
             "before: behind the text",
             "",
             std::nullopt,
             r ? "" : note});
}

}  // namespace nivlet::bench
