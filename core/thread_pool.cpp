#include "core/thread_pool.h"

#include "core/log.h"

namespace zoru2 {

ThreadPool::ThreadPool(unsigned n) : thread_count_(n) {
  workers_.reserve(n);
  try {
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    // Never leave a joinable thread behind: a std::thread destroyed while
    // joinable ends the process.
    StopAndJoin();
    throw;
  }
}

ThreadPool::~ThreadPool() { StopAndJoin(); }

bool ThreadPool::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void ThreadPool::StopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  condition_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ThreadPool::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!stop_ && tasks_.empty()) {
        ++idle_;
        condition_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        --idle_;
      }
      // A stopped pool keeps running what is queued: leave only when both hold.
      if (stop_ && tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

bool ThreadPool::Submit(std::function<void()> task) {
  bool stopped = false;
  bool queued = false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped = stop_;
    if (!stopped && !workers_.empty()) {
      tasks_.push_back(std::move(task));
      queued = true;
      // A worker that is not waiting looks at the queue before it waits, so
      // only a waiting one needs the (system-call) wake-up; with every worker
      // busy, a stream of submissions makes none.
      wake = idle_ > 0;
    }
  }
  if (stopped) {
    LogError("ThreadPool is stopped.");
    return false;
  }
  if (queued) {
    if (wake) condition_.notify_one();
  } else {
    task();  // no workers: the submitting thread runs it
  }
  return true;
}

}  // namespace zoru2
