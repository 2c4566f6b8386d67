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

// Moves a part scanner's records (its own vector and whatever it took over)
// onto a list of parts, without copying them.
template <typename V>
void TakeRecords(std::vector<V>& parts, V& records, std::vector<V>& more) {
  if (!records.empty()) parts.push_back(std::move(records));
  for (V& p : more) {
    if (!p.empty()) parts.push_back(std::move(p));
  }
  V().swap(records);
  more.clear();
}

// Sorts v by less, a strict order in which only identical records compare
// equal, so that the result is the same for any thread count: with a pool,
// chunks are sorted side by side and then merged pairwise, the merges of
// each round side by side too.
template <typename V, typename Less>
void SortOnPool(ThreadPool* pool, V& v, Less less) {
  const size_t n = v.size();
  const size_t parts =
      pool == nullptr ? 1 : std::min<size_t>(pool->thread_count_, n / kDrcMinRange);
  if (parts <= 1) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<size_t> bounds;
  for (size_t k = 0; k <= parts; ++k) bounds.push_back(n * k / parts);
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < parts; ++k) {
    tasks.emplace_back([&v, &less, b = bounds[k], e = bounds[k + 1]] {
      std::sort(v.begin() + b, v.begin() + e, less);
    });
  }
  RunAll(pool, tasks);
  while (bounds.size() > 2) {
    tasks.clear();
    std::vector<size_t> merged{0};
    for (size_t k = 0; k + 1 < bounds.size(); k += 2) {
      if (k + 2 < bounds.size()) {
        tasks.emplace_back([&v, &less, b = bounds[k], m = bounds[k + 1], e = bounds[k + 2]] {
          std::inplace_merge(v.begin() + b, v.begin() + m, v.begin() + e, less);
        });
        merged.push_back(bounds[k + 2]);
      } else {
        merged.push_back(bounds[k + 1]);
      }
    }
    RunAll(pool, tasks);
    bounds = std::move(merged);
  }
}

// Sorts v together with the record vectors that parallel feeding left in
// `parts` (emptied), as SortOnPool does for v alone. With a pool the runs
// (slices of v, the parts) are sorted side by side; then each of as many
// output ranges as threads, bounded by sampled keys, is merged from all runs
// on its own thread straight into the result, so that no step copies every
// record on one thread.
template <typename V, typename Less>
void SortWithParts(ThreadPool* pool, V& v, std::vector<V>& parts, Less less) {
  size_t n = v.size();
  for (const V& p : parts) n += p.size();
  if (pool == nullptr || n < 2 * kDrcMinRange) {
    for (V& p : parts) AppendRecords(v, p);
    parts.clear();
    SortOnPool(pool, v, less);
    return;
  }
  using It = typename V::iterator;
  struct Run {
    It begin;
    It end;
  };
  std::vector<Run> runs;
  const size_t threads = pool->thread_count_;
  const size_t slices = std::max<size_t>(1, std::min(threads, v.size() / kDrcMinRange));
  for (size_t k = 0; k < slices; ++k) {
    runs.push_back({v.begin() + v.size() * k / slices, v.begin() + v.size() * (k + 1) / slices});
  }
  for (V& p : parts) runs.push_back({p.begin(), p.end()});
  std::vector<std::function<void()>> tasks;
  for (const Run& r : runs) {
    tasks.emplace_back([r, &less] { std::sort(r.begin, r.end, less); });
  }
  RunAll(pool, tasks);
  // Output ranges bounded by keys sampled evenly from every run.
  std::vector<typename V::value_type> samples;
  for (const Run& r : runs) {
    const size_t m = static_cast<size_t>(r.end - r.begin);
    for (size_t k = 1; k < 16 && m > 0; ++k) samples.push_back(*(r.begin + m * k / 16));
  }
  std::sort(samples.begin(), samples.end(), less);
  const size_t ranges = std::min(threads * 2, samples.size() + 1);
  // cut[j][r]: the position in run r where output range j starts.
  std::vector<std::vector<It>> cut(ranges + 1);
  cut[0].reserve(runs.size());
  for (const Run& r : runs) cut[0].push_back(r.begin);
  for (size_t j = 1; j < ranges; ++j) {
    const auto& key = samples[samples.size() * j / ranges];
    for (const Run& r : runs) cut[j].push_back(std::lower_bound(r.begin, r.end, key, less));
  }
  for (const Run& r : runs) cut[ranges].push_back(r.end);
  std::vector<size_t> offset(ranges + 1, 0);
  for (size_t j = 0; j < ranges; ++j) {
    size_t count = 0;
    for (size_t r = 0; r < runs.size(); ++r)
      count += static_cast<size_t>(cut[j + 1][r] - cut[j][r]);
    offset[j + 1] = offset[j] + count;
  }
  V merged(n);
  tasks.clear();
  for (size_t j = 0; j < ranges; ++j) {
    tasks.emplace_back([&, j] {
      // A heap of run heads, least first; identical records may come from
      // any run, so their order does not matter.
      std::vector<std::pair<It, It>> heads;
      for (size_t r = 0; r < runs.size(); ++r) {
        if (cut[j][r] != cut[j + 1][r]) heads.emplace_back(cut[j][r], cut[j + 1][r]);
      }
      auto greater = [&less](const std::pair<It, It>& a, const std::pair<It, It>& b) {
        return less(*b.first, *a.first);
      };
      std::make_heap(heads.begin(), heads.end(), greater);
      auto to = merged.begin() + offset[j];
      while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), greater);
        auto& h = heads.back();
        *to++ = *h.first++;
        if (h.first == h.second) {
          heads.pop_back();
        } else {
          std::push_heap(heads.begin(), heads.end(), greater);
        }
      }
    });
  }
  RunAll(pool, tasks);
  v.swap(merged);
  parts.clear();
}

// Runs the tasks on the pool, or here without one.
inline void RunDrcTasks(ThreadPool* pool, std::vector<std::function<void()>>& tasks) {
  RunAll(pool, tasks);
}

}  // namespace zoru2

#endif  // ZORU_DRC_DRC_PARALLEL_H_
