#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/option.h"

namespace zoru2 {
namespace {

using std::chrono::milliseconds;

// Holds workers inside a task until the test opens it, so the state of the
// queue behind them is known.
class Gate {
 public:
  void Open() { promise_.set_value(); }
  void Wait() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

TEST(ThreadPoolTest, OneWorkerRunsTasksInSubmissionOrder) {
  std::vector<int> order;  // touched by the single worker only
  {
    Gate gate;  // outlives the pool, whose worker waits on it
    ThreadPool pool(1);
    // The first task holds the worker while the rest queue up behind it.
    pool.Enqueue([&gate] { gate.Wait(); });
    for (int i = 0; i < 50; ++i) pool.Enqueue([&order, i] { order.push_back(i); });
    gate.Open();
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i) << "position " << i;
}

TEST(ThreadPoolTest, FuturesCarryResultsAndExceptions) {
  ThreadPool pool(4);
  EXPECT_EQ(pool.thread_count_, 4u);
  std::vector<std::future<long>> futures;
  for (long i = 0; i < 100; ++i) {
    futures.push_back(pool.Enqueue(
        [](long v) {
          if (v % 10 == 7) throw std::runtime_error("task " + std::to_string(v) + " failed");
          return v * v;
        },
        i));
  }
  for (long i = 0; i < 100; ++i) {
    SCOPED_TRACE("task " + std::to_string(i));
    if (i % 10 == 7) {
      try {
        futures[i].get();
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "task " + std::to_string(i) + " failed");
      }
    } else {
      EXPECT_EQ(futures[i].get(), i * i);
    }
  }
}

struct Counter {
  int Add(int a, int b) { return total += a + b; }
  int total = 0;
};

TEST(ThreadPoolTest, AcceptsMemberFunctionsAndMoveOnlyArguments) {
  ThreadPool pool(2);
  Counter counter;
  EXPECT_EQ(pool.Enqueue(&Counter::Add, &counter, 2, 3).get(), 5);
  EXPECT_EQ(counter.total, 5);
  auto owned = std::make_unique<int>(41);
  auto f = pool.Enqueue([](std::unique_ptr<int> p) { return *p + 1; }, std::move(owned));
  EXPECT_EQ(f.get(), 42);
}

TEST(ThreadPoolTest, DestructionRunsEveryQueuedTask) {
  std::atomic<int> done{0};
  std::vector<std::future<void>> futures;
  {
    ThreadPool pool(2);
    for (int i = 0; i < 40; ++i) {
      futures.push_back(pool.Enqueue([&done] {
        std::this_thread::sleep_for(milliseconds(1));
        done.fetch_add(1);
      }));
    }
  }  // destroyed at once, with most tasks still queued
  EXPECT_EQ(done.load(), 40);
  for (auto& f : futures) {
    EXPECT_EQ(f.wait_for(milliseconds(0)), std::future_status::ready);
  }
}

// A task still queued when destruction begins submits to its own pool: the
// submission is refused with the ERROR line and a broken future, and the
// refused task never runs.
TEST(ThreadPoolTest, SubmittingToAStoppedPoolGivesABrokenFuture) {
  int64_t saved = 1;
  GetOption(kLogLevel, saved);
  GlobalConfig::Instance().set_log_level(1);
  std::atomic<bool> refused_ran{false};
  std::future<void> refused;
  testing::internal::CaptureStdout();
  {
    Gate gate;
    auto pool = std::make_unique<ThreadPool>(1);
    ThreadPool* raw = pool.get();
    pool->Enqueue([&gate] { gate.Wait(); });
    pool->Enqueue([raw, &refused, &refused_ran] {
      refused = raw->Enqueue([&refused_ran] { refused_ran = true; });
    });
    std::thread destroyer([&pool] { pool.reset(); });
    // The worker is held by the gate, so the pool lives until it opens.
    while (!raw->Stopped()) std::this_thread::sleep_for(milliseconds(1));
    gate.Open();
    destroyer.join();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  GlobalConfig::Instance().set_log_level(saved);

  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\[[-0-9: ]+\]\[ZORU_LOG\]\[ERROR\]\[\d+\] ThreadPool is stopped\.\n)")))
      << out;
  ASSERT_TRUE(refused.valid());
  EXPECT_EQ(refused.wait_for(milliseconds(0)), std::future_status::ready);
  try {
    refused.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
  EXPECT_FALSE(refused_ran.load());
}

TEST(ThreadPoolTest, PoolWithoutWorkersRunsTasksOnTheCaller) {
  ThreadPool pool(0);
  const std::thread::id caller = std::this_thread::get_id();
  auto f = pool.Enqueue([] { return std::this_thread::get_id(); });
  ASSERT_EQ(f.wait_for(milliseconds(0)), std::future_status::ready);
  EXPECT_EQ(f.get(), caller);
  auto g = pool.Enqueue([]() -> int { throw std::logic_error("inline"); });
  EXPECT_THROW(g.get(), std::logic_error);
}

// Many submitters at once: every task runs exactly once.
TEST(ThreadPoolTest, ConcurrentSubmittersLoseNoTask) {
  std::atomic<int> sum{0};
  {
    ThreadPool pool(3);
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&pool, &sum] {
        for (int i = 1; i <= 250; ++i) pool.Enqueue([&sum, i] { sum.fetch_add(i); });
      });
    }
    for (auto& s : submitters) s.join();
  }
  EXPECT_EQ(sum.load(), 4 * (250 * 251 / 2));
}

// A task holding much work shares it with workers that fall idle: every
// index runs once, and the call returns though every other worker is held
// the whole time (the helpers it queued never start then).
TEST(ThreadPoolTest, RunClaimedFromATaskWhileTheOtherWorkersAreBusy) {
  constexpr size_t kCount = 1000;
  std::vector<std::atomic<int>> runs(kCount);
  {
    Gate gate;
    ThreadPool pool(3);
    pool.Enqueue([&gate] { gate.Wait(); });
    pool.Enqueue([&gate] { gate.Wait(); });
    auto held = pool.Enqueue([&pool, &runs] {
      RunClaimed(&pool, kCount, 2, [&runs](size_t i) { runs[i].fetch_add(1); });
    });
    ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    held.get();
    gate.Open();
  }
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
  // With idle workers the indices spread over them; without a pool they run
  // in order on the caller.
  ThreadPool pool(4);
  std::mutex mutex;
  std::vector<std::thread::id> ran_on;
  RunClaimed(&pool, 64, 3, [&](size_t) {
    std::this_thread::sleep_for(milliseconds(1));
    std::lock_guard<std::mutex> lock(mutex);
    ran_on.push_back(std::this_thread::get_id());
  });
  EXPECT_EQ(ran_on.size(), 64u);
  std::vector<size_t> order;
  RunClaimed(nullptr, 5, 3, [&order](size_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(ThreadPoolTest, RunClaimedRaisesTheFailureOfTheLowestIndex) {
  ThreadPool pool(4);
  std::atomic<int> ran{0};
  try {
    RunClaimed(&pool, 200, 3, [&ran](size_t i) {
      ran.fetch_add(1);
      if (i == 150 || i == 40) throw std::runtime_error("index " + std::to_string(i));
    });
    ADD_FAILURE() << "no failure raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 40");
  }
  // A failure stops nothing: every index still ran before the call returned.
  EXPECT_EQ(ran.load(), 200);
}

}  // namespace
}  // namespace zoru2
