#pragma once

#include <functional>
#include <memory>

#include "ui/windows/permission_source.h"

namespace nivlet {

class BluetoothPowerWatch;

// The real facts: |canPostInput| is start-up's own answer (asked at each poll); Bluetooth
// comes from BlueZ without blocking the caller (each poll sends a new question and reads
// the last answer). BlueZ is first asked when a window first asks; the first answer
// arrives by the next poll.
class SystemPermissions final : public PermissionSource {
  public:
    explicit SystemPermissions(std::function<bool()> canPostInput);
    ~SystemPermissions() override;
    bool canPostInput() override;
    bool bluetoothReady() override;
    BluetoothState bluetoothState() override;
    InputWayText inputWay() override { return inputWay_; }
    void askForInput() override;

    // What start-up chose: its words for the input row, and how to ask again (empty
    // where the way does not ask).
    void setInputWay(InputWayText way, std::function<void()> askAgain);

  private:
    std::function<bool()> canPostInput_;
    InputWayText inputWay_;
    std::function<void()> askAgain_;
    std::unique_ptr<BluetoothPowerWatch> bluetooth_;
};

}  // namespace nivlet
