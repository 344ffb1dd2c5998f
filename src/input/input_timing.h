#pragma once

namespace nivlet {

// Platform timing the input owners follow (seconds).
struct InputTiming {
    double doubleClickInterval = 0.5;
    double keyRepeatDelay = 0.5;
    double keyRepeatInterval = 0.033;
};

// The aim filter's launch arguments "steady=" and "quick=".
struct AimTuning {
    double steady = 0.8;
    double quick = 0.01;
    // Reads them from the process arguments after the program path; defaults otherwise.
    static AimTuning fromArguments(int argc, const char* const* argv);
};

}  // namespace nivlet
