/*
 * Checks how a PointerLook is read from JSON text, written back and compared. Decoding is lenient
 * about values but strict about types: missing keys keep their defaults, the size is held between
 * 1 and 8 and an unusable style becomes the arrow, while a wrong type in another field yields no
 * look at all. Encoded text is fed back to decode, so both directions must agree on key names and
 * value forms.
 */
#include "live/pointer_look.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

using Style = PointerLook::Style;

TEST(PointerLookDecode, DefaultsClampsAndUnknownStyles) {
    // 18446744073709551615 must end at 8: wrapped into a signed integer it would be -1 and clamp
    // to 1 instead.
    const struct {
        const char* json;
        PointerLook want;
    } kCases[] = {
        {"{}", defaultLook},
        {R"({"on":true,"style":"sparkle","size":20})",
         {true, Style::arrow, 8, "FFFFFF", true, false}},
        {R"({"size":0.5})", {false, Style::arrow, 1, "FFFFFF", true, false}},
        {R"({"size":4.5})", {false, Style::arrow, 4.5, "FFFFFF", true, false}},
        {R"({"size":3})", {false, Style::arrow, 3, "FFFFFF", true, false}},
        {R"({"size":-2})", {false, Style::arrow, 1, "FFFFFF", true, false}},
        {R"({"size":18446744073709551615})", {false, Style::arrow, 8, "FFFFFF", true, false}},
        {R"({"style":"halo"})", {false, Style::halo, 4, "FFFFFF", true, false}},
        {R"({"style":"spot"})", {false, Style::spot, 4, "FFFFFF", true, false}},
        {R"({"style":"dot"})", {false, Style::dot, 4, "FFFFFF", true, false}},
        {R"({"style":"Dot"})", {false, Style::arrow, 4, "FFFFFF", true, false}},
        {R"({"style":3})", {false, Style::arrow, 4, "FFFFFF", true, false}},
        {R"({"style":["halo"]})", {false, Style::arrow, 4, "FFFFFF", true, false}},
        {R"({"on":true,"style":"dot","size":2,"color":"FF0000","fade":false,"share":true,"x":1})",
         {true, Style::dot, 2, "FF0000", false, true}},
        // A null member is as good as a missing one.
        {R"({"on":null,"size":null,"color":null,"fade":null,"share":null,"style":null})",
         defaultLook},
    };
    for (const auto& c : kCases) {
        const auto got = PointerLook::decode(c.json);
        // Stops here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(got) << c.json;
        EXPECT_EQ(*got, c.want) << c.json;
    }
}

TEST(PointerLookDecode, RejectsWrongTypesAndNonObjects) {
    // One bad member rejects the whole object, even beside a good one such as "halo". Numbers 0
    // and 1 do not pass for booleans, and text after the closing brace is an error.
    for (const char* json : {
             R"({"on":"true"})", R"({"on":1})", R"({"size":"4"})", R"({"size":true})",
             R"({"color":16777215})", R"({"color":["FFFFFF"]})", R"({"fade":0})",
             R"({"share":"no"})", R"({"style":"halo","share":{}})", "[]", "true", "\"on\"", "", "{",
             R"({"on":true}})",
             R"({"size":1e999})",  // out of a double's range: not JSON we can read
         }) {
        EXPECT_FALSE(PointerLook::decode(json)) << json;
    }
}

TEST(PointerLookEncode, WritesTheSixKeysInOrderAndRoundTrips) {
    // The text is compared exactly, so key order and the "4.0" form both count.
    EXPECT_EQ(
        defaultLook.encode(),
        R"({"on":false,"style":"arrow","size":4.0,"color":"FFFFFF","fade":true,"share":false})");
    const PointerLook look{true, Style::spot, 2.5, "00FF7F", false, true};
    EXPECT_EQ(
        look.encode(),
        R"({"on":true,"style":"spot","size":2.5,"color":"00FF7F","fade":false,"share":true})");
    for (auto style : {Style::arrow, Style::halo, Style::spot, Style::dot}) {
        // 7.25 lies inside the 1 to 8 range; a size outside it would come back clamped and
        // unequal.
        const PointerLook l{true, style, 7.25, "123456", true, true};
        EXPECT_EQ(PointerLook::decode(l.encode()), l);
    }
    // A colour that is not UTF-8 is written, not thrown.
    const PointerLook odd{false, Style::arrow, 4, "\xFF", true, false};
    EXPECT_FALSE(odd.encode().empty());
}

TEST(PointerLook, EqualityAndDefault) {
    EXPECT_EQ(defaultLook, (PointerLook{false, Style::arrow, 4.0, "FFFFFF", true, false}));
    PointerLook l = defaultLook;
    // Sizes compare without tolerance. Single precision would round this value to 4 and lose the
    // difference.
    l.size = 4.0000001;
    EXPECT_NE(l, defaultLook);
    l = defaultLook;
    // Colours compare as text, so letter case matters.
    l.color = "ffffff";
    EXPECT_NE(l, defaultLook);
}

}  // namespace
}  // namespace nivlet
