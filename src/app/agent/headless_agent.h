#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/input_backend.h"
#include "app/agent/updater_parts.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/work_queue.h"
#include "input/displays.h"
#include "link/datagram.h"
#include "link/receiver.h"
#include "live/live.h"

namespace nivlet {

// Live as the headless process sees it: no screens, and the input backend's trust query.
class HeadlessLivePlatform final : public LivePlatform {
  public:
    explicit HeadlessLivePlatform(std::function<bool()> trusted) : trusted_(std::move(trusted)) {}
    std::vector<Screen> screens() override { return {}; }
    Subscription watchScreens(std::function<void()>) override { return {}; }
    bool trusted() override { return trusted_ && trusted_(); }

  private:
    std::function<bool()> trusted_;
};

// The object graph of the headless agent: Live on the main queue, then the Receiver on
// its own "Nivlet.pointer" queue, which opens the Wi-Fi socket and starts the frame timer.
// Everything lives until the agent is destroyed, which lets go of whatever a remote holds
// down (on the receiver's queue) before the queue stops.
class HeadlessAgent {
  public:
    // Off unless asked for: in-process users (tests) never reach for a system bus.
    enum class Bluetooth { off, bluez };

    // Off unless asked for: in-process users (tests) never reach for the network.
    enum class Updates { off, on };

    struct Options {
        AimTuning aim;
        std::uint16_t wifiPort = kDatagramPort;
        Bluetooth bluetooth = Bluetooth::off;
        Updates updates = Updates::off;
        std::vector<std::string> arguments;  // the process's, for a restart after an update
        std::function<void()> quit;          // the updater's install ends the process
        // The program each transfer runs in (kFetchHelperArgument); absent: this process.
        std::optional<std::filesystem::path> fetchHelper;
        // Live's screens and trust; null: no screens and the backend's trust query. The
        // GUI passes Qt's; it outlives the agent.
        LivePlatform* livePlatform = nullptr;
        // Unseen without a user interface.
        LiveReport::Pointers pointers = LiveReport::Pointers::shown;
    };

    // |main| runs Live and must outlive the agent; the caller runs its loop.
    HeadlessAgent(MainQueue& main, Defaults& defaults, InputBackend backend, Options options);
    ~HeadlessAgent();
    HeadlessAgent(const HeadlessAgent&) = delete;
    HeadlessAgent& operator=(const HeadlessAgent&) = delete;

    Receiver& receiver() { return *receiver_; }
    const std::shared_ptr<Live>& live() const { return live_; }
    // Absent unless updates are on.
    Updater* updater() const { return updates_ ? updates_->updater().get() : nullptr; }

  private:
    InputBackend backend_;
    Displays displays_;
    QueueBoundSink sink_;
    HeadlessLivePlatform platform_;
    std::shared_ptr<Live> live_;
    std::unique_ptr<WorkQueue> queue_;
    std::shared_ptr<Receiver> receiver_;
    std::unique_ptr<UpdaterParts> updates_;
};

}  // namespace nivlet
