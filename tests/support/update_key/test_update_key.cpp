// Linked into nivlet-headless-testkey ahead of the library, in place of the build setting.
#include "support/update_key/test_update_key.h"

namespace nivlet {

std::optional<UpdatePublicKey> builtInUpdateKey() {
    return testUpdateKeyPair().publicKey;
}

}  // namespace nivlet
