// Snap rounding, second pass: the segments that the rounding must move are
// routed through the grid points near them, and chains are cut at every
// point their new path passes, so that afterwards chains meet only at end
// points and every vertex is a grid point.
//
// Stable snap rounding: a segment moves only when it is split, and a
// segment nothing splits stays as it is, so a set of chains that neither
// cross nor touch is its own result and rounding a rounded result changes
// nothing. A segment is split when another chain crosses it or touches it
// inside (a vertex on it, an overlap), and then, as in snap rounding, it is
// routed through every grid point whose pixel it passes: the rounded
// crossings, and the vertices and crossings of other chains within half a
// unit, anywhere along it. Two split segments routed so never cross (every
// grid point one of them bends to is a point the other passes too, when its
// pixel lies on the other's way). A segment that is not split stays straight,
// which is safe unless a split one bends across it to a point beside it
// (crossing it, or passing over it between points the two share, as a side
// rounded onto another side's ends does): such a segment is split as well, so
// that the two take the same path where they meet the same points, and so on
// until no moved segment crosses a straight one (SplitClosure).

#include "geometry/kernels/any_angle_route.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/event_sort.h"

namespace zoru2 {

template <typename T>
bool SegmentRouter<T>::RouteSegment(const Point<T>& s0, const Point<T>& s1,
                                    const SnapEntry<T>* first, const SnapEntry<T>* last,
                                    SplitSet<T>& split_set, PointVector& path) {
  // Every snap point is the centre of a hot pixel, and a segment that passes
  // a hot pixel goes through its centre: the path visits them in the order
  // the segment enters their pixels. That order is the (x, y) order, y
  // falling where the segment falls: a rising segment cannot meet a pixel to
  // the lower right of one it has met, nor a falling one a pixel to the
  // upper right. Two paths routed so never cross (no more than their
  // segments did), and no snap point lies inside a piece of a path: a grid
  // point on the straight line between two consecutive hot pixels of a
  // segment lies in a pixel the segment passes, which would have come
  // between them.
  candidates_.clear();
  bool end_is_snap_point = false;
  for (const SnapEntry<T>* it = first; it != last && it->point.x <= s1.x; ++it) {
    const Point<T>& p = it->point;
    if (p == s0) continue;
    if (p == s1) {
      end_is_snap_point = true;
      continue;
    }
    if (!SegmentPassesThroughPixel(p, s0, s1)) continue;
    candidates_.push_back({p, !PointOnSegment(p, s0, s1), it});
  }
  path.clear();
  path.push_back(s0);
  if (s1.y < s0.y) {
    // The points come in (x, y) order; a falling segment meets the pixels of
    // one column from the top down.
    auto run = candidates_.begin();
    while (run != candidates_.end()) {
      auto next = run;
      while (next != candidates_.end() && next->point.x == run->point.x) ++next;
      std::reverse(run, next);
      run = next;
    }
  }
  for (const Candidate& c : candidates_) {
    path.push_back(c.point);
    // A point the path bends to: chains holding it as an inner vertex are
    // cut there too, or two chains would meet inside one of them.
    if (c.bend) split_set.insert(c.point);
  }
  path.push_back(s1);
  return end_is_snap_point;
}

namespace {

// Which segments the snap rounding splits (see the file comment). A segment
// is known by its chain's index and its first point's index in the chain.
template <typename T>
class SplitClosure {
 public:
  using Data = AnyAngleSegmentData<T>;
  using Chain = MonotoneChain<T>;
  using Entry = SnapEntry<T>;

  // May give chains entries: a segment that shares a stretch with a split
  // one learns the points near that stretch (see Share).
  SplitClosure(const typename Data::ChainVector& chains, FlatSnapTable<T>& table)
      : chains_(chains), table_(table) {
    // The split flags of all segments, chain after chain.
    first_.resize(chains_.size() + 1);
    first_[0] = 0;
    for (size_t c = 0; c < chains_.size(); ++c) {
      first_[c + 1] = first_[c] + std::max<size_t>(chains_[c].points.size(), 1) - 1;
    }
    // The segments split from the start: one with a point inside it; and
    // the points that can move a segment: rounded crossings, and points near
    // a slanted segment (an axis-parallel segment passes no grid point off
    // its own line within half a unit, so it never bends). Most sets
    // (Manhattan ones) have none of the latter, and stop there. The pairs
    // of an entry and a segment near it are noted (as entry and segment
    // index) from the first chain that meets a moving point on.
    std::vector<std::pair<uint32_t, uint32_t>> noted;
    // Entry indexes fit the pairs on any table that fits in memory; the
    // check keeps a larger one correct, noting nothing.
    const bool may_note = table_.Size() <= std::numeric_limits<uint32_t>::max();
    size_t unnoted = chains_.size();  // the chains before the first noted
    for (size_t c = 0; c < chains_.size(); ++c) {
      const auto index = static_cast<int32_t>(c);
      const Chain& chain = chains_[c];
      const bool note = may_note && !moving_.empty();
      if (note && unnoted == chains_.size()) {
        unnoted = c;
        noted.reserve(table_.Size() - table_.Begin(c));
      }
      size_t from = 0;
      for (size_t i = table_.Begin(c); i < table_.End(c); ++i) {
        const Point<T>& p = table_.At(i).point;
        const bool rounded = table_.At(i).state == Data::kRounded;
        bool bends = rounded;
        ForSegmentsNear(chain, p, from, [&](size_t k) {
          const Point<T>& a = chain.points[k];
          const Point<T>& b = chain.points[k + 1];
          if (p != a && p != b && PointOnSegment(p, a, b)) Split(index, k);
          bends = bends || (a.x != b.x && a.y != b.y);
          if (note) noted.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(k)});
        });
        if (bends) moving_.push_back(p);
        if (rounded) crossings_.push_back(i);
      }
    }
    // Without those, no split segment leaves its line, and nothing else is
    // to be done.
    if (moving_.empty()) {
      pending_.clear();
      return;
    }
    IndexMoving();
    // Which segments hold each of those points within half a unit, and
    // which chains have each of them as a vertex (their own ends included,
    // which their entries lack): both grouped by the point, chain after
    // chain in each group. The pairs come in chain order, so a stable
    // counting sort by the point's index does the grouping. Each entry and
    // each vertex keeps its point's index, so that the closure looks up no
    // point twice.
    entry_at_.resize(table_.Size());
    for (size_t i = 0; i < table_.Size(); ++i) entry_at_[i] = MovingIndex(table_.At(i).point);
    // Calls f(point index, segment) for every pair, in chain order: the
    // chains before the first noted are walked again.
    const auto for_near_pairs = [&](auto&& f) {
      for (size_t c = 0; c < unnoted; ++c) {
        const auto index = static_cast<int32_t>(c);
        const Chain& chain = chains_[c];
        size_t from = 0;
        for (size_t i = table_.Begin(c); i < table_.End(c); ++i) {
          const uint32_t at = entry_at_[i];
          if (at == kNone) continue;
          ForSegmentsNear(chain, table_.At(i).point, from, [&](size_t k) {
            f(at, SegmentRef{index, static_cast<uint32_t>(k)});
          });
        }
      }
      // The noted pairs come chain after chain, as the runs of the table.
      size_t chain = unnoted;
      for (const auto& [i, k] : noted) {
        const uint32_t at = entry_at_[i];
        if (at == kNone) continue;
        while (i >= table_.End(chain)) ++chain;
        f(at, SegmentRef{static_cast<int32_t>(chain), k});
      }
    };
    Group(for_near_pairs, near_start_, near_);
    noted = {};
    vertex_at_.assign(first_.back() + chains_.size(), kNone);
    for (size_t c = 0; c < chains_.size(); ++c) {
      const auto& pts = chains_[c].points;
      uint32_t* const vertex_at = vertex_at_.data() + first_[c] + c;
      for (size_t k = 0; k < pts.size(); ++k) vertex_at[k] = MovingIndex(pts[k]);
    }
    Group(
        [&](auto&& f) {
          for (size_t c = 0; c < chains_.size(); ++c) {
            const uint32_t* const vertex_at = vertex_at_.data() + first_[c] + c;
            for (size_t k = 0; k < chains_[c].points.size(); ++k) {
              if (vertex_at[k] != kNone) {
                f(vertex_at[k], SegmentRef{static_cast<int32_t>(c), static_cast<uint32_t>(k)});
              }
            }
          }
        },
        vertex_start_, vertices_);
    // A crossing is in the entries of both chains.
    std::vector<uint8_t> seen(moving_.size(), 0);
    for (const size_t i : crossings_) {
      const uint32_t at = entry_at_[i];
      if (seen[at] == 0) SplitCrossingAt(at);
      seen[at] = 1;
    }
    Close();
  }

  // The split flags of the chain's segments; null when none is split.
  const uint8_t* Split(int32_t index) const {
    const auto c = static_cast<size_t>(index);
    return c < chain_split_.size() && chain_split_[c] != 0 ? flags_.data() + first_[c] : nullptr;
  }

 private:
  struct SegmentRef {
    int32_t chain;
    uint32_t k;
  };
  static constexpr uint32_t kNone = ~uint32_t{0};
  using Span = std::pair<const SegmentRef*, const SegmentRef*>;

  // Every vertex of every chain is looked up among the moving points: an
  // open-addressed table of their indexes (plus one; 0 is empty), kept at
  // least twice as large as the points, drops the duplicates the entries
  // give and answers in a probe or two. A point comes once for each chain
  // that has it, so the table starts at a guess of a few per point and
  // doubles as it fills.
  static size_t Hash(const Point<T>& p) {
    const uint64_t v = static_cast<uint64_t>(p.x) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(p.y) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(v ^ (v >> 29));
  }
  void Resize(size_t size, size_t unique) {
    slot_mask_ = size - 1;
    slots_.assign(size, 0);
    for (size_t i = 0; i < unique; ++i) {
      size_t slot = Hash(moving_[i]) & slot_mask_;
      while (slots_[slot] != 0) slot = (slot + 1) & slot_mask_;
      slots_[slot] = static_cast<uint32_t>(i + 1);
    }
  }
  void IndexMoving() {
    size_t size = 16;
    while (size < moving_.size() / 2) size *= 2;
    Resize(size, 0);
    size_t unique = 0;
    for (size_t i = 0; i < moving_.size(); ++i) {
      const Point<T> p = moving_[i];
      size_t slot = Hash(p) & slot_mask_;
      while (slots_[slot] != 0 && moving_[slots_[slot] - 1] != p) slot = (slot + 1) & slot_mask_;
      if (slots_[slot] != 0) continue;
      moving_[unique] = p;
      ++unique;
      if (2 * unique > slots_.size()) {
        Resize(2 * slots_.size(), unique);
      } else {
        slots_[slot] = static_cast<uint32_t>(unique);
      }
    }
    moving_.resize(unique);
    // Most vertices are not moving points: a bit per hash value, eight
    // bits per point (small enough to stay in cache), turns nearly all of
    // those lookups away before they reach the table.
    size_t bits = 64;
    while (bits < 8 * unique) bits *= 2;
    filter_mask_ = bits - 1;
    filter_.assign(bits / 64, 0);
    for (const Point<T>& p : moving_) {
      const size_t bit = FilterBit(p);
      filter_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
  }
  size_t FilterBit(const Point<T>& p) const { return (Hash(p) >> 32) & filter_mask_; }
  // The index of p among the moving points, kNone when it is not one.
  uint32_t MovingIndex(const Point<T>& p) const {
    if (slots_.empty()) return kNone;
    const size_t bit = FilterBit(p);
    if ((filter_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return kNone;
    for (size_t slot = Hash(p) & slot_mask_; slots_[slot] != 0; slot = (slot + 1) & slot_mask_) {
      if (moving_[slots_[slot] - 1] == p) return slots_[slot] - 1;
    }
    return kNone;
  }
  // Groups the (point index, segment) pairs that for_pairs(f) hands to f
  // by the index, keeping their order within an index: a counting sort in
  // two calls, with no list of the pairs in between. start[i] is where
  // point i's segments begin.
  template <typename ForPairs>
  void Group(const ForPairs& for_pairs, std::vector<uint32_t>& start,
             std::vector<SegmentRef>& out) const {
    start.assign(moving_.size() + 1, 0);
    for_pairs([&start](uint32_t at, const SegmentRef&) { ++start[at + 1]; });
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    out.resize(start.back());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for_pairs([&](uint32_t at, const SegmentRef& s) { out[next[at]++] = s; });
  }
  static Span At(const std::vector<uint32_t>& start, const std::vector<SegmentRef>& list,
                 uint32_t at) {
    if (at == kNone) return {nullptr, nullptr};
    return {list.data() + start[at], list.data() + start[at + 1]};
  }
  // The segments holding moving point `at` within half a unit; the chains
  // with it as a vertex (SegmentRef::k: the vertex). Empty for kNone.
  Span SegmentsNear(uint32_t at) const { return At(near_start_, near_, at); }
  Span VerticesAt(uint32_t at) const { return At(vertex_start_, vertices_, at); }
  // The moving point index of a table entry, of a chain's vertex.
  uint32_t EntryAt(size_t i) const { return entry_at_[i]; }
  uint32_t VertexAt(int32_t chain, size_t k) const {
    return vertex_at_[first_[static_cast<size_t>(chain)] + static_cast<size_t>(chain) + k];
  }

  const Point<T>& Start(const SegmentRef& s) const {
    return chains_[static_cast<size_t>(s.chain)].points[s.k];
  }
  const Point<T>& End(const SegmentRef& s) const {
    return chains_[static_cast<size_t>(s.chain)].points[s.k + 1];
  }
  bool IsSplit(const SegmentRef& s) const {
    return !flags_.empty() && flags_[first_[static_cast<size_t>(s.chain)] + s.k] != 0;
  }

  // Calls f(k) for every segment k of the chain whose closed pixel test
  // holds p (the segments over p's x). `from` is where the search starts and
  // is left at the first segment that reaches p's x: the entries of a chain
  // come in x order, so a walk over them moves it only forward.
  template <typename F>
  static void ForSegmentsNear(const Chain& chain, const Point<T>& p, size_t& from, F&& f) {
    const auto& pts = chain.points;
    size_t k = from;
    while (k + 1 < pts.size() && pts[k + 1].x < p.x) ++k;
    from = k;
    for (; k + 1 < pts.size() && pts[k].x <= p.x; ++k) {
      if (SegmentMeetsPixel(p, pts[k], pts[k + 1])) f(k);
    }
  }

  void Split(int32_t index, size_t k) {
    if (flags_.empty()) {
      flags_.assign(first_.back(), 0);
      chain_split_.assign(chains_.size(), 0);
    }
    const auto c = static_cast<size_t>(index);
    uint8_t& flag = flags_[first_[c] + k];
    if (flag != 0) return;
    flag = 1;
    chain_split_[c] = 1;
    pending_.push_back({index, static_cast<uint32_t>(k)});
  }

  // The segments that cross each other where they pass the pixel of the
  // rounded crossing p (moving point `at`), each unless p is one of its own
  // ends (rounded onto its end, the crossing puts no new point into it).
  void SplitCrossingAt(uint32_t at) {
    const Point<T> p = moving_[at];
    const auto [first, last] = SegmentsNear(at);
    const auto split_inside = [&](const SegmentRef& s) {
      if (p != Start(s) && p != End(s)) Split(s.chain, s.k);
    };
    // Both segments of a crossing are in the list (the crossing lies in
    // p's pixel, on each): where the list holds just two, they are the two.
    if (last - first == 2) {
      split_inside(first[0]);
      split_inside(first[1]);
      return;
    }
    for (const SegmentRef* i = first; i != last; ++i) {
      for (const SegmentRef* j = i + 1; j != last; ++j) {
        // Two segments of one chain meet at most at a shared end.
        if (i->chain == j->chain || (IsSplit(*i) && IsSplit(*j))) continue;
        Point<T> x;
        if (IntersectSegments(x, Start(*i), End(*i), Start(*j),
                              End(*j)) &&
            x == p) {
          split_inside(*i);
          split_inside(*j);
        }
      }
    }
  }

  // Whether segment t lies on the line of a-b and shares a stretch of
  // positive length with it.
  bool Overlaps(const Point<T>& a, const Point<T>& b, const SegmentRef& t) const {
    const Point<T>& c = Start(t);
    const Point<T>& d = End(t);
    if (any_angle_detail::Cross(a, b, c) != 0 || any_angle_detail::Cross(a, b, d) != 0)
      return false;
    return std::max(a, c) < std::min(b, d);
  }

  // Whether the bend h of the route of a-b lies strictly on the other side
  // of the line c-d than the segment a-b does (one end of a-b on that side,
  // the other there too or on the line). Such a route sweeps over c-d; left
  // straight, c-d would end up on the other side of the route, and the
  // stretch between them, solid or empty where the two were one side by
  // side, would open or close. A segment that crosses the line is left to
  // the crossing and end point tests.
  static bool BendsAcross(const Point<T>& a, const Point<T>& b, const Point<T>& h,
                          const Point<T>& c, const Point<T>& d) {
    using any_angle_detail::Cross;
    using any_angle_detail::Sign;
    const int side = Sign(Cross(c, d, h));
    if (side == 0) return false;
    const int sa = Sign(Cross(c, d, a));
    const int sb = Sign(Cross(c, d, b));
    return (sa == -side && sb != side) || (sb == -side && sa != side);
  }

  // Splits t, which shares a stretch with the split segment s, and gives its
  // chain the points of s's entry near t: so t is routed through the same
  // points where the two coincide (t, lying on s, may have had none).
  void Share(const SegmentRef& s, const SegmentRef& t) {
    const Point<T>& c = Start(t);
    const Point<T>& d = End(t);
    const auto from = static_cast<size_t>(s.chain);
    shared_.clear();
    for (const Entry* it = table_.FromX(from, c.x); it != table_.Last(from) && it->point.x <= d.x;
         ++it) {
      if (SegmentMeetsPixel(it->point, c, d)) shared_.push_back(*it);
    }
    table_.Add(static_cast<size_t>(t.chain), shared_);
    for (size_t i = entry_at_.size(); i < table_.Size(); ++i) {
      entry_at_.push_back(MovingIndex(table_.At(i).point));
    }
    Split(t.chain, t.k);
  }

  // Routes every newly split segment; splits each segment that shares a
  // stretch of it (so that the two stay one where they coincide), and each
  // straight segment that a route crosses, or runs into, near one of the
  // route's bends.
  void Close() {
    typename SegmentRouter<T>::PointVector path;
    SplitSet<T> ignored;
    while (!pending_.empty()) {
      const SegmentRef s = pending_.back();
      pending_.pop_back();
      const Point<T>& a = Start(s);
      const Point<T>& b = End(s);
      const auto own = static_cast<size_t>(s.chain);
      // An axis-parallel segment stays on its line: nothing near it moves.
      if (a.x == b.x || a.y == b.y) continue;
      // A segment sharing a stretch of this one has an end on it (or holds
      // this one's ends, and is split already): it is found by that end.
      const auto split_overlapping = [&](uint32_t at) {
        const auto [first, last] = VerticesAt(at);
        for (const SegmentRef* v = first; v != last; ++v) {
          const size_t count = chains_[static_cast<size_t>(v->chain)].points.size();
          const uint32_t at = v->k;
          for (const uint32_t k : {at - 1, at}) {
            // None before the first vertex, nor from the last.
            if ((k == at - 1 && at == 0) || static_cast<size_t>(k) + 1 >= count) continue;
            const SegmentRef t{v->chain, k};
            if (!IsSplit(t) && Overlaps(a, b, t)) Share(s, t);
          }
        }
      };
      split_overlapping(VertexAt(s.chain, s.k));
      split_overlapping(VertexAt(s.chain, s.k + 1));
      // The route bends only to snap points off the segment, and splits
      // only segments near them that are not split yet: without such a
      // segment there is nothing to route for.
      // By index, and the point copied: a share may move the table's array
      // (never this chain's run, which no segment of its own overlaps).
      bool open = false;
      for (size_t i = table_.IndexFromX(own, a.x);
           i < table_.End(own) && table_.At(i).point.x <= b.x; ++i) {
        const Point<T> p = table_.At(i).point;
        if (PointOnSegment(p, a, b)) {
          split_overlapping(EntryAt(i));
          continue;
        }
        const auto [first, last] = SegmentsNear(EntryAt(i));
        for (const SegmentRef* n = first; n != last && !open; ++n) {
          open = !(n->chain == s.chain && n->k == s.k) && !IsSplit(*n);
        }
      }
      if (!open) continue;
      router_.RouteSegment(a, b, table_.FromX(own, a.x), table_.Last(own), ignored, path);
      for (size_t i = 1; i + 1 < path.size(); ++i) {
        const Point<T>& h = path[i];
        if (PointOnSegment(h, a, b)) continue;
        const auto [first, last] = SegmentsNear(EntryAt(table_.IndexOf(router_.PathEntry(i))));
        for (const SegmentRef* n = first; n != last; ++n) {
          const SegmentRef& t = *n;
          if ((t.chain == s.chain && t.k == s.k) || IsSplit(t)) continue;
          const Point<T>& c = Start(t);
          const Point<T>& d = End(t);
          // The route's pieces on either side of the bend against t: a
          // crossing, or a point of one inside the other; or the bend lies
          // across t's line from the segment, so that the route passes over
          // t without crossing it, through points t has too (t's ends, or
          // points on both).
          if (SegmentsNeedSplit(std::min(path[i - 1], h), std::max(path[i - 1], h), c, d) ||
              SegmentsNeedSplit(std::min(h, path[i + 1]), std::max(h, path[i + 1]), c, d) ||
              BendsAcross(a, b, h, c, d)) {
            Split(t.chain, t.k);
          }
        }
      }
    }
  }

  const typename Data::ChainVector& chains_;
  FlatSnapTable<T>& table_;
  std::vector<Entry> shared_;
  std::vector<Point<T>> moving_;
  std::vector<uint32_t> slots_;
  size_t slot_mask_ = 0;
  std::vector<uint64_t> filter_;
  size_t filter_mask_ = 0;
  // Both grouped by the moving point (see SegmentsNear, VerticesAt).
  std::vector<SegmentRef> near_;
  std::vector<uint32_t> near_start_;
  std::vector<SegmentRef> vertices_;
  std::vector<uint32_t> vertex_start_;
  // Where each chain's flags begin in flags_ (one more: the total); the
  // flags, and whether a chain has any set, made at the first split.
  std::vector<size_t> first_;
  std::vector<uint8_t> flags_;
  std::vector<uint8_t> chain_split_;
  // The entries of rounded crossings.
  std::vector<size_t> crossings_;
  std::vector<uint32_t> entry_at_;
  std::vector<uint32_t> vertex_at_;
  std::vector<SegmentRef> pending_;
  SegmentRouter<T> router_;
};

template <typename T>
class ChainSplitter {
 public:
  using Data = AnyAngleSegmentData<T>;
  using Chain = MonotoneChain<T>;
  using Entry = SnapEntry<T>;

  // piece_capacity: the points reserved for each new piece.
  ChainSplitter(typename Data::ChainVector& out, SplitSet<T>& split_set, size_t piece_capacity)
      : out_(out), split_set_(split_set), piece_capacity_(piece_capacity) {}

  // Appends the pieces of chain c routed through its snap points [first,
  // last): the split segments (flags, null for none) only, or with `every`
  // all.
  void SplitChainAtSnapPoints(const Chain& c, const Entry* first, const Entry* last,
                              const uint8_t* split, bool every) {
    chain_ = &c;
    const auto& p = c.points;
    const size_t n = p.size();
    StartPiece(p[0], c.weight);
    // The first snap point at or after each segment's start x: both run in
    // x order, so it only moves on.
    const Entry* it = first;
    for (size_t i = 0; i + 1 < n; ++i) {
      const Point<T>& q = p[i];
      const Point<T>& next = p[i + 1];
      while (it != last && it->point.x < q.x) ++it;
      if (it == last || it->point.x > next.x ||
          (!every && (split == nullptr || split[i] == 0))) {
        // Nothing moves the segment; it ends a piece where another chain
        // meets its end.
        out_.back().points.push_back(next);
        if (i + 1 != n - 1 && ((!split_set_.empty() && split_set_.count(next) != 0) ||
                               (it != last && it->point.x <= next.x && Holds(it, last, next)))) {
          StartPiece(next, c.weight);
        }
        continue;
      }
      const bool end_is_mandatory = router_.RouteSegment(q, next, it, last, split_set_, path_);
      for (size_t k = 1; k < path_.size(); ++k) {
        const Point<T> u = path_[k];
        const Point<T> e = out_.back().points.back();
        if (u < e) {
          // A step back in (x, y) order (down a vertical, or back in x where
          // a steep segment's route bends to a point beside it) becomes a
          // piece of its own, stored forward with the opposite weight.
          if (out_.back().points.size() == 1) {
            out_.back().points.clear();
          } else {
            NewPiece(c.weight);
          }
          out_.back().points.push_back(u);
          out_.back().points.push_back(e);
          out_.back().weight = -c.weight;
          // Only the final point of the route ends the chain: a route that
          // runs down past the chain's own end (which lies on that vertical)
          // and back up to it must still start a piece there, or the next
          // step down would span the end point.
          if (i + 2 != n || k + 1 != path_.size()) StartPiece(u, c.weight);
          continue;
        }
        out_.back().points.push_back(u);
        if (k + 1 != path_.size()) {
          StartPiece(u, c.weight);
        } else if (u != c.back() && (end_is_mandatory || split_set_.count(u) != 0)) {
          StartPiece(u, c.weight);
        }
      }
    }
    if (out_.back().points.size() < 2) out_.pop_back();
  }

 private:
  static bool Holds(const Entry* first, const Entry* last, const Point<T>& p) {
    const Entry* it = std::lower_bound(
        first, last, p, [](const Entry& e, const Point<T>& v) { return e.point < v; });
    return it != last && it->point == p;
  }
  void NewPiece(int32_t weight) {
    out_.emplace_back();
    out_.back().points.reserve(piece_capacity_);
    out_.back().operand = chain_->operand;
    out_.back().weight = weight;
  }
  void StartPiece(const Point<T>& p, int32_t weight) {
    NewPiece(weight);
    out_.back().points.push_back(p);
  }

  typename Data::ChainVector& out_;
  SplitSet<T>& split_set_;
  const size_t piece_capacity_;
  const Chain* chain_ = nullptr;
  SegmentRouter<T> router_;
  typename SegmentRouter<T>::PointVector path_;
};

// Cuts every chain present now (not the pieces this appends) at its inner
// vertices that are in the split set.
template <typename T>
void CutAtSplitPoints(typename AnyAngleSegmentData<T>::ChainVector& out,
                      const SplitSet<T>& split_set) {
  if (split_set.empty()) return;
  std::vector<size_t> cuts;
  const size_t count = out.size();
  for (size_t c = 0; c < count; ++c) {
    const size_t n = out[c].points.size();
    if (n <= 2) continue;
    cuts.clear();
    for (size_t j = 1; j + 1 < n; ++j) {
      if (split_set.count(out[c].points[j]) != 0) cuts.push_back(j);
    }
    if (cuts.empty()) continue;
    for (size_t m = 0; m < cuts.size(); ++m) {
      const size_t to = m + 1 < cuts.size() ? cuts[m + 1] : n - 1;
      MonotoneChain<T> piece;
      piece.points.assign(out[c].points.begin() + static_cast<std::ptrdiff_t>(cuts[m]),
                          out[c].points.begin() + static_cast<std::ptrdiff_t>(to + 1));
      piece.operand = out[c].operand;
      piece.weight = out[c].weight;
      out.push_back(std::move(piece));
    }
    out[c].points.resize(cuts.front() + 1);
  }
}

// Cuts every vertical chain at the end points of other chains that lie
// strictly inside it. A route can step down a vertical past a vertex of its
// own chain, which is never a snap point of that chain; without the cut two
// chains would overlap there instead of meeting at end points.
template <typename T>
void CutVerticalsAtEndPoints(typename AnyAngleSegmentData<T>::ChainVector& out) {
  std::vector<Point<T>> ends;
  ends.reserve(out.size() * 2);
  bool any_vertical = false;
  for (const auto& chain : out) {
    if (chain.points.size() < 2) continue;
    ends.push_back(chain.front());
    ends.push_back(chain.back());
    any_vertical = any_vertical || chain.front().x == chain.back().x;
  }
  if (!any_vertical) return;
  // Equal points are equal values: the radix order leaves the same list.
  SortByXY(ends.data(), ends.size(), [](const Point<T>& p) { return p; });
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<T> cuts;
  const size_t count = out.size();
  for (size_t c = 0; c < count; ++c) {
    if (out[c].points.size() < 2 || out[c].front().x != out[c].back().x) continue;
    const T x = out[c].front().x;
    const T lo = std::min(out[c].front().y, out[c].back().y);
    const T hi = std::max(out[c].front().y, out[c].back().y);
    cuts.clear();
    for (auto it = std::upper_bound(ends.begin(), ends.end(), Point<T>(x, lo));
         it != ends.end() && it->x == x && it->y < hi; ++it) {
      cuts.push_back(it->y);
    }
    if (cuts.empty()) continue;
    const int32_t operand = out[c].operand;
    const int32_t weight = out[c].weight;
    out[c].points.assign({Point<T>(x, lo), Point<T>(x, cuts.front())});
    for (size_t k = 0; k < cuts.size(); ++k) {
      MonotoneChain<T> piece;
      piece.points.assign(
          {Point<T>(x, cuts[k]), Point<T>(x, k + 1 < cuts.size() ? cuts[k + 1] : hi)});
      piece.operand = operand;
      piece.weight = weight;
      out.push_back(std::move(piece));
    }
  }
}

}  // namespace

template <typename T>
void AnyAngleSegmentData<T>::SplitAtSnapPoints(SnapTable& table) {
  FlatSnapTable<T> flat;
  flat.Assign(table, chains.size());
  SplitAtSnapEntries(flat, false);
}

// A twin has its chain's table, so it splits into the same pieces; and the
// cuts at the split set and at end points see the same points either way.
// So each chain is split once, and its pieces carry the weights of both: the
// chain's own as the first input, the reverse's as the second.
template <typename T>
void AnyAngleSegmentData<T>::SplitAtSnapEntries(FlatSnapTable<T>& flat, bool twinned) {
  ChainVector out;
  // Twinned, every inner vertex is a snap point of its chain (it lies on
  // the twin), so the chains fall apart into their segments, nearly all of
  // which stay two-point pieces.
  size_t pieces = chains.size();
  if (twinned) {
    pieces = 0;
    for (const Chain& chain : chains) pieces += std::max<size_t>(chain.points.size(), 2) - 1;
  }
  out.reserve(pieces);
  SplitSet<T> split_set;
  split_set.max_load_factor(1.0f);
  {
    std::optional<SplitClosure<T>> closure;
    if (stable_rounding) closure.emplace(chains, flat);
    ChainSplitter<T> splitter(out, split_set, twinned ? 2 : 10);
    for (size_t i = 0; i < chains.size(); ++i) {
      if (!flat.Listed(i)) {
        out.push_back(std::move(chains[i]));
        continue;
      }
      splitter.SplitChainAtSnapPoints(chains[i], flat.First(i), flat.Last(i),
                                      closure ? closure->Split(static_cast<int32_t>(i)) : nullptr,
                                      !closure);
    }
  }
  CutAtSplitPoints<T>(out, split_set);
  CutVerticalsAtEndPoints<T>(out);
  for (Chain& chain : out) {
    chain.UpdateYRange();
    // A vertical chain keeps only its ends: its inner points carry nothing.
    if (chain.points.size() > 2 && chain.front().x == chain.back().x) {
      chain.points[1] = chain.back();
      chain.points.resize(2);
    }
    // From (operand, weight) to the winding weights of the two inputs.
    if (twinned) {
      chain.operand = chain.weight;
      chain.weight = -chain.weight;
    } else if (chain.operand == 0) {
      chain.operand = chain.weight;
      chain.weight = 0;
    } else {
      chain.operand = 0;
    }
  }
  chains.swap(out);
}

template class SegmentRouter<int>;
template class SegmentRouter<long>;
template void AnyAngleSegmentData<int>::SplitAtSnapPoints(SnapTable&);
template void AnyAngleSegmentData<long>::SplitAtSnapPoints(SnapTable&);
template void AnyAngleSegmentData<int>::SplitAtSnapEntries(FlatSnapTable<int>&, bool);
template void AnyAngleSegmentData<long>::SplitAtSnapEntries(FlatSnapTable<long>&, bool);

}  // namespace zoru2
