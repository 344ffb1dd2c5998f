#include "platform/qt/qt_main_queue.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/clock.h"

namespace nivlet {

namespace {

int milliseconds(double seconds) {
    // Rounded up, so a task never runs before its time; a bad delay runs at the next turn.
    if (!(seconds > 0))
        return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return static_cast<int>(std::min(ms, 2'000'000'000.0));
}

// One QTimer; cancelling or destroying the handle stops it for good.
class QtTimerHandle final : public Cancelable {
  public:
    QtTimerHandle(QObject* context, double seconds, bool repeating, Task task)
        : timer_(new QTimer(context)) {
        timer_->setSingleShot(!repeating);
        // The 1/20 s hover poll and the 1.8 s toast want their time, not a coarse slot.
        timer_->setTimerType(seconds < 2 ? Qt::PreciseTimer : Qt::CoarseTimer);
        timer_->setInterval(milliseconds(seconds));
        QObject::connect(timer_, &QTimer::timeout, timer_,
                         [this, repeating, task = std::move(task)] {
                             if (!repeating)
                                 cancel();
                             task();
                         });
        timer_->start();
    }
    ~QtTimerHandle() override { cancel(); }

    void cancel() override {
        if (!timer_)
            return;
        timer_->stop();
        // deleteLater: cancel() may run inside the timer's own handler.
        timer_->deleteLater();
        timer_.clear();
    }

  private:
    QPointer<QTimer> timer_;
};

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

double QtMainQueue::now() const {
    return steadyClock().now();
}

std::unique_ptr<Cancelable> QtMainQueue::postDelayed(double delay, Task task) {
    return std::make_unique<QtTimerHandle>(context_.get(), delay, false, std::move(task));
}

std::unique_ptr<Cancelable> QtMainQueue::repeat(double interval, Task task) {
    // A zero interval would spin the loop; a millisecond is the least a repeat waits.
    return std::make_unique<QtTimerHandle>(context_.get(), std::max(interval, 0.001), true,
                                           std::move(task));
}

bool QtMainQueue::isCurrent() const {
    return QThread::currentThread() == context_->thread();
}

}  // namespace nivlet
