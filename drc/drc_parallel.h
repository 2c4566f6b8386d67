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

// One vector to sort with the records that parallel feeding left in
// `parts` (emptied by the sort).
template <typename V>
struct SortJob {
  V* records;
  std::vector<V>* parts;
};

// Sorts each job's vector together with its parts by less, a strict order in
// which only identical records compare equal, so that the result is the same
// for any thread count. With a pool, the runs of every job (slices of the vector,
// the parts) are sorted side by side; then each job's output is cut into
// ranges by sampled keys and every range is merged from all its runs on its
// own thread straight into the result, so that no step copies every record
// on one thread. All jobs share the two rounds of tasks.
template <typename V, typename Less>
void SortJobs(ThreadPool* pool, const std::vector<SortJob<V>>& jobs, Less less) {
  using It = typename V::iterator;
  struct Run {
    It begin;
    It end;
  };
  struct State {
    V* records;
    size_t n = 0;
    std::vector<Run> runs;
    V merged;
    std::vector<std::vector<It>> cut;  // cut[j][r]: where range j starts in run r
    std::vector<size_t> offset;        // where range j starts in the result
  };
  const size_t threads = pool == nullptr ? 1 : size_t{pool->thread_count_};
  std::vector<State> states;
  std::vector<std::function<void()>> tasks;
  for (const SortJob<V>& job : jobs) {
    V& v = *job.records;
    size_t n = v.size();
    for (const V& p : *job.parts) n += p.size();
    if (pool == nullptr || n < 2 * kDrcMinRange) {
      for (V& p : *job.parts) AppendRecords(v, p);
      job.parts->clear();
      std::sort(v.begin(), v.end(), less);
      continue;
    }
    State& st = states.emplace_back();
    st.records = &v;
    st.n = n;
    const size_t slices = std::max<size_t>(1, std::min(threads, v.size() / kDrcMinRange));
    for (size_t k = 0; k < slices; ++k) {
      st.runs.push_back(
          {v.begin() + v.size() * k / slices, v.begin() + v.size() * (k + 1) / slices});
    }
    for (V& p : *job.parts) st.runs.push_back({p.begin(), p.end()});
  }
  if (states.empty()) return;
  // The results' memory is cleared beside the sorts: first touches of fresh
  // pages cost as much as the sorts on some machines.
  for (State& st : states) {
    tasks.emplace_back([&st] { st.merged.resize(st.n); });
    for (const Run& r : st.runs) {
      tasks.emplace_back([r, &less] { std::sort(r.begin, r.end, less); });
    }
  }
  RunAll(pool, tasks);
  tasks.clear();
  for (State& st : states) {
    // Output ranges bounded by keys sampled evenly from every run.
    std::vector<typename V::value_type> samples;
    for (const Run& r : st.runs) {
      const size_t m = static_cast<size_t>(r.end - r.begin);
      for (size_t k = 1; k < 16 && m > 0; ++k) samples.push_back(*(r.begin + m * k / 16));
    }
    std::sort(samples.begin(), samples.end(), less);
    const size_t ranges = std::min(threads * 2, samples.size() + 1);
    st.cut.resize(ranges + 1);
    for (const Run& r : st.runs) st.cut[0].push_back(r.begin);
    for (size_t j = 1; j < ranges; ++j) {
      const auto& key = samples[samples.size() * j / ranges];
      for (const Run& r : st.runs) st.cut[j].push_back(std::lower_bound(r.begin, r.end, key, less));
    }
    for (const Run& r : st.runs) st.cut[ranges].push_back(r.end);
    st.offset.assign(ranges + 1, 0);
    for (size_t j = 0; j < ranges; ++j) {
      size_t count = 0;
      for (size_t r = 0; r < st.runs.size(); ++r) {
        count += static_cast<size_t>(st.cut[j + 1][r] - st.cut[j][r]);
      }
      st.offset[j + 1] = st.offset[j] + count;
    }
    for (size_t j = 0; j < ranges; ++j) {
      tasks.emplace_back([&st, &less, j] {
        // A heap of run heads, least first; identical records may come from
        // any run, so their order does not matter.
        std::vector<std::pair<It, It>> heads;
        for (size_t r = 0; r < st.runs.size(); ++r) {
          if (st.cut[j][r] != st.cut[j + 1][r]) heads.emplace_back(st.cut[j][r], st.cut[j + 1][r]);
        }
        auto greater = [&less](const std::pair<It, It>& a, const std::pair<It, It>& b) {
          return less(*b.first, *a.first);
        };
        std::make_heap(heads.begin(), heads.end(), greater);
        auto to = st.merged.begin() + st.offset[j];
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
  }
  RunAll(pool, tasks);
  for (State& st : states) st.records->swap(st.merged);
  for (const SortJob<V>& job : jobs) job.parts->clear();
}

// Runs the tasks on the pool, or here without one.
inline void RunDrcTasks(ThreadPool* pool, std::vector<std::function<void()>>& tasks) {
  RunAll(pool, tasks);
}

}  // namespace zoru2

#endif  // ZORU_DRC_DRC_PARALLEL_H_
