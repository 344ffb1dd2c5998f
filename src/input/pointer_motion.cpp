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
// New motion runs the next tick at once when it is due within a quarter interval. The
// grid then starts again an interval and the lag below after it (or as it was, when the
// tick was due later than that), so a tick run early never adds one to the count, and
// motion that keeps coming at the tick rate (or a little slower, as a sender sleeping
// between frames does) keeps meeting its tick as it arrives.
constexpr double kPullWindow = kFastInterval / 4;
constexpr double kLockLag = 0.5e-3;
// Further off, the next tick may run at once too, paid from a budget of 1 % of the fast
// rate (at most two ticks saved up), and never closer than 0.25 ms to the tick before.
constexpr double kPullBudgetRate = 0.01 / kFastInterval;
constexpr double kPullBudgetMax = 2;
constexpr double kMinTickSpacing = 0.25e-3;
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
      pullBudget_(kPullBudgetMax),
      budgetTime_(queue.now()),
      alive_(std::make_shared<int>(0)) {
    filterX_ = OneEuroFilter{aim.steady, aim.quick, 1.0, std::nullopt, 0};
    filterY_ = filterX_;
}

void PointerMotion::startFrameTimer() {
    assertOnQueue();
    // The timer goes with this owner, and with it every tick it would still run.
    frameTimer_ = queue_.makeTimer([this] {
        gridTicks_ += 1;
        frameTick();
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
    if (pullPending_)
        return;
    const double t = now();
    // Ticks the timer skipped when it ran late make this estimate early: the tick is then
    // taken for nearer than it is, and runs at once all the same.
    const double next = gridStart_ + static_cast<double>(gridTicks_) * kFastInterval;
    const double wait = next - t;
    // Overdue (the queue is busy): the tick runs as soon as this work is done, on its grid,
    // which then catches up instead of starting again later.
    if (wait <= 0)
        return;
    double lag = std::max(wait, kLockLag);
    if (wait > kPullWindow + 1e-6) {  // a microsecond for the clock's rounding
        // What running now adds to the count: the wait saved, less the lag of the grid.
        lag = kLockLag;
        const double cost = (wait - kLockLag) / kFastInterval;
        pullBudget_ = std::min(kPullBudgetMax, pullBudget_ + (t - budgetTime_) * kPullBudgetRate);
        budgetTime_ = t;
        if (t - lastTick_ < kMinTickSpacing || pullBudget_ < cost)
            return;
        pullBudget_ -= cost;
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
    gridStart_ = t + kFastInterval + lag;
    gridTicks_ = 0;
    frameTimer_->schedule(gridStart_, kFastInterval, kFastLeeway);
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

Point PointerMotion::currentPoint() {
    if (trackGoal_ && now() - trackTime_ < kTrackRestart) {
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
