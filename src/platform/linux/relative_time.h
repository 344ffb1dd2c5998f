#pragma once

#include <string>

#include "base/defaults.h"

namespace nivlet {

// |then| relative to |now| in the words of |locale| (a POSIX or BCP 47 name: "de_DE.UTF-8",
// "fr-CA"), with wide units and named forms where the language has them ("2 hours ago",
// "Yesterday", "Now"), capitalised to begin a line. The unit is the largest one that fits
// at least once.
std::string relativeTime(Date then, Date now, const std::string& locale);

// The language the user reads messages in: LC_ALL, LC_MESSAGES, then LANG; "en" when none
// is set or it is C/POSIX.
std::string userLocaleName();

// The locale for times shown among texts in |uiLanguage| ("de"): |userLocale| where it is
// of that language (its region kept: "de_AT"), else the language itself, so that a time
// never reads in another language than the words around it.
std::string timeLocaleFor(const std::string& userLocale, const std::string& uiLanguage);

}  // namespace nivlet
