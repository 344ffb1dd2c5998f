/*
 * Pins down how a feed's JSON becomes a release and back, and how URLs are split and judged.
 * Decoding asks just for a well-formed URL with a host, while the demand for https is a separate
 * test, so a plain http release decodes and must be refused later by whoever uses it.
 */
#include "update/release.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

// Version and url are required strings, and unknown keys are ignored. Notes may be missing, but
// notes of the wrong type reject the whole release instead of being dropped.
TEST(Release, DecodesTheFeed) {
    const struct {
        const char* name;
        const char* json;
        std::optional<Release> release;
    } kCases[] = {
        {"all three", R"({"version":"1.2","url":"https://x.example/a.tar","notes":"Faster."})",
         Release{"1.2", "https://x.example/a.tar", "Faster."}},
        {"no notes", R"({"version":"1.2","url":"https://x.example/a.tar"})",
         Release{"1.2", "https://x.example/a.tar", std::nullopt}},
        {"extra keys", R"({"version":"2","url":"https://h/a","size":5,"x":{"y":[1]}})",
         Release{"2", "https://h/a", std::nullopt}},
        {"http is still a url", R"({"version":"2","url":"http://h/a"})",
         Release{"2", "http://h/a", std::nullopt}},
        {"non-numeric version", R"({"version":"2-beta","url":"https://h:8443/a?b#c"})",
         Release{"2-beta", "https://h:8443/a?b#c", std::nullopt}},
        {"no url", R"({"version":"1.2"})", std::nullopt},
        {"no version", R"({"url":"https://h/a"})", std::nullopt},
        {"numeric version", R"({"version":1.2,"url":"https://h/a"})", std::nullopt},
        {"notes not a string", R"({"version":"1","url":"https://h/a","notes":3})", std::nullopt},
        {"url not a url", R"({"version":"1","url":"not a url"})", std::nullopt},
        {"url without host", R"({"version":"1","url":"https:///a"})", std::nullopt},
        {"relative url", R"({"version":"1","url":"/linux/a.tar"})", std::nullopt},
        {"bad port", R"({"version":"1","url":"https://h:x/a"})", std::nullopt},
        {"array", R"([{"version":"1","url":"https://h/a"}])", std::nullopt},
        {"not json", "<html>503</html>", std::nullopt},
        {"truncated", R"({"version":"1","url":"https://h/a")", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Release::decode(c.json), c.release) << c.name;
    }
}

TEST(Release, EncodesWhatItDecodes) {
    for (const Release& r :
         {Release{"1.2", "https://h/a", "Line one\nand \"two\""},
          Release{"0.1", "https://h/b", std::nullopt}, Release{"3", "https://h/c", ""}}) {
        const auto text = r.encode();
        EXPECT_EQ(Release::decode(text), r) << text;
        // Absent notes and empty notes are different values: nullopt leaves the key out of the
        // text, while an empty string writes it. Searching for the word works because no other
        // field in these releases contains it.
        EXPECT_EQ(text.find("notes") != std::string::npos, r.notes.has_value()) << text;
    }
}

// User info is dropped from the host, and the port stays with the rest: h.example and :8443/a?b.
// An IPv6 host keeps its brackets. With nothing between the user info and the path there is no
// host, so parsing fails.
TEST(Release, UrlParts) {
    EXPECT_EQ(parseUrl("https://u:p@h.example:8443/a?b"), (Url{"https", "h.example", ":8443/a?b"}));
    EXPECT_EQ(parseUrl("https://[::1]/x"), (Url{"https", "[::1]", "/x"}));
    EXPECT_EQ(parseUrl("https://u@/x"), std::nullopt);
}

// The scheme is compared case-sensitively, so HTTPS is refused. A space or a trailing newline also
// makes the URL unacceptable, though user info does not.
TEST(Release, HttpsIsTheOnlySchemeAccepted) {
    const struct {
        const char* url;
        bool https;
    } kCases[] = {
        {"https://h/a", true},
        {"https://[::1]:8443/a", true},
        {"HTTPS://h/a", false},
        {"http://h/a", false},
        {"file:///etc/passwd", false},
        {"ftp://h/a", false},
        {"https:h/a", false},
        {"https://user@h/a", true},
        {"https://h a/", false},
        {"https://h/a\n", false},
        {"", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(isHttpsUrl(c.url), c.https) << c.url;
    }
}

}  // namespace
}  // namespace nivlet
