#pragma once

#include <atomic>
#include <memory>

#include "base/work_queue.h"

namespace nivlet {

// Whether Bluetooth can be used here: BlueZ has an adapter and it is powered. Asked over
// the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured) without ever blocking the asker:
// refresh() sends the question and powered() reads the last answer.
class BluezAdapterPower {
  public:
    // What the last answer said, for telling the user what to do.
    enum class State {
        unknown,    // no answer yet
        noService,  // no BlueZ on the system bus (or no system bus)
        noAdapter,  // BlueZ runs, with no adapter
        off,        // adapters, none powered (switched off, or blocked by rfkill)
        on,
    };

    // Lives on |queue|, which carries the bus connection; destroy it on |queue| or once
    // that queue no longer runs.
    explicit BluezAdapterPower(WorkQueue& queue);
    ~BluezAdapterPower();
    BluezAdapterPower(const BluezAdapterPower&) = delete;
    BluezAdapterPower& operator=(const BluezAdapterPower&) = delete;

    // Asks BlueZ again; may be called from any thread. The answer lands on the queue.
    void refresh();
    // The last answer (false until one arrived, and when BlueZ or the bus is missing). Any
    // thread.
    bool powered() const { return state() == State::on; }
    State state() const { return static_cast<State>(state_->load()); }
    // How many answers (replies or failures) have come in so far. Any thread.
    int answers() const { return answers_->load(); }

    struct Impl;

  private:
    WorkQueue& queue_;
    std::shared_ptr<std::atomic<int>> state_;
    std::shared_ptr<std::atomic<int>> answers_;
    std::shared_ptr<Impl> impl_;
};

// A BluezAdapterPower on a queue of its own, for callers on a thread that has no fds to
// watch (the GUI's main thread). Same interface; refreshes once at creation.
class BluetoothPowerWatch {
  public:
    BluetoothPowerWatch();
    ~BluetoothPowerWatch();
    void refresh();
    bool powered() const;
    BluezAdapterPower::State state() const;

  private:
    std::unique_ptr<WorkQueue> queue_;
    std::unique_ptr<BluezAdapterPower> power_;
};

}  // namespace nivlet
