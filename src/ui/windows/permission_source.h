#pragma once

namespace nivlet {

// The two facts the guide's and settings' permission rows show, asked once a second.
class PermissionSource {
  public:
    virtual ~PermissionSource() = default;
    // Input we post reaches the windows of this session.
    virtual bool canPostInput() = 0;
    // Bluetooth can be used: BlueZ has an adapter and it is powered.
    virtual bool bluetoothReady() = 0;
};

}  // namespace nivlet
