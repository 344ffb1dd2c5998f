/*
 * Mirrors Live's observable values in forms QML can read, and passes QML's changes and actions
 * back to Live. The constructor subscribes to the values; a delivered value is converted, compared
 * with the mirrored one and, if it differs, stored and signalled. The setters leave the mirror
 * alone: they write to Live, and the change comes back through the subscription. Actions call
 * Live's optional handlers and do nothing where none is set.
 */
#include "ui/common/live_bridge.h"

#include <algorithm>

#include "live/pointer_look.h"

namespace nivlet {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// No look gives an invalid QVariant, which QML sees as undefined, so a view can tell it from a
// look that is switched off.
QVariant lookRecord(const std::optional<PointerLook>& look) {
    if (!look)
        return QVariant();
    return QVariantMap{
        {"on", look->on},     {"style", q(std::string(styleName(look->style)))},
        {"size", look->size}, {"color", q(look->color)},
        {"fade", look->fade}, {"share", look->share},
    };
}

// Any family but watch is called a phone. select() accepts these same two words, so they must
// change together.
QString familyName(DeviceInfo::Family f) {
    return f == DeviceInfo::Family::watch ? QStringLiteral("watch") : QStringLiteral("phone");
}

}  // namespace

// The switch has no default, so a compiler can warn when a phase is added; the return after it
// covers a value outside the enum.
LivePhase::Value LiveBridge::phaseOf(Live::Phase phase) {
    switch (phase) {
        case Live::Phase::waiting:
            return LivePhase::Waiting;
        case Live::Phase::live:
            return LivePhase::Live;
        case Live::Phase::paused:
            return LivePhase::Paused;
        case Live::Phase::idle:
            return LivePhase::Idle;
    }
    return LivePhase::Waiting;
}

// No toast and a value outside the enum both give None, so views need no separate test for
// absence.
LiveToast::Value LiveBridge::toastOf(std::optional<Live::Toast> toast) {
    if (!toast)
        return LiveToast::None;
    switch (*toast) {
        case Live::Toast::connected:
            return LiveToast::Connected;
        case Live::Toast::lost:
            return LiveToast::Lost;
        case Live::Toast::centered:
            return LiveToast::Centered;
        case Live::Toast::paused:
            return LiveToast::Paused;
        case Live::Toast::resumed:
            return LiveToast::Resumed;
    }
    return LiveToast::None;
}

LivePlacement::Value LiveBridge::placementOf(Live::Placement placement) {
    return placement == Live::Placement::menuBar ? LivePlacement::MenuBar : LivePlacement::Notch;
}

// Builds a plain map for QML, used for the device list and the active device alike. A missing
// platform becomes an invalid QVariant rather than an empty string.
QVariantMap LiveBridge::deviceRecord(const DeviceInfo& info) {
    return QVariantMap{
        {"model", q(info.model)},
        {"os", q(info.os)},
        {"name", q(info.name)},
        {"battery", static_cast<qint64>(info.battery)},
        {"charging", info.charging},
        {"platform", info.platform ? QVariant(q(*info.platform)) : QVariant()},
        {"family", familyName(info.family())},
        {"displayName", q(displayName(info))},
        {"modelName", q(modelName(info))},
        {"subtitle", q(subtitle(info))},
    };
}

// Sets the field before emitting, so a handler that reads the property gets the new value. An
// equal value emits nothing, which keeps bindings from running again and stops a value written by
// QML from echoing round.
template <class V>
void LiveBridge::store(V& field, V value, void (LiveBridge::*changed)()) {
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

// The callbacks capture this, so they must not outlive the bridge; subscriptions_ holds on to
// them.
LiveBridge::LiveBridge(std::shared_ptr<Live> live, QObject* parent)
    : QObject(parent), live_(std::move(live)) {
    Live& l = *live_;
    auto& subs = subscriptions_;
    subs.push_back(l.phase.subscribe(
        [this](const Live::Phase& v) { store(phase_, phaseOf(v), &LiveBridge::phaseChanged); }));
    subs.push_back(l.toast.subscribe([this](const std::optional<Live::Toast>& v) {
        store(toast_, toastOf(v), &LiveBridge::toastChanged);
    }));
    subs.push_back(l.hovered.subscribe(
        [this](const bool& v) { store(hovered_, v, &LiveBridge::hoveredChanged); }));
    subs.push_back(l.pointer.subscribe([this](const Point& v) {
        store(pointer_, QPointF(v.x, v.y), &LiveBridge::pointerChanged);
    }));
    subs.push_back(l.aimLeft.subscribe(
        [this](const double& v) { store(aimLeft_, v, &LiveBridge::aimLeftChanged); }));
    subs.push_back(l.aimUp.subscribe(
        [this](const double& v) { store(aimUp_, v, &LiveBridge::aimUpChanged); }));
    subs.push_back(l.rate.subscribe([this](const std::int64_t& v) {
        store(rate_, static_cast<qint64>(v), &LiveBridge::rateChanged);
    }));
    subs.push_back(l.clicks.subscribe([this](const std::int64_t& v) {
        store(clicks_, static_cast<qint64>(v), &LiveBridge::clicksChanged);
    }));
    subs.push_back(l.look.subscribe([this](const std::optional<PointerLook>& v) {
        store(look_, lookRecord(v), &LiveBridge::lookChanged);
    }));
    subs.push_back(l.forcePointer.subscribe(
        [this](const bool& v) { store(forcePointer_, v, &LiveBridge::forcePointerChanged); }));
    subs.push_back(l.devices.subscribe([this](const std::vector<DeviceInfo>& v) {
        QVariantList list;
        bool watch = false;
        bool phone = false;
        for (const auto& d : v) {
            list.push_back(deviceRecord(d));
            (d.family() == DeviceInfo::Family::watch ? watch : phone) = true;
        }
        // Comparing the records is enough for the two flags as well, since each record contains
        // the family they are derived from.
        if (list == devices_)
            return;
        // The list and both flags are set before the one signal, so a handler never sees a new
        // list with old flags.
        devices_ = list;
        watchAvailable_ = watch;
        phoneAvailable_ = phone;
        emit devicesChanged();
    }));
    subs.push_back(l.active.subscribe([this](const std::optional<DeviceInfo>& v) {
        const QVariant record = v ? QVariant(deviceRecord(*v)) : QVariant();
        if (record == active_)
            return;
        // The family shares activeChanged with the record and is an empty string when no device is
        // active.
        active_ = record;
        activeFamily_ = v ? familyName(v->family()) : QString();
        emit activeChanged();
    }));
    subs.push_back(l.pinned.subscribe(
        [this](const bool& v) { store(pinned_, v, &LiveBridge::pinnedChanged); }));
    subs.push_back(l.speed.subscribe(
        [this](const double& v) { store(speed_, v, &LiveBridge::speedChanged); }));
    subs.push_back(l.placement.subscribe([this](const Live::Placement& v) {
        // Kept in Live's own type for deriveHome(), which must run after this and after the store
        // below.
        placementValue_ = v;
        store(placement_, placementOf(v), &LiveBridge::placementChanged);
        deriveHome();
    }));
    subs.push_back(l.hasNotch.subscribe([this](const bool& v) {
        store(hasNotch_, v, &LiveBridge::hasNotchChanged);
        deriveHome();
    }));
    subs.push_back(l.notchOnMain.subscribe([this](const bool& v) {
        store(notchOnMain_, v, &LiveBridge::notchOnMainChanged);
        deriveHome();
    }));
    subs.push_back(l.pausedHere.subscribe(
        [this](const bool& v) { store(pausedHere_, v, &LiveBridge::pausedHereChanged); }));
    subs.push_back(l.updateReady.subscribe(
        [this](const bool& v) { store(updateReady_, v, &LiveBridge::updateReadyChanged); }));
    subs.push_back(l.trusted.subscribe(
        [this](const bool& v) { store(trusted_, v, &LiveBridge::trustedChanged); }));
}

LiveBridge::~LiveBridge() = default;

// With a notch that is not on the main screen and the notch chosen, inMenuBar is true while the
// effective placement stays Notch. Without a notch both say menu bar, whatever was chosen.
void LiveBridge::deriveHome() {
    // The same rules as Live's, on the values just delivered (Live has not stored them yet).
    const bool menuBar = !hasNotch_ || placementValue_ == Live::Placement::menuBar || !notchOnMain_;
    store(inMenuBar_, menuBar, &LiveBridge::inMenuBarChanged);
    const auto effective = hasNotch_ ? placementValue_ : Live::Placement::menuBar;
    store(effectivePlacement_, placementOf(effective), &LiveBridge::effectivePlacementChanged);
}

// Like the other setters, leaves the mirrored field and its signal to the subscription.
void LiveBridge::setHovered(bool v) {
    live_->hovered.set(v);
}

void LiveBridge::setForcePointer(bool v) {
    live_->forcePointer.set(v);
}

void LiveBridge::setPinned(bool v) {
    live_->pinned.set(v);
}

void LiveBridge::setSpeed(double v) {
    live_->speed.set(v);
}

// A value that is neither of the two is ignored and leaves the placement as it was.
void LiveBridge::setPlacement(LivePlacement::Value v) {
    if (v == LivePlacement::Notch)
        live_->placement.set(Live::Placement::notch);
    else if (v == LivePlacement::MenuBar)
        live_->placement.set(Live::Placement::menuBar);
}

void LiveBridge::setPausedHere(bool v) {
    live_->pausedHere.set(v);
}

void LiveBridge::find() {
    if (live_->onFind)
        live_->onFind();
}

// Any other word is ignored, as is the call when no handler is set.
void LiveBridge::select(const QString& family) {
    if (!live_->onSelect)
        return;
    if (family == QLatin1String("watch"))
        live_->onSelect(DeviceInfo::Family::watch);
    else if (family == QLatin1String("phone"))
        live_->onSelect(DeviceInfo::Family::phone);
}

void LiveBridge::openSettings() {
    if (live_->onSettings)
        live_->onSettings();
}

void LiveBridge::openGuide() {
    if (live_->onGuide)
        live_->onGuide();
}

// Flips the mirrored value, that is, the one last delivered and the one the views show.
void LiveBridge::togglePinned() {
    live_->pinned.set(!pinned_);
}

// Changes just the pausedHere flag; a new phase or toast reaches the views through its own
// subscription.
void LiveBridge::togglePause() {
    live_->pausedHere.set(!pausedHere_);
}

}  // namespace nivlet
