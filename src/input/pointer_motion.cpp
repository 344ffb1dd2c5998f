// Pointer motion: aim samples and relative moves, paced by the frame loop.
#include "input/pointer_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/wrapping.h"

namespace nivlet {

namespace {

constexpr double kFastInterval = 1.0 / 240;
constexpr double kFastLeeway = 200e-6;
constexpr double kSlowInterval = 0.25;
// New motion runs the next tick at once, paid from a bucket of ticks that fills at the fast
// rate plus 1 % and holds four: the loop never ticks more than 240 times a second on
// average (and the 1 %), yet a frame that comes a little early, or just after a tick of
// the grid's own, still has its tick as it arrives. The grid's own ticks leave one in the
// bucket for motion, so where motion and the grid together would tick too often, the
// grid's ticks wait rather than the motion's. The 1 % fills the bucket again after a
// stall. Ticks are never closer than 0.25 ms.
constexpr double kTickRefill = 1.01 / kFastInterval;
constexpr double kTickBucket = 4;
constexpr double kKeptForMotion = 1;
constexpr double kMinTickSpacing = 0.25e-3;
// After a tick that took new motion the grid starts again an interval and a quarter later:
// a sender at the tick rate whose frame comes up to a quarter interval late still meets
// its tick as it arrives, instead of the grid ticking just before it.
constexpr double kLockLag = kFastInterval / 4;
// The longest the grid's own tick waits for the bucket.
constexpr double kMaxGridWait = kFastInterval / 2;
// A grid that would start again less than this earlier is left as it is.
constexpr double kRestartSlack = 20e-6;
// Aim positions go to the dashboard at most every 16 fast intervals (15 times a second).
constexpr double kAimReportInterval = 16 * kFastInterval - 1e-9;
constexpr double kSlowLeeway = 0.05;

// 1 − exp(−(1/240)/τ) for τ = 5 ms, 10 ms and 3 ms.
constexpr double kAimSmoothing = 0.5654017914929217;
constexpr double kTrackBluetooth = 0.34075936979955623;
constexpr double kTrackWiFi = 0.7506477912227038;

constexpr double kAimTimeout = 0.3;
constexpr double kTrackRestart = 0.5;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

}  // namespace

PointerMotion::PointerMotion(WorkQueue& queue, EventSink& sink, Displays& displays,
                             InputReport& report, const HeldInput& held, AimTuning aim)
    : queue_(queue),
      sink_(sink),
      displays_(displays),
      report_(report),
      held_(held),
      tickBucket_(kTickBucket),
      bucketTime_(queue.now()),
      alive_(std::make_shared<int>(0)) {
    filterX_ = OneEuroFilter{aim.steady, aim.quick, 1.0, std::nullopt, 0};
    filterY_ = filterX_;
}

void PointerMotion::startFrameTimer() {
    assertOnQueue();
    // The timer goes with this owner, and with it every tick it would still run.
    frameTimer_ = queue_.makeTimer([this] {
        gridTicks_ += 1;
        if (frameLoopFast_) {
            // A tick needs a whole one in the bucket; one with no new motion to take leaves
            // another for motion. Short of that the grid waits (half an interval at most, so
            // that easing goes on), and motion that comes meanwhile still runs at once.
            const double t = now();
            if (deferredFrom_ < 0)
                deferredFrom_ = t;
            const double need = motionSinceTick_ ? 1 : 1 + kKeptForMotion;
            const double until =
                std::min(t + (need - bucketAt(t)) / kTickRefill, deferredFrom_ + kMaxGridWait);
            if (until > t + 1e-6) {
                restartGrid(until);
                return;
            }
        }
        const bool fresh = motionSinceTick_;
        frameTick();
        // A tick that took new motion starts the grid again, as one run at once does.
        if (fresh && frameLoopFast_ && !pullPending_)
            restartGrid(lastTick_ + kFastInterval + kLockLag);
    });
    scheduleFrameTimer(true);
}

void PointerMotion::scheduleFrameTimer(bool fast) {
    frameLoopFast_ = fast;
    if (fast) {
        gridStart_ = now();
        gridTicks_ = 0;
        frameTimer_->schedule(gridStart_, kFastInterval, kFastLeeway);
    } else {
        frameTimer_->schedule(now() + kSlowInterval, kSlowInterval, kSlowLeeway);
    }
}

void PointerMotion::goFast() {
    if (!frameLoopFast_ && frameTimer_)
        scheduleFrameTimer(true);
}

void PointerMotion::motionArrived() {
    if (!frameTimer_)
        return;
    if (!frameLoopFast_) {
        scheduleFrameTimer(true);  // the first fast tick is now
        return;
    }
    motionSinceTick_ = true;
    if (pullPending_)
        return;
    const double t = now();
    // Ticks the timer skipped when it ran late make this estimate early: the tick is then
    // taken for nearer than it is, and runs at once all the same.
    const double next = gridStart_ + static_cast<double>(gridTicks_) * kFastInterval;
    // Overdue (the queue is busy): the tick runs as soon as this work is done, on its grid,
    // which then catches up instead of starting again later.
    if (next <= t)
        return;
    // The soonest a tick may run: a whole tick in the bucket, 0.25 ms after the last.
    const double missing = std::max(1 - bucketAt(t), 0.0);
    const double soonest = std::max(t + missing / kTickRefill, lastTick_ + kMinTickSpacing);
    if (soonest > t) {
        // Not yet: the grid starts again from then, when that is sooner than its tick.
        if (soonest < next - kRestartSlack)
            restartGrid(soonest);
        return;
    }
    // The tick runs as a task of its own right after the work that brought the motion,
    // in the same wake-up, and the grid starts again from it.
    pullPending_ = true;
    queue_.post([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        pullPending_ = false;
        frameTick();
    });
    restartGrid(t + kFastInterval + kLockLag);
}

void PointerMotion::restartGrid(double first) {
    gridStart_ = first;
    gridTicks_ = 0;
    frameTimer_->schedule(gridStart_, kFastInterval, kFastLeeway);
}

double PointerMotion::bucketAt(double t) const {
    return std::min(kTickBucket, tickBucket_ + (t - bucketTime_) * kTickRefill);
}

void PointerMotion::slowIfIdle() {
    const bool tracking = trackGoal_ && manhattan(*trackGoal_, trackShown_) > 0.01;
    const bool scrolling = paced_.scrollOwed && paced_.scrollOwed();
    if (!target_ && !scrolling && !tracking && frameLoopFast_ && frameTimer_) {
        scheduleFrameTimer(false);
    }
}

Point PointerMotion::aimPoint(double left, double up) {
    const Rect bounds = displays_.mainDisplay();
    const double yaw = radians(std::clamp(-left, -80.0, 80.0));
    const double pitch = radians(std::clamp(up, -80.0, 80.0));
    const double half = radians(25 / speed_);
    const double d = bounds.width * 0.5 / std::tan(half);
    return {bounds.midX() + std::tan(yaw) * d, bounds.midY() - std::tan(pitch) / std::cos(yaw) * d};
}

void PointerMotion::aimAt(double left, double up, std::optional<std::uint16_t> remoteMs) {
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
        clockOffset_ = std::min(t - remoteClock_,
                                clockOffset_.value_or(std::numeric_limits<double>::infinity()));
    }
    lastRemoteMs_ = remoteMs;
    lastSample_ = t;
    samplesThisSecond_ += 1;
    aimLeft_ = left;
    aimUp_ = up;
    motionArrived();
    Point filtered = raw;
    if (dt > 0 && dt < 0.2) {
        filtered = {filterX_.step(raw.x, dt), filterY_.step(raw.y, dt)};
    } else {
        filterX_.value = raw.x;
        filterY_.value = raw.y;
    }
    target_ = filtered;
}

std::optional<double> PointerMotion::remoteTime(ByteView packet) const {
    if (packet.size() < 7 || !lastRemoteMs_ || !clockOffset_)
        return std::nullopt;
    const std::uint16_t stamp = readU16(packet, 5);
    return serialDelta(stamp, *lastRemoteMs_) / 1000.0 + remoteClock_ + *clockOffset_;
}

Point PointerMotion::pointAt(std::optional<double> time) {
    const double t = time.value_or(now() - 0.1);
    if (remoteLive_ && now() - lastSample_ < kAimTimeout && !history_.empty()) {
        const HistoryEntry* pick = &history_.front();
        for (const auto& entry : history_) {
            if (entry.time <= t)
                pick = &entry;
        }
        shown_ = pick->point;
        return pick->point;
    }
    return currentPoint();
}

bool PointerMotion::motionInFlight() const {
    return trackGoal_ && trackShown_ != *trackGoal_;
}

Point PointerMotion::currentPoint() {
    if (trackGoal_ && (now() - trackTime_ < kTrackRestart || motionInFlight())) {
        // Finish the motion in flight so the event lands where the user sees the goal.
        if (trackShown_ != *trackGoal_)
            postTrackMove(*trackGoal_);
        return *trackGoal_;
    }
    return sink_.currentLocation();
}

void PointerMotion::dropMotion() {
    target_.reset();
    trackGoal_.reset();
}

void PointerMotion::moveBy(double dx, double dy) {
    assertOnQueue();
    const double t = now();
    Point base;
    // After a rest a motion starts from the cursor, which something else may have moved;
    // one still in flight (the loop was held up, not the remote) goes on from its goal.
    if (!trackGoal_ || (t - trackTime_ > kTrackRestart && !motionInFlight())) {
        base = sink_.currentLocation();
        trackShown_ = base;
        trackGoal_ = base;
    } else {
        base = *trackGoal_;
    }
    trackTime_ = t;
    const Point goal = base + Point{dx, dy};
    trackGoal_ = clampTo(displays_.displayFor(goal), goal);
    motionArrived();
}

void PointerMotion::postTrackMove(Point p) {
    EventType type = EventType::mouseMoved;
    MouseButton button = MouseButton::left;
    if (held_.button == MouseButton::left) {
        type = EventType::leftMouseDragged;
    } else if (held_.button == MouseButton::right) {
        type = EventType::rightMouseDragged;
        button = MouseButton::right;
    }
    MouseFields fields;
    fields.deltaX = static_cast<std::int64_t>(std::round(p.x - trackShown_.x));
    fields.deltaY = static_cast<std::int64_t>(std::round(p.y - trackShown_.y));
    sink_.postMouse(type, p, button, fields, held_.flags);
    trackShown_ = p;
}

void PointerMotion::trackingStep(double t) {
    if (!trackGoal_)
        return;
    const Point d = *trackGoal_ - trackShown_;
    const double length = std::fabs(d.x) + std::fabs(d.y);
    if (length <= 0.01)
        return;
    const double factor = overWiFi_ ? kTrackWiFi : kTrackBluetooth;
    const Point next = length < 0.4 ? *trackGoal_ : trackShown_ + d * factor;
    postTrackMove(next);
    if (t - lastMapUpdate_ > 1.0 / 15) {
        lastMapUpdate_ = t;
        publishPointer(next, 0, 0);
    }
}

void PointerMotion::aimStep(double t) {
    if (!target_)
        return;
    if (t - lastSample_ >= kAimTimeout) {
        if (paced_.aimEnded)
            paced_.aimEnded();
        target_.reset();
        return;
    }
    const Point n = shown_ + (*target_ - shown_) * kAimSmoothing;
    if (manhattan(n, shown_) > 0.05 || aimJump_) {
        aimJump_ = false;
        shown_ = n;
        const Point p = clampTo(displays_.displayFor(n), n);
        sink_.postMouse(held_.dragging ? EventType::leftMouseDragged : EventType::mouseMoved, p,
                        MouseButton::left, {}, held_.flags);
        history_.push_back({t, p});
        while (!history_.empty() && t - history_.front().time > 1) history_.pop_front();
        if (t - lastAimReport_ >= kAimReportInterval) {
            lastAimReport_ = t;
            publishPointer(p, aimLeft_, aimUp_);
        }
    }
}

void PointerMotion::publishPointer(Point p, double aimLeft, double aimUp) {
    const Rect d = displays_.displayFor(p);
    report_.pointer({(p.x - d.minX()) / d.width, (p.y - d.minY()) / d.height}, aimLeft, aimUp);
}

void PointerMotion::frameTick() {
    assertOnQueue();
    frames_ += 1;
    const double t = now();
    lastTick_ = t;
    motionSinceTick_ = false;
    deferredFrom_ = -1;
    // Every tick takes one from the bucket, the grid's own too (which may take it below
    // zero when the grid catches up).
    tickBucket_ = bucketAt(t) - 1;
    bucketTime_ = t;
    if (t - lastSecond_ >= 1) {
        lastSecond_ = t;
        report_.sampleRate(samplesThisSecond_);
        samplesThisSecond_ = 0;
        if (paced_.everySecond)
            paced_.everySecond(t);
    }
    trackingStep(t);
    if (frames_ % 2 == 0 && paced_.scrollStep)
        paced_.scrollStep();
    aimStep(t);
    slowIfIdle();
}

}  // namespace nivlet
