#pragma once

namespace nivlet {

// The Qt version the process runs with (for status output and bug reports).
const char* qtRuntimeVersion();

}  // namespace nivlet
