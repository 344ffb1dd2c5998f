#pragma once

namespace nivlet {

// Registers the windows' C++ types for QML, once per process.
void registerWindowTypes();

}  // namespace nivlet
