#ifndef ZORU_CORE_THREAD_POOL_H_
#define ZORU_CORE_THREAD_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zoru2 {

// A fixed set of worker threads taking tasks from one first-in-first-out
// queue. A whole-layout operation creates one pool for the duration of the
// call, submits its tasks, waits on the futures and destroys the pool before
// it returns; there is no global pool.
//
// Tasks start in submission order and finish in any order. A task's result or
// exception travels through its future; nothing a task throws reaches the
// worker. Destruction stops the pool, lets the workers drain every task still
// queued and joins them, so it waits for all submitted work.
//
// Thread safety: Enqueue may be called from any thread, tasks included.
// The destructor must not run on one of the pool's own workers, and a task
// must not destroy the pool that runs it (the join would wait for itself).
// Neither copied nor moved: hold it through std::unique_ptr and lend it out
// by reference.
class ThreadPool {
 public:
  // Starts n workers. Callers pass n >= 2 and do small work inline instead;
  // a pool of 0 workers runs each task on the submitting thread inside
  // Enqueue, so its futures never wait for a worker that does not exist.
  // When a thread cannot be started, the workers already running are stopped
  // and joined before the std::system_error leaves the constructor.
  explicit ThreadPool(unsigned n);
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Submits f(args...). f and args are copied (or moved) into the task, so
  // references must be passed as pointers or std::ref. f may also be a
  // member-function pointer followed by the object pointer and the arguments.
  // On a stopped pool (one being destroyed) this logs "ThreadPool is
  // stopped." at ERROR, queues nothing and returns a future that is ready at
  // once with a broken-promise std::future_error; it never throws for that.
  template <typename F, typename... Args>
  auto Enqueue(F&& f, Args&&... args)
      -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>;

  // True once destruction has begun; no task is accepted from then on.
  bool Stopped() const;

 private:
  void WorkerLoop();
  // Queues a task unless the pool is stopped; false (and the ERROR line) when
  // it is. A pool without workers runs the task here instead.
  bool Submit(std::function<void()> task);
  void StopAndJoin();

  std::vector<std::thread> workers_;
  std::deque<std::function<void()>> tasks_;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool stop_ = false;
  // Workers blocked in the condition wait (guarded by mutex_).
  unsigned idle_ = 0;

 public:
  // The n given to the constructor; read by callers that size their work by
  // the number of workers.
  const uint32_t thread_count_;
};

template <typename F, typename... Args>
auto ThreadPool::Enqueue(F&& f, Args&&... args)
    -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
  using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
  // The task runs once, so the bound values are moved into the call: move-only
  // arguments work, and nothing is copied twice.
  auto task = std::make_shared<std::packaged_task<Result()>>(
      [fn = std::forward<F>(f), bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        return std::apply(
            [&fn](auto&&... a) -> Result {
              return std::invoke(std::move(fn), std::forward<decltype(a)>(a)...);
            },
            std::move(bound));
      });
  std::future<Result> result = task->get_future();
  // When the pool refuses the task, `task` is its last owner: releasing it
  // unrun breaks the promise, so the future is ready with an error.
  Submit([task]() { (*task)(); });
  return result;
}

// Waits for every future, then re-raises the first failure in their order:
// no task is left running on what the caller is about to free.
template <typename Futures>
void WaitAll(Futures& futures) {
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Runs the tasks on the pool (or here, without one) and waits for all of
// them, then re-raises the first failure in submission order. The tasks stay
// the caller's: the pool runs them in place.
inline void RunAll(ThreadPool* pool, std::vector<std::function<void()>>& tasks) {
  if (pool == nullptr) {
    for (auto& t : tasks) t();
    return;
  }
  std::vector<std::future<void>> futures;
  futures.reserve(tasks.size());
  try {
    for (auto& t : tasks) {
      std::function<void()>* run = &t;
      futures.push_back(pool->Enqueue([run] { (*run)(); }));
    }
  } catch (...) {
    // A submission failed (no memory for the task): the tasks already handed
    // to the pool run on the caller's data, so they must end before the
    // failure unwinds it.
    for (auto& f : futures) f.wait();
    throw;
  }
  WaitAll(futures);
}

// Runs work(i) once for every i in [0, count): on the calling thread, with
// up to `helpers` tasks of the pool taking indices as well once a worker
// picks them up. Meant for a task of the pool that holds much work while
// other workers may fall idle: the caller never waits for a helper that has
// not started (an index is only ever waited for once some thread has taken
// it), so calling it from a task never deadlocks on a busy pool, and helpers
// starting after the last index was taken return at once. Returns when
// every index has run; then re-raises the failure of the lowest index that
// failed. Without a pool, or with fewer than two indices, runs in order here
// and stops at the first failure.
void RunClaimed(ThreadPool* pool, size_t count, unsigned helpers,
                const std::function<void(size_t)>& work);

}  // namespace zoru2

#endif  // ZORU_CORE_THREAD_POOL_H_
