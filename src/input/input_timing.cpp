/*
 * Reads the aim filter's settings from name=value launch arguments, scanning the list once per
 * setting.
 */
#include "input/input_timing.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace nivlet {

AimTuning AimTuning::fromArguments(int argc, const char* const* argv) {
    AimTuning tuning;
    auto lookup = [&](std::string_view name, double fallback) {
        for (int i = 1; i < argc; ++i) {
            std::string_view arg = argv[i];
            // The strict size test keeps arg[name.size()] in range when the argument is just the
            // bare name.
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                arg[name.size()] == '=') {
                const std::string rest(arg.substr(name.size() + 1));
                char* end = nullptr;
                const double v = std::strtod(rest.c_str(), &end);
                // The whole value must parse: "0.5x" gives the fallback, and a later duplicate is
                // not tried.
                if (rest.empty() || end != rest.c_str() + rest.size())
                    return fallback;
                return v;
            }
        }
        return fallback;
    };
    tuning.steady = lookup("steady", tuning.steady);
    tuning.quick = lookup("quick", tuning.quick);
    return tuning;
}

}  // namespace nivlet
