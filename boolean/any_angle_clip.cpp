#include "boolean/any_angle_clip.h"

#include <algorithm>
#include <utility>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {

namespace {

// The sides in the order a clockwise walk along the border (y up, the box
// on its right) meets them: the left side going up, the top going right,
// the right side going down, the bottom going left.
enum Side : int { kLeftSide = 0, kTopSide = 1, kRightSide = 2, kBottomSide = 3 };
constexpr int8_t kTouchSide[4] = {TouchInfo::kLeft, TouchInfo::kTop, TouchInfo::kRight,
                                  TouchInfo::kBottom};

BorderCoord Ratio(Int128 num, Int128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return {num, den};
}

int Compare(const BorderCoord& a, const BorderCoord& b) {
  const Int128 l = a.num * b.den, r = b.num * a.den;
  return l < r ? -1 : (l > r ? 1 : 0);
}

// Where a ring side crosses the border of the box shrunk by an
// infinitesimal step e (e on the vertical sides, e * e on the horizontal
// ones, so that a side through a corner of the box meets one of them): its
// place along the walk is (side, first, second), the coordinate along the
// line in walking direction to order 1 and the coefficient of the step.
struct Event {
  int side = 0;
  bool entry = false;
  BorderCoord first;
  BorderCoord second;
  ClippedPoint point;
  size_t piece = 0;
};

bool WalkLess(const Event& a, const Event& b) {
  if (a.side != b.side) return a.side < b.side;
  if (const int c = Compare(a.first, b.first); c != 0) return c < 0;
  if (const int c = Compare(a.second, b.second); c != 0) return c < 0;
  // Two sides along one line meet there (the two walls of a bridge): the
  // region lies on both of their outer sides, so the walk meets the wall
  // that enters first.
  return a.entry && !b.entry;
}

class BlockClipper {
 public:
  explicit BlockClipper(const Box<int>& box)
      : l_(box.low.x), b_(box.low.y), r_(box.high.x), t_(box.high.y) {}

  bool Inside(const Point<int>& p) const { return l_ < p.x && p.x < r_ && b_ < p.y && p.y < t_; }

  // Adds the pieces of one ring within the box (between an entry and an
  // exit); false when its crossings do not alternate, which no ring of a
  // valid region gives.
  bool AddRing(const IntRing& ring) {
    const size_t n = ring.size();
    items_.clear();
    size_t events = 0;
    for (size_t i = 0; i < n; ++i) {
      const Point<int>& p = ring[i];
      const Point<int>& q = ring[i + 1 == n ? 0 : i + 1];
      const size_t before = events_.size();
      Crossings(p, q);
      if (events_.size() - before == 2 && !events_[before].entry) {
        std::swap(events_[before], events_[before + 1]);
      }
      for (size_t k = before; k < events_.size(); ++k) items_.push_back(Item{true, k, {}});
      events += events_.size() - before;
      if (Inside(q)) items_.push_back(Item{false, 0, q});
    }
    if (events == 0) {
      winding_ += Winding(ring);
      return true;
    }
    // Pieces run from an entry to the next exit.
    const size_t count = items_.size();
    size_t start = 0;
    while (start < count && !(items_[start].event && !events_[items_[start].index].entry)) ++start;
    if (start == count) return false;
    size_t piece = pieces_.size();
    bool open = false;
    for (size_t k = 1; k <= count; ++k) {
      const Item& item = items_[(start + k) % count];
      if (!item.event) {
        if (!open) return false;
        pieces_[piece].inner.push_back(item.vertex);
        continue;
      }
      Event& e = events_[item.index];
      if (e.entry == open) return false;
      if (e.entry) {
        piece = pieces_.size();
        pieces_.push_back(Piece{item.index, 0, {}});
        open = true;
      } else {
        pieces_[piece].exit = item.index;
        open = false;
      }
      e.piece = piece;
    }
    return !open;
  }

  // Joins the pieces along the border into outlines; false when the
  // crossings along the border do not alternate.
  bool Finish(IntRings& rings, ClippedRings& clipped) {
    if (pieces_.empty()) {
      if (winding_ != 0) clipped.push_back(WholeBox());
      return true;
    }
    std::vector<size_t> order(events_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t c) { return WalkLess(events_[a], events_[c]); });
    // The entry after each exit along the walk, and the corners between.
    std::vector<size_t> rank(events_.size());
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    std::vector<size_t> next(pieces_.size());
    for (size_t p = 0; p < pieces_.size(); ++p) {
      const size_t at = rank[pieces_[p].exit];
      const size_t following = order[(at + 1) % order.size()];
      if (!events_[following].entry) return false;
      next[p] = events_[following].piece;
    }
    std::vector<uint8_t> used(pieces_.size(), 0);
    for (size_t first = 0; first < pieces_.size(); ++first) {
      if (used[first] != 0) continue;
      ClippedRing ring;
      size_t p = first;
      do {
        used[p] = 1;
        const Piece& piece = pieces_[p];
        ring.push_back(events_[piece.entry].point);
        for (const Point<int>& v : piece.inner)
          ring.push_back(ClippedPoint{v, false, false, -1, {}});
        const Event& exit = events_[piece.exit];
        ring.push_back(exit.point);
        ring.back().run = true;
        ring.back().side = kTouchSide[exit.side];
        const Event& entry = events_[pieces_[next[p]].entry];
        AddCorners(exit, entry, rank[piece.exit] < rank[pieces_[next[p]].entry], ring);
        p = next[p];
      } while (p != first);
      Tidy(ring);
      if (std::any_of(ring.begin(), ring.end(), [](const ClippedPoint& c) { return c.run; })) {
        clipped.push_back(std::move(ring));
      } else if (ring.size() >= 3) {
        IntRing plain;
        for (const ClippedPoint& c : ring) plain.push_back(c.position);
        rings.push_back(std::move(plain));
      }
    }
    return true;
  }

 private:
  struct Item {
    bool event;
    size_t index;
    Point<int> vertex;
  };
  struct Piece {
    size_t entry;
    size_t exit;
    std::vector<Point<int>> inner;
  };

  // The events of side p -> q with the four lines of the shrunk box.
  void Crossings(const Point<int>& p, const Point<int>& q) {
    using any_angle_detail::Diff;
    const Int128 dx = Diff(q.x, p.x), dy = Diff(q.y, p.y);
    // A vertical line x = c (c = l_ + e or r_ - e).
    const auto vertical = [&](int32_t c, int side) {
      const bool p_in = side == kLeftSide ? p.x > c : p.x < c;
      const bool q_in = side == kLeftSide ? q.x > c : q.x < c;
      if (p_in == q_in) return;
      const BorderCoord y = Ratio(Int128{p.y} * dx + Int128{Diff(c, p.x)} * dy, dx);
      const BorderCoord slope = Ratio(dy, dx);
      // Within the side: strictly between the corners, or at a corner with
      // the step moving it inside.
      const int low = Compare(y, BorderCoord{b_, 1}), high = Compare(y, BorderCoord{t_, 1});
      const int up =
          side == kLeftSide ? (slope.num > 0) - (slope.num < 0) : (slope.num < 0) - (slope.num > 0);
      if (low < 0 || high > 0 || (low == 0 && up <= 0) || (high == 0 && up >= 0)) return;
      events_.push_back(Event{side, q_in, side == kLeftSide ? y : BorderCoord{-y.num, y.den},
                              slope, BorderPoint(p, q, c, true, y)});
    };
    const auto horizontal = [&](int32_t c, int side) {
      const bool p_in = side == kBottomSide ? p.y > c : p.y < c;
      const bool q_in = side == kBottomSide ? q.y > c : q.y < c;
      if (p_in == q_in) return;
      const BorderCoord x = Ratio(Int128{p.x} * dy + Int128{Diff(c, p.y)} * dx, dy);
      if (Compare(x, BorderCoord{l_, 1}) <= 0 || Compare(x, BorderCoord{r_, 1}) >= 0) return;
      const BorderCoord run = Ratio(-dx, dy);
      events_.push_back(Event{side, q_in, side == kTopSide ? x : BorderCoord{-x.num, x.den}, run,
                              BorderPoint(p, q, c, false, x)});
    };
    vertical(l_, kLeftSide);
    horizontal(t_, kTopSide);
    vertical(r_, kRightSide);
    horizontal(b_, kBottomSide);
  }

  // The point of side p -> q on the line x = c (vertical) or y = c: an end
  // of the side that lies there, else the crossing, rounded along the line
  // with halves up as every crossing is.
  static ClippedPoint BorderPoint(const Point<int>& p, const Point<int>& q, int32_t c,
                                  bool vertical, const BorderCoord& at) {
    ClippedPoint point;
    point.along = at;
    const int32_t pc = vertical ? p.x : p.y;
    const int32_t qc = vertical ? q.x : q.y;
    if (pc == c || qc == c) {
      point.position = pc == c ? p : q;
      return point;
    }
    const auto rounded = static_cast<int32_t>(any_angle_detail::RoundedQuotient(at.num, at.den));
    point.position = vertical ? Point<int>(c, rounded) : Point<int>(rounded, c);
    point.crossing = true;
    return point;
  }

  // The corners of the box passed on the walk from exit to entry; `ahead`
  // when the entry follows the exit on the walk before it wraps around.
  void AddCorners(const Event& exit, const Event& entry, bool ahead, ClippedRing& ring) const {
    const Point<int> corners[4] = {{l_, t_}, {r_, t_}, {r_, b_}, {l_, b_}};
    int side = exit.side;
    int steps = (entry.side - exit.side + 4) % 4;
    if (steps == 0 && !ahead) steps = 4;
    for (int k = 0; k < steps; ++k, side = (side + 1) % 4) {
      ring.push_back(ClippedPoint{corners[side], false, true, kTouchSide[(side + 1) % 4], {}});
    }
  }

  // Drops a point that repeats the one before it where neither is a
  // crossing (a ring passing a vertex on the border, a corner the ring
  // holds itself).
  static void Tidy(ClippedRing& ring) {
    size_t kept = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      if (kept > 0 && SameVertex(ring[kept - 1], ring[i])) {
        ring[kept - 1].run = ring[i].run;
        ring[kept - 1].side = ring[i].side;
        continue;
      }
      ring[kept++] = ring[i];
    }
    ring.resize(kept);
    while (ring.size() > 1 && SameVertex(ring.back(), ring.front())) ring.pop_back();
  }
  static bool SameVertex(const ClippedPoint& a, const ClippedPoint& b) {
    return !a.crossing && !b.crossing && a.position == b.position;
  }

  // The winding number of the ring around a point inside the shrunk box,
  // which the ring does not enter: (l + 1/2, b + 1/2), doubled.
  int Winding(const IntRing& ring) const {
    const int64_t px = 2 * int64_t{l_} + 1, py = 2 * int64_t{b_} + 1;
    const size_t n = ring.size();
    int w = 0;
    for (size_t i = 0; i < n; ++i) {
      const Point<long> a(2 * long{ring[i].x}, 2 * long{ring[i].y});
      const Point<long> c(2 * long{ring[(i + 1) % n].x}, 2 * long{ring[(i + 1) % n].y});
      const Int128 side = any_angle_detail::Cross(a, c, Point<long>(px, py));
      if (a.y <= py) {
        if (c.y > py && side > 0) ++w;
      } else if (c.y <= py && side < 0) {
        --w;
      }
    }
    return w;
  }

  ClippedRing WholeBox() const {
    ClippedRing box;
    const Point<int> corners[4] = {{l_, b_}, {l_, t_}, {r_, t_}, {r_, b_}};
    for (int side = 0; side < 4; ++side) {
      box.push_back(ClippedPoint{corners[side], false, true, kTouchSide[side], {}});
    }
    return box;
  }

  int32_t l_, b_, r_, t_;
  std::vector<Event> events_;
  std::vector<Piece> pieces_;
  std::vector<Item> items_;
  int winding_ = 0;
};

}  // namespace

bool ClipRingsToBlock(const Box<int>& box, IntRings& rings, ClippedRings& clipped) {
  BlockClipper clipper(box);
  IntRings reaching;
  size_t kept = 0;
  for (size_t i = 0; i < rings.size(); ++i) {
    const bool within = std::all_of(rings[i].begin(), rings[i].end(),
                                    [&box](const Point<int>& p) { return box.Contains(p); });
    if (within) {
      if (kept != i) rings[kept] = std::move(rings[i]);
      ++kept;
    } else {
      reaching.push_back(std::move(rings[i]));
    }
  }
  rings.resize(kept);
  if (reaching.empty()) return true;
  ClippedRings out;
  IntRings own;
  for (const IntRing& ring : reaching) {
    if (!clipper.AddRing(ring)) {
      rings.insert(rings.end(), std::make_move_iterator(reaching.begin()),
                   std::make_move_iterator(reaching.end()));
      return false;
    }
  }
  if (!clipper.Finish(own, out)) {
    rings.insert(rings.end(), std::make_move_iterator(reaching.begin()),
                 std::make_move_iterator(reaching.end()));
    return false;
  }
  rings.insert(rings.end(), std::make_move_iterator(own.begin()),
               std::make_move_iterator(own.end()));
  clipped.insert(clipped.end(), std::make_move_iterator(out.begin()),
                 std::make_move_iterator(out.end()));
  return true;
}

void BridgeRings(const std::vector<const IntRing*>& rings, IntRings& out) {
  AnyAngleSegmentData<int> data;
  for (const IntRing* ring : rings) data.AddOrientedRing(ring->data(), ring->size());
  data.GetRings(out);
}

}  // namespace zoru2
