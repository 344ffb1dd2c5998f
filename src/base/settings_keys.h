#pragma once

// Every key of the settings file (~/.config/nivlet/settings.json), in one place: each
// reader and writer names its key from here, so that a key is spelt once.
namespace nivlet {

// Live: the panel pinned open, the pointer speed, and where Nivlet lives ("notch" or
// "menuBar").
inline constexpr char kPinnedKey[] = "pinned";
inline constexpr char kSpeedKey[] = "speed";
inline constexpr char kPlacementKey[] = "placement";
// A screen declared as having a notch: its output name (or "primary"), and the notch's
// size in points.
inline constexpr char kNotchScreenKey[] = "notchScreen";
inline constexpr char kNotchWidthKey[] = "notchWidth";
inline constexpr char kNotchHeightKey[] = "notchHeight";
// The setup guide has opened once.
inline constexpr char kGuideShownKey[] = "guideShown";
// Input: the double-click interval that overrides the desktop's (seconds), and which key
// acts as Command ("control" or "super").
inline constexpr char kDoubleClickIntervalKey[] = "doubleClickInterval";
inline constexpr char kCommandKeyKey[] = "commandKey";
// Updates: automatic or not, the last check and the release it found, and (for tests)
// another site and extra certificate authorities.
inline constexpr char kUpdateAutoKey[] = "updateAuto";
inline constexpr char kUpdateCheckedKey[] = "updateChecked";
inline constexpr char kUpdateFoundKey[] = "updateFound";
inline constexpr char kUpdateSiteKey[] = "updateSite";
inline constexpr char kUpdateCaFileKey[] = "updateCaFile";
// The desktop portal's restore token: a remote-control grant the user need not give again.
inline constexpr char kPortalRestoreTokenKey[] = "portalRestoreToken";

}  // namespace nivlet
