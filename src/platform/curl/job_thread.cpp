#include "platform/curl/job_thread.h"

namespace nivlet {

JobThread::JobThread(std::function<void()> onStart) : onStart_(std::move(onStart)) {}

JobThread::~JobThread() {
    stop();
}

void JobThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void JobThread::stop(const std::function<void()>& cutShort) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        if (cutShort)
            cutShort();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

bool JobThread::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void JobThread::locked(const std::function<void(bool stopping)>& f) {
    std::lock_guard lock(mutex_);
    f(stopping_);
}

void JobThread::run() {
    if (onStart_)
        onStart_();
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace nivlet
