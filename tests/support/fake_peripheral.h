/*
 * Plays both sides of a Bluetooth peripheral for a test. Calls from the code under test are
 * appended to public vectors, and the methods that play the platform call the delegate directly,
 * so its reactions made during the call can be checked as soon as it returns. Requests built here
 * take their handles from one counter, which lets a recorded Response be matched to its request.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "link/peripheral_manager.h"

namespace nivlet {

// A peripheral manager that records what its delegate asks of it, and lets a test play
// the platform: state changes, write batches, reads and unsubscriptions.
class FakePeripheralManager final : public PeripheralManager {
  public:
    // Kept by reference and not called here; the delegate must outlive this object.
    explicit FakePeripheralManager(PeripheralDelegate& d) : delegate(d) {}

    struct Response {
        std::uint64_t handle;
        AttResult result;
        // The request's value at the time of the answer, so a read's answer carries its data here.
        std::optional<Bytes> value;
        friend bool operator==(const Response&, const Response&) = default;
    };
    struct LatencyRequest {
        ConnectionLatency latency;
        Uuid central;
        friend bool operator==(const LatencyRequest&, const LatencyRequest&) = default;
    };

    PeripheralState state() const override { return current; }
    void removeAllServices() override {
        // Counted even when there is nothing to remove. Recorded advertisements are not touched.
        ++removals;
        services.clear();
    }
    void addService(const GattService& service) override { services.push_back(service); }
    void startAdvertising(const Advertisement& advertisement) override {
        advertisements.push_back(advertisement);
    }
    void respond(const AttRequest& request, AttResult result) override {
        responses.push_back(Response{request.handle, result, request.value});
    }
    void setDesiredConnectionLatency(ConnectionLatency latency, const Uuid& central) override {
        latencies.push_back(LatencyRequest{latency, central});
    }

    // --- Playing the platform ---
    void setState(PeripheralState s) {
        // Stored first, so a delegate that asks state() during the callback gets the new value.
        current = s;
        delegate.didUpdateState(s);
    }
    // Builds a request without delivering it, so a test can put several in one batch for write().
    AttRequest writeRequest(const Uuid& central, Bytes value, std::size_t offset = 0,
                            const Uuid& characteristic = Uuid{}) {
        AttRequest r;
        // Incremented before use: the first handle is 1, and reads and writes never share one.
        r.handle = ++lastHandle;
        r.central = central;
        r.characteristic = characteristic;
        r.offset = offset;
        r.value = std::move(value);
        return r;
    }
    void write(const std::vector<AttRequest>& batch) { delegate.didReceiveWriteRequests(batch); }
    // A batch of one, at offset 0 and with a default Uuid as its characteristic.
    void write(const Uuid& central, Bytes value) {
        write({writeRequest(central, std::move(value))});
    }
    // Reads and returns the answer the delegate gave (absent when it gave none).
    std::optional<Response> read(const Uuid& central, const Uuid& characteristic,
                                 std::size_t offset = 0) {
        AttRequest r;
        r.handle = ++lastHandle;
        r.central = central;
        r.characteristic = characteristic;
        r.offset = offset;
        // The count before the call shows whether an answer came: 3 before and 3 after means none.
        // An answer given after the callback returns is not seen here, though it still lands in
        // responses. If several came, the last is returned.
        const std::size_t before = responses.size();
        delegate.didReceiveReadRequest(r);
        if (responses.size() == before)
            return std::nullopt;
        return responses.back();
    }
    void unsubscribe(const Uuid& central, const Uuid& characteristic) {
        delegate.centralDidUnsubscribe(central, characteristic);
    }

    PeripheralDelegate& delegate;
    PeripheralState current = PeripheralState::unknown;
    int removals = 0;
    std::vector<GattService> services;
    std::vector<Advertisement> advertisements;
    std::vector<Response> responses;
    std::vector<LatencyRequest> latencies;
    std::uint64_t lastHandle = 0;
};

}  // namespace nivlet
