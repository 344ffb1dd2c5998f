/*
 * Checks how a device's JSON report becomes a DeviceInfo and how that value is turned into the
 * texts shown for it. Decoding is tested with tables of accepted and refused inputs, where refusal
 * is an empty result. The text tests build DeviceInfo values directly, mostly through the watch
 * helper, and compare displayName, modelName and subtitle. The last test walks the watch model
 * table through watchModel and then through the same text functions, so a table entry and the
 * texts derived from it have to agree.
 */
#include "live/device_info.h"

#include <gtest/gtest.h>

#include "live/watch_models.h"

namespace nivlet {
namespace {

// Leaves the platform absent, so the model alone decides between watch and phone texts. The empty
// default name makes displayName fall back to the model's name.
DeviceInfo watch(std::string model, std::string os = "11.1", std::string name = "") {
    return DeviceInfo{std::move(model), std::move(os), std::move(name), 80, false, std::nullopt};
}

TEST(DeviceInfoDecode, AcceptsTheFiveMembersAndAnOptionalPlatform) {
    // Battery may be -1 and may be written as 80.0, because its value is whole. A null platform
    // gives the same result as a missing one, and unknown members are skipped even when they hold
    // nested values. The last case uses ordinary literals because a raw string would keep \n and
    // \t as two characters each instead of whitespace.
    const struct {
        const char* name;
        const char* json;
        DeviceInfo want;
    } kCases[] = {
        {"apple",
         R"({"model":"Watch7,9","os":"11.0","battery":72,"charging":true,"name":"Kim"})",
         {"Watch7,9", "11.0", "Kim", 72, true, std::nullopt}},
        {"android",
         R"({"model":"Pixel 9","os":"15","battery":5,"charging":false,"name":"",)"
         R"("platform":"android"})",
         {"Pixel 9", "15", "", 5, false, "android"}},
        {"platform null",
         R"({"model":"iPhone17,1","os":"18.1","battery":-1,"charging":false,"name":"iPhone",)"
         R"("platform":null})",
         {"iPhone17,1", "18.1", "iPhone", -1, false, std::nullopt}},
        {"extra members ignored",
         R"({"extra":[1,{"x":2}],"model":"M","os":"1","battery":0,"charging":false,"name":"N",)"
         R"("color":"red"})",
         {"M", "1", "N", 0, false, std::nullopt}},
        {"battery written as 80.0",
         R"({"model":"M","os":"1","battery":80.0,"charging":false,"name":"N"})",
         {"M", "1", "N", 80, false, std::nullopt}},
        {"whitespace around",
         " \n{\"model\":\"M\",\"os\":\"1\",\"battery\":1,\"charging\":true,"
         "\"name\":\"\u00E9\"}\t",
         {"M", "1", "\u00E9", 1, true, std::nullopt}},
    };
    for (const auto& c : kCases) {
        const auto got = DeviceInfo::decode(c.json);
        // Stops the test on an empty result, since the next line dereferences it.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(DeviceInfoDecode, RejectsMissingOrMistypedMembers) {
    // The first five cases each leave out one required member; the later ones break a type or the
    // JSON itself. 18446744073709551615 is the largest unsigned 64-bit number and would turn into
    // -1 if it were narrowed without a range check, and -1 is a battery value that decode accepts.
    // In the UTF-8 case the byte C3 opens a two-byte sequence, but a quote follows it.
    const struct {
        const char* name;
        const char* json;
    } kCases[] = {
        {"no battery", R"({"model":"M","os":"1","charging":false,"name":"N"})"},
        {"no model", R"({"os":"1","battery":1,"charging":false,"name":"N"})"},
        {"no os", R"({"model":"M","battery":1,"charging":false,"name":"N"})"},
        {"no charging", R"({"model":"M","os":"1","battery":1,"name":"N"})"},
        {"no name", R"({"model":"M","os":"1","battery":1,"charging":false})"},
        {"battery as text", R"({"model":"M","os":"1","battery":"80","charging":false,"name":"N"})"},
        {"battery fractional",
         R"({"model":"M","os":"1","battery":80.5,"charging":false,"name":"N"})"},
        {"battery too large",
         R"({"model":"M","os":"1","battery":18446744073709551615,"charging":false,"name":"N"})"},
        {"charging as 1", R"({"model":"M","os":"1","battery":1,"charging":1,"name":"N"})"},
        {"model as number", R"({"model":7,"os":"1","battery":1,"charging":false,"name":"N"})"},
        {"os null", R"({"model":"M","os":null,"battery":1,"charging":false,"name":"N"})"},
        {"name as array", R"({"model":"M","os":"1","battery":1,"charging":false,"name":["N"]})"},
        {"platform as number",
         R"({"model":"M","os":"1","battery":1,"charging":false,"name":"N","platform":1})"},
        {"array", R"([{"model":"M","os":"1","battery":1,"charging":false,"name":"N"}])"},
        {"not json", "model=M"},
        {"empty", ""},
        {"truncated", R"({"model":"M","os":"1","battery":1,"charging":false,"name":"N")"},
        {"trailing garbage", R"({"model":"M","os":"1","battery":1,"charging":false,"name":"N"}x)"},
        {"invalid UTF-8",
         "{\"model\":\"\xC3\",\"os\":\"1\",\"battery\":1,\"charging\":false,"
         "\"name\":\"N\"}"},
    };
    for (const auto& c : kCases) EXPECT_FALSE(DeviceInfo::decode(c.json)) << c.name;
}

TEST(DeviceInfoDecode, SurvivesDeepNesting) {
    // Nests 20000 arrays, enough to trouble a parser that uses a stack frame or more for each
    // level. This input is refused because its outermost value is an array, not an object.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    EXPECT_FALSE(DeviceInfo::decode(deep));
    const std::string inside = R"({"model":"M","os":"1","battery":1,"charging":false,"name":"N",)"
                               R"("x":)" +
                               deep + "}";
    // The same nesting under an unknown member must not spoil the report: the decoder has to get
    // past the value and still return the five members around it.
    EXPECT_TRUE(DeviceInfo::decode(inside));
}

TEST(DeviceInfo, EqualityComparesEveryFieldAndPlatformPresence) {
    const DeviceInfo base{"M", "1", "N", 50, false, std::nullopt};
    EXPECT_EQ(base, base);
    DeviceInfo other = base;
    // An empty platform is not the same as none, so comparing only the text with a default of ""
    // would wrongly call these equal.
    other.platform = "";
    EXPECT_NE(base, other);
    // Going back to base before each change keeps the values one field apart, so each inequality
    // is down to that field alone.
    other = base;
    other.battery = 51;
    EXPECT_NE(base, other);
    other = base;
    other.charging = true;
    EXPECT_NE(base, other);
}

// The test is a case-sensitive prefix match: "Watch" alone is enough, "watch6,18" and "AppleWatch"
// are not. Whatever does not match, the empty model included, counts as a phone.
TEST(DeviceInfo, FamilyIsWatchOnlyForModelsBeginningWithWatch) {
    EXPECT_EQ(watch("Watch6,18").family(), DeviceInfo::Family::watch);
    EXPECT_EQ(watch("Watch").family(), DeviceInfo::Family::watch);
    EXPECT_EQ(watch("iPhone17,1").family(), DeviceInfo::Family::phone);
    EXPECT_EQ(watch("watch6,18").family(), DeviceInfo::Family::phone);
    EXPECT_EQ(watch("AppleWatch").family(), DeviceInfo::Family::phone);
    EXPECT_EQ(watch("").family(), DeviceInfo::Family::phone);
}

// A name the user chose wins in displayName, but an empty or generic one such as "iPhone" or
// "Apple Watch" gives way to the model's name. The modelName result ignores the name altogether.
TEST(DeviceInfoTexts, DerivedFromModelNameAndPlatform) {
    const std::string dot = " \u00B7 ";
    // For Watch7,10 the table variant "GPS + Cellular, 42mm" is reordered to size, then Cellular,
    // then system version. GPS is never shown, so Watch3,3 has only "38mm" before its version.
    // Watch9,1 is not in the table but still has the watch prefix, so it becomes a plain "Apple
    // Watch" with no size. The android platform overrides the prefix: there Watch7,10 is shown as
    // the raw model with "Android 5".
    const struct {
        DeviceInfo info;
        std::string display, model, subtitle;
    } kCases[] = {
        {watch("Watch7,10", "11.1"), "Apple Watch Series 10", "Apple Watch Series 10",
         "42mm" + dot + "Cellular" + dot + "watchOS 11.1"},
        {watch("Watch3,3", "8.8"), "Apple Watch Series 3", "Apple Watch Series 3",
         "38mm" + dot + "watchOS 8.8"},
        {watch("Watch2,6", "6.3"), "Apple Watch Series 1", "Apple Watch Series 1",
         "38mm" + dot + "watchOS 6.3"},
        {watch("Watch6,18", "10.0", "Apple Watch"), "Apple Watch Ultra", "Apple Watch Ultra",
         "49mm" + dot + "Cellular" + dot + "watchOS 10.0"},
        {watch("Watch9,1", "12.0"), "Apple Watch", "Apple Watch", "watchOS 12.0"},
        {watch("Watch9,1", "12.0", "Kim's watch"), "Kim's watch", "Apple Watch", "watchOS 12.0"},
        {watch("watch7,10", "11.1"), "iPhone", "iPhone", "iOS 11.1"},
        {{"iPhone17,1", "18.1", "iPhone", 50, false, std::nullopt}, "iPhone", "iPhone", "iOS 18.1"},
        {{"iPhone17,1", "18.1", "Den", 50, false, std::nullopt}, "Den", "iPhone", "iOS 18.1"},
        {{"Pixel 9", "15", "", 50, false, "android"}, "Pixel 9", "Pixel 9", "Android 15"},
        {{"Pixel 9", "15", "iPhone", 50, false, "android"}, "Pixel 9", "Pixel 9", "Android 15"},
        {{"Watch7,10", "5", "", 50, false, "android"}, "Watch7,10", "Watch7,10", "Android 5"},
        {{"Pixel 9", "15", "Sofa", 50, false, "android"}, "Sofa", "Pixel 9", "Android 15"},
        // Another platform is an Apple device as far as names go.
        {{"Watch7,1", "10", "", 50, false, "other"},
         "Apple Watch Series 9",
         "Apple Watch Series 9",
         "41mm" + dot + "watchOS 10"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(displayName(c.info), c.display) << c.info.model;
        EXPECT_EQ(modelName(c.info), c.model) << c.info.model;
        EXPECT_EQ(subtitle(c.info), c.subtitle) << c.info.model;
    }
}

// Each identifier is checked three ways: the raw table entry, the subtitle built from its variant,
// and the model name without the variant.
TEST(WatchModels, TableEntriesAndTheirSubtitles) {
    const std::string dot = " \u00B7 ";
    const struct {
        const char* id;
        const char* name;
        const char* variant;
    } kCases[] = {
        {"Watch1,1", "Apple Watch (1st generation)", "38mm"},
        {"Watch1,2", "Apple Watch (1st generation)", "42mm"},
        {"Watch2,3", "Apple Watch Series 2", "38mm"},
        {"Watch2,4", "Apple Watch Series 2", "42mm"},
        {"Watch2,6", "Apple Watch Series 1", "38mm"},
        {"Watch2,7", "Apple Watch Series 1", "42mm"},
        {"Watch3,1", "Apple Watch Series 3", "GPS + Cellular, 38mm"},
        {"Watch3,2", "Apple Watch Series 3", "GPS + Cellular, 42mm"},
        {"Watch3,3", "Apple Watch Series 3", "GPS, 38mm"},
        {"Watch3,4", "Apple Watch Series 3", "GPS, 42mm"},
        {"Watch4,1", "Apple Watch Series 4", "GPS, 40mm"},
        {"Watch4,2", "Apple Watch Series 4", "GPS, 44mm"},
        {"Watch4,3", "Apple Watch Series 4", "GPS + Cellular, 40mm"},
        {"Watch4,4", "Apple Watch Series 4", "GPS + Cellular, 44mm"},
        {"Watch5,1", "Apple Watch Series 5", "GPS, 40mm"},
        {"Watch5,2", "Apple Watch Series 5", "GPS, 44mm"},
        {"Watch5,3", "Apple Watch Series 5", "GPS + Cellular, 40mm"},
        {"Watch5,4", "Apple Watch Series 5", "GPS + Cellular, 44mm"},
        {"Watch5,9", "Apple Watch SE (1st generation)", "GPS, 40mm"},
        {"Watch5,10", "Apple Watch SE (1st generation)", "GPS, 44mm"},
        {"Watch5,11", "Apple Watch SE (1st generation)", "GPS + Cellular, 40mm"},
        {"Watch5,12", "Apple Watch SE (1st generation)", "GPS + Cellular, 44mm"},
        {"Watch6,1", "Apple Watch Series 6", "GPS, 40mm"},
        {"Watch6,2", "Apple Watch Series 6", "GPS, 44mm"},
        {"Watch6,3", "Apple Watch Series 6", "GPS + Cellular, 40mm"},
        {"Watch6,4", "Apple Watch Series 6", "GPS + Cellular, 44mm"},
        {"Watch6,6", "Apple Watch Series 7", "GPS, 41mm"},
        {"Watch6,7", "Apple Watch Series 7", "GPS, 45mm"},
        {"Watch6,8", "Apple Watch Series 7", "GPS + Cellular, 41mm"},
        {"Watch6,9", "Apple Watch Series 7", "GPS + Cellular, 45mm"},
        {"Watch6,10", "Apple Watch SE (2nd generation)", "GPS, 40mm"},
        {"Watch6,11", "Apple Watch SE (2nd generation)", "GPS, 44mm"},
        {"Watch6,12", "Apple Watch SE (2nd generation)", "GPS + Cellular, 40mm"},
        {"Watch6,13", "Apple Watch SE (2nd generation)", "GPS + Cellular, 44mm"},
        {"Watch6,14", "Apple Watch Series 8", "GPS, 41mm"},
        {"Watch6,15", "Apple Watch Series 8", "GPS, 45mm"},
        {"Watch6,16", "Apple Watch Series 8", "GPS + Cellular, 41mm"},
        {"Watch6,17", "Apple Watch Series 8", "GPS + Cellular, 45mm"},
        {"Watch6,18", "Apple Watch Ultra", "GPS + Cellular, 49mm"},
        {"Watch7,1", "Apple Watch Series 9", "GPS, 41mm"},
        {"Watch7,2", "Apple Watch Series 9", "GPS, 45mm"},
        {"Watch7,3", "Apple Watch Series 9", "GPS + Cellular, 41mm"},
        {"Watch7,4", "Apple Watch Series 9", "GPS + Cellular, 45mm"},
        {"Watch7,5", "Apple Watch Ultra 2", "GPS + Cellular, 49mm"},
        {"Watch7,8", "Apple Watch Series 10", "GPS, 42mm"},
        {"Watch7,9", "Apple Watch Series 10", "GPS, 46mm"},
        {"Watch7,10", "Apple Watch Series 10", "GPS + Cellular, 42mm"},
        {"Watch7,11", "Apple Watch Series 10", "GPS + Cellular, 46mm"},
        {"Watch7,12", "Apple Watch Ultra 3", "GPS + Cellular, 49mm"},
        {"Watch7,13", "Apple Watch SE 3", "GPS, 40mm"},
        {"Watch7,14", "Apple Watch SE 3", "GPS, 44mm"},
        {"Watch7,15", "Apple Watch SE 3", "GPS + Cellular, 40mm"},
        {"Watch7,16", "Apple Watch SE 3", "GPS + Cellular, 44mm"},
        {"Watch7,17", "Apple Watch Series 11", "GPS, 42mm"},
        {"Watch7,18", "Apple Watch Series 11", "GPS, 46mm"},
        {"Watch7,19", "Apple Watch Series 11", "GPS + Cellular, 42mm"},
        {"Watch7,20", "Apple Watch Series 11", "GPS + Cellular, 46mm"},
        {"Watch8,1", "Apple Watch Ultra 4", "GPS + Cellular, 49mm"},
        {"Watch8,2", "Apple Watch Series 12", "GPS, 42mm"},
        {"Watch8,3", "Apple Watch Series 12", "GPS, 46mm"},
        {"Watch8,4", "Apple Watch Series 12", "GPS + Cellular, 42mm"},
        {"Watch8,5", "Apple Watch Series 12", "GPS + Cellular, 46mm"},
    };
    // Guards this list against losing a row unnoticed. It says nothing about the size of the table
    // behind watchModel, so a model added there needs a row here and a new count.
    EXPECT_EQ(std::size(kCases), 62u);
    for (const auto& c : kCases) {
        const auto m = watchModel(c.id);
        ASSERT_TRUE(m) << c.id;
        EXPECT_EQ(*m, (WatchModel{c.name, c.variant})) << c.id;
        const std::string variant = c.variant;
        // Relies on each variant ending in two digits and "mm", so the last four characters are
        // the size: "GPS, 41mm" gives "41mm".
        const std::string size = variant.substr(variant.size() - 4);
        const bool cellular = variant.find("Cellular") != std::string::npos;
        // Rebuilds the expected text from the row itself. Watch6,18 with version 9 gives the size
        // 49mm, then Cellular, then watchOS 9, joined by the dot; Watch7,1 has no Cellular part
        // and goes from 41mm straight to watchOS 9.
        EXPECT_EQ(subtitle(watch(c.id, "9")),
                  size + dot + (cellular ? "Cellular" + dot : "") + "watchOS 9")
            << c.id;
        EXPECT_EQ(modelName(watch(c.id)), c.name) << c.id;
    }
    // The lookup needs the whole identifier exactly: a lower-case letter or a trailing space
    // misses. Watch7,6, Watch7,7 and Watch5,5 fall in gaps of the numbering and must not be
    // answered with a neighbour.
    for (const char* miss : {"Watch7,6", "Watch7,7", "watch7,9", "Watch7,9 ", "Watch5,5", ""}) {
        EXPECT_FALSE(watchModel(miss)) << miss;
    }
}

}  // namespace
}  // namespace nivlet
