#pragma once

#include <string>

namespace nivlet {

// How this session's input goes, as the input row tells it.
struct InputWayText {
    // Which way Nivlet uses and what it takes; empty: the row's usual words.
    std::string explanation;
    // The way asks the desktop (its portal): the row's button asks it again.
    bool asksDesktop = false;
    friend bool operator==(const InputWayText&, const InputWayText&) = default;
};

// Where Bluetooth stands, for saying what is wrong and what to do.
enum class BluetoothState {
    unknown,    // not heard yet
    ready,      // an adapter, powered
    off,        // adapters, none powered
    noAdapter,  // the service runs, with no adapter
    noService,  // the Bluetooth service (BlueZ) is not running
};

// The two facts the guide's and settings' permission rows show, asked once a second.
class PermissionSource {
  public:
    virtual ~PermissionSource() = default;
    // Input we post reaches the windows of this session.
    virtual bool canPostInput() = 0;
    // Bluetooth can be used: BlueZ has an adapter and it is powered. Asks again.
    virtual bool bluetoothReady() = 0;
    // Why it cannot, as of the last answer (asked right after bluetoothReady()).
    virtual BluetoothState bluetoothState() {
        return bluetoothReady() ? BluetoothState::ready : BluetoothState::off;
    }
    // The way in this session uses (it does not change while Nivlet runs).
    virtual InputWayText inputWay() { return {}; }
    // Asks the desktop again for remote control, after a refusal or a session it ended.
    virtual void askForInput() {}
};

}  // namespace nivlet
