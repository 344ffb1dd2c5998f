#include "app/gui/system_permissions.h"

#include "platform/bluez/adapter_power.h"

namespace nivlet {

SystemPermissions::SystemPermissions(std::function<bool()> canPostInput)
    : canPostInput_(std::move(canPostInput)) {}

SystemPermissions::~SystemPermissions() = default;

bool SystemPermissions::canPostInput() {
    return canPostInput_ && canPostInput_();
}

bool SystemPermissions::bluetoothReady() {
    // The bus is opened when a window first asks, not at start-up.
    if (!bluetooth_)
        bluetooth_ = std::make_unique<BluetoothPowerWatch>();
    bluetooth_->refresh();
    return bluetooth_->powered();
}

}  // namespace nivlet
