#include "core/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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

namespace {

// What RunClaimed shares with its helpers; a helper that starts late keeps
// it alive while it finds nothing left to take.
struct ClaimedRun {
  std::atomic<size_t> next{0};
  size_t count = 0;
  const std::function<void(size_t)>* work = nullptr;
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;  // guarded by mutex
  size_t failed_index = SIZE_MAX;
  std::exception_ptr failure;

  // Takes and runs indices until none is left.
  void Drain() {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      std::exception_ptr error;
      try {
        (*work)(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (error && i < failed_index) {
        failed_index = i;
        failure = error;
      }
      if (++done == count) finished.notify_all();
    }
  }
};

}  // namespace

void RunClaimed(ThreadPool* pool, size_t count, unsigned helpers,
                const std::function<void(size_t)>& work) {
  if (pool == nullptr || count < 2 || helpers == 0) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  auto run = std::make_shared<ClaimedRun>();
  run->count = count;
  run->work = &work;
  const size_t extra = std::min<size_t>(helpers, count - 1);
  for (size_t h = 0; h < extra; ++h) {
    // A refused or failed submission leaves the indices to the caller.
    try {
      pool->Enqueue([run] { run->Drain(); });
    } catch (...) {
      break;
    }
  }
  run->Drain();
  std::unique_lock<std::mutex> lock(run->mutex);
  run->finished.wait(lock, [&run] { return run->done == run->count; });
  // The work function lives on the caller's stack; a helper that starts
  // from now on finds every index taken and never reaches it.
  if (run->failure) std::rethrow_exception(run->failure);
}

}  // namespace zoru2
