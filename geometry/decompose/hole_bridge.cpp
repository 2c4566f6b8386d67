#include "geometry/decompose/hole_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zoru2::decompose {

namespace {

using Wide = __int128;

Wide Cross(const Point<int>& o, const Point<int>& a, const Point<int>& b) {
  return Wide{int64_t{a.x} - o.x} * (int64_t{b.y} - o.y) -
         Wide{int64_t{a.y} - o.y} * (int64_t{b.x} - o.x);
}

// cross(u, v) of the directions u = a - o and v = b - o.
Wide CrossDir(const Point<int>& o, const Point<int>& a, const Point<int>& b) {
  return Cross(o, a, b);
}

int Sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// q on the closed segment a-b, given that a, b and q are collinear.
bool OnSegment(const Point<int>& a, const Point<int>& b, const Point<int>& q) {
  return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
         q.y <= std::max(a.y, b.y);
}

// The closed segments a-b and c-d share at least one point.
bool SegmentsMeet(const Point<int>& a, const Point<int>& b, const Point<int>& c,
                  const Point<int>& d) {
  const int d1 = Sign(Cross(c, d, a));
  const int d2 = Sign(Cross(c, d, b));
  const int d3 = Sign(Cross(a, b, c));
  const int d4 = Sign(Cross(a, b, d));
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  if (d1 == 0 && OnSegment(c, d, a)) return true;
  if (d2 == 0 && OnSegment(c, d, b)) return true;
  if (d3 == 0 && OnSegment(a, b, c)) return true;
  if (d4 == 0 && OnSegment(a, b, d)) return true;
  return false;
}

struct Segment {
  Point<int> a, b;
};

// The edges of all rings and the bridges laid so far, bucketed in a uniform
// grid over the box of the rings, so a short bridge is tested against the
// edges near it only.
class EdgeGrid {
 public:
  EdgeGrid(const Box<int>& box, size_t edges) : box_(box) {
    const size_t side = std::max<size_t>(1, static_cast<size_t>(std::sqrt(double(edges) / 2)));
    nx_ = ny_ = side;
    cells_.resize(nx_ * ny_);
  }
  void Add(const Point<int>& a, const Point<int>& b) {
    const uint32_t index = static_cast<uint32_t>(segments_.size());
    segments_.push_back(Segment{a, b});
    ForCells(a, b, [&](size_t cell) { cells_[cell].push_back(index); });
  }
  // The segment m-p touches no edge except at m or p, and there only edges
  // that end at that point and do not run along the segment.
  bool Clear(const Point<int>& m, const Point<int>& p) {
    ++stamp_;
    if (seen_.size() < segments_.size()) seen_.resize(segments_.size(), 0);
    bool clear = true;
    ForCells(m, p, [&](size_t cell) {
      if (!clear) return;
      for (uint32_t index : cells_[cell]) {
        if (seen_[index] == stamp_) continue;
        seen_[index] = stamp_;
        const Segment& s = segments_[index];
        if (!SegmentsMeet(m, p, s.a, s.b)) continue;
        const bool shares = s.a == m || s.a == p || s.b == m || s.b == p;
        // Sharing an end point and not parallel: they meet there only.
        const Wide parallel = Wide{int64_t{p.x} - m.x} * (int64_t{s.b.y} - s.a.y) -
                              Wide{int64_t{p.y} - m.y} * (int64_t{s.b.x} - s.a.x);
        if (shares && parallel != 0) continue;
        clear = false;
        return;
      }
    });
    return clear;
  }

 private:
  size_t Column(int x) const {
    const int64_t w = int64_t{box_.high.x} - box_.low.x + 1;
    const int64_t c = (int64_t{x} - box_.low.x) * static_cast<int64_t>(nx_) / w;
    return static_cast<size_t>(std::clamp<int64_t>(c, 0, static_cast<int64_t>(nx_) - 1));
  }
  size_t Row(int y) const {
    const int64_t h = int64_t{box_.high.y} - box_.low.y + 1;
    const int64_t c = (int64_t{y} - box_.low.y) * static_cast<int64_t>(ny_) / h;
    return static_cast<size_t>(std::clamp<int64_t>(c, 0, static_cast<int64_t>(ny_) - 1));
  }
  template <typename F>
  void ForCells(const Point<int>& a, const Point<int>& b, F f) const {
    const size_t c0 = Column(std::min(a.x, b.x)), c1 = Column(std::max(a.x, b.x));
    const size_t r0 = Row(std::min(a.y, b.y)), r1 = Row(std::max(a.y, b.y));
    for (size_t r = r0; r <= r1; ++r) {
      for (size_t c = c0; c <= c1; ++c) f(r * nx_ + c);
    }
  }

  Box<int> box_;
  size_t nx_ = 1, ny_ = 1;
  std::vector<std::vector<uint32_t>> cells_;
  std::vector<Segment> segments_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

// Direction m - p lies strictly inside the angle at p between the edges
// from a (previous) and to b (next) of a counter-clockwise ring (the
// interior on the left of each edge).
bool InsideWedge(const Point<int>& a, const Point<int>& p, const Point<int>& b,
                 const Point<int>& m) {
  // The interior runs counter-clockwise from u = b - p round to v = a - p.
  const Wide uv = CrossDir(p, b, a);
  const Wide ud = CrossDir(p, b, m);
  const Wide dv = CrossDir(p, m, a);
  if (uv > 0) return ud > 0 && dv > 0;
  if (uv == 0) {
    const Wide dot = Wide{int64_t{b.x} - p.x} * (int64_t{a.x} - p.x) +
                     Wide{int64_t{b.y} - p.y} * (int64_t{a.y} - p.y);
    // Both edges along one line the same way: a slit, 0 or 360 degrees
    // wide; not decided here.
    if (dot > 0) return false;
  }
  // A reflex (or straight) corner: inside unless within the closed exterior
  // angle from v round to u.
  const Wide vd = CrossDir(p, a, m);
  const Wide du = CrossDir(p, m, b);
  return !(vd >= 0 && du >= 0);
}

struct PointHash {
  size_t operator()(const Point<int>& p) const {
    return std::hash<uint64_t>()((uint64_t{static_cast<uint32_t>(p.x)} << 32) ^
                                 static_cast<uint32_t>(p.y));
  }
};

// Vertices tried per hole, nearest first.
constexpr size_t kCandidates = 48;
constexpr size_t kMaxCandidates = 1024;
// Vertices of a hole a bridge may start from.
constexpr size_t kHoleStarts = 8;
// Every how many ring vertices one bounds the distance of the nearest ones.
constexpr size_t kSampleStride = 8;

}  // namespace

bool BridgeHolesAtVertices(const PointRings& rings, PointRing& out) {
  if (rings.empty()) return false;
  if (rings.size() == 1) {
    out = rings.front();
    return true;
  }
  // Work on a counter-clockwise outer ring and clockwise holes; turned back
  // at the end.
  const bool outer_clockwise = TwiceSignedArea(rings[0]) < 0;
  PointRing ring = rings[0];
  if (outer_clockwise) std::reverse(ring.begin(), ring.end());
  std::vector<PointRing> holes(rings.begin() + 1, rings.end());
  Wide expected = TwiceSignedArea(ring);
  Box<int> box(ring[0].x, ring[0].y, ring[0].x, ring[0].y);
  size_t edges = 0;
  // A point where two rings meet is never a bridge end: which face a bridge
  // from it enters is not decided by one ring's corner alone.
  std::unordered_map<Point<int>, int, PointHash> ring_of;
  const auto note = [&](const PointRing& r, int id) {
    for (const Point<int>& p : r) {
      box.low.x = std::min(box.low.x, p.x);
      box.low.y = std::min(box.low.y, p.y);
      box.high.x = std::max(box.high.x, p.x);
      box.high.y = std::max(box.high.y, p.y);
      auto [it, inserted] = ring_of.try_emplace(p, id);
      if (!inserted && it->second != id) it->second = -1;
    }
    edges += r.size();
  };
  note(ring, 0);
  for (size_t h = 0; h < holes.size(); ++h) {
    if (holes[h].size() < 3) return false;
    if (TwiceSignedArea(holes[h]) > 0) std::reverse(holes[h].begin(), holes[h].end());
    expected += TwiceSignedArea(holes[h]);
    note(holes[h], static_cast<int>(h + 1));
  }
  EdgeGrid grid(box, edges + 2 * holes.size());
  const auto add_ring = [&](const PointRing& r) {
    for (size_t i = 0; i < r.size(); ++i) grid.Add(r[i], r[(i + 1) % r.size()]);
  };
  add_ring(ring);
  // Holes by their leftmost vertex, left to right: each finds the ring
  // built so far to its left.
  std::vector<std::pair<size_t, size_t>> order;  // (hole, index of its leftmost vertex)
  order.reserve(holes.size());
  for (size_t h = 0; h < holes.size(); ++h) {
    add_ring(holes[h]);
    size_t m = 0;
    for (size_t i = 1; i < holes[h].size(); ++i) {
      const Point<int>& p = holes[h][i];
      if (p.x < holes[h][m].x || (p.x == holes[h][m].x && p.y < holes[h][m].y)) m = i;
    }
    order.emplace_back(h, m);
  }
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const Point<int>& pa = holes[a.first][a.second];
    const Point<int>& pb = holes[b.first][b.second];
    return pa.x != pb.x ? pa.x < pb.x : pa.y < pb.y;
  });
  // Squared distances fit 64 bits when the rings span less than 2^31 each
  // way, as nearly all do: the narrow pairs are half the size to select.
  const bool narrow = int64_t{box.high.x} - box.low.x < (int64_t{1} << 31) &&
                      int64_t{box.high.y} - box.low.y < (int64_t{1} << 31);
  std::vector<std::pair<uint64_t, size_t>> narrow_candidates;
  std::vector<std::pair<Wide, size_t>> wide_candidates;
  std::vector<uint64_t> sample;
  const auto nearer = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  };
  // The vertex of the ring that hole vertex mi of hole sees, or ring.size(),
  // searching the ring's vertices nearest first.
  const auto search = [&]<typename Key>(const PointRing& hole, size_t mi,
                                        std::vector<std::pair<Key, size_t>>& candidates) {
    const Point<int> m = hole[mi];
    // The bridge leaves the hole at m into the polygon: the hole runs
    // clockwise, so the polygon lies on the left of its edges too.
    const Point<int>& hole_prev = hole[(mi + hole.size() - 1) % hole.size()];
    const Point<int>& hole_next = hole[(mi + 1) % hole.size()];
    // Ring vertex i as the bridge's other end.
    const auto sees = [&](size_t i) {
      const Point<int> p = ring[i];
      if (p == m || ring_of[p] < 0) return false;
      if (!InsideWedge(hole_prev, m, hole_next, p)) return false;
      if (!InsideWedge(ring[(i + ring.size() - 1) % ring.size()], p, ring[(i + 1) % ring.size()],
                       m)) {
        return false;
      }
      return grid.Clear(m, p);
    };
    if constexpr (std::is_same_v<Key, uint64_t>) {
      // On a large ring, the nearest vertices are found without selecting
      // among all of them: the kCandidates-th nearest of every kSampleStride-th
      // vertex bounds the kCandidates-th nearest of all, so the vertices
      // within that bound hold the nearest ones, in a small set. The same
      // vertices are tried in the same order as below; where none of them
      // serves, the search below starts over.
      if (ring.size() >= kCandidates * kSampleStride * 2) {
        const auto distance = [&](size_t i) {
          const int64_t dx = int64_t{m.x} - ring[i].x;
          const int64_t dy = int64_t{m.y} - ring[i].y;
          return static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
        };
        sample.clear();
        for (size_t i = 0; i < ring.size(); i += kSampleStride) sample.push_back(distance(i));
        const auto kth = sample.begin() + static_cast<ptrdiff_t>(kCandidates) - 1;
        std::nth_element(sample.begin(), kth, sample.end());
        const uint64_t bound = *kth;
        candidates.clear();
        for (size_t i = 0; i < ring.size(); ++i) {
          const uint64_t d = distance(i);
          if (d <= bound) candidates.emplace_back(d, i);
        }
        const auto last = candidates.begin() + static_cast<ptrdiff_t>(kCandidates);
        if (last != candidates.end()) {
          std::nth_element(candidates.begin(), last - 1, candidates.end(), nearer);
        }
        std::sort(candidates.begin(), last, nearer);
        for (auto it = candidates.begin(); it != last; ++it) {
          if (sees(it->second)) return it->second;
        }
      }
    }
    candidates.clear();
    candidates.reserve(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point<int>& p = ring[i];
      const int64_t dx = int64_t{m.x} - p.x;
      const int64_t dy = int64_t{m.y} - p.y;
      if constexpr (std::is_same_v<Key, uint64_t>) {
        candidates.emplace_back(static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy), i);
      } else {
        candidates.emplace_back(Wide{dx} * dx + Wide{dy} * dy, i);
      }
    }
    // The nearest vertices first; most holes see one of them. Then more,
    // nearest first, up to a bound: a hole no near vertex sees is left to
    // the caller rather than tested against every vertex.
    for (size_t begin = 0; begin < std::min(candidates.size(), kMaxCandidates);) {
      const size_t end = std::min(candidates.size(), begin == 0 ? kCandidates : kMaxCandidates);
      // Selection, then a sort of the few selected: (distance, index) pairs
      // are all distinct, so this orders them as a partial sort would, in
      // one linear pass over the ring instead of a heap walk.
      const auto first = candidates.begin() + static_cast<ptrdiff_t>(begin);
      const auto last = candidates.begin() + static_cast<ptrdiff_t>(end);
      if (last != candidates.end()) std::nth_element(first, last - 1, candidates.end(), nearer);
      std::sort(first, last, nearer);
      for (size_t k = begin; k < end; ++k) {
        if (sees(candidates[k].second)) return candidates[k].second;
      }
      begin = end;
    }
    return ring.size();
  };
  const auto find_bridge = [&](const PointRing& hole, size_t mi) {
    if (ring_of[hole[mi]] < 0) return ring.size();
    return narrow ? search(hole, mi, narrow_candidates) : search(hole, mi, wide_candidates);
  };
  std::vector<size_t> starts;
  for (const auto& [h, leftmost] : order) {
    const PointRing& hole = holes[h];
    // From the leftmost vertex first; where that one touches another ring
    // or sees nothing, from the next ones to its right.
    size_t mi = leftmost;
    size_t at = find_bridge(hole, mi);
    if (at == ring.size()) {
      starts.clear();
      for (size_t i = 0; i < hole.size(); ++i) {
        if (i != leftmost) starts.push_back(i);
      }
      const size_t tries = std::min(starts.size(), kHoleStarts);
      std::partial_sort(starts.begin(), starts.begin() + static_cast<ptrdiff_t>(tries),
                        starts.end(), [&](size_t a, size_t b) {
                          return hole[a].x != hole[b].x ? hole[a].x < hole[b].x : a < b;
                        });
      for (size_t t = 0; t < tries && at == ring.size(); ++t) {
        mi = starts[t];
        at = find_bridge(hole, mi);
      }
    }
    if (at == ring.size()) return false;
    const Point<int> m = hole[mi];
    const Point<int> p = ring[at];
    PointRing joined;
    joined.reserve(ring.size() + hole.size() + 2);
    joined.insert(joined.end(), ring.begin(), ring.begin() + static_cast<ptrdiff_t>(at) + 1);
    for (size_t k = 0; k <= hole.size(); ++k) joined.push_back(hole[(mi + k) % hole.size()]);
    joined.push_back(p);
    joined.insert(joined.end(), ring.begin() + static_cast<ptrdiff_t>(at) + 1, ring.end());
    ring.swap(joined);
    grid.Add(m, p);
  }
  // The bridges add no area: the ring covers the outer ring less the holes.
  if (TwiceSignedArea(ring) != expected) return false;
  if (outer_clockwise) std::reverse(ring.begin(), ring.end());
  // Keep the outer ring's start vertex.
  if (outer_clockwise) {
    const auto first = std::find(ring.begin(), ring.end(), rings[0][0]);
    if (first != ring.end()) std::rotate(ring.begin(), first, ring.end());
  }
  out.swap(ring);
  return true;
}

}  // namespace zoru2::decompose
