/*
 * Turns raw settings values into the texts and addresses the window shows, keeping no state
 * between calls beyond a constant table of page folders. The language functions chain:
 * preferredLanguagesFromEnvironment gives raw locale names, preferredLocalization reduces them to
 * one name, and legalUrl looks that name up, so the names returned must be spelled like the
 * table's keys. For updates, updateRow merges the updater's state, the age of the last check and
 * whether this copy may be replaced into one row, with inPlaceSentence supplying the note.
 */
#include "ui/windows/settings_texts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <QtGlobal>

namespace nivlet {

namespace {

// Drops everything from the first "." or "@" and turns "_" into "-", so "de_DE.UTF-8" and "de-DE"
// compare alike: both become "de-DE".
std::string withoutCharset(std::string name) {
    const auto cut = name.find_first_of(".@");
    if (cut != std::string::npos)
        name.resize(cut);
    for (char& c : name) {
        if (c == '_')
            c = '-';
    }
    return name;
}

std::vector<std::string> parts(const std::string& tag) {
    std::vector<std::string> out;
    std::stringstream s(tag);
    std::string p;
    while (std::getline(s, p, '-')) out.push_back(p);
    return out;
}

}  // namespace

std::string preferredLocalization(const std::vector<std::string>& preferredLanguages) {
    for (const auto& raw : preferredLanguages) {
        const std::string tag = withoutCharset(raw);
        if (tag.empty())
            continue;
        // Tested after the cut, so "C.UTF-8" also lands here and means English.
        if (tag == "C" || tag == "POSIX")
            return "en";
        const auto p = parts(tag);
        const std::string language = p.empty() ? tag : p[0];
        if (language == "zh") {
            // A script wins; else the region says which writing it uses.
            for (const auto& part : p) {
                // Parts are read left to right and a script comes before the region in a tag, so
                // "zh-Hans-HK" returns at "Hans" before "HK" is seen.
                if (part == "Hant" || part == "TW" || part == "HK" || part == "MO")
                    return "zh-Hant";
                if (part == "Hans")
                    return "zh-Hans";
            }
            // Neither a script nor a listed region, as in "zh" or "zh-CN".
            return "zh-Hans";
        }
        // Portuguese keeps its last part because legalUrl's table has "pt-BR" and no plain "pt";
        // other languages lose their region, so "de-AT" gives "de".
        if (language == "pt")
            return p.size() > 1 ? "pt-" + p.back() : "pt";
        // The first usable entry decides, even when legalUrl has no folder for it; later
        // preferences are not tried.
        return language;
    }
    return "en";
}

std::vector<std::string> preferredLanguagesFromEnvironment() {
    std::vector<std::string> out;
    // LANGUAGE only counts alongside a real locale, as gettext reads it.
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcMessages = std::getenv("LC_MESSAGES");
    const char* lang = std::getenv("LANG");
    // An empty variable counts as unset, so the next one is tried. Only the winner is kept:
    // LC_ALL=ja_JP with LANG=de_DE yields just ja_JP.
    const char* locale = lcAll && *lcAll ? lcAll : lcMessages && *lcMessages ? lcMessages : lang;
    const bool plain =
        !locale || !*locale || std::string(locale) == "C" || std::string(locale) == "POSIX";
    if (const char* list = std::getenv("LANGUAGE"); list && *list && !plain) {
        std::stringstream s(list);
        std::string item;
        while (std::getline(s, item, ':')) {
            if (!item.empty())
                out.push_back(item);
        }
    }
    // The locale goes after the LANGUAGE entries: "pt_BR:en" with de_DE gives pt_BR, en, de_DE.
    // With nothing set the list stays empty, which preferredLocalization answers with "en".
    if (locale && *locale)
        out.emplace_back(locale);
    return out;
}

std::string legalUrl(const std::string& siteUrl, const std::string& localization,
                     const std::string& page) {
    static const std::map<std::string, std::string> kPrefixes = {
        {"zh-Hans", "zh/"}, {"zh-Hant", "zh-hant/"}, {"ja", "ja/"},    {"ko", "ko/"}, {"de", "de/"},
        {"fr", "fr/"},      {"es", "es/"},           {"pt-BR", "pt/"}, {"it", "it/"}, {"ru", "ru/"},
    };
    const auto prefix = kPrefixes.find(localization);
    std::string url = siteUrl;
    if (url.empty() || url.back() != '/')
        url += '/';
    // A name without an entry, such as "en" or "pt-PT", gets the page directly under the site.
    return url + (prefix == kPrefixes.end() ? "" : prefix->second) + page;
}

std::string speedText(double speed) {
    char buffer[32];
    // Not printf's %f: that would follow the locale's decimal comma.
    const long tenths = std::lround(speed * 10);
    // The sign is written apart because integer division loses it: -0.5 gives -5 tenths, and -5 /
    // 10 is 0. A speed of 1.25 gives 12.5, rounded to 13, and reads "1.3×".
    std::snprintf(buffer, sizeof buffer, "%s%ld.%ld", tenths < 0 ? "-" : "", std::labs(tenths) / 10,
                  std::labs(tenths) % 10);
    return std::string(buffer) + "×";
}

std::string bigPointerText(const std::optional<PointerLook>& look) {
    if (!look || !look->on)
        return "Off";
    return "On, " + std::to_string(std::lround(look->size)) + "×";
}

// QT_TRANSLATE_NOOP only marks a text for extraction and yields it unchanged, so the result is
// still the English key, to be looked up in the "Settings" context.
std::string inPlaceSentence(InPlace inPlace) {
    switch (inPlace) {
        case InPlace::yes:
            return "";
        case InPlace::notBundle:
            return QT_TRANSLATE_NOOP(
                "Settings", "This copy cannot replace itself: it is not a self-contained copy.");
        case InPlace::packageManager:
            return QT_TRANSLATE_NOOP(
                "Settings", "Your package manager installed this copy and keeps it up to date.");
        case InPlace::readOnly:
            return QT_TRANSLATE_NOOP(
                "Settings", "This copy cannot replace itself: its folder is not writable.");
    }
    return "";
}

// Starts from UpdateRow's defaults (no icon, no button, enabled) and lets each case set only what
// differs. An available release on a read-only copy gets a strong status, a "Download" button and
// the note about its folder.
UpdateRow updateRow(const Updater::State& state, const std::optional<std::string>& checkedAgo,
                    InPlace inPlace) {
    using Case = Updater::State::Case;
    UpdateRow row;
    row.state = UpdateView::stateOf(state.is());
    if (state.release())
        row.version = state.release()->version;
    switch (state.is()) {
        case Case::idle:
            row.status = checkedAgo.value_or("");
            //: Button
            row.button = QT_TRANSLATE_NOOP("Settings", "Check Now");
            break;
        case Case::checking:
            row.spinner = true;
            row.status = QT_TRANSLATE_NOOP("Settings", "Checking…");
            //: Button
            row.button = QT_TRANSLATE_NOOP("Settings", "Check Now");
            // The button keeps its place and label during a check but cannot be pressed.
            row.buttonEnabled = false;
            break;
        case Case::current:
            row.icon = UpdateView::Check;
            row.status = QT_TRANSLATE_NOOP("Settings", "Nivlet is up to date.");
            //: Button
            row.button = QT_TRANSLATE_NOOP("Settings", "Check Now");
            break;
        case Case::failed:
            row.icon = UpdateView::Warning;
            row.status = QT_TRANSLATE_NOOP("Settings", "Couldn't check for updates.");
            //: Button
            row.button = QT_TRANSLATE_NOOP("Settings", "Check Now");
            break;
        case Case::available:
            row.status = QT_TRANSLATE_NOOP("Settings", "Version %1 is available.");
            row.strong = true;
            // Relies on an available state carrying a release.
            if (state.release()->notes)
                row.detail = *state.release()->notes;
            //: Button
            row.button = inPlace == InPlace::yes
                             ? QT_TRANSLATE_NOOP("Settings", "Install and Restart")
                             : QT_TRANSLATE_NOOP("Settings", "Download");
            row.prominent = true;
            break;
        // No button is set, so the row has none while the download runs.
        case Case::downloading:
            row.spinner = true;
            row.status = QT_TRANSLATE_NOOP("Settings", "Downloading version %1…");
            break;
        case Case::ready:
            row.status = QT_TRANSLATE_NOOP("Settings", "Version %1 is ready.");
            row.strong = true;
            row.detail = QT_TRANSLATE_NOOP("Settings", "It installs once no remote is connected.");
            //: Button
            row.button = QT_TRANSLATE_NOOP("Settings", "Install and Restart");
            row.prominent = true;
            break;
        case Case::installFailed:
            row.icon = UpdateView::Warning;
            row.status = QT_TRANSLATE_NOOP("Settings", "Couldn't install the update.");
            //: Button
            row.button = QT_TRANSLATE_NOOP("Settings", "Download");
            row.prominent = true;
            break;
    }
    // Where the updater may not replace this copy, the row says why next to the release.
    if (state.release() && inPlace != InPlace::yes)
        row.note = inPlaceSentence(inPlace);
    return row;
}

}  // namespace nivlet
