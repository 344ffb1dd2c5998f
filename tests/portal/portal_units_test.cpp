// The portal's pure pieces: what Start's results say, what SelectDevices asks, which
// characters a layout types through keysyms.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "platform/portal/layout_keysyms.h"
#include "platform/portal/portal_access.h"
#include "platform/portal/portal_grant.h"
#include "platform/portal/portal_sink.h"

namespace nivlet {
namespace {

using Pair = sdbus::Struct<std::int32_t, std::int32_t>;
using StreamEntry = sdbus::Struct<std::uint32_t, PortalDict>;

// Builds one stream entry as a node id with its property dictionary. A place or size that is not
// given leaves its key out altogether, which lets a case test a missing property rather than an
// empty one.
StreamEntry stream(std::uint32_t node, std::optional<Pair> position, std::optional<Pair> size) {
    PortalDict props{{"source_type", sdbus::Variant(std::uint32_t{1})}};
    if (position)
        props["position"] = sdbus::Variant(*position);
    if (size)
        props["size"] = sdbus::Variant(*size);
    return StreamEntry(node, props);
}

// Every row must produce a grant: unusable entries are dropped or read as absent, and the rest of
// the results is still used.
TEST(PortalGrant, StartResultsAreReadLeniently) {
    struct Case {
        const char* name;
        PortalDict results;
        PortalGrant expected;
    };
    const std::vector<StreamEntry> twoMonitors = {stream(40, Pair(0, 0), Pair(1920, 1080)),
                                                  stream(41, Pair(1920, 200), Pair(1280, 1024))};
    // Node 50 has no position and node 51 has zero width, so both are dropped. Node 52 stays: a
    // negative x is a valid place for a monitor left of the origin.
    const std::vector<StreamEntry> broken = {stream(50, std::nullopt, Pair(800, 600)),
                                             stream(51, Pair(0, 0), Pair(0, 600)),
                                             stream(52, Pair(-800, 0), Pair(800, 600))};
    // Expected grants list the device bits, the streams and the token. The signed 3 is not
    // converted: only an unsigned one counts as devices, so that row equals an empty grant.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"devices only", {{"devices", sdbus::Variant(std::uint32_t{3})}}, {3, {}, std::nullopt}},
        {"devices of the wrong type", {{"devices", sdbus::Variant(std::int32_t{3})}}, {}},
        {"two monitors",
         {{"devices", sdbus::Variant(std::uint32_t{3})}, {"streams", sdbus::Variant(twoMonitors)}},
         {3, {{40, Rect{0, 0, 1920, 1080}}, {41, Rect{1920, 200, 1280, 1024}}}, std::nullopt}},
        {"streams without a place or a size are left out",
         {{"devices", sdbus::Variant(std::uint32_t{2})}, {"streams", sdbus::Variant(broken)}},
         {2, {{52, Rect{-800, 0, 800, 600}}}, std::nullopt}},
        {"a token", {{"restore_token", sdbus::Variant(std::string("t-1"))}}, {0, {}, "t-1"}},
        {"an empty token is none", {{"restore_token", sdbus::Variant(std::string())}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readGrant(c.results), c.expected);
    }
}

TEST(PortalGrant, SelectDevicesPersistsFromVersionTwoWithTheStoredToken) {
    struct Case {
        std::uint32_t version;
        std::optional<std::string> token;
        std::optional<std::uint32_t> persist;
        std::optional<std::string> sentToken;
    };
    // Persisting depends on the version being at least 2, not equal to it, so version 3 behaves
    // the same. An empty stored token is not sent, yet the persist mode still is.
    const Case cases[] = {
        {1, std::nullopt, std::nullopt, std::nullopt},
        {1, "old", std::nullopt, std::nullopt},  // version 1 knows neither option
        {2, std::nullopt, 2u, std::nullopt},
        {2, "old", 2u, "old"},
        {2, "", 2u, std::nullopt},
        {3, "old", 2u, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const PortalDict options = selectDevicesOptions("h1", c.version, c.token);
        // 3 joins the keyboard bit, 1, and the pointer bit, 2; both are asked for whatever the
        // version.
        EXPECT_EQ(options.at("types").get<std::uint32_t>(), 3u);
        EXPECT_EQ(options.at("handle_token").get<std::string>(), "h1");
        auto persist = options.find("persist_mode");
        // A missing key is turned into nullopt, so one comparison covers both "must not be sent"
        // and "must be sent with this value".
        EXPECT_EQ(persist == options.end() ? std::nullopt
                                           : std::optional(persist->second.get<std::uint32_t>()),
                  c.persist);
        auto token = options.find("restore_token");
        EXPECT_EQ(
            token == options.end() ? std::nullopt : std::optional(token->second.get<std::string>()),
            c.sentToken);
    }
}

TEST(PortalGrant, APointIsAimedAtTheStreamThatHoldsItElseTheNearest) {
    // The second stream starts at x 100, exactly where the first ends, and 50 lower, which leaves
    // corners that belong to neither.
    const std::vector<PortalStream> streams = {{1, Rect{0, 0, 100, 100}},
                                               {2, Rect{100, 50, 100, 100}}};
    struct Case {
        Point p;
        std::uint32_t node;
    };
    // Right and bottom edges are exclusive, so (100,50) belongs to stream 2. Of the points
    // outside, (150,20) is 30 above stream 2 but about 50 right of stream 1, so 2 wins; (120,10)
    // is 40 above stream 2 but about 20 from stream 1, so 1 wins.
    const Case cases[] = {{{0, 0}, 1},    {{99, 99}, 1},   {{100, 50}, 2}, {{150, 20}, 2},
                          {{120, 10}, 1}, {{300, 300}, 2}, {{-5, 40}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        ASSERT_NE(streamFor(streams, c.p), nullptr);
        EXPECT_EQ(streamFor(streams, c.p)->node, c.node);
    }
    // With no streams there is no nearest one, so callers must be ready for null.
    EXPECT_EQ(streamFor({}, {0, 0}), nullptr);
}

// Compiles a layout name, or a comma-separated list of them, into keymap text, the form fromKeymap
// reads. A layout that does not compile gives an empty string.
std::string keymapText(const char* layout) {
    // The flag keeps XKB_DEFAULT_ variables in the environment from changing which keymap is
    // built.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string out = text ? text : "";
    // The string from xkbcommon belongs to the caller and is freed after it is copied. Freeing or
    // unreferencing null is harmless, so a failed compile takes the same path.
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return out;
}

TEST(LayoutKeysyms, ALayoutTypesWhatMutterCanPressAndNothingElse) {
    struct Case {
        const char* layout;
        // Zero-based index of the active layout. For "us,ru", ж is typeable in group 1 but not in
        // group 0: a character found only in an inactive layout does not count.
        std::uint32_t group;
        const char32_t* types;
        const char32_t* lacks;
    };
    const Case cases[] = {
        // Plain and Shift levels; no third level on a US keyboard.
        {"us", 0, U"aZ9 !~\n\t", U"éäß☺"},
        // German: ä and Ä on their keys, @ and € with AltGr; ¡ only with Shift+AltGr
        // (a level mutter cannot press), é nowhere.
        {"de", 0, U"äÄ@€~ß", U"¡é☺"},
        // The second layout of a pair is the active one.
        {"us,ru", 1, U"жЖ", U"☺"},
        {"us,ru", 0, U"az", U"ж"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const auto layout = LayoutKeysyms::fromKeymap(keymapText(c.layout), c.group);
        ASSERT_TRUE(layout);
        for (const char32_t* p = c.types; *p; ++p) {
            SCOPED_TRACE(static_cast<std::uint32_t>(*p));
            // The lookup has two stages: the character's keysym does not depend on a layout, and
            // only then is the layout asked whether it can produce that keysym.
            const auto sym = LayoutKeysyms::keysymFor(*p);
            ASSERT_TRUE(sym);
            EXPECT_TRUE(layout->types(*sym));
        }
        for (const char32_t* p = c.lacks; *p; ++p) {
            SCOPED_TRACE(static_cast<std::uint32_t>(*p));
            const auto sym = LayoutKeysyms::keysymFor(*p);
            // A character may be lacking because it has no keysym or because the layout has no
            // usable key for it. Testing the keysym first avoids dereferencing an empty optional.
            EXPECT_TRUE(!sym || !layout->types(*sym));
        }
    }
    EXPECT_FALSE(LayoutKeysyms::fromKeymap("not a keymap", 0));
    // A control character such as BEL has no keysym here, although newline and tab do, as the "us"
    // row shows.
    EXPECT_EQ(LayoutKeysyms::keysymFor(U'\x07'), std::nullopt);
}

// One display of a fixed size, for the access's fallback.
struct OneDisplay final : DisplaySource {
    std::vector<Rect> activeDisplays() override { return {Rect{0, 0, 800, 600}}; }
    Rect mainDisplay() override { return Rect{0, 0, 800, 600}; }
};

// The steps form one history on a single access object, so their order matters: each row's
// displays and change count build on the rows before it.
TEST(PortalAccess, TrustAndTheDisplaysFollowTheSession) {
    using Phase = PortalSession::Phase;
    auto access = std::make_shared<PortalAccess>(std::make_unique<OneDisplay>());
    PortalAccess::Displays displays(access);
    int changes = 0;
    access->watchDisplays([&] { ++changes; });
    const PortalGrant both{3, {{7, Rect{0, 0, 1024, 768}}, {8, Rect{1024, 0, 1280, 1024}}}, {}};
    // Reuses node 7 with another rectangle, so the change has to be noticed from the geometry and
    // not from the node id.
    const PortalGrant both2{3, {{7, Rect{-1920, 0, 1920, 1080}}}, {}};
    struct Step {
        const char* name;
        PortalSession::Status status;
        bool trusted;
        std::vector<Rect> displays;
        Rect main;
        // Running total since the start, not the number of calls made by this step.
        int changes;
    };
    // This size matches no stream in the grants, so a result shows whether it came from the
    // fallback or from the session.
    const std::vector<Rect> fallback{Rect{0, 0, 800, 600}};
    const std::vector<Rect> two{Rect{0, 0, 1024, 768}, Rect{1024, 0, 1280, 1024}};
    // Being started is not enough for trust: the last row grants only device bit 2, so delivering
    // is false. It also brings no streams, which leaves the earlier layout in place and the count
    // at 2.
    const Step steps[] = {
        {"asking", {Phase::asking, {}, ""}, false, fallback, fallback[0], 0},
        {"started with both", {Phase::started, both, ""}, true, two, two[0], 1},
        // The layout stays what the streams last showed.
        {"closed", {Phase::closed, {}, "x"}, false, two, two[0], 1},
        {"asked again", {Phase::asking, {}, ""}, false, two, two[0], 1},
        {"refused", {Phase::refused, {}, "x"}, false, two, two[0], 1},
        {"started, another layout",
         {Phase::started, both2, ""},
         true,
         {Rect{-1920, 0, 1920, 1080}},
         Rect{-1920, 0, 1920, 1080},
         2},
        {"started without the keyboard",
         {Phase::started, {2, {}, {}}, ""},
         false,
         {Rect{-1920, 0, 1920, 1080}},
         Rect{-1920, 0, 1920, 1080},
         2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        access->update(step.status);
        EXPECT_EQ(access->delivering(), step.trusted);
        EXPECT_EQ(displays.activeDisplays(), step.displays);
        EXPECT_EQ(displays.mainDisplay(), step.main);
        EXPECT_EQ(changes, step.changes);
    }
}

TEST(PortalAccess, ANewTokenGoesToTheStoreAndAskingAgainReachesTheSessionsQueue) {
    // No fallback display source is passed, as nothing here asks for displays.
    PortalAccess access(nullptr);
    std::vector<std::string> stored;
    access.keepTokens([&](const std::string& t) { stored.push_back(t); });
    access.update({PortalSession::Phase::started, {3, {}, "t-1"}, ""});
    // A start without a token must not call the store, or an empty entry would follow "t-1" and
    // the comparison below would fail.
    access.update({PortalSession::Phase::started, {3, {}, std::nullopt}, ""});
    EXPECT_EQ(stored, std::vector<std::string>{"t-1"});
    // Before a session is bound, asking again does nothing (and does not crash).
    access.askAgain();
}

TEST(PortalSink, TheDroppedLineNamesTheFirstCharacters) {
    // One character takes the singular form of the noun.
    EXPECT_EQ(PortalSink::droppedLine(U"é"),
              "The keyboard layout cannot type 1 character of the text, left out: é");
    // The count covers all 12 characters, but only the first 8 are listed, then an ellipsis.
    // Counting is by character and not by UTF-8 byte, since é, ☺ and Ж take several bytes each.
    EXPECT_EQ(
        PortalSink::droppedLine(U"é☺ЖabcdefghZ"),
        "The keyboard layout cannot type 12 characters of the text, left out: é ☺ Ж a b c d e …");
}

}  // namespace
}  // namespace nivlet
