#pragma once

#include <optional>
#include <string>
#include <vector>

#include "live/pointer_look.h"
#include "ui/windows/update_view.h"
#include "update/bundle_tools.h"
#include "update/updater.h"

namespace nivlet {

// The name our pages use for the user's language: the first preferred language
// ("de_DE.UTF-8", "zh-Hant-TW", "pt_BR"), as "de", "zh-Hant", "pt-BR"; "en" when none.
std::string preferredLocalization(const std::vector<std::string>& preferredLanguages);

// The user's languages, most wanted first: LANGUAGE (a list), then LC_ALL, LC_MESSAGES,
// LANG.
std::vector<std::string> preferredLanguagesFromEnvironment();

// A legal page ("terms", "privacy") of |siteUrl| in |localization|: the site, "/", the
// language's folder when it has one, then the page.
std::string legalUrl(const std::string& siteUrl, const std::string& localization,
                     const std::string& page);

// "1.0×": one decimal (always a point), then the multiplication sign.
std::string speedText(double speed);

// "On, 3×" when the phone's look is on (its size to the nearest whole, halves away from
// zero), else "Off".
std::string bigPointerText(const std::optional<PointerLook>& look);

// What the update row shows for the updater's state. Texts are the English keys; a %1 in
// them stands for the release's version.
struct UpdateRow {
    UpdateView::State state = UpdateView::Idle;
    std::string status;    // leading text; empty for none
    bool strong = false;   // semibold status
    std::string detail;    // the footnote under it (notes, the install line)
    bool spinner = false;  // a small spinning indicator before the status
    UpdateView::Icon icon = UpdateView::NoIcon;
    std::optional<std::string> button;  // the trailing button, when there is one
    bool buttonEnabled = true;
    bool prominent = false;              // Download and Install and Restart stand out
    std::string note;                    // why this copy is not replaced here, when it is not
    std::optional<std::string> version;  // for %1
    friend bool operator==(const UpdateRow&, const UpdateRow&) = default;
};

// Why this copy is not replaced here, as one sentence; empty where it is.
std::string inPlaceSentence(InPlace inPlace);

// |checkedAgo| is the relative time of the last check, absent when there was none.
UpdateRow updateRow(const Updater::State& state, const std::optional<std::string>& checkedAgo,
                    InPlace inPlace);

}  // namespace nivlet
