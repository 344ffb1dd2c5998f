/*
 * Answers whether input can be posted and how Bluetooth stands. The input question goes to the
 * query given at construction. Bluetooth goes through one watch, which bluetoothReady() builds and
 * refreshes and bluetoothState() only reads, so the state is as fresh as the last
 * bluetoothReady().
 */
#include "app/gui/system_permissions.h"

#include "platform/bluez/adapter_power.h"

namespace nivlet {

SystemPermissions::SystemPermissions(std::function<bool()> canPostInput)
    : canPostInput_(std::move(canPostInput)) {}

// Defaulted here because the header only forward-declares the type that bluetooth_ owns, and
// unique_ptr needs it complete to delete it.
SystemPermissions::~SystemPermissions() = default;

bool SystemPermissions::canPostInput() {
    // An empty query counts as no; calling an empty std::function would throw.
    return canPostInput_ && canPostInput_();
}

void SystemPermissions::setInputWay(InputWayText way, std::function<void()> askAgain) {
    inputWay_ = std::move(way);
    askAgain_ = std::move(askAgain);
}

void SystemPermissions::askForInput() {
    if (askAgain_)
        askAgain_();
}

bool SystemPermissions::bluetoothReady() {
    // The bus is opened when a window first asks, not at start-up.
    if (!bluetooth_)
        bluetooth_ = std::make_unique<BluetoothPowerWatch>();
    bluetooth_->refresh();
    return bluetooth_->powered();
}

BluetoothState SystemPermissions::bluetoothState() {
    if (!bluetooth_)
        return BluetoothState::unknown;
    using State = BluezAdapterPower::State;
    switch (bluetooth_->state()) {
        case State::unknown:
            return BluetoothState::unknown;
        case State::noService:
            return BluetoothState::noService;
        case State::noAdapter:
            return BluetoothState::noAdapter;
        case State::off:
            return BluetoothState::off;
        case State::on:
            return BluetoothState::ready;
    }
    return BluetoothState::unknown;
}

}  // namespace nivlet
