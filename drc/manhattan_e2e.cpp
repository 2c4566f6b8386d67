#include "drc/manhattan_e2e.h"

#include <algorithm>
#include <functional>

#include "drc/drc_parallel.h"
#include "drc/outline.h"
#include "drc/shape_feed.h"

namespace zoru2 {

namespace {

template <typename R>
bool RecordLess(const R& a, const R& b) {
  if (a.first.position != b.first.position) return a.first.position < b.first.position;
  if (a.first.low != b.first.low) return a.first.low < b.first.low;
  if (a.first.high != b.first.high) return a.first.high < b.first.high;
  return a.second < b.second;
}

Edge<int> ToEdge(const Edge90<1>& e) {
  return Edge<int>{Point<int>(e.position, e.low), Point<int>(e.position, e.high)};
}
Edge<int> ToEdge(const Edge90<0>& e) {
  return Edge<int>{Point<int>(e.low, e.position), Point<int>(e.high, e.position)};
}

}  // namespace

ManhattanE2EScanLine::ManhattanE2EScanLine(const DrcOption& option)
    : option_(option), interval_(option.IntegerInterval()) {}

size_t ManhattanE2EScanLine::Size() const {
  size_t n = 0;
  for (int k = 0; k < 4; ++k) {
    n += vertical_.edges[k].size() + horizontal_.edges[k].size();
    for (const auto& v : vertical_.parts[k]) n += v.size();
    for (const auto& v : horizontal_.parts[k]) n += v.size();
  }
  return n;
}

void ManhattanE2EScanLine::Reserve(uint64_t first, uint64_t second) {
  for (int k = 0; k < 4; ++k) {
    const uint64_t n = k < 2 ? first : second;
    vertical_.edges[k].reserve(vertical_.edges[k].size() + n);
    horizontal_.edges[k].reserve(horizontal_.edges[k].size() + n);
  }
}

void ManhattanE2EScanLine::InsertBox(const Box<int>& box, bool layer_bit, uint32_t index) {
  if (!box.IsValid()) return;
  const uint32_t tag = DrcTag(index, layer_bit);
  const int layer = layer_bit ? 2 : 0;
  vertical_.edges[layer].push_back({Edge90<1>{box.low.x, box.low.y, box.high.y}, tag});
  vertical_.edges[layer + 1].push_back({Edge90<1>{box.high.x, box.low.y, box.high.y}, tag});
  horizontal_.edges[layer].push_back({Edge90<0>{box.low.y, box.low.x, box.high.x}, tag});
  horizontal_.edges[layer + 1].push_back({Edge90<0>{box.high.y, box.low.x, box.high.x}, tag});
}

void ManhattanE2EScanLine::InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index) {
  DrcOutline outline;
  NormaliseManhattanOutline(polygon, outline);
  const uint32_t tag = DrcTag(index, layer_bit);
  const int layer = layer_bit ? 2 : 0;
  for (const auto& p : outline) {
    for (const auto& ring : p) {
      const size_t n = ring.size();
      for (size_t i = 0; i < n; ++i) {
        const Point<int>& s = ring[i];
        const Point<int>& e = ring[i + 1 == n ? 0 : i + 1];
        if (s.x == e.x && s.y != e.y) {
          // Upward: material on the right, at higher x: a lower edge.
          const bool up = e.y > s.y;
          vertical_.edges[layer + (up ? 0 : 1)].push_back(
              {Edge90<1>{s.x, std::min(s.y, e.y), std::max(s.y, e.y)}, tag});
        } else if (s.y == e.y && s.x != e.x) {
          // Leftward: material on the right, above: a lower edge.
          const bool leftward = e.x < s.x;
          horizontal_.edges[layer + (leftward ? 0 : 1)].push_back(
              {Edge90<0>{s.y, std::min(s.x, e.x), std::max(s.x, e.x)}, tag});
        }
      }
    }
  }
}

void ManhattanE2EScanLine::Append(ManhattanE2EScanLine&& other) {
  for (int k = 0; k < 4; ++k) {
    TakeRecords(vertical_.parts[k], other.vertical_.edges[k], other.vertical_.parts[k]);
    TakeRecords(horizontal_.parts[k], other.horizontal_.edges[k], other.horizontal_.parts[k]);
  }
}

// Pairs every edge of a group of A at position p with the edges of B at
// positions in (p + lo, p + hi] whose extents overlap it by a positive
// length. Within one pair of groups (A at p, B at q) an interval sweep over
// the low ends finds exactly the overlapping pairs, also where edges of one
// group overlap each other (shapes are checked as drawn, so they may).
template <typename E>
void ManhattanE2EScanLine::ScanFacingEdges(const typename ScanLine90<E>::RecordVector& a,
                                           const typename ScanLine90<E>::RecordVector& b,
                                           bool same_tag_only, DrcResult& out,
                                           ThreadPool* pool) const {
  using Record = typename ScanLine90<E>::Record;
  if (a.empty() || b.empty()) return;
  const int64_t lo = interval_.lower;
  const int64_t hi = interval_.upper;
  if (hi <= lo) return;
  auto position_less = [](const Record& r, int64_t p) { return int64_t{r.first.position} < p; };
  auto scan = [&](size_t begin, size_t end, DrcResult& part) {
    std::vector<const Record*> active_a;
    std::vector<const Record*> active_b;
    size_t i = begin;
    while (i < end) {
      const int32_t p = a[i].first.position;
      size_t group_end = i + 1;
      while (group_end < end && a[group_end].first.position == p) ++group_end;
      // Candidates: p + lo < q <= p + hi, in 64 bits (beyond the int range
      // nothing, or everything above p + lo).
      auto q_begin = std::lower_bound(b.begin(), b.end(), int64_t{p} + lo + 1, position_less);
      auto q_end = std::lower_bound(q_begin, b.end(), int64_t{p} + hi + 1, position_less);
      for (auto g = q_begin; g != q_end;) {
        const int32_t q = g->first.position;
        auto g_end = g + 1;
        while (g_end != q_end && g_end->first.position == q) ++g_end;
        // Interval sweep of the two groups by low end; at equal low ends
        // the A edge goes first (the pair is found either way).
        active_a.clear();
        active_b.clear();
        size_t ia = i;
        auto ib = g;
        while (ia < group_end || ib != g_end) {
          const bool take_a = ib == g_end || (ia < group_end && a[ia].first.low <= ib->first.low);
          if (take_a) {
            const Record& e = a[ia++];
            size_t kept = 0;
            for (const Record* f : active_b) {
              if (f->first.high <= e.first.low) continue;  // ended before e starts
              active_b[kept++] = f;
              if (!same_tag_only || f->second == e.second) {
                part.emplace_back(ToEdge(e.first), ToEdge(f->first));
              }
            }
            active_b.resize(kept);
            active_a.push_back(&e);
          } else {
            const Record& f = *ib++;
            size_t kept = 0;
            for (const Record* e : active_a) {
              if (e->first.high <= f.first.low) continue;
              active_a[kept++] = e;
              if (!same_tag_only || f.second == e->second) {
                part.emplace_back(ToEdge(e->first), ToEdge(f.first));
              }
            }
            active_a.resize(kept);
            active_b.push_back(&f);
          }
        }
        g = g_end;
      }
      i = group_end;
    }
  };
  ScanInRanges(
      pool, a.size(), [&](size_t k) { return a[k].first.position != a[k - 1].first.position; },
      scan, out);
}

template <typename E>
void ManhattanE2EScanLine::ScanAxis(ScanLine90<E>& axis, DrcResult& out, ThreadPool* pool) const {
  auto& e = axis.edges;
  if (option_.SameLayerTwice()) {
    // One layer fed once, paired with itself: each pair once, of any shapes.
    if (!option_.concave) {
      ScanFacingEdges<E>(e[1], e[0], false, out, pool);
    } else {
      ScanFacingEdges<E>(e[0], e[1], false, out, pool);
    }
  } else if (option_.second_layer_flag) {
    if (!option_.concave) {
      ScanFacingEdges<E>(e[1], e[2], false, out, pool);
      ScanFacingEdges<E>(e[3], e[0], false, out, pool);
    } else {
      ScanFacingEdges<E>(e[0], e[3], false, out, pool);
      ScanFacingEdges<E>(e[2], e[1], false, out, pool);
    }
  } else if (!option_.concave) {
    ScanFacingEdges<E>(e[1], e[0], false, out, pool);
  } else {
    ScanFacingEdges<E>(e[0], e[1], true, out, pool);
  }
}

void ManhattanE2EScanLine::Scan(DrcResult& out, ThreadPool* pool) {
  if (!option_.edge_to_edge) return;
  std::vector<SortJob<ScanLine90<Edge90<1>>::RecordVector>> vertical;
  std::vector<SortJob<ScanLine90<Edge90<0>>::RecordVector>> horizontal;
  for (int k = 0; k < 4; ++k) {
    vertical.push_back({&vertical_.edges[k], &vertical_.parts[k]});
    horizontal.push_back({&horizontal_.edges[k], &horizontal_.parts[k]});
  }
  using RV = ScanLine90<Edge90<1>>::Record;
  using RH = ScanLine90<Edge90<0>>::Record;
  SortJobs(pool, vertical, [](const RV& a, const RV& b) { return RecordLess(a, b); });
  SortJobs(pool, horizontal, [](const RH& a, const RH& b) { return RecordLess(a, b); });
  ScanAxis(vertical_, out, pool);
  ScanAxis(horizontal_, out, pool);
}

}  // namespace zoru2
