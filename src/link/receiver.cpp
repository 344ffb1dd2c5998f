#include "link/receiver.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/wrapping.h"
#include "link/peripheral_manager.h"
#include "live/speed_range.h"

namespace nivlet {

namespace {

constexpr std::size_t kRetiredMemory = 4096;
constexpr std::uint64_t kActivityOptions = 0xFF00EFFFFFULL;
constexpr char kActivityReason[] = "A remote is steering the pointer";
constexpr double kWiFiSilence = 10;
constexpr double kKeySilence = 2;

}  // namespace

std::shared_ptr<Receiver> Receiver::create(Deps deps) {
    std::shared_ptr<Receiver> receiver(new Receiver(std::move(deps)));
    receiver->start();
    return receiver;
}

Receiver::Receiver(Deps deps)
    : live_(std::move(deps.live)),
      report_(deps.main, live_, deps.pointers),
      queue_(deps.queue),
      main_(deps.main),
      defaults_(deps.defaults),
      activity_(deps.activity),
      makeManager_(std::move(deps.makeManager)),
      computerName_(std::move(deps.computerName)),
      localAddresses_(std::move(deps.localAddresses)),
      openWiFi_(deps.openWiFi),
      wifiPort_(deps.wifiPort),
      pointer_(deps.queue, deps.sink, deps.displays, report_, held_, deps.aim),
      buttons_(deps.queue, deps.sink, pointer_, report_, held_, deps.timing.doubleClickInterval),
      keyboard_(deps.queue, deps.sink, pointer_, held_, deps.timing) {
    pointer_.setSpeed(storedSpeed(defaults_));
    // The loop paces the buttons' scroll and the sessions' silence check too.
    pointer_.setPaced({
        [this] { buttons_.scrollStep(); },
        [this] { return buttons_.scrollOwed(); },
        [this] { buttons_.endDrag(std::nullopt); },
        [this](double t) { sessionSweep(t); },
    });
    if (deps.padFactory)
        pad_ = std::make_unique<VirtualPad>(std::move(deps.padFactory), &queue_);
    if (sodium_init() < 0)
        std::abort();
    randombytes_buf(key_.data(), key_.size());
}

Receiver::~Receiver() {
    // Let go of anything still held before the sink goes away.
    if (queue_.isCurrent())
        releaseInputs();
    manager_.reset();
    socketSource_.reset();
    if (socket_ >= 0)
        ::close(socket_);
    sodium_memzero(key_.data(), key_.size());
}

void Receiver::start() {
    std::weak_ptr<Receiver> weak = weak_from_this();
    WorkQueue* queue = &queue_;
    if (live_) {
        live_->onSpeed = [weak, queue](double value) {
            queue->post([weak, value] {
                if (auto r = weak.lock())
                    r->setSpeed(value);
            });
        };
        live_->onPause = [weak, queue](bool paused) {
            queue->post([weak, paused] {
                if (auto r = weak.lock())
                    r->pauseHere(paused);
            });
        };
        live_->onSelect = [weak, queue](DeviceInfo::Family family) {
            queue->post([weak, family] {
                if (auto r = weak.lock())
                    r->selectFamily(family);
            });
        };
    }
    if (makeManager_)
        manager_ = makeManager_(*this);
    queue_.post([weak] {
        auto r = weak.lock();
        if (!r)
            return;
        if (r->openWiFi_)
            r->openDatagramSocket();
        r->pointer_.startFrameTimer();
    });
}

void Receiver::onMain(std::function<void(Live&)> task) {
    report_.onMain(std::move(task));
}

Session Receiver::sessionFor(std::uint32_t number) const {
    if (auto it = sessions_.find(number); it != sessions_.end())
        return it->second;
    Session s;
    s.id = Uuid::random();
    // A number that comes back continues from what was remembered of it.
    if (auto it = retired_.find(number); it != retired_.end()) {
        s.highestSeq = it->second.highestSeq;
        s.lastRseq = it->second.lastRseq;
    }
    return s;
}

Session& Receiver::storedSession(std::uint32_t number) {
    auto it = sessions_.find(number);
    if (it == sessions_.end())
        it = sessions_.emplace(number, sessionFor(number)).first;
    return it->second;
}

void Receiver::takeFrame(const Frame& frame, std::optional<Uuid> central) {
    assertOnQueue();
    // The session is updated in place: a copy per frame would cost allocations on the
    // hottest path, and storing it early changes nothing the steps below read.
    Session* s = &storedSession(frame.session);
    if (central)
        s->central = central;
    s->heard = now();

    for (const auto& e : frame.events) {
        if (s->lastRseq && serialDelta(e.rseq, *s->lastRseq) <= 0)
            continue;
        s->lastRseq = e.rseq;
        // Motion up to the event comes before the event itself.
        applyPointerTotals(*s, e.pointer);
        const Uuid id = s->id;
        handlePacket(e.packet, id);
        // Whatever the packet did, keep working on the stored session.
        s = &storedSession(frame.session);
    }

    if (!s->lastTick || serialDelta(frame.tick, *s->lastTick) >= 1) {
        s->lastTick = frame.tick;
        if (frame.pointer) {
            pointer_.setOverWiFi(!central.has_value());
            applyPointerTotals(*s, *frame.pointer);
        }
        if (frame.aim && acceptsInput(s->id)) {
            pointer_.aimAt(frame.aim->left / 100.0, frame.aim->up / 100.0, frame.aim->ms);
        }
        if (frame.sticks && acceptsInput(s->id) && pad_) {
            pad_->setSticks(*frame.sticks);
            pad_->send();
        }
    }
}

void Receiver::retireSession(std::uint32_t number) {
    assertOnQueue();
    auto it = sessions_.find(number);
    if (it == sessions_.end())
        return;
    const Session s = it->second;
    sessions_.erase(it);
    if (!retired_.contains(number)) {
        retiredOrder_.push_back(number);
        if (retiredOrder_.size() > kRetiredMemory) {
            retired_.erase(retiredOrder_.front());
            retiredOrder_.pop_front();
        }
    }
    retired_[number] = Retired{s.highestSeq, s.lastRseq};
    forgetRemote(s.id);
}

void Receiver::forgetRemote(const Uuid& id) {
    assertOnQueue();
    if (!remotes_.contains(id) && activeID_ != id)
        return;
    remotes_.erase(id);
    if (activeID_ == id) {
        releaseInputs();
        activeID_ = remotes_.empty() ? std::nullopt : std::optional<Uuid>(remotes_.begin()->first);
        pausedThere_ = false;
    }
    publishRemotes();
    if (!activeID_) {
        if (phase_ != Live::Phase::waiting)
            publishPhase(Live::Phase::idle, Live::Toast::lost);
    } else {
        publishPhase(liveOrPaused(), std::nullopt);
    }
}

bool Receiver::acceptsInput(const Uuid& id) const {
    return activeID_ == id && !pausedHere_;
}

void Receiver::publishRemotes() {
    assertOnQueue();
    if (!remotes_.empty() && !awake_) {
        awake_ = activity_ ? activity_->begin(kActivityOptions, kActivityReason) : nullptr;
        // Keep a token even without a platform activity, so that begin runs once.
        if (!awake_)
            awake_ = std::make_shared<int>(0);
    } else if (remotes_.empty() && awake_) {
        awake_.reset();
    }
    std::vector<DeviceInfo> devices;
    devices.reserve(remotes_.size());
    for (const auto& [id, info] : remotes_) devices.push_back(info);
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceInfo& a, const DeviceInfo& b) { return a.model < b.model; });
    std::optional<DeviceInfo> active;
    if (activeID_) {
        if (auto it = remotes_.find(*activeID_); it != remotes_.end())
            active = it->second;
    }
    onMain([devices = std::move(devices), active = std::move(active)](Live& live) {
        live.devices.set(devices);
        live.active.set(active);
    });
}

void Receiver::publishPhase(Live::Phase phase, std::optional<Live::Toast> toast) {
    assertOnQueue();
    phase_ = phase;
    pointer_.setRemoteLive(phase == Live::Phase::live);
    onMain([phase, toast](Live& live) {
        live.phase.set(phase);
        if (toast)
            live.showToast(*toast);
    });
}

void Receiver::pauseHere(bool paused) {
    assertOnQueue();
    pausedHere_ = paused;
    if (paused)
        releaseInputs();
    if (!activeID_)
        return;
    if (paused) {
        publishPhase(Live::Phase::paused, Live::Toast::paused);
    } else {
        publishPhase(pausedThere_ ? Live::Phase::paused : Live::Phase::live, Live::Toast::resumed);
    }
}

void Receiver::selectFamily(DeviceInfo::Family family) {
    assertOnQueue();
    auto it = std::find_if(remotes_.begin(), remotes_.end(),
                           [family](const auto& entry) { return entry.second.family() == family; });
    if (it == remotes_.end() || activeID_ == it->first)
        return;
    releaseInputs();
    activeID_ = it->first;
    pausedThere_ = false;
    publishRemotes();
    publishPhase(liveOrPaused(), std::nullopt);
}

void Receiver::setSpeed(double value) {
    assertOnQueue();
    pointer_.setSpeed(value);
}

void Receiver::applyPointerTotals(Session& session, const PointerTotals& totals) {
    assertOnQueue();
    if (session.totals && *session.totals != totals && acceptsInput(session.id)) {
        const PointerTotals& old = *session.totals;
        if (old.moveX != totals.moveX || old.moveY != totals.moveY) {
            pointer_.moveBy(wrappingDelta(totals.moveX, old.moveX) * 0.25,
                            wrappingDelta(totals.moveY, old.moveY) * 0.25);
        }
        buttons_.scrollBy(wrappingDelta(totals.scrollV, old.scrollV),
                          wrappingDelta(totals.scrollH, old.scrollH));
    }
    session.totals = totals;
}

void Receiver::releaseInputs() {
    assertOnQueue();
    buttons_.releaseButtons();
    keyboard_.releaseKeys();
    if (pad_)
        pad_->reset();
    pointer_.dropMotion();
    buttons_.dropScroll();
}

void Receiver::sessionSweep(double t) {
    std::vector<std::uint32_t> silent;
    for (const auto& [number, s] : sessions_) {
        if (!s.central && t - s.heard > kWiFiSilence)
            silent.push_back(number);
    }
    for (auto number : silent) retireSession(number);

    if (keyboard_.heldKeys().empty())
        return;
    // Keys held by a remote that fell silent must not stay down. A remote that writes
    // bare packets over Bluetooth is heard by its central's writes instead of a session.
    bool heardRecently = false;
    for (const auto& [number, s] : sessions_) {
        if (activeID_ == s.id && t - s.heard <= kKeySilence)
            heardRecently = true;
    }
    if (activeID_) {
        const auto it = centralHeard_.find(*activeID_);
        if (it != centralHeard_.end() && t - it->second <= kKeySilence)
            heardRecently = true;
    }
    if (!heardRecently)
        keyboard_.releaseKeys();
}

}  // namespace nivlet
