#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "base/work_queue.h"
#include "input/displays.h"
#include "input/event_sink.h"
#include "input/held_input.h"
#include "input/input_report.h"
#include "input/input_timing.h"
#include "input/one_euro_filter.h"

namespace nivlet {

// The pointer: absolute aim samples (filtered, then eased towards on every tick), relative
// motion (eased towards its goal), the aim history that clicks look back into, and the
// frame loop that paces them: 240 ticks a second while anything moves, 4 when idle.
// Lives on the receiver's queue; every operation runs there.
class PointerMotion {
  public:
    // The rest of the input the loop paces; each may be left empty.
    struct Paced {
        std::function<void()> scrollStep;         // on every second tick
        std::function<bool()> scrollOwed;         // owed scroll keeps the loop fast
        std::function<void()> aimEnded;           // the aim fell silent (a drag ends)
        std::function<void(double)> everySecond;  // once a second, after the rate
    };

    PointerMotion(WorkQueue& queue, EventSink& sink, Displays& displays, InputReport& report,
                  const HeldInput& held, AimTuning aim);
    PointerMotion(const PointerMotion&) = delete;
    PointerMotion& operator=(const PointerMotion&) = delete;

    void setPaced(Paced paced) { paced_ = std::move(paced); }

    // Makes the frame timer and runs it at the fast rate from now.
    void startFrameTimer();
    void frameTick();
    // Scroll owed: the fast rate from now, on the grid it has.
    void goFast();
    // New motion: the fast rate, and the next tick at once when the loop has a tick to
    // spare (it never ticks more than 240 times a second on average, plus 1 %), or as soon
    // as it has one. After a tick that took new motion the grid starts again an interval
    // and a quarter later.
    void motionArrived();
    void slowIfIdle();

    // An aim sample in degrees, with the sender's millisecond stamp when it has one.
    void aimAt(double left, double up, std::optional<std::uint16_t> remoteMs);
    // The raw point that a pair of aim angles (degrees) maps to.
    Point aimPoint(double left, double up);
    // Relative motion in points.
    void moveBy(double dx, double dy);
    // The queue time a stamped command was sent at, by the aim samples' clock.
    std::optional<double> remoteTime(ByteView packet) const;
    // Where the pointer was at |time| (default: 0.1 s ago) while a remote aims; otherwise
    // where it is now.
    Point pointAt(std::optional<double> time);
    // Where the pointer is now, finishing relative motion in flight first.
    Point currentPoint();
    // Forgets the aim target and relative motion in flight; nothing is posted.
    void dropMotion();

    void setSpeed(double value) { speed_ = value; }
    double speed() const { return speed_; }
    // Relative motion eases faster over Wi-Fi, whose frames come more often.
    void setOverWiFi(bool overWiFi) { overWiFi_ = overWiFi; }
    bool overWiFi() const { return overWiFi_; }
    // While a remote is live, timed events look back into the aim history.
    void setRemoteLive(bool live) { remoteLive_ = live; }

    // Read-only views.
    const std::optional<Point>& target() const { return target_; }
    Point shown() const { return shown_; }
    const std::optional<Point>& trackGoal() const { return trackGoal_; }
    Point trackShown() const { return trackShown_; }
    const OneEuroFilter& filterX() const { return filterX_; }
    std::optional<std::uint16_t> lastRemoteMs() const { return lastRemoteMs_; }
    double remoteClock() const { return remoteClock_; }
    std::optional<double> clockOffset() const { return clockOffset_; }
    double aimLeft() const { return aimLeft_; }
    double aimUp() const { return aimUp_; }
    std::int64_t frames() const { return frames_; }
    bool frameLoopFast() const { return frameLoopFast_; }
    std::size_t historySize() const { return history_.size(); }
    double oldestHistoryTime() const { return history_.empty() ? 0 : history_.front().time; }

  private:
    friend struct PointerMotionProbe;  // tests place the eased pointer

    void scheduleFrameTimer(bool fast);
    double bucketAt(double t) const;
    void restartGrid(double first);
    // Relative motion not yet shown to its goal.
    bool motionInFlight() const;
    void postTrackMove(Point p);
    void trackingStep(double now);
    void aimStep(double now);
    void publishPointer(Point p, double aimLeft, double aimUp);
    double now() const { return queue_.now(); }
    void assertOnQueue() const { NIVLET_ASSERT_ON(queue_); }

    WorkQueue& queue_;
    EventSink& sink_;
    Displays& displays_;
    InputReport& report_;
    const HeldInput& held_;
    Paced paced_;
    double speed_ = 1.0;
    bool overWiFi_ = false;
    bool remoteLive_ = false;

    // Aim.
    OneEuroFilter filterX_;
    OneEuroFilter filterY_;
    std::optional<Point> target_;
    Point shown_{};
    bool aimJump_ = false;  // the next tick posts shown_ even if it did not move
    double lastSample_ = 0;
    std::optional<std::uint16_t> lastRemoteMs_;
    double remoteClock_ = 0;
    std::optional<double> clockOffset_;
    double aimLeft_ = 0;
    double aimUp_ = 0;
    std::int64_t samplesThisSecond_ = 0;
    struct HistoryEntry {
        double time;
        Point point;
    };
    std::deque<HistoryEntry> history_;

    // Relative motion.
    std::optional<Point> trackGoal_;
    Point trackShown_{};
    double trackTime_ = 0;
    double lastMapUpdate_ = 0;

    // The frame loop.
    std::unique_ptr<Timer> frameTimer_;
    bool frameLoopFast_ = false;
    std::int64_t frames_ = 0;
    double lastSecond_ = 0;
    double gridStart_ = 0;          // the first deadline of the fast grid
    std::int64_t gridTicks_ = 0;    // ticks run on it so far
    double lastTick_ = -1e9;        // queue time of the last tick
    bool pullPending_ = false;      // a tick runs at once, as a task of its own
    bool motionSinceTick_ = false;  // motion came after the last tick
    double deferredFrom_ = -1;      // when the grid's tick that waits for the bucket was due
    double tickBucket_;             // ticks the loop may still run ahead of its rate
    double bucketTime_;             // queue time the bucket was last counted
    std::shared_ptr<int> alive_;    // the posted tick's check that this owner still lives
    double lastAimReport_ = -1e9;   // queue time of the last aim report
};

}  // namespace nivlet
