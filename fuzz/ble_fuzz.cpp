// The Bluetooth side must take any run of writes, reads and unsubscriptions from a few
// centrals without crashing: joined writes, frames, packets and information reads at any
// offset.
#include "link/ble_service.h"
#include "support/fake_peripheral.h"
#include "support/receiver_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlet;
    static const Uuid kCentrals[3] = {Uuid::random(), Uuid::random(), Uuid::random()};
    static const Uuid kCharacteristics[4] = {kInputUuid, kInformationUuid, kPresenceUuid, Uuid{}};
    FakePeripheralManager* fake = nullptr;
    ReceiverHarness h({Rect{0, 0, 1920, 1080}}, [&fake](Receiver::Deps& d, Receiver::Options&) {
        d.makeManager = [&fake](Receiver& r) {
            auto m = std::make_unique<FakePeripheralManager>(r);
            fake = m.get();
            return m;
        };
    });
    if (!fake)
        return 0;
    fake->setState(PeripheralState::poweredOn);
    // Records: [op][central][offset][length][bytes]. Op: 0–3 a write batch of that many
    // requests (same bytes, consecutive offsets), 4 a read, 5 an unsubscribe, 6 power
    // off, 7 power on.
    for (std::size_t at = 0; at + 4 <= size;) {
        const std::uint8_t op = data[at] % 8;
        const Uuid& central = kCentrals[data[at + 1] % 3];
        const Uuid& characteristic = kCharacteristics[data[at + 1] / 3 % 4];
        const std::size_t offset = data[at + 2];
        const std::size_t n = std::min<std::size_t>(data[at + 3], size - at - 4);
        const Bytes bytes(data + at + 4, data + at + 4 + n);
        if (op <= 3) {
            std::vector<AttRequest> batch;
            for (std::size_t i = 0; i <= op; ++i)
                batch.push_back(fake->writeRequest(central, bytes, offset + i * n,
                                                   op == 3 ? characteristic : kInputUuid));
            fake->write(batch);
        } else if (op == 4) {
            fake->read(central, characteristic, offset);
        } else if (op == 5) {
            fake->unsubscribe(central, characteristic);
        } else {
            fake->setState(op == 6 ? PeripheralState::poweredOff : PeripheralState::poweredOn);
        }
        h.queue.runUntilIdle();
        at += 4 + n;
    }
    return 0;
}
