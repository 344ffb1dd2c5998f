#include "app/headless_agent.h"

#include <future>

#include "base/asio_work_queue.h"
#include "platform/uhid/uhid_device.h"

namespace nivlet {

HeadlessAgent::HeadlessAgent(MainQueue& main, Defaults& defaults, InputBackend backend,
                             Options options)
    : backend_(std::move(backend)), displays_(*backend_.displays), platform_(backend_.trusted) {
    live_ = Live::create(platform_, defaults, main);
    queue_ = std::make_unique<AsioWorkQueue>("Nivlet.pointer");
    Receiver::Deps deps{live_, *queue_, main, *backend_.sink, displays_, defaults};
    deps.aim = options.aim;
    deps.wifiPort = options.wifiPort;
    if (uhidAvailable())
        deps.padFactory = uhidFactory();
    receiver_ = Receiver::create(std::move(deps));
}

HeadlessAgent::~HeadlessAgent() {
    // The receiver goes away on its own queue, so that it releases held keys and buttons
    // there; only then may the queue, the sink and Live go.
    std::promise<void> gone;
    auto done = gone.get_future();
    queue_->post([receiver = std::move(receiver_), &gone]() mutable {
        receiver.reset();
        gone.set_value();
    });
    done.wait();
    queue_.reset();
    live_.reset();
}

}  // namespace nivlet
