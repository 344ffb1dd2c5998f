// Wi-Fi datagrams: placeholder until the transport is built.
#include "link/receiver.h"

namespace nivlet {

void Receiver::openDatagramSocket() {}
void Receiver::readDatagrams() {}
void Receiver::takeDatagram(ByteView, const sockaddr*, socklen_t) {}

}  // namespace nivlet
