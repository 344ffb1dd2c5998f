#pragma once

namespace nivlet {

// The Bluetooth LE peripheral role (BlueZ on Linux); its callbacks arrive on the
// receiver's queue.
class PeripheralManager {
public:
    virtual ~PeripheralManager() = default;
};

}  // namespace nivlet
