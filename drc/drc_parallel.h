#ifndef ZORU_DRC_DRC_PARALLEL_H_
#define ZORU_DRC_DRC_PARALLEL_H_

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/thread_pool.h"
#include "drc/drc_option.h"

namespace zoru2 {

// Below this many items a scan runs as one range: splitting costs more than
// it gains.
inline constexpr size_t kDrcMinRange = 4096;

// Splits the items [0, n) into ranges that start only where is_start(i) is
// true (group starts), runs scan(begin, end, out) for each range (on the pool
// when there is one) into its own vector and appends those vectors to out in
// range order, so that the result is the same for any thread count.
template <typename IsStart, typename ScanRange>
void ScanInRanges(ThreadPool* pool, size_t n, IsStart is_start, ScanRange scan, DrcResult& out) {
  if (n == 0) return;
  const size_t parts = pool == nullptr ? 1 : size_t{pool->thread_count_} * 4;
  if (parts <= 1 || n < 2 * kDrcMinRange) {
    scan(size_t{0}, n, out);
    return;
  }
  const size_t step = std::max(kDrcMinRange, (n + parts - 1) / parts);
  std::vector<size_t> starts{0};
  for (size_t i = step; i < n; i += step) {
    size_t j = std::max(i, starts.back() + 1);
    while (j < n && !is_start(j)) ++j;
    if (j >= n) break;
    if (j > starts.back()) starts.push_back(j);
  }
  starts.push_back(n);
  std::vector<DrcResult> results(starts.size() - 1);
  std::vector<std::function<void()>> tasks;
  tasks.reserve(results.size());
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    tasks.emplace_back([&, k] { scan(starts[k], starts[k + 1], results[k]); });
  }
  RunAll(pool, tasks);
  size_t total = 0;
  for (const auto& r : results) total += r.size();
  out.reserve(out.size() + total);
  for (auto& r : results) out.insert(out.end(), r.begin(), r.end());
}

// Appends from to `to` and empties from; capacity grows geometrically, so
// that appending many parts copies every record a bounded number of times.
template <typename V>
void AppendRecords(V& to, V& from) {
  const size_t need = to.size() + from.size();
  if (to.capacity() < need) to.reserve(std::max(need, 2 * to.capacity()));
  to.insert(to.end(), from.begin(), from.end());
  V().swap(from);
}

// Runs the tasks on the pool, or here without one.
inline void RunDrcTasks(ThreadPool* pool, std::vector<std::function<void()>>& tasks) {
  RunAll(pool, tasks);
}

}  // namespace zoru2

#endif  // ZORU_DRC_DRC_PARALLEL_H_
