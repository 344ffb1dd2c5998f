/*
 * Keeps the latest Bluetooth power state by asking BlueZ over D-Bus. A refresh posts ask to the
 * work queue; ask opens a connection if there is none and sends one asynchronous call, and the
 * reply callback reduces the answer to a State. Two shared atomics carry the state and the answer
 * count to readers on other threads, while the connection and its plain flags stay on the queue.
 * BluetoothPowerWatch adds a queue of its own and tears the rest down on it.
 */
#include "platform/bluez/adapter_power.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <future>
#include <map>
#include <string>

#include "base/asio_work_queue.h"
#include "base/weak_call.h"
#include "platform/bluez/bluez_names.h"
#include "platform/bluez/bus_pump.h"

namespace nivlet {

using Interfaces = std::map<std::string, std::map<std::string, sdbus::Variant>>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

struct BluezAdapterPower::Impl {
    using State = BluezAdapterPower::State;

    Impl(WorkQueue& queue, std::shared_ptr<std::atomic<int>> state,
         std::shared_ptr<std::atomic<int>> answers)
        : queue_(queue), state_(std::move(state)), answers_(std::move(answers)) {}

    void ask() {
        NIVLET_ASSERT_ON(queue_);
        if (!open())
            return;
        // One question at a time: a BlueZ that is slow to answer is not asked again and
        // again.
        if (asking_)
            return;
        try {
            // One call returns BlueZ's objects with their interfaces and properties, so the
            // adapters need no further query.
            auto call = root_->createMethodCall(bluez::kObjectManagerIface, "GetManagedObjects");
            asking_ = true;
            std::weak_ptr<int> alive = alive_;
            root_->callMethod(call,
                              [this, alive](sdbus::MethodReply& reply, const sdbus::Error* error) {
                                  // alive_ expires with this object, so the test has to come
                                  // before any member is touched.
                                  if (!alive.lock())
                                      return;
                                  asking_ = false;
                                  set(error ? State::noService : stateOf(reply));
                                  // Counted after the state is stored, so a thread that sees the
                                  // count rise and then reads the state gets this answer or a
                                  // newer one.
                                  ++*answers_;
                              });
        } catch (const sdbus::Error&) {
            asking_ = false;
            dropConnection();
            ++*answers_;
        }
        pump_->schedule();
    }

    // A set bus_ means that the proxy and the pump exist too. That is why a failed proxy also
    // resets bus_: the next ask then tries again.
    bool open() {
        if (bus_)
            return true;
        try {
            bus_ = sdbus::createSystemBusConnection();
            root_ = sdbus::createProxy(*bus_, bluez::kBluez, "/");
        } catch (const sdbus::Error&) {
            bus_.reset();
            set(State::noService);
            ++*answers_;
            return false;
        }
        // The loss callback only sets a flag; the connection is dropped in the after-pump
        // callback, not from within the loss callback.
        pump_ = std::make_unique<BusPump>(queue_, *bus_, [this] { lost_ = true; });
        pump_->setAfterPump([this] {
            if (lost_)
                dropConnection();
        });
        return true;
    }

    // A connection that failed is dropped; the next question opens a new one.
    void dropConnection() {
        lost_ = false;
        // The awaited reply may never come once the proxy is gone; left set, this flag would make
        // ask return early for good.
        asking_ = false;
        // The pump and the proxy were built on *bus_, so they go before it.
        pump_.reset();
        root_.reset();
        bus_.reset();
        set(State::noService);
    }

    void set(State state) { state_->store(static_cast<int>(state)); }

    // What BlueZ says is outside input: anything that does not read as expected is "no
    // adapter".
    static State stateOf(sdbus::MethodReply& reply) {
        bool adapters = false;
        try {
            ManagedObjects objects;
            reply >> objects;
            for (const auto& [path, interfaces] : objects) {
                const auto adapter = interfaces.find(bluez::kAdapterIface);
                if (adapter == interfaces.end())
                    continue;
                // An adapter without a readable Powered counts as off. One powered adapter is
                // enough: with the first off and the second on, the result is on.
                adapters = true;
                const auto powered = adapter->second.find("Powered");
                if (powered != adapter->second.end() &&
                    powered->second.containsValueOfType<bool>() && powered->second.get<bool>())
                    return State::on;
            }
        } catch (const sdbus::Error&) {
        } catch (const std::exception&) {
        }
        return adapters ? State::off : State::noAdapter;
    }

    WorkQueue& queue_;
    std::shared_ptr<std::atomic<int>> state_;
    std::shared_ptr<std::atomic<int>> answers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> root_;
    std::unique_ptr<BusPump> pump_;
    bool asking_ = false;
    bool lost_ = false;
};

// Impl shares state_ and answers_, so impl_ must stay declared after them: members are initialised
// in declaration order.
BluezAdapterPower::BluezAdapterPower(WorkQueue& queue)
    : queue_(queue),
      state_(std::make_shared<std::atomic<int>>(static_cast<int>(State::unknown))),
      answers_(std::make_shared<std::atomic<int>>(0)),
      impl_(std::make_shared<Impl>(queue, state_, answers_)) {}

BluezAdapterPower::~BluezAdapterPower() = default;

// Only a weak pointer is queued, so a waiting question does not keep Impl alive.
void BluezAdapterPower::refresh() {
    queue_.post(weakCall(std::weak_ptr<Impl>(impl_), &Impl::ask));
}

BluetoothPowerWatch::BluetoothPowerWatch()
    : queue_(std::make_unique<AsioWorkQueue>("Nivlet.bluetooth")),
      power_(std::make_unique<BluezAdapterPower>(*queue_)) {
    power_->refresh();
}

BluetoothPowerWatch::~BluetoothPowerWatch() {
    // The watch goes on its own queue, where its connection lives; then the queue stops.
    std::promise<void> gone;
    auto done = gone.get_future();
    queue_->post([this, &gone] {
        power_.reset();
        gone.set_value();
    });
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        (void)power_.release();  // the queue is stuck; leaking beats racing it
    queue_.reset();
}

void BluetoothPowerWatch::refresh() {
    power_->refresh();
}

bool BluetoothPowerWatch::powered() const {
    return power_->powered();
}

BluezAdapterPower::State BluetoothPowerWatch::state() const {
    return power_->state();
}

}  // namespace nivlet
