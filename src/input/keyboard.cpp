// Keyboard, text and media keys: placeholder bodies until they are built.
#include "link/receiver.h"

namespace nivlet {

void Receiver::tapKey(std::uint16_t, std::uint8_t) {}
void Receiver::setKey(std::uint16_t, bool) {}
void Receiver::typeText(std::string_view) {}
void Receiver::mediaKey(std::uint16_t) {}
void Receiver::releaseKeys() { heldKeys_.clear(); heldFlags_ = 0; }
void Receiver::startRepeat(std::uint16_t) {}
void Receiver::stopRepeat() {}

}  // namespace nivlet
