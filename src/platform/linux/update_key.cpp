// The build setting on its own, so that a test program can link another key in its place.
#include "platform/linux/bundle_signature.h"

#ifndef NIVLET_UPDATE_PUBLIC_KEY
#define NIVLET_UPDATE_PUBLIC_KEY ""
#endif

namespace nivlet {

std::optional<UpdatePublicKey> builtInUpdateKey() {
    return publicKeyFromHex(NIVLET_UPDATE_PUBLIC_KEY);
}

}  // namespace nivlet
