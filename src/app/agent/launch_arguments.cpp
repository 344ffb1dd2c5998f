/*
 * Checks each argument against the accepted forms and stops at the first unknown one with a
 * one-line error. Only a fully accepted command line reaches the aim filter, which reads its
 * numbers from the same argv.
 */
#include "app/agent/launch_arguments.h"

#include <string_view>

namespace nivlet {

namespace {

constexpr char kUsage[] = "usage: nivlet [--headless] [--version] [steady=NUMBER] [quick=NUMBER]";

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a shorter text just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The argument as it can be shown on one line.
std::string printable(std::string_view arg) {
    std::string out;
    for (char c : arg) {
        // Where char is signed, UTF-8 bytes would be negative and count as below 0x20; a newline
        // becomes '?'.
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    return out;
}

}  // namespace

std::variant<LaunchOptions, LaunchError> parseLaunchArguments(int argc, const char* const* argv) {
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (!startsWith(arg, "steady=") && !startsWith(arg, "quick=")) {
            return LaunchError{"nivlet: unknown argument \"" + printable(arg) + "\"; " + kUsage};
        }
    }
    options.aim = AimTuning::fromArguments(argc, argv);
    return options;
}

}  // namespace nivlet
