/*
 * Hands out the version compiled in through the NIVLET_VERSION macro.
 */
#include "base/program_version.h"

#ifndef NIVLET_VERSION
#error "the build gives NIVLET_VERSION"
#endif

namespace nivlet {

std::string_view programVersion() {
    return NIVLET_VERSION;
}

}  // namespace nivlet
