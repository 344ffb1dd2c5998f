/*
 * Decoding yields no look for any input; encoding yields "{}".
 */
#include "overlay/pointer_look.h"

namespace nivlet {

std::optional<PointerLook> PointerLook::decode(std::string_view) { return std::nullopt; }
std::string PointerLook::encode() const { return "{}"; }

}  // namespace nivlet
