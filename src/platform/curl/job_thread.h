#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nivlet {

// One worker thread running jobs one at a time, in order. It starts with the first job, so
// a copy that never checks for updates keeps no idle thread.
class JobThread {
  public:
    // |onStart| runs on the worker before its first job (a signal mask).
    explicit JobThread(std::function<void()> onStart = {});
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Queues |job|; nothing once stopping.
    void post(std::function<void()> job);
    // Drops the queued jobs and waits for the one in flight. |cutShort| runs under the lock
    // once stopping is set, to end that job early.
    void stop(const std::function<void()>& cutShort = {});
    bool stopping();
    // Runs |f(stopping)| under the lock: for what the job in flight shares with stop().
    void locked(const std::function<void(bool stopping)>& f);

  private:
    void run();

    std::function<void()> onStart_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace nivlet
