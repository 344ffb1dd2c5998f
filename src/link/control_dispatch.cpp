// Control packets: placeholder until the dispatcher is built.
#include "link/receiver.h"

namespace nivlet {

void Receiver::handlePacket(ByteView, const Uuid&) {}

}  // namespace nivlet
