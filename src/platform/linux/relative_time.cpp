#include "platform/linux/relative_time.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace nivlet {

namespace {

// "de_DE.UTF-8@euro" → "de_DE": ICU takes the language and region, not the charset.
std::string localeWithoutCharset(std::string name) {
    const auto cut = name.find_first_of(".@");
    if (cut != std::string::npos)
        name.resize(cut);
    // Tested after the cut, so "C.UTF-8" counts as C too.
    if (name.empty() || name == "C" || name == "POSIX")
        return "en";
    return name;
}

}  // namespace

std::string relativeTime(Date then, Date now, const std::string& locale) {
    const double seconds = std::chrono::duration<double>(then - now).count();
    const double away = std::fabs(seconds);
    struct Step {
        double length;
        URelativeDateTimeUnit unit;
    };
    // Calendar units at their usual lengths; a month is a twelfth of a year.
    constexpr double kDay = 86400;
    constexpr double kYear = 365.2425 * kDay;
    const Step kSteps[] = {
        {kYear, UDAT_REL_UNIT_YEAR},    {kYear / 12, UDAT_REL_UNIT_MONTH},
        {7 * kDay, UDAT_REL_UNIT_WEEK}, {kDay, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},     {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : kSteps) {
        if (away >= step.length) {
            amount = std::trunc(seconds / step.length);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(localeWithoutCharset(locale).c_str());
    icu::RelativeDateTimeFormatter formatter(
        where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    icu::UnicodeString text;
    // The named form: "yesterday", "now", else the number with the unit; capitalised, as
    // it starts the line it stands on ("Vor 2 Stunden").
    formatter.format(amount == 0 ? 0.0 : amount, unit, text, status);
    if (U_FAILURE(status))
        return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string userLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset, but LC_ALL=C ends the search with "en" even when LANG
        // names a language.
        if (value && *value)
            return localeWithoutCharset(value);
    }
    return "en";
}

std::string timeLocaleFor(const std::string& userLocale, const std::string& uiLanguage) {
    const std::string language = userLocale.substr(0, userLocale.find_first_of("_-"));
    if (!uiLanguage.empty() && language == uiLanguage)
        return userLocale;
    return uiLanguage.empty() ? "en" : uiLanguage;
}

}  // namespace nivlet
