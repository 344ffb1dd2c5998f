#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/uuid.h"

namespace nivlet {

// The states of the peripheral role, numbered as phones and the status line number them.
enum class PeripheralState : int {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

// Characteristic property bits of the Bluetooth Core specification.
namespace property {
inline constexpr std::uint8_t read = 0x02;
inline constexpr std::uint8_t writeWithoutResponse = 0x04;
inline constexpr std::uint8_t write = 0x08;
inline constexpr std::uint8_t notify = 0x10;
}  // namespace property

// Attribute permissions: who may read or write, and whether the link must be encrypted.
namespace permission {
inline constexpr std::uint8_t readable = 0x01;
inline constexpr std::uint8_t writeable = 0x02;
inline constexpr std::uint8_t readEncryptionRequired = 0x04;
inline constexpr std::uint8_t writeEncryptionRequired = 0x08;
}  // namespace permission

// A characteristic without a stored value: every read and write goes to the delegate.
struct GattCharacteristic {
    Uuid uuid;
    std::uint8_t properties = 0;
    std::uint8_t permissions = 0;
    friend bool operator==(const GattCharacteristic&, const GattCharacteristic&) = default;
};

struct GattService {
    Uuid uuid;
    bool primary = true;
    std::vector<GattCharacteristic> characteristics;
    friend bool operator==(const GattService&, const GattService&) = default;
};

struct Advertisement {
    std::vector<Uuid> serviceUuids;
    std::string localName;  // valid UTF-8
    friend bool operator==(const Advertisement&, const Advertisement&) = default;
};

// ATT answers (Bluetooth Core error codes; 0 is success).
enum class AttResult : std::uint8_t {
    success = 0x00,
    readNotPermitted = 0x02,
    writeNotPermitted = 0x03,
    requestNotSupported = 0x06,
    invalidOffset = 0x07,
    insufficientAuthorization = 0x08,
    attributeNotFound = 0x0A,
    invalidAttributeValueLength = 0x0D,
    unlikelyError = 0x0E,
};

enum class ConnectionLatency { low = 0, medium = 1, high = 2 };

// One ATT read or write as the platform delivers it.
struct AttRequest {
    std::uint64_t handle = 0;  // the manager's own, matched up in respond()
    Uuid central;              // the central's identifier
    Uuid characteristic;
    std::size_t offset = 0;
    // Writes: the bytes written (absent when the platform gave none).
    // Reads: set by the delegate before it responds with success.
    std::optional<Bytes> value;
    friend bool operator==(const AttRequest&, const AttRequest&) = default;
};

// What the peripheral manager tells its owner. Every call arrives on the owner's queue.
class PeripheralDelegate {
  public:
    virtual ~PeripheralDelegate() = default;
    // The state changed; also called once soon after the manager is made.
    virtual void didUpdateState(PeripheralState state) = 0;
    // One or more writes, in order. Answer the first one with respond().
    virtual void didReceiveWriteRequests(const std::vector<AttRequest>& requests) = 0;
    // One read. Set its value and answer it with respond().
    virtual void didReceiveReadRequest(AttRequest& request) = 0;
    // |central| stopped listening to |characteristic| (or went away).
    virtual void centralDidUnsubscribe(const Uuid& central, const Uuid& characteristic) = 0;
};

// The Bluetooth LE peripheral role (BlueZ on Linux). Lives on its delegate's queue: every
// operation is called there, and every delegate call is made there.
class PeripheralManager {
  public:
    virtual ~PeripheralManager() = default;

    virtual PeripheralState state() const = 0;
    virtual void removeAllServices() = 0;
    virtual void addService(const GattService& service) = 0;
    // Starts advertising, replacing any advertisement already running.
    virtual void startAdvertising(const Advertisement& advertisement) = 0;
    // Answers a request delivered to the delegate; answering one twice does nothing.
    virtual void respond(const AttRequest& request, AttResult result) = 0;
    virtual void setDesiredConnectionLatency(ConnectionLatency latency, const Uuid& central) = 0;
};

}  // namespace nivlet
