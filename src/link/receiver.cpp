/*
 * Turns frames and packets from remotes into pointer, button, keyboard and pad input, and reports
 * what changed to Live. Wi-Fi frames enter through the intake's callback and Bluetooth writes
 * through the delegate methods; framed data goes through takeFrame, bare packets straight to
 * handlePacket. A session keeps the counters and totals that tell new data from repeats, while the
 * roster keeps the active remote and the pauses that decide whose input counts. When the active
 * remote is replaced, lost or paused, held input is released before the new phase goes out.
 */
#include "link/receiver.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/weak_call.h"
#include "base/wrapping.h"
#include "link/ble_service.h"
#include "link/peripheral_manager.h"
#include "live/pointer_look.h"
#include "live/speed_range.h"

namespace nivlet {

namespace {

constexpr std::uint64_t kActivityOptions = 0xFF00EFFFFFULL;
constexpr char kActivityReason[] = "A remote is steering the pointer";
constexpr double kWiFiSilence = 10;
// Shorter than kWiFiSilence, so that a brief dropout lets go of held keys while the remote keeps
// its session and its place as the active one.
constexpr double kKeySilence = 2;

constexpr char kNotReadyStart[] = "Bluetooth not ready (state ";
constexpr char kNotReadyEnd[] = "). Turn it on / allow access.";
constexpr char kAdvertising[] = "Advertising. Open Nivlet on your iPhone or Apple Watch.";

void printStatus(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed by hand, because stdout is usually fully buffered when it goes to a pipe or a file,
    // and the line would sit there unseen.
    std::fflush(stdout);
}

}  // namespace

// Two steps, because weak_from_this in start() gives an empty pointer until a shared_ptr owns the
// object. Calling start() from the constructor would leave Live's callbacks with nothing to lock.
std::shared_ptr<Receiver> Receiver::create(Deps deps, Options options) {
    std::shared_ptr<Receiver> receiver(new Receiver(std::move(deps), options));
    receiver->start();
    return receiver;
}

// Members are built in the order the class declares them, not the order written here. So live_
// must stay declared before report_, sessions_ before intake_, and held_ and pointer_ before the
// input owners that take them. Frames from the intake are passed on without a central, which is
// what marks them as Wi-Fi later.
Receiver::Receiver(Deps deps, Options options)
    : live_(std::move(deps.live)),
      report_(deps.main, live_, options.pointers),
      queue_(deps.queue),
      main_(deps.main),
      defaults_(deps.defaults),
      activity_(deps.activity),
      makeManager_(std::move(deps.makeManager)),
      computerName_(std::move(deps.computerName)),
      localAddresses_(std::move(deps.localAddresses)),
      openWiFi_(options.openWiFi),
      intake_(DatagramIntake::create(
          {deps.queue, sessions_, [this](const Frame& frame) { takeFrame(frame, std::nullopt); }},
          {options.wifiPort})),
      pointer_(deps.queue, deps.sink, deps.displays, report_, held_, options.aim),
      buttons_(deps.queue, deps.sink, pointer_, report_, held_, options.timing.doubleClickInterval),
      keyboard_(deps.queue, deps.sink, pointer_, held_, options.timing) {
    pointer_.setSpeed(storedSpeed(defaults_));
    // The loop paces the buttons' scroll and the sessions' silence check too.
    pointer_.setPaced({
        [this] { buttons_.scrollStep(); },
        [this] { return buttons_.scrollOwed(); },
        [this] { buttons_.endDrag(std::nullopt); },
        [this](double t) { sessionSweep(t); },
    });
    // Without a factory pad_ stays null, so each use of it below has to test for that.
    if (deps.padFactory)
        pad_ = std::make_unique<VirtualPad>(std::move(deps.padFactory), &queue_);
}

Receiver::~Receiver() {
    // Let go of anything still held before the sink goes away.
    if (queue_.isCurrent())
        releaseInputs();
    // The manager and the intake can call into this receiver, so it drops them while the roster,
    // the sessions and the input owners still exist.
    manager_.reset();
    intake_.reset();
}

void Receiver::start() {
    const std::weak_ptr<Receiver> weak = weak_from_this();
    // A bare pointer: the queue has to outlive the callbacks left in Live, since they post to it
    // before the weak reference is looked at.
    WorkQueue* queue = &queue_;
    // Live's calls hop onto the queue, holding the receiver weakly.
    if (live_) {
        live_->onSpeed = [weak, queue](double value) {
            queue->post(weakCall(weak, &Receiver::setSpeed, value));
        };
        live_->onPause = [weak, queue](bool paused) {
            queue->post(weakCall(weak, &Receiver::pauseHere, paused));
        };
        live_->onSelect = [weak, queue](DeviceInfo::Family family) {
            queue->post(weakCall(weak, &Receiver::selectFamily, family));
        };
    }
    if (makeManager_)
        manager_ = makeManager_(*this);
    queue_.post(weakCall(weak, [](Receiver& r) {
        if (r.openWiFi_)
            r.intake_->open();
        // Started even when Wi-Fi stays closed, because the loop also paces input and checks that
        // arrive by way of Bluetooth.
        r.pointer_.startFrameTimer();
    }));
}

void Receiver::onMain(std::function<void(Live&)> task) {
    report_.onMain(std::move(task));
}

// --- Frames and remotes ---

void Receiver::takeFrame(const Frame& frame, std::optional<Uuid> central) {
    assertOnQueue();
    // The session is updated in place: a copy per frame would cost allocations on the
    // hottest path, and storing it early changes nothing the steps below read.
    Session* s = &sessions_.stored(frame.session);
    // A frame without a central leaves an earlier one in place, so a session once heard over
    // Bluetooth stays exempt from the Wi-Fi silence check.
    if (central)
        s->central = central;
    s->heard = now();

    // Frames may repeat events, so those numbered at or before lastRseq are skipped: after 7, a
    // frame carrying 6, 7 and 8 acts on 8 alone. Within a frame they must be in ascending order,
    // or a lower number behind a higher one is lost.
    for (const auto& e : frame.events) {
        if (s->lastRseq && serialDelta(e.rseq, *s->lastRseq) <= 0)
            continue;
        s->lastRseq = e.rseq;
        // Motion up to the event comes before the event itself.
        applyPointerTotals(*s, e.pointer);
        const Uuid id = s->id;
        handlePacket(e.packet, id);
        // Whatever the packet did, keep working on the stored session.
        s = &sessions_.stored(frame.session);
    }

    // An old or repeated tick skips the pointer, aim and sticks, but not the events above. After
    // tick 40, a late frame with tick 39 can still deliver an unseen event, while its outdated aim
    // and stick positions are ignored.
    if (!s->lastTick || serialDelta(frame.tick, *s->lastTick) >= 1) {
        s->lastTick = frame.tick;
        if (frame.pointer) {
            pointer_.setOverWiFi(!central.has_value());
            applyPointerTotals(*s, *frame.pointer);
        }
        // Asked after the events have run, because one of them may just have made this remote the
        // active one.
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
    if (const auto s = sessions_.retire(number))
        forgetRemote(s->id);
}

// By the time input is released the roster has already named a successor, if one is left; the
// release is for what the departed remote held, and the phase published is the successor's. With
// nobody active, Live goes idle with the lost toast, unless the phase is still waiting, which then
// stays.
void Receiver::forgetRemote(const Uuid& id) {
    assertOnQueue();
    const auto forgot = roster_.forget(id);
    if (forgot == RemoteRoster::Forgot::unknown)
        return;
    if (forgot == RemoteRoster::Forgot::active)
        releaseInputs();
    publishRemotes();
    if (!roster_.active) {
        if (roster_.phase != Live::Phase::waiting)
            publishPhase(Live::Phase::idle, Live::Toast::lost);
    } else {
        publishPhase(roster_.liveOrPaused(), std::nullopt);
    }
}

// activate clears pausedThere before liveOrPaused reads it, so only a pause on this computer
// carries over to the new remote. Live's list and active device are not updated here; the caller
// follows with publishRemotes.
void Receiver::takeOver(const Uuid& id, std::optional<Live::Toast> toast) {
    releaseInputs();
    roster_.activate(id);
    publishPhase(roster_.liveOrPaused(), toast);
}

// The activity token follows the remotes that described themselves, not the active one: it is
// taken when the first appears and let go when the last is gone. A remote that is active through
// commands alone takes none.
void Receiver::publishRemotes() {
    assertOnQueue();
    if (!roster_.remotes.empty() && !awake_) {
        awake_ = activity_ ? activity_->begin(kActivityOptions, kActivityReason) : nullptr;
        // Keep a token even without a platform activity, so that begin runs once.
        if (!awake_)
            awake_ = std::make_shared<int>(0);
    } else if (roster_.remotes.empty() && awake_) {
        awake_.reset();
    }
    // The values are copied here, on the queue, because the task runs later on main and must not
    // read the roster there.
    onMain([devices = roster_.devicesByModel(), active = roster_.activeInfo()](Live& live) {
        live.devices.set(devices);
        live.active.set(active);
    });
}

void Receiver::publishPhase(Live::Phase phase, std::optional<Live::Toast> toast) {
    assertOnQueue();
    roster_.phase = phase;
    pointer_.setRemoteLive(phase == Live::Phase::live);
    onMain([phase, toast](Live& live) {
        live.phase.set(phase);
        if (toast)
            live.showToast(*toast);
    });
}

// The flag is kept even when no remote is active, so one that connects later starts out paused.
// Lifting it gives the live phase only if the remote has not paused itself.
void Receiver::pauseHere(bool paused) {
    assertOnQueue();
    roster_.pausedHere = paused;
    if (paused)
        releaseInputs();
    if (!roster_.active)
        return;
    if (paused) {
        publishPhase(Live::Phase::paused, Live::Toast::paused);
    } else {
        publishPhase(roster_.pausedThere ? Live::Phase::paused : Live::Phase::live,
                     Live::Toast::resumed);
    }
}

void Receiver::selectFamily(DeviceInfo::Family family) {
    assertOnQueue();
    const auto chosen = roster_.switchTo(family);
    // Leaving before releaseInputs means that a choice the roster turns down does not interrupt a
    // drag or a held key.
    if (!chosen)
        return;
    releaseInputs();
    roster_.activate(*chosen);
    publishRemotes();
    publishPhase(roster_.liveOrPaused(), std::nullopt);
}

void Receiver::setSpeed(double value) {
    assertOnQueue();
    pointer_.setSpeed(value);
}

// Works in two passes: silent Wi-Fi sessions are retired first, which already releases the keys if
// one of them was the active remote's, and only then are the remaining held keys judged by the
// shorter limit.
void Receiver::sessionSweep(double t) {
    std::vector<std::uint32_t> silent;
    for (const auto& [number, s] : sessions_.byNumber()) {
        // The limit itself still counts as heard: a session last heard at 100 survives a sweep at
        // 110 and is retired by one at 110.1. Numbers are collected first, since retiring erases
        // from the table being walked.
        if (!s.central && t - s.heard > kWiFiSilence)
            silent.push_back(number);
    }
    for (auto number : silent) retireSession(number);

    if (keyboard_.heldKeys().empty())
        return;
    // Keys held by a remote that fell silent must not stay down. A remote that writes
    // bare packets over Bluetooth is heard by its central's writes instead of a session.
    bool heardRecently = false;
    for (const auto& [number, s] : sessions_.byNumber()) {
        if (roster_.active == s.id && t - s.heard <= kKeySilence)
            heardRecently = true;
    }
    if (roster_.active) {
        const auto it = centralHeard_.find(*roster_.active);
        if (it != centralHeard_.end() && t - it->second <= kKeySilence)
            heardRecently = true;
    }
    // With no active remote neither check above can succeed, so keys are let go on the next sweep.
    if (!heardRecently)
        keyboard_.releaseKeys();
}

// --- Input ---

void Receiver::applyPointerTotals(Session& session, const PointerTotals& totals) {
    // Frames carry running totals, not steps, so a lost frame costs no motion: the next difference
    // includes it. The first totals a session sends only set the baseline. Motion counts in
    // quarters, so moveX going from 100 to 108 moves the pointer by 2.0, while scroll is passed on
    // unscaled.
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
    // Stored even when the input was not accepted. Otherwise everything a paused or inactive
    // remote did would be played back in one jump once it may steer.
    session.totals = totals;
}

void Receiver::releaseInputs() {
    assertOnQueue();
    buttons_.releaseButtons();
    keyboard_.releaseKeys();
    if (pad_)
        pad_->reset();
    // Motion and scroll still owed would otherwise be played out by the frame loop after the pause
    // or handover.
    pointer_.dropMotion();
    buttons_.dropScroll();
}

// --- Control packets ---

void Receiver::handlePacket(ByteView packet, const Uuid& from) {
    assertOnQueue();
    if (packet.empty())
        return;
    // These kinds bypass the rules for commands below, so each handler decides whom it listens to:
    // a description is taken from anyone, a look or find from a remote the roster knows, and text
    // from the active one while this computer is not paused.
    switch (static_cast<PacketKind>(packet[0])) {
        case PacketKind::deviceInfo:
            return onDeviceInfo(packet, from);
        case PacketKind::lookOrFind:
            return onLookOrFind(packet, from);
        case PacketKind::text:
            return onText(packet, from);
        default:
            break;
    }
    const auto command = readCommand(packet);
    if (!command)
        return;
    if (!roster_.active) {
        // The first command from any remote makes it the active one.
        roster_.active = from;
        publishPhase(roster_.liveOrPaused(), Live::Toast::connected);
    } else if (*roster_.active != from) {
        return;
    }
    // Comes ahead of the pausedHere check so that pausedThere stays current during a local pause.
    // Otherwise lifting that pause would show an outdated phase.
    if (command->kind == PacketKind::pause)
        return onPause(*command);
    if (roster_.pausedHere)
        return;
    onCommand(*command);
}

void Receiver::onDeviceInfo(ByteView packet, const Uuid& from) {
    auto info = DeviceInfo::decode(payloadText(packet));
    if (!info)
        return;
    const auto described = roster_.describe(from, std::move(*info));
    // A repeated description ends here, so a remote may resend it without taking control back from
    // another. A changed one updates the list but not who is active.
    if (described == RemoteRoster::Described::unchanged)
        return;
    // A remote that describes itself for the first time takes over.
    if (described == RemoteRoster::Described::added)
        takeOver(from, Live::Toast::connected);
    // After takeOver, so that the active device copied for Live is already the new one.
    publishRemotes();
}

void Receiver::onLookOrFind(ByteView packet, const Uuid& from) {
    if (!roster_.knows(from))
        return;
    const std::string_view json = payloadText(packet);
    if (isFindRequest(json)) {
        onMain([](Live& live) {
            if (live.onFind)
                live.onFind();
        });
        return;
    }
    auto look = PointerLook::decode(json);
    if (!look)
        return;
    onMain([look = *look](Live& live) {
        // Observers of an unchanged look see nothing.
        if (live.look.get() != look)
            live.look.set(look);
    });
}

void Receiver::onText(ByteView packet, const Uuid& from) {
    if (!acceptsInput(from))
        return;
    const std::string_view text = payloadText(packet);
    // Text that is not valid UTF-8 is dropped whole, not typed in part.
    if (isUtf8(text))
        keyboard_.typeText(text);
}

// The remote's pause is shown and lets go of held input; it blocks nothing.
void Receiver::onPause(const ControlCommand& c) {
    roster_.pausedThere = c.a != 0;
    if (roster_.pausedThere)
        releaseInputs();
    publishPhase(roster_.liveOrPaused(),
                 roster_.pausedThere ? Live::Toast::paused : Live::Toast::resumed);
}

void Receiver::onCommand(const ControlCommand& c) {
    switch (c.kind) {
        case PacketKind::aim:
            return onAim(c);
        case PacketKind::leftClick:
        case PacketKind::rightClick:
            return onClick(c);
        case PacketKind::scroll:
            return buttons_.scrollBy(c.signedA(), c.b);
        case PacketKind::centred:
            return onMain([](Live& live) { live.showToast(Live::Toast::centered); });
        case PacketKind::drag:
            return onDrag(c);
        case PacketKind::move:
            return pointer_.moveBy(c.signedA() * 0.25, c.b * 0.25);
        case PacketKind::mouseButton:
            // Both flags come from b: 0 gives false and false, 1 gives true and true, and any
            // other value, such as 2, gives true and false.
            return buttons_.setButton(c.a != 0 ? MouseButton::right : MouseButton::left, c.b != 0,
                                      c.b == 1);
        case PacketKind::keyTap:
            return keyboard_.tapKey(c.a, c.packet[3]);
        case PacketKind::mediaKey:
            if (isMediaKey(c.a))
                keyboard_.mediaKey(c.a);
            return;
        case PacketKind::gamepadButton:
            return onGamepadButton(c);
        case PacketKind::key:
            return keyboard_.setKey(c.a, c.b != 0);
        // handlePacket returns for each of these before it gets here. Having no default lets a
        // compiler warn when a new PacketKind is left out of the switch.
        case PacketKind::pause:
        case PacketKind::deviceInfo:
        case PacketKind::text:
        case PacketKind::lookOrFind:
            return;
    }
}

void Receiver::onAim(const ControlCommand& c) {
    // Both values arrive in hundredths: 1250 becomes 12.5.
    pointer_.aimAt(c.signedA() / 100.0, c.b / 100.0, c.stamp());
}

void Receiver::onClick(const ControlCommand& c) {
    // The count goes out before the click, so the panel never lags behind it.
    onMain([](Live& live) { live.clicks.set(live.clicks.get() + 1); });
    buttons_.click(c.kind == PacketKind::leftClick ? MouseButton::left : MouseButton::right,
                   pointer_.remoteTime(c.packet));
}

// Any nonzero a begins the drag and zero ends it. Both pass on a time taken from the packet,
// unlike the frame loop's own endDrag, which has none to give.
void Receiver::onDrag(const ControlCommand& c) {
    if (c.a != 0) {
        buttons_.beginDrag(pointer_.remoteTime(c.packet));
    } else {
        buttons_.endDrag(pointer_.remoteTime(c.packet));
    }
}

void Receiver::onGamepadButton(const ControlCommand& c) {
    // A number without a matching button is ignored, as is every press when there is no pad.
    if (const auto button = gamepadButton(c.a); button && pad_)
        pad_->press(*button, c.b != 0);
}

// --- The peripheral manager's delegate ---

void Receiver::retireBluetoothSessions(const std::optional<Uuid>& central) {
    // Over a snapshot: retiring changes the table.
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, session] : sessions_.byNumber()) {
        if (session.central && (!central || *session.central == *central))
            numbers.push_back(number);
    }
    for (std::uint32_t number : numbers) retireSession(number);
}

void Receiver::didUpdateState(PeripheralState state) {
    assertOnQueue();
    if (state != PeripheralState::poweredOn) {
        printStatus(kNotReadyStart + std::to_string(static_cast<int>(state)) + kNotReadyEnd);
        retireBluetoothSessions(std::nullopt);
        centralHeard_.clear();
        // lowLatency_ doubles as the record of centrals that have written, which is how remotes
        // that sent bare packets under their central's id are found here. It is cleared after the
        // move because a moved-from set is left in an unspecified state.
        const std::set<Uuid> centrals = std::move(lowLatency_);
        lowLatency_.clear();
        for (const Uuid& c : centrals) forgetRemote(c);
        return;
    }
    if (!manager_)
        return;
    // Cleared first because poweredOn can be reported more than once, and the service would
    // otherwise be added again.
    manager_->removeAllServices();
    manager_->addService(nivletService());
    manager_->startAdvertising(nivletAdvertisement(computerName_ ? computerName_() : std::nullopt));
    printStatus(kAdvertising);
}

void Receiver::didReceiveWriteRequests(const std::vector<AttRequest>& requests) {
    assertOnQueue();
    for (const auto& r : requests) {
        centralHeard_[r.central] = now();
        // insert reports true only for a central not yet in the set, so low latency is requested
        // on its first write and not on each one.
        if (lowLatency_.insert(r.central).second && manager_) {
            manager_->setDesiredConnectionLatency(ConnectionLatency::low, r.central);
        }
    }

    // A chunk at an offset continues the last write when it starts where that one ends.
    struct Write {
        Uuid central;
        Bytes bytes;
    };
    std::vector<Write> writes;
    for (const auto& r : requests) {
        if (!r.value)
            continue;
        // With 20 bytes gathered from a central, its next chunk at offset 20 is appended; one at
        // offset 18, or one from another central, starts a new write.
        if (r.offset > 0 && !writes.empty() && writes.back().central == r.central &&
            writes.back().bytes.size() == r.offset) {
            writes.back().bytes.insert(writes.back().bytes.end(), r.value->begin(), r.value->end());
        } else {
            writes.push_back(Write{r.central, *r.value});
        }
    }

    for (const auto& w : writes) {
        // The first byte tells frames from bare packets. A frame that fails to decode is dropped
        // and not tried as a packet.
        if (w.bytes.empty() || (w.bytes[0] != kFrameMarker && w.bytes[0] != kFrameMarkerAck)) {
            handlePacket(w.bytes, w.central);
        } else if (auto frame = decodeFrame(w.bytes)) {
            takeFrame(*frame, w.central);
        }
    }

    // One answer, given against the first request, stands for the whole batch. It reports success
    // even when a write was ignored.
    if (!requests.empty() && manager_)
        manager_->respond(requests.front(), AttResult::success);
}

void Receiver::didReceiveReadRequest(AttRequest& request) {
    assertOnQueue();
    if (!manager_)
        return;
    if (request.characteristic != kInformationUuid) {
        manager_->respond(request, AttResult::attributeNotFound);
        return;
    }
    std::vector<Ipv4Address> addresses;
    // With no port open there is nothing to reach over Wi-Fi, so the address list stays empty.
    if (port() != 0)
        addresses = localAddresses_ ? localAddresses_() : localAddresses();
    const Bytes value = HostInfo::make(pad_ != nullptr, port(), key(), addresses,
                                       computerName_ ? computerName_() : std::nullopt)
                            .encode();
    // An offset equal to the size is allowed and yields an empty value: for 100 bytes, offset 100
    // succeeds with nothing and 101 is refused.
    if (request.offset > value.size()) {
        manager_->respond(request, AttResult::invalidOffset);
        return;
    }
    request.value = Bytes(value.begin() + static_cast<std::ptrdiff_t>(request.offset), value.end());
    manager_->respond(request, AttResult::success);
}

void Receiver::centralDidUnsubscribe(const Uuid& central, const Uuid& /*characteristic*/) {
    assertOnQueue();
    // Erased so that the central, should it write again, is asked for low latency once more.
    lowLatency_.erase(central);
    centralHeard_.erase(central);
    retireBluetoothSessions(central);
    // Packets written outside frames came from the central's own id.
    forgetRemote(central);
}

}  // namespace nivlet
