#pragma once

namespace nivlet {

// Registers the C++ types views use under `import Nivlet`: NivletPalette (singleton), LiveBridge
// (made in C++ only), TrailMark, Symbol, and the notch's NotchShape, ScreenMap, NotchLayout and
// Format. Call once before the first QML engine loads a view; repeated calls do nothing.
// An area with C++ types of its own registers them in a function of its own, called from
// here (one line).
void registerQmlTypes();

}  // namespace nivlet
