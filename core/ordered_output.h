#ifndef ZORU_CORE_ORDERED_OUTPUT_H_
#define ZORU_CORE_ORDERED_OUTPUT_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace zoru2 {

// Puts the results of numbered tasks, run on several threads, into one
// output in task order, so that a file's bytes depend on its content alone
// and not on which thread finished first.
//
// Tasks are numbered 0 .. count-1 and taken in that order (an atomic
// counter). A worker calls WaitToStart(i) before it encodes task i: task i
// may start once fewer than `window` tasks before it are still unwritten,
// which bounds the finished results held back waiting for a slow earlier
// task. It then hands its bytes to Deliver(i, ...): they are swapped out of
// the caller's buffer and written through `sink` as soon as every earlier
// task has been written; the sink runs under the object's lock, on whichever
// thread completes the run, one task at a time.
//
// A task too large to hold may write part of its output itself: WaitForTurn
// returns once every earlier task is written, and nothing else is written
// until that task is delivered.
//
// Stop() or a failing sink ends the waiting: the waits return false and the
// callers give up. A worker whose task fails must call Stop(), or the
// workers behind it wait for that task forever. Every member is safe from
// several threads; Bytes is a container with swap and clear.
template <typename Bytes>
class OrderedOutput {
 public:
  OrderedOutput(size_t count, size_t window)
      : pending_(count), ready_(count, 0), window_(window < 1 ? 1 : window) {}

  bool WaitToStart(size_t task) {
    std::unique_lock<std::mutex> lock(mutex_);
    moved_.wait(lock, [&] { return stopped_ || task < next_ + window_; });
    return !stopped_;
  }

  bool WaitForTurn(size_t task) {
    std::unique_lock<std::mutex> lock(mutex_);
    moved_.wait(lock, [&] { return stopped_ || task == next_; });
    return !stopped_;
  }

  // Takes `bytes` (left empty) as the output of `task` and writes every
  // consecutive finished task from the next unwritten one on. False when the
  // output has stopped or the sink failed.
  template <typename Sink>
  bool Deliver(size_t task, Bytes& bytes, Sink&& sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    using std::swap;
    swap(pending_[task], bytes);
    bytes.clear();
    ready_[task] = 1;
    bool ok = true;
    while (next_ < ready_.size() && ready_[next_] != 0) {
      if (!sink(next_, pending_[next_])) {
        ok = false;
        stopped_ = true;
        break;
      }
      Bytes().swap(pending_[next_]);
      ++next_;
    }
    moved_.notify_all();
    return ok;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    moved_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  std::vector<Bytes> pending_;
  std::vector<char> ready_;
  size_t window_;
  size_t next_ = 0;  // the first task not yet written
  bool stopped_ = false;
};

}  // namespace zoru2

#endif  // ZORU_CORE_ORDERED_OUTPUT_H_
