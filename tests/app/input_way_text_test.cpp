// What the guide's input row says of each way in, and where GNOME is recognised.
#include "app/gui/input_way_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nivlet {
namespace {

using Kind = InputBackend::Kind;

// Each row pins one combination of kind and session. The X11 session rows and a null `says` expect
// an empty explanation, while every row on Wayland must contain its own phrase.
TEST(InputWayText, OnWaylandTheRowNamesTheWayAndOnlyThePortalAsksAgain) {
    struct Case {
        Kind kind;
        bool wayland;
        bool gnome;
        const char* says;  // a part of the explanation; null: the usual words
        bool asks;
    };
    const Case cases[] = {
        {Kind::x11, false, false, nullptr, false},
        {Kind::uinput, false, true, nullptr, false},
        {Kind::wlroots, true, false, "virtual pointer and keyboard", false},
        {Kind::kdeFakeInput, true, false, "KDE\u2019s fake input", false},
        {Kind::portal, true, true,
         "switch on \u201cAllow remote interaction\u201d, then press Share", true},
        {Kind::portal, true, false, "allow it when the desktop asks", true},
        {Kind::uinput, true, false, "/dev/uinput", false},
        {Kind::x11, true, false, "Xwayland", false},
        {Kind::none, true, false, "no way in", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const InputWayText text = inputWayText(c.kind, c.wayland, c.gnome);
        // A null `says` still checks something: the explanation has to be exactly empty, not
        // merely different.
        if (c.says)
            EXPECT_NE(text.explanation.find(c.says), std::string::npos) << text.explanation;
        else
            EXPECT_EQ(text.explanation, "");
        EXPECT_EQ(text.asksDesktop, c.asks);
    }
    // Only GNOME's dialog is described.
    EXPECT_EQ(inputWayText(Kind::portal, true, false).explanation.find("Allow remote"),
              std::string::npos);
}

TEST(InputWayText, GnomeIsAnEntryOfTheCurrentDesktopList) {
    // `setenv` may invalidate what `getenv` returned, so the text is copied before the first
    // change. Afterwards `old` serves only as a was-it-set test.
    const char* old = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string saved = old ? old : "";
    struct Case {
        const char* value;
        bool gnome;
    };
    // Entries are split at colons and compared whole. "GNOME-Classic:GNOME" counts through its
    // second entry, while "GNOMEish" and "GNOME-Flashback" only begin with the word and do not.
    const Case cases[] = {{"GNOME", true},
                          {"ubuntu:GNOME", true},
                          {"GNOME-Classic:GNOME", true},
                          {"KDE", false},
                          {"GNOMEish", false},
                          {"", false},
                          {"sway:GNOME-Flashback", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("XDG_CURRENT_DESKTOP", c.value, 1);
        EXPECT_EQ(onGnome(), c.gnome);
    }
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // An unset variable is a separate case from the empty string in the table.
    EXPECT_FALSE(onGnome());
    // When the variable was not set at the start, the `unsetenv` above has already restored that
    // state for later tests.
    if (old)
        ::setenv("XDG_CURRENT_DESKTOP", saved.c_str(), 1);
}

}  // namespace
}  // namespace nivlet
