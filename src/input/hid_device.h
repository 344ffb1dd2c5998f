#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/bytes.h"

namespace nivlet {

// What a virtual HID device is created with. The transport is always virtual.
struct HidDeviceProperties {
    Bytes descriptor;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::string name;
    std::string manufacturer;
    std::string uniqueId;
    friend bool operator==(const HidDeviceProperties&, const HidDeviceProperties&) = default;
};

enum class HidReportType { feature, output, input };

// Answers the host's report requests. Called on the device's own thread, so an
// implementation keeps no state that the receiver's queue touches.
class HidRequests {
  public:
    virtual ~HidRequests() = default;
    // The report the host asks for; the device sends at most |maxSize| bytes of it.
    virtual Bytes getReport(HidReportType type, std::uint8_t reportId, std::size_t maxSize) = 0;
    // Output or feature data from the host; true accepts it.
    virtual bool setReport(HidReportType type, std::uint8_t reportId, ByteView data) = 0;
};

// A virtual HID device that the system publishes (uhid on Linux). Destroying it removes
// it from the system. activate and sendReport are called from one thread, not
// necessarily the one that made the device.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Starts answering the host's requests with |requests|, held for the device's life.
    // A device the host never asks for reports may leave it as it is.
    virtual void activate(std::shared_ptr<HidRequests> /*requests*/) {}
    // Hands one input report to the system; false when it could not be sent.
    virtual bool sendReport(ByteView report) = 0;
};

// Makes the device; nullptr when the platform refuses.
using HidDeviceFactory = std::function<std::unique_ptr<HidDevice>(const HidDeviceProperties&)>;

}  // namespace nivlet
