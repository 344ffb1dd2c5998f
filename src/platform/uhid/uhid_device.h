#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/bytes.h"
#include "input/hid_device.h"

namespace nivlet {

// The uhid messages Nivlet writes and reads, encoded as the kernel's struct uhid_event
// (native byte order, every message written at the struct's full size).
namespace uhid {

// UHID_CREATE2 on the virtual bus; absent when the descriptor does not fit.
std::optional<Bytes> createMessage(const HidDeviceProperties& properties);
// UHID_INPUT2 with one report; absent when the report does not fit.
std::optional<Bytes> inputMessage(ByteView report);
// UHID_GET_REPORT_REPLY; data beyond what a message holds is cut off.
Bytes getReportReply(std::uint32_t id, std::uint16_t error, ByteView data);
// UHID_SET_REPORT_REPLY.
Bytes setReportReply(std::uint32_t id, std::uint16_t error);
// UHID_DESTROY.
Bytes destroyMessage();

// What the kernel asks of the device.
struct Request {
    enum class Kind { getReport, setReport, start, open, other };
    Kind kind = Kind::other;
    std::uint32_t id = 0;
    std::uint8_t reportNumber = 0;
    HidReportType reportType = HidReportType::feature;
    Bytes data;  // set-report data
    friend bool operator==(const Request&, const Request&) = default;
};
// Decodes one event read from the device; absent when it is too short for its type.
std::optional<Request> decodeRequest(ByteView event);

}  // namespace uhid

// A HID device over a uhid file descriptor. The kernel's requests (get-report,
// set-report) are read by a small thread of the device's own, started by activate, so
// that a host asking for a report never waits behind the report queue.
class UhidDevice final : public HidDevice {
  public:
    // Takes |fd| (an open /dev/uhid, or any fd that keeps message boundaries) and
    // creates the device on it. nullptr, with |fd| closed, when that fails.
    static std::unique_ptr<UhidDevice> create(int fd, const HidDeviceProperties& properties);
    // Stops the request reader, removes the device (UHID_DESTROY) and closes the fd.
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    void activate(std::shared_ptr<HidRequests> requests) override;
    bool sendReport(ByteView report) override;

  private:
    UhidDevice(int fd, int stopFd);
    bool write(const Bytes& message);
    bool writeLocked(const Bytes& message);  // with writeLock_ held
    void readRequests(std::shared_ptr<HidRequests> requests);
    // Sends the last report again, if there was one.
    void replayLast();

    int fd_;
    int stopFd_;
    // Reports and replies come from two threads. It also guards the last report (sent
    // again once the driver has settled and when a host opens the device), so that a
    // report and its becoming the last one are one step.
    std::mutex writeLock_;
    Bytes lastReport_;
    std::thread reader_;
    // What the reader learnt from the kernel.
    std::mutex stateLock_;
    std::condition_variable startedChanged_;
    bool reading_ = false;
    bool started_ = false;
    bool gaveUpWaiting_ = false;
};

// True when this user may open |path| for writing: the Linux stand-in for "may publish
// virtual HID devices". Asks without opening it.
bool uhidAvailable(const std::string& path = "/dev/uhid");
// Opens |path| afresh for each device it makes; nullptr when that fails.
HidDeviceFactory uhidFactory(std::string path = "/dev/uhid");

}  // namespace nivlet
