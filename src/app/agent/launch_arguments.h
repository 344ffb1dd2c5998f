#pragma once

#include <string>
#include <variant>

#include "input/input_timing.h"

namespace nivlet {

// What the command line asks for.
struct LaunchOptions {
    bool headless = false;
    bool version = false;  // "--version": print the version and end
    AimTuning aim;
    friend bool operator==(const LaunchOptions& a, const LaunchOptions& b) {
        return a.headless == b.headless && a.version == b.version && a.aim.steady == b.aim.steady &&
               a.aim.quick == b.aim.quick;
    }
};

// A command line we do not understand: one line to show on standard error.
struct LaunchError {
    std::string message;
    friend bool operator==(const LaunchError&, const LaunchError&) = default;
};

// Accepts "--headless", "--version" and the aim filter's "steady=" and "quick=" (whose values
// follow the aim filter's own reading: a value that is not a number leaves the default).
std::variant<LaunchOptions, LaunchError> parseLaunchArguments(int argc, const char* const* argv);

}  // namespace nivlet
