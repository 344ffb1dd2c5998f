// Pointer motion: aim samples and relative moves, paced by the frame loop.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/wrapping.h"
#include "link/receiver.h"

namespace nivlet {

namespace {

constexpr double kFastInterval = 1.0 / 240;
constexpr double kFastLeeway = 200e-6;
constexpr double kSlowInterval = 0.25;
constexpr double kSlowLeeway = 0.05;

// 1 − exp(−(1/240)/τ) for τ = 5 ms, 10 ms and 3 ms.
constexpr double kAimSmoothing = 0.5654017914929217;
constexpr double kTrackBluetooth = 0.34075936979955623;
constexpr double kTrackWiFi = 0.7506477912227038;

constexpr double kAimTimeout = 0.3;
constexpr double kTrackRestart = 0.5;
constexpr double kWiFiSilence = 10;
constexpr double kKeySilence = 2;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

void Receiver::startFrameTimer() {
    assertOnQueue();
    std::weak_ptr<Receiver> weak = weak_from_this();
    frameTimer_ = queue_.makeTimer([weak] {
        if (auto r = weak.lock()) r->frameTick();
    });
    scheduleFrameTimer(true);
}

void Receiver::scheduleFrameTimer(bool fast) {
    frameLoopFast_ = fast;
    if (fast) {
        frameTimer_->schedule(now(), kFastInterval, kFastLeeway);
    } else {
        frameTimer_->schedule(now() + kSlowInterval, kSlowInterval, kSlowLeeway);
    }
}

void Receiver::goFast() {
    if (!frameLoopFast_ && frameTimer_) scheduleFrameTimer(true);
}

void Receiver::slowIfIdle() {
    const bool tracking = trackGoal_ && manhattan(*trackGoal_, trackShown_) > 0.01;
    if (!target_ && scrollLeft_ == Point{} && !tracking && frameLoopFast_ && frameTimer_) {
        scheduleFrameTimer(false);
    }
}

Point Receiver::aimPoint(double left, double up) {
    const Rect bounds = displays_.mainDisplay();
    const double yaw = radians(std::clamp(-left, -80.0, 80.0));
    const double pitch = radians(std::clamp(up, -80.0, 80.0));
    const double half = radians(25 / speed_);
    const double d = bounds.width * 0.5 / std::tan(half);
    return {bounds.midX() + std::tan(yaw) * d, bounds.midY() - std::tan(pitch) / std::cos(yaw) * d};
}

void Receiver::aimAt(double left, double up, std::optional<std::uint16_t> remoteMs) {
    assertOnQueue();
    const Point raw = aimPoint(left, up);
    const double t = now();
    const double gap = t - lastSample_;
    if (gap > kAimTimeout) {
        // Start from the new point instead of blending from the old one.
        filterX_.reset();
        filterY_.reset();
        shown_ = raw;
        // The tick's "moved enough" test would never fire for a point that is already
        // shown, so the jump is posted explicitly.
        aimJump_ = true;
    }
    double dt = gap;
    if (remoteMs) {
        if (gap > kAimTimeout || !lastRemoteMs_) {
            remoteClock_ = *remoteMs / 1000.0;
            clockOffset_.reset();
        } else {
            // The sender's spacing replaces the arrival spacing.
            const auto d = static_cast<std::uint16_t>(*remoteMs - *lastRemoteMs_);
            remoteClock_ += d / 1000.0;
            dt = d / 1000.0;
        }
        // The least-delayed sample gives the best estimate of the offset.
        clockOffset_ = std::min(t - remoteClock_, clockOffset_.value_or(std::numeric_limits<double>::infinity()));
    }
    lastRemoteMs_ = remoteMs;
    lastSample_ = t;
    samplesThisSecond_ += 1;
    aimLeft_ = left;
    aimUp_ = up;
    goFast();
    Point filtered = raw;
    if (dt > 0 && dt < 0.2) {
        filtered = {filterX_.step(raw.x, dt), filterY_.step(raw.y, dt)};
    } else {
        filterX_.value = raw.x;
        filterY_.value = raw.y;
    }
    target_ = filtered;
}

std::optional<double> Receiver::remoteTime(ByteView packet) const {
    if (packet.size() < 7 || !lastRemoteMs_ || !clockOffset_) return std::nullopt;
    const std::uint16_t stamp = readU16(packet, 5);
    return serialDelta(stamp, *lastRemoteMs_) / 1000.0 + remoteClock_ + *clockOffset_;
}

Point Receiver::pointAt(std::optional<double> time) {
    const double t = time.value_or(now() - 0.1);
    if (phase_ == Live::Phase::live && now() - lastSample_ < kAimTimeout && !history_.empty()) {
        const HistoryEntry* pick = &history_.front();
        for (const auto& entry : history_) {
            if (entry.time <= t) pick = &entry;
        }
        shown_ = pick->point;
        return pick->point;
    }
    return currentPoint();
}

Point Receiver::currentPoint() {
    if (trackGoal_ && now() - trackTime_ < kTrackRestart) {
        // Finish the motion in flight so the event lands where the user sees the goal.
        if (trackShown_ != *trackGoal_) postTrackMove(*trackGoal_);
        return *trackGoal_;
    }
    return sink_.currentLocation();
}

void Receiver::applyPointerTotals(Session& session, const PointerTotals& totals) {
    assertOnQueue();
    if (session.totals && *session.totals != totals && acceptsInput(session.id)) {
        const PointerTotals& old = *session.totals;
        if (old.moveX != totals.moveX || old.moveY != totals.moveY) {
            moveBy(wrappingDelta(totals.moveX, old.moveX) * 0.25, wrappingDelta(totals.moveY, old.moveY) * 0.25);
        }
        scrollBy(wrappingDelta(totals.scrollV, old.scrollV), wrappingDelta(totals.scrollH, old.scrollH));
    }
    session.totals = totals;
}

void Receiver::moveBy(double dx, double dy) {
    assertOnQueue();
    const double t = now();
    Point base;
    if (!trackGoal_ || t - trackTime_ > kTrackRestart) {
        base = sink_.currentLocation();
        trackShown_ = base;
        trackGoal_ = base;
    } else {
        base = *trackGoal_;
    }
    trackTime_ = t;
    const Point goal = base + Point{dx, dy};
    trackGoal_ = clampTo(displays_.displayFor(goal), goal);
    goFast();
}

void Receiver::postTrackMove(Point p) {
    EventType type = EventType::mouseMoved;
    MouseButton button = MouseButton::left;
    if (held_ == MouseButton::left) {
        type = EventType::leftMouseDragged;
    } else if (held_ == MouseButton::right) {
        type = EventType::rightMouseDragged;
        button = MouseButton::right;
    }
    MouseFields fields;
    fields.deltaX = static_cast<std::int64_t>(std::round(p.x - trackShown_.x));
    fields.deltaY = static_cast<std::int64_t>(std::round(p.y - trackShown_.y));
    sink_.postMouse(type, p, button, fields, heldFlags_);
    trackShown_ = p;
}

void Receiver::trackingStep(double t) {
    if (!trackGoal_) return;
    const Point d = *trackGoal_ - trackShown_;
    const double length = std::fabs(d.x) + std::fabs(d.y);
    if (length <= 0.01) return;
    const double factor = overWiFi_ ? kTrackWiFi : kTrackBluetooth;
    const Point next = length < 0.4 ? *trackGoal_ : trackShown_ + d * factor;
    postTrackMove(next);
    if (t - lastMapUpdate_ > 1.0 / 15) {
        lastMapUpdate_ = t;
        publishPointer(next, 0, 0);
    }
}

void Receiver::publishPointer(Point p, double aimLeft, double aimUp) {
    const Rect d = displays_.displayFor(p);
    const Point fraction{(p.x - d.minX()) / d.width, (p.y - d.minY()) / d.height};
    onMain([fraction, aimLeft, aimUp](Live& live) {
        live.pointer.set(fraction);
        live.aimLeft.set(aimLeft);
        live.aimUp.set(aimUp);
    });
}

void Receiver::sessionSweep(double t) {
    std::vector<std::uint32_t> silent;
    for (const auto& [number, s] : sessions_) {
        if (!s.central && t - s.heard > kWiFiSilence) silent.push_back(number);
    }
    for (auto number : silent) retireSession(number);

    if (heldKeys_.empty()) return;
    // Keys held by a remote that fell silent must not stay down. A remote without any
    // frame session (raw Bluetooth packets) has no "heard" time and counts as silent.
    bool heardRecently = false;
    for (const auto& [number, s] : sessions_) {
        if (activeID_ == s.id && t - s.heard <= kKeySilence) heardRecently = true;
    }
    if (!heardRecently) releaseKeys();
}

void Receiver::frameTick() {
    assertOnQueue();
    frames_ += 1;
    const double t = now();
    if (t - lastSecond_ >= 1) {
        lastSecond_ = t;
        const std::int64_t rate = samplesThisSecond_;
        onMain([rate](Live& live) { live.rate.set(rate); });
        samplesThisSecond_ = 0;
        sessionSweep(t);
    }
    trackingStep(t);
    if (frames_ % 2 == 0) scrollStep();
    if (target_) {
        if (t - lastSample_ < kAimTimeout) {
            const Point n = shown_ + (*target_ - shown_) * kAimSmoothing;
            if (manhattan(n, shown_) > 0.05 || aimJump_) {
                aimJump_ = false;
                shown_ = n;
                const Point p = clampTo(displays_.displayFor(n), n);
                sink_.postMouse(dragging_ ? EventType::leftMouseDragged : EventType::mouseMoved, p,
                                MouseButton::left, {}, heldFlags_);
                history_.push_back({t, p});
                while (!history_.empty() && t - history_.front().time > 1) history_.pop_front();
                if (frames_ % 16 == 0) publishPointer(p, aimLeft_, aimUp_);
            }
        } else {
            endDrag(std::nullopt);
            target_.reset();
        }
    }
    slowIfIdle();
}

}  // namespace nivlet
