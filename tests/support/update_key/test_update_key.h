#pragma once

#include <sodium.h>

#include <cstdlib>

#include "platform/linux/bundle_signature.h"

namespace nivlet {

// The key pair of nivlet-headless-testkey, a test build of the headless agent that takes
// updates signed with it. Derived from a fixed seed, so the tests and that program agree
// without a key file; nothing shipped carries it.
inline UpdateKeyPair testUpdateKeyPair() {
    if (sodium_init() < 0)
        std::abort();
    unsigned char seed[crypto_sign_SEEDBYTES] = "nivlet test updates, never ship";
    UpdateKeyPair pair{};
    crypto_sign_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), seed);
    return pair;
}

}  // namespace nivlet
