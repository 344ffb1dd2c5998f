#include "app/agent/headless_agent.h"

#include <future>

#include "base/asio_work_queue.h"
#include "input/double_click.h"
#include "platform/bluez/bluez_peripheral.h"
#include "platform/linux/epoll_work_queue.h"
#include "platform/linux/host_name.h"
#include "platform/uhid/uhid_device.h"

namespace nivlet {

HeadlessAgent::HeadlessAgent(MainQueue& main, Defaults& defaults, InputBackend backend,
                             Options options)
    : backend_(std::move(backend)), displays_(*backend_.displays), platform_(backend_.trusted) {
    live_ = Live::create(options.livePlatform ? *options.livePlatform : platform_, defaults, main);
    if (backend_.watchDisplays)
        backend_.watchDisplays([this] { displays_.invalidate(); });
    // The pointer thread's own poller; asio's where the system will not give one.
    queue_ = EpollWorkQueue::create("Nivlet.pointer");
    if (!queue_)
        queue_ = std::make_unique<AsioWorkQueue>("Nivlet.pointer");
    // Queued before the receiver's own start, so the sink is there when input begins.
    sink_.open(*queue_, std::move(backend_.makeSink));
    Receiver::Deps deps{live_, *queue_, main, sink_, displays_, defaults};
    Receiver::Options receiverOptions{.timing = backend_.timing,
                                      .aim = options.aim,
                                      .pointers = options.pointers,
                                      .wifiPort = options.wifiPort};
    // No desktop setting is read here yet: the preference, else 0.5 s.
    receiverOptions.timing.doubleClickInterval = doubleClickInterval(defaults, std::nullopt);
    if (uhidAvailable())
        deps.padFactory = uhidFactory();
    deps.computerName = [] { return computerName(); };
    if (options.bluetooth == Bluetooth::bluez) {
        deps.makeManager = [](Receiver& r) { return makeBluezPeripheral(r, r.queue()); };
    }
    receiver_ = Receiver::create(std::move(deps), receiverOptions);
    if (options.updates == Updates::on) {
        // Headless, the updater only speaks through its status lines; nothing opens.
        updates_ = std::make_unique<UpdaterParts>(
            main, defaults, live_,
            LinuxUpdaterOptions{std::move(options.arguments), nullptr, std::move(options.quit),
                                nullptr, Updater::CheckLines::quiet,
                                std::move(options.fetchHelper)});
    }
}

HeadlessAgent::~HeadlessAgent() {
    updates_.reset();
    // The receiver goes away on its own queue, so that it releases held keys and buttons
    // there; only then may the queue, the sink and Live go.
    std::promise<void> gone;
    auto done = gone.get_future();
    queue_->post([this, receiver = std::move(receiver_), &gone]() mutable {
        receiver.reset();
        sink_.close();
        gone.set_value();
    });
    done.wait();
    queue_.reset();
    live_.reset();
    // The display watcher stops with the display source, after everything that read it.
    backend_.displays.reset();
}

}  // namespace nivlet
