/*
 * Gives each reason for not replacing the running copy a short text, and an empty one when it may
 * be replaced.
 */
#include "update/bundle_tools.h"

namespace nivlet {

std::string_view inPlaceNote(InPlace inPlace) {
    switch (inPlace) {
        case InPlace::yes:
            return "";
        case InPlace::notBundle:
            return "not installed as a self-contained copy";
        case InPlace::packageManager:
            return "installed by your package manager";
        case InPlace::readOnly:
            return "its folder is not writable";
    }
    return "";
}

}  // namespace nivlet
