#pragma once

namespace nivlet {

// The application's reverse-DNS identifier; devices and files it publishes are named
// after it.
inline constexpr char kApplicationId[] = "app.nivlet.Nivlet";

}  // namespace nivlet
