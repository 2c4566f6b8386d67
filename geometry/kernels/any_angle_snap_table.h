#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_SNAP_TABLE_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_SNAP_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "model/point.h"

namespace zoru2 {

// One snap point of a chain.
template <typename T>
struct SnapEntry {
  Point<T> point;
  typename AnyAngleSegmentData<T>::SnapPointState state;
};

// Sorts [first, last) by point and writes each point once to out (which
// may be first), rounded where any of its copies is; returns the new end.
template <typename T>
SnapEntry<T>* SortAndFoldSnapEntries(SnapEntry<T>* first, SnapEntry<T>* last, SnapEntry<T>* out) {
  // A chain's points come mostly in order (segment after segment).
  const auto less = [](const SnapEntry<T>& a, const SnapEntry<T>& b) { return a.point < b.point; };
  if (!std::is_sorted(first, last, less)) std::sort(first, last, less);
  SnapEntry<T>* const begin = out;
  for (const SnapEntry<T>* e = first; e != last; ++e) {
    if (out != begin && (out - 1)->point == e->point) {
      (out - 1)->state = std::max((out - 1)->state, e->state);
    } else {
      *out++ = *e;
    }
  }
  return out;
}

// The snap table as the two passes of the snap rounding share it: each
// chain's points side by side in (x, y) order, chain after chain. The search
// logs what it finds and sorts the log once; the second pass reads runs of
// one array. (The node-based SnapTable is the form of the public calls.) A
// chain that learns points late (the split closure) gets a new run at the
// end of the array.
template <typename T>
class FlatSnapTable {
 public:
  using Data = AnyAngleSegmentData<T>;
  using Entry = SnapEntry<T>;
  using State = typename Data::SnapPointState;

  // What the search finds for one chain, in any order and repeated; a point
  // found rounded once is rounded.
  struct Found {
    int32_t chain;
    Entry entry;
  };

  FlatSnapTable() = default;

  // The table from the search's log, for chains [0, chain_count).
  void Assign(const std::vector<Found>& log, size_t chain_count) {
    Reset(chain_count);
    for (const Found& f : log) ++end_[static_cast<size_t>(f.chain)];
    OpenRuns();
    for (const Found& f : log) entries_[end_[static_cast<size_t>(f.chain)]++] = f.entry;
    // Each run sorted by point, repeats folded (rounded wins), and the runs
    // closed up.
    Entry* out = entries_.data();
    for (size_t c = 0; c < chain_count; ++c) {
      Entry* const first = entries_.data() + begin_[c];
      Entry* const last = entries_.data() + end_[c];
      begin_[c] = IndexOf(out);
      out = SortAndFoldSnapEntries(first, last, out);
      end_[c] = IndexOf(out);
      listed_[c] = first != last ? 1 : 0;
    }
    entries_.resize(IndexOf(out));
  }

  // The table from the public form, for chains [0, chain_count); empties
  // table.
  void Assign(typename Data::SnapTable& table, size_t chain_count) {
    Reset(chain_count);
    for (const auto& [index, points] : table) {
      const auto c = static_cast<size_t>(index);
      end_[c] = points.size();
      listed_[c] = 1;
    }
    OpenRuns();
    for (const auto& [index, points] : table) {
      size_t& at = end_[static_cast<size_t>(index)];
      for (const auto& [point, state] : points) entries_[at++] = {point, state};
    }
    table.clear();
  }

  // The public form: an entry for every listed chain.
  void CopyTo(typename Data::SnapTable& table) const {
    table.clear();
    for (size_t c = 0; c < listed_.size(); ++c) {
      if (listed_[c] == 0) continue;
      auto& points = table[static_cast<int32_t>(c)];
      for (const Entry* e = First(c); e != Last(c); ++e) {
        points.emplace_hint(points.end(), e->point, e->state);
      }
    }
  }

  // Whether the table has an entry for chain c (possibly without points).
  bool Listed(size_t c) const { return listed_[c] != 0; }
  // The entries of all chains (those given late included).
  size_t Size() const { return entries_.size(); }
  size_t Begin(size_t c) const { return begin_[c]; }
  size_t End(size_t c) const { return end_[c]; }
  const Entry& At(size_t i) const { return entries_[i]; }
  const Entry* First(size_t c) const { return entries_.data() + begin_[c]; }
  const Entry* Last(size_t c) const { return entries_.data() + end_[c]; }
  // Chain c's first point with x at or past x.
  const Entry* FromX(size_t c, T x) const {
    return std::lower_bound(First(c), Last(c), x,
                            [](const Entry& e, T v) { return e.point.x < v; });
  }
  size_t IndexOf(const Entry* e) const { return static_cast<size_t>(e - entries_.data()); }
  size_t IndexFromX(size_t c, T x) const {
    return static_cast<size_t>(FromX(c, x) - entries_.data());
  }

  // Gives chain c the points (in (x, y) order) it lacks; a point it has
  // becomes rounded when the added one is.
  void Add(size_t c, const std::vector<Entry>& points) {
    std::vector<Entry> run;
    run.reserve(end_[c] - begin_[c] + points.size());
    const Entry* a = First(c);
    const Entry* const a_end = Last(c);
    auto b = points.begin();
    while (a != a_end || b != points.end()) {
      if (b == points.end() || (a != a_end && a->point < b->point)) {
        run.push_back(*a++);
      } else if (a == a_end || b->point < a->point) {
        run.push_back(*b++);
      } else {
        run.push_back({a->point, std::max(a->state, b->state)});
        ++a;
        ++b;
      }
    }
    begin_[c] = entries_.size();
    entries_.insert(entries_.end(), run.begin(), run.end());
    end_[c] = entries_.size();
    listed_[c] = 1;
  }

 private:
  // Turns the run lengths in end_ into empty runs laid out chain after
  // chain (begin_ = end_), with room for them all.
  void OpenRuns() {
    size_t total = 0;
    for (size_t c = 0; c < end_.size(); ++c) {
      begin_[c] = total;
      total += end_[c];
      end_[c] = begin_[c];
    }
    entries_.resize(total);
  }
  void Reset(size_t chain_count) {
    begin_.assign(chain_count, 0);
    end_.assign(chain_count, 0);
    listed_.assign(chain_count, 0);
    entries_.clear();
  }

  std::vector<size_t> begin_;
  std::vector<size_t> end_;
  std::vector<uint8_t> listed_;
  std::vector<Entry> entries_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_SNAP_TABLE_H_
