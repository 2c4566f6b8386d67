#ifndef ZORU_GEOMETRY_KERNELS_MANHATTAN_CORNER_SCAN_H_
#define ZORU_GEOMETRY_KERNELS_MANHATTAN_CORNER_SCAN_H_

#include <cstdint>

#include "geometry/kernels/boolean_map.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/scan_ops.h"

namespace zoru2 {

// The coverage step shared by every Manhattan scan: adds the weight w of one
// vertical edge at x from y0 to y1 to the coverage map and reports, for every
// sub-interval of [y0, y1) between the map's keys, the transition of the
// operation's inside test through sink.Emit(x, lo, hi, t, node_at_lo).
//
// The map is a step function (key y, the count holds up to the next key).
// Keys strictly increase; a node whose count equals its predecessor's is
// erased as soon as an edge touches it (never the first node), so neighbours
// stay distinct; the last node's count is always zero. Edges of one column
// arrive in ascending y with the cursor reset at the column start.
//
// Map values are either the count itself or a struct with a member count
// (the ring scans keep their open ring end beside it). sink.MakeValue(count)
// builds a new node's value and sink.MayErase(node) vetoes an erasure.
template <typename Op, typename Map, typename Sink>
void ApplyCoverageEdge(Map& map, int32_t x, int32_t y0, int32_t y1, typename Op::Count w,
                       Sink& sink) {
  using Count = typename Op::Count;
  using Iterator = typename Map::Iterator;

  Iterator n = map.LowerBoundFromCursor(y0);
  if (n == map.End()) {
    const Count base = Sink::CountOf(map.BaseValue());
    Iterator top = map.EmplaceBefore(map.End(), y1, sink.MakeValue(base));
    Iterator bottom = map.EmplaceBefore(top, y0, sink.MakeValue(base + w));
    sink.Emit(x, y0, y1, Transition<Op>(base, base + w), bottom);
    map.SetCursor(top);
    return;
  }

  const Count below = Sink::CountOf(map.ValueBefore(n));
  Count last_old{};
  Count last_new{};
  Iterator c;
  if (n->key == y0) {
    Count& cn = Sink::CountOf(n->value);
    const Count old = cn;
    cn = old + w;
    Iterator s = n;
    ++s;
    const int32_t h = (s == map.End() || s->key > y1) ? y1 : s->key;
    sink.Emit(x, y0, h, Transition<Op>(old, old + w), n);
    if (Sink::CountOf(n->value) == below && n != map.Begin() && sink.MayErase(*n)) {
      map.Erase(n);
    }
    c = s;
    last_old = old;
    last_new = old + w;
  } else {
    // The edge starts inside an interval: split it at y0.
    c = map.EmplaceBefore(n, y0, sink.MakeValue(below));
    map.SetCursor(c);
  }

  while (c != map.End() && c->key < y1) {
    Count& cc = Sink::CountOf(c->value);
    const Count old = cc;
    cc = old + w;
    Iterator s = c;
    ++s;
    const int32_t h = (s == map.End() || s->key >= y1) ? y1 : s->key;
    sink.Emit(x, c->key, h, Transition<Op>(old, old + w), c);
    last_old = old;
    last_new = old + w;
    c = s;
  }

  // The top end restores the count that held above y1 before the edge.
  if (c == map.End() || c->key > y1) {
    map.SetCursor(map.EmplaceBefore(c, y1, sink.MakeValue(last_old)));
  } else if (Sink::CountOf(c->value) == last_new && sink.MayErase(*c)) {
    map.SetCursor(map.Erase(c));
  } else {
    map.SetCursor(c);
  }
}

// The output step of the coverage scans that write corners: one output edge
// at x from lo to hi with transition t. A corner at the position of the last
// output corner is merged into it (removed when the sum is 0), so edges that
// continue each other vanish into one and opposite edges meeting at a point
// leave a +-2 corner.
inline void EmitCornerEdge(ManhattanCornerSet::CornerVector& out, int32_t x, int32_t lo, int32_t hi,
                           int32_t t) {
  if (t == 0) return;
  if (!out.empty() && out.back().x == x && out.back().y == lo) {
    out.back().weight += t;
    if (out.back().weight == 0) out.pop_back();
  } else {
    out.push_back(ManhattanCornerSet::Corner{x, lo, t});
  }
  out.push_back(ManhattanCornerSet::Corner{x, hi, -t});
}

// The coverage scan that writes corners (Merge, Or, And, Sub, Xor). Its map
// holds the bare counts.
template <typename Op>
class ManhattanCornerScan {
 public:
  using Count = typename Op::Count;
  using Map = BooleanMap<int32_t, Count>;

  static Count& CountOf(Count& c) { return c; }
  static const Count& CountOf(const Count& c) { return c; }
  static Count MakeValue(const Count& c) { return c; }
  static bool MayErase(const typename Map::Node&) { return true; }

  explicit ManhattanCornerScan(ManhattanCornerSet::CornerVector& out) : out_(out) {}

  void ApplyEdge(Map& map, int32_t x, int32_t y0, int32_t y1, Count w) {
    ApplyCoverageEdge<Op>(map, x, y0, y1, w, *this);
  }
  void Emit(int32_t x, int32_t lo, int32_t hi, int32_t t, typename Map::Iterator) {
    EmitCornerEdge(out_, x, lo, hi, t);
  }
  void EmitEdge(int32_t x, int32_t lo, int32_t hi, int32_t t) {
    EmitCornerEdge(out_, x, lo, hi, t);
  }

 private:
  ManhattanCornerSet::CornerVector& out_;
};

// Walks one or two sorted corner arrays as one stream in ascending (x, y),
// keeping per column the running sums of the weights, and calls
// edge(x, y, y_next, sums) wherever the sums over [y, y_next) are not zero.
// column(x) is called before the first corner of every column. Corners of a
// and b at one position are taken in one step; sums left over at the end of a
// column (0 for well-formed input) are dropped.
template <typename Op, typename ColumnFn, typename EdgeFn>
void WalkCornerColumns(const ManhattanCornerSet::Corner* a, size_t na,
                       const ManhattanCornerSet::Corner* b, size_t nb, ColumnFn&& column,
                       EdgeFn&& edge) {
  using Count = typename Op::Count;
  size_t i = 0;
  size_t j = 0;
  bool first = true;
  int32_t cx = 0;
  int32_t cy = 0;
  int32_t da = 0;
  int32_t db = 0;
  while (i < na || j < nb) {
    int32_t x;
    int32_t y;
    int32_t wa = 0;
    int32_t wb = 0;
    if (j >= nb || (i < na && (a[i].x < b[j].x || (a[i].x == b[j].x && a[i].y <= b[j].y)))) {
      x = a[i].x;
      y = a[i].y;
      wa = a[i].weight;
      ++i;
      if (j < nb && b[j].x == x && b[j].y == y) wb = b[j++].weight;
    } else {
      x = b[j].x;
      y = b[j].y;
      wb = b[j].weight;
      ++j;
    }
    if (first || x != cx) {
      first = false;
      cx = x;
      cy = y;
      da = wa;
      db = wb;
      column(x);
      continue;
    }
    if (y != cy && (da != 0 || db != 0)) {
      if constexpr (Op::kTwoOperands) {
        edge(cx, cy, y, Count{da, db});
      } else {
        edge(cx, cy, y, Count(da));
      }
    }
    da += wa;
    db += wb;
    cy = y;
  }
}

// Runs the coverage scan Op over one (Merge) or two sorted corner arrays and
// appends the result in normal form to result.
template <typename Op>
void ScanCorners(ManhattanCornerSet::CornerVector& result, const ManhattanCornerSet::Corner* a,
                 size_t na, const ManhattanCornerSet::Corner* b, size_t nb) {
  typename ManhattanCornerScan<Op>::Map map;
  ManhattanCornerScan<Op> scan(result);
  WalkCornerColumns<Op>(
      a, na, b, nb, [&](int32_t) { map.ResetCursor(); },
      [&](int32_t x, int32_t y0, int32_t y1, const typename Op::Count& w) {
        scan.ApplyEdge(map, x, y0, y1, w);
      });
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_MANHATTAN_CORNER_SCAN_H_
