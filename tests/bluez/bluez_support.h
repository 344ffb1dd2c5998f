#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/manual_queue.h"
#include "link/ble_service.h"
#include "link/peripheral_manager.h"
#include "support/bluez_stand_in.h"

namespace nivlet {

// Runs |queue| (and so every connection it pumps) until |done| holds, waiting on the
// watched descriptors between rounds; false when |seconds| of real time pass first.
inline bool runUntil(std::initializer_list<ManualQueue*> queues, const std::function<bool()>& done,
                     double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        for (int settle = 0; settle < 3; ++settle) {
            for (ManualQueue* q : queues) q->runUntilIdle();
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        for (ManualQueue* q : queues) q->waitForReadable(0.01);
    }
}
inline bool runUntil(ManualQueue& queue, const std::function<bool()>& done, double seconds = 5) {
    return runUntil({&queue}, done, seconds);
}

// A delegate that records what the manager tells it and acts as the receiver does on
// power-on: build, register, advertise.
struct RecordingDelegate : PeripheralDelegate {
    void didUpdateState(PeripheralState s) override {
        states.push_back(s);
        if (s == PeripheralState::poweredOn && manager) {
            manager->removeAllServices();
            manager->addService(nivletService());
            manager->startAdvertising(nivletAdvertisement(std::string("Den")));
        }
    }
    void didReceiveWriteRequests(const std::vector<AttRequest>& requests) override {
        for (const auto& r : requests) writes.push_back(r);
        if (!requests.empty())
            manager->respond(requests.front(), AttResult::success);
    }
    void didReceiveReadRequest(AttRequest& request) override {
        reads.push_back(request);
        if (readResult == AttResult::success)
            request.value = readValue;
        manager->respond(request, readResult);
    }
    void centralDidUnsubscribe(const Uuid& central, const Uuid& characteristic) override {
        unsubscribed.emplace_back(central, characteristic);
    }

    PeripheralManager* manager = nullptr;
    std::vector<PeripheralState> states;
    std::vector<AttRequest> writes;
    std::vector<AttRequest> reads;
    std::vector<std::pair<Uuid, Uuid>> unsubscribed;
    AttResult readResult = AttResult::success;
    Bytes readValue{1, 2, 3};
};

// Waits for one answer from the stand-in.
template <typename Start>
std::optional<BluezStandIn::Answer> answer(std::initializer_list<ManualQueue*> queues,
                                           Start start) {
    std::optional<BluezStandIn::Answer> got;
    start([&got](BluezStandIn::Answer a) { got = std::move(a); });
    runUntil(queues, [&] { return got.has_value(); });
    return got;
}
template <typename Start>
std::optional<BluezStandIn::Answer> answer(ManualQueue& queue, Start start) {
    return answer({&queue}, start);
}

}  // namespace nivlet
