/*
 * Checks how a moment is worded relative to now, how the user's locale name is read from the
 * environment, and how that name gives way to the language of the interface texts. The first and
 * last tests only pass values in; the middle one changes variables of the whole process and puts
 * them back. The last test also chains two steps: the locale it picks is handed on to
 * relativeTime.
 */
#include "platform/linux/relative_time.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace nivlet {
namespace {

TEST(RelativeTime, NamesTheLargestUnitInTheUsersLanguage) {
    using std::chrono::days;
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    // Noon keeps the hour cases on one calendar day: 2 h 59 min earlier is 09:01 and 3 h later is
    // 15:00, both still on the 14th.
    const Date now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + hours(12);
    const struct {
        const char* locale;
        Date then;
        const char* text;
    } kCases[] = {
        {"en_US.UTF-8", now, "Now"},
        {"en_US.UTF-8", now - seconds(5), "5 seconds ago"},
        {"en_US.UTF-8", now - seconds(59), "59 seconds ago"},
        {"en_US.UTF-8", now - minutes(1), "1 minute ago"},
        {"en_US.UTF-8", now - minutes(5) - seconds(40), "5 minutes ago"},
        {"en_US.UTF-8", now - hours(2) - minutes(59), "2 hours ago"},
        {"en_US.UTF-8", now - days(1), "Yesterday"},
        {"en_US.UTF-8", now - days(3), "3 days ago"},
        {"en_US.UTF-8", now - days(14), "2 weeks ago"},
        {"en_US.UTF-8", now - days(65), "2 months ago"},
        {"en_US.UTF-8", now - days(800), "2 years ago"},
        {"en_US.UTF-8", now + hours(3), "In 3 hours"},
        {"C", now - minutes(5), "5 minutes ago"},
        {"de_DE.UTF-8@euro", now - minutes(5), "Vor 5 Minuten"},
        {"de-DE", now - days(1), "Gestern"},
        {"fr_FR", now - hours(2), "Il y a 2 heures"},
        {"ja_JP.UTF-8", now - minutes(5), "5 分前"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.locale);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(relativeTime(c.then, now, c.locale), c.text);
    }
}

// The first variable that is set wins, in the order LC_ALL, LC_MESSAGES, LANG. The encoding after
// the dot is cut off, and both the C locale and no locale at all come out as "en".
TEST(RelativeTime, TheUsersLocaleComesFromTheMessageVariables) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* name;
    } kCases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
        {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // An empty optional means the variable was unset, so it can be unset again instead of being
    // left as an empty string. The text is copied because setenv may invalidate what getenv
    // returned.
    std::optional<std::string> kept[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* v = std::getenv(names[i]))
            kept[i] = v;
    }
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const char* values[] = {c.all, c.messages, c.lang};
        for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(userLocaleName(), c.name);
    }
    // EXPECT_EQ does not leave the test, so this restore is reached after a failed case too.
    for (int i = 0; i < 3; ++i)
        kept[i] ? setenv(names[i], kept[i]->c_str(), 1) : unsetenv(names[i]);
}

// Languages are compared whole, not by prefix: "dex_DE" begins with "de" but still yields plain
// "de".
TEST(RelativeTime, ATimeIsInTheLanguageOfTheTextsAroundIt) {
    struct Case {
        const char* user;
        const char* ui;
        const char* locale;
    } kCases[] = {
        // The user's region stays.
        {"de_AT", "de", "de_AT"},
        {"en_GB", "en", "en_GB"},
        // No French texts: no French time among English words.
        {"fr_FR", "en", "en"},
        // German texts from LANGUAGE, an English LANG.
        {"en_US", "de", "de"},
        {"de", "de", "de"},
        {"dex_DE", "de", "de"},
        {"fr_FR", "", "en"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.ui);
        EXPECT_EQ(timeLocaleFor(c.user, c.ui), c.locale);
    }
    EXPECT_EQ(relativeTime(Date{} + std::chrono::hours(1), Date{} + std::chrono::hours(3),
                           timeLocaleFor("en_US", "de")),
              "Vor 2 Stunden");
}

}  // namespace
}  // namespace nivlet
