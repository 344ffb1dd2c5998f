#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "input/hid_device.h"

namespace nivlet {

// What fake HID devices saw; outlives them, and is safe to read from the test thread
// while a delivery thread writes to it.
struct HidRecord {
    std::mutex mutex;
    std::condition_variable changed;
    int created = 0;
    int destroyed = 0;
    std::vector<HidDeviceProperties> properties;
    std::shared_ptr<HidRequests> requests;
    bool activatedBeforeFirstReport = false;
    std::vector<Bytes> reports;
    bool refuseFirst = false;  // sendReport of the first report fails
    bool gateOpen = true;      // while false, sendReport waits (after recording)
    int refusals = 0;          // factory calls answered with nullptr

    std::vector<Bytes> snapshot() {
        std::lock_guard lock(mutex);
        return reports;
    }
    // Waits (bounded) until at least |n| reports have arrived.
    bool waitForReports(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return reports.size() >= n; });
    }
    void openGate() {
        {
            std::lock_guard lock(mutex);
            gateOpen = true;
        }
        changed.notify_all();
    }
};

class FakeHidDevice final : public HidDevice {
  public:
    explicit FakeHidDevice(std::shared_ptr<HidRecord> record) : record_(std::move(record)) {}
    ~FakeHidDevice() override {
        std::lock_guard lock(record_->mutex);
        ++record_->destroyed;
    }
    void activate(std::shared_ptr<HidRequests> requests) override {
        std::lock_guard lock(record_->mutex);
        record_->requests = std::move(requests);
    }
    bool sendReport(ByteView report) override {
        std::unique_lock lock(record_->mutex);
        if (record_->reports.empty())
            record_->activatedBeforeFirstReport = record_->requests != nullptr;
        record_->reports.emplace_back(report.begin(), report.end());
        record_->changed.notify_all();
        record_->changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return record_->gateOpen; });
        return !(record_->refuseFirst && record_->reports.size() == 1);
    }

  private:
    std::shared_ptr<HidRecord> record_;
};

// A factory of fake devices recording into |record|; with |refuse| it makes none.
inline HidDeviceFactory fakeHidFactory(std::shared_ptr<HidRecord> record, bool refuse = false) {
    return [record, refuse](const HidDeviceProperties& p) -> std::unique_ptr<HidDevice> {
        std::lock_guard lock(record->mutex);
        record->properties.push_back(p);
        if (refuse) {
            ++record->refusals;
            return nullptr;
        }
        ++record->created;
        return std::make_unique<FakeHidDevice>(record);
    };
}

}  // namespace nivlet
