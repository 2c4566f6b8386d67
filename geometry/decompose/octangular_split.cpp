#include "geometry/decompose/octangular_split.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/kernels/event_sort.h"
#include "geometry/kernels/octangular_ring_builder.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/polygon.h"
#include "model/shape_type.h"

namespace zoru2::decompose {

namespace {

// A region is kept as the kernel keeps it: weighted vertices sorted by
// (x, y), one per point, none with all counts 0 (the normal form, unique for
// a region that counts 0 or 1 everywhere). A count is the step of the edge
// leaving the point in that direction less the step of the one arriving on
// the same line, so the step of an edge is the sum of the counts on its line
// before it; and at every point the vertical count is the sum of the other
// three (what the edges leaving to the right add over those arriving from
// the left is what the vertical edge above adds over the one below).
//
// A cut along an axis-parallel line is then a rewrite of the vertices, with
// no scan: each half keeps its own side's vertices, and where a line of
// edges crosses the cut line (every 45-degree edge meets it on the grid) the
// half on the side the line comes from ends it there and the other half
// starts it with the step it had; the counts of the cut line's own direction
// follow from the rule above. The halves come out in normal form, exactly
// the region's intersection with each closed half-plane.
using Set = OctangularVertexSet<int>;
using Vertex = Set::Vertex;
using Vertices = Set::VertexVector;
using Builder = OctangularRingBuilder<int>;

// Regions above this many times the limit in vertices are cut without
// building their rings first: at that size a region is one part too large
// to finish nearly always. Below it the ring scan, which costs several
// times a cut, finds the parts a cut set free, so that no later cut goes
// through them: an inverted metal layer falls apart into strips at its
// first cuts (RAM32's met1: 384 pieces at the limit 8000 from here, 536
// when the scan waits for half this size).
constexpr size_t kBlindCutFactor = 32;

// Slot 3 (vertical) for a cut along x = c, slot 1 (horizontal) along y = c.
int ParallelSlot(bool vertical) { return vertical ? 3 : 1; }

// Sets the count of the cut line's own direction from the other three.
void Conserve(Vertex& v, bool vertical) {
  if (vertical) {
    v.count[3] = v.count[0] + v.count[1] + v.count[2];
  } else {
    v.count[1] = v.count[3] - v.count[0] - v.count[2];
  }
}

bool IsEmpty(const Vertex& v) {
  return v.count[0] == 0 && v.count[1] == 0 && v.count[2] == 0 && v.count[3] == 0;
}

// One count on a line that crosses the cut line: key.x where it crosses
// (clamped to 32 bits: a line crossing outside that range has no edge there,
// so its counts sum to 0 wherever they land), key.y its slot.
struct Row {
  Point<int> key;
  int32_t count;
};

struct RowKey {
  const Point<int>& operator()(const Row& r) const { return r.key; }
};

// Where the line of slot k through p crosses the cut line (x = c when
// vertical, else y = c), as a position along it.
int64_t Crossing(const Point<int>& p, int k, bool vertical, int32_t c) {
  const int64_t along = vertical ? p.y : p.x;
  const int64_t to_line = vertical ? int64_t{c} - p.x : int64_t{c} - p.y;
  if (k == 2) return along + to_line;
  if (k == 0) return along - to_line;
  return along;
}

// The summed counts of every line crossing the cut line strictly before it
// (left of x = c, below y = c), per point of the cut line in order along it;
// count[ParallelSlot] stays 0. [first, last): the vertices that may lie
// before the line.
void CrossingSteps(const Vertex* first, const Vertex* last, bool vertical, int32_t c,
                   std::vector<Vertex>& out) {
  const int parallel = ParallelSlot(vertical);
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(last - first) * 2);
  for (const Vertex* v = first; v != last; ++v) {
    if (!vertical && v->point.y >= c) continue;
    for (int k = 0; k < 4; ++k) {
      if (k == parallel || v->count[k] == 0) continue;
      rows.push_back(
          Row{Point<int>(ClampToCoord(Crossing(v->point, k, vertical, c)), k), v->count[k]});
    }
  }
  SortByXY(rows.data(), rows.size(), RowKey());
  for (size_t i = 0; i < rows.size();) {
    const int32_t at = rows[i].key.x;
    Vertex v{vertical ? Point<int>(c, at) : Point<int>(at, c), {0, 0, 0, 0}};
    for (; i < rows.size() && rows[i].key.x == at; ++i) v.count[rows[i].key.y] += rows[i].count;
    if (!IsEmpty(v)) out.push_back(v);
  }
}

}  // namespace

void CutOctangularRegion(const Vertices& in, bool vertical, int32_t c, Vertices& low,
                         Vertices& high) {
  // For a vertical cut the vertices before the line, on it and after it are
  // three runs of the sorted vertices; for a horizontal one they are
  // interleaved.
  size_t on = 0, after = in.size();
  if (vertical) {
    const auto x_less = [](const Vertex& v, int32_t x) { return v.point.x < x; };
    const auto less_x = [](int32_t x, const Vertex& v) { return x < v.point.x; };
    on = static_cast<size_t>(std::lower_bound(in.begin(), in.end(), c, x_less) - in.begin());
    after = static_cast<size_t>(
        std::upper_bound(in.begin() + static_cast<ptrdiff_t>(on), in.end(), c, less_x) -
        in.begin());
  }
  std::vector<Vertex> steps;
  CrossingSteps(in.data(), in.data() + (vertical ? on : in.size()), vertical, c, steps);
  const auto along = [&](const Vertex& v) { return vertical ? v.point.y : v.point.x; };
  // The low half ends every crossing line on the cut line.
  std::vector<Vertex> low_line;
  low_line.reserve(steps.size());
  for (const Vertex& s : steps) {
    Vertex v{s.point, {-s.count[0], -s.count[1], -s.count[2], -s.count[3]}};
    Conserve(v, vertical);
    if (!IsEmpty(v)) low_line.push_back(v);
  }
  // The high half starts them there, at points where it may have vertices
  // of its own.
  std::vector<Vertex> high_line;
  high_line.reserve(steps.size());
  const auto add_high = [&](Vertex v) {
    Conserve(v, vertical);
    if (!IsEmpty(v)) high_line.push_back(v);
  };
  size_t s = 0;
  for (size_t i = on; i < after; ++i) {
    const Vertex& v = in[i];
    if (!vertical && v.point.y != c) continue;
    for (; s < steps.size() && along(steps[s]) < along(v); ++s) add_high(steps[s]);
    Vertex merged = v;
    if (s < steps.size() && along(steps[s]) == along(v)) {
      for (int k = 0; k < 4; ++k) merged.count[k] += steps[s].count[k];
      ++s;
    }
    add_high(merged);
  }
  for (; s < steps.size(); ++s) add_high(steps[s]);
  if (vertical) {
    low.reserve(low.size() + on + low_line.size());
    low.insert(low.end(), in.begin(), in.begin() + static_cast<ptrdiff_t>(on));
    low.insert(low.end(), low_line.begin(), low_line.end());
    high.reserve(high.size() + high_line.size() + (in.size() - after));
    high.insert(high.end(), high_line.begin(), high_line.end());
    high.insert(high.end(), in.begin() + static_cast<ptrdiff_t>(after), in.end());
    return;
  }
  low.reserve(low.size() + in.size() / 2 + low_line.size());
  high.reserve(high.size() + in.size() / 2 + high_line.size());
  // In (x, y) order a vertex of the line y = c comes after the low ones of
  // its x and before the high ones.
  size_t l = 0, h = 0;
  for (const Vertex& v : in) {
    if (v.point.y < c) {
      for (; l < low_line.size() && low_line[l].point.x < v.point.x; ++l) {
        low.push_back(low_line[l]);
      }
      low.push_back(v);
    } else if (v.point.y > c) {
      for (; h < high_line.size() && high_line[h].point.x <= v.point.x; ++h) {
        high.push_back(high_line[h]);
      }
      high.push_back(v);
    }
  }
  low.insert(low.end(), low_line.begin() + static_cast<ptrdiff_t>(l), low_line.end());
  high.insert(high.end(), high_line.begin() + static_cast<ptrdiff_t>(h), high_line.end());
}

namespace {

// Halves a region (not empty) across the longer side of its box at the
// median of its vertex coordinates along that side, the other side when the
// longer one holds no line strictly inside it. False when neither side does
// (a region within one unit both ways).
bool Halve(const Vertices& v, Vertices& first, Vertices& second) {
  int64_t lx = v.front().point.x, hx = v.back().point.x;
  int64_t ly = v.front().point.y, hy = ly;
  for (const auto& vertex : v) {
    ly = std::min<int64_t>(ly, vertex.point.y);
    hy = std::max<int64_t>(hy, vertex.point.y);
  }
  const bool vertical_fits = hx - lx >= 2;
  const bool horizontal_fits = hy - ly >= 2;
  if (!vertical_fits && !horizontal_fits) return false;
  const bool vertical = vertical_fits && (hx - lx >= hy - ly || !horizontal_fits);
  const int64_t lo = vertical ? lx : ly, hi = vertical ? hx : hy;
  std::vector<int> coords;
  coords.reserve(v.size());
  for (const auto& vertex : v) coords.push_back(vertical ? vertex.point.x : vertex.point.y);
  auto mid = coords.begin() + static_cast<ptrdiff_t>(coords.size() / 2);
  std::nth_element(coords.begin(), mid, coords.end());
  int64_t cut = *mid;
  if (cut <= lo || cut >= hi) {
    // The median on a side of the box: the vertices there are mostly where
    // earlier cuts crossed the region's edges, and cutting beside them takes
    // a strip one unit wide off the region, again and again. The median of
    // the coordinates strictly inside the box is taken instead, or the
    // middle where there are none.
    coords.erase(std::remove_if(coords.begin(), coords.end(),
                                [lo, hi](int c) { return c <= lo || c >= hi; }),
                 coords.end());
    cut = lo + (hi - lo) / 2;
    if (!coords.empty()) {
      mid = coords.begin() + static_cast<ptrdiff_t>(coords.size() / 2);
      std::nth_element(coords.begin(), mid, coords.end());
      cut = *mid;
    }
  }
  cut = std::clamp<int64_t>(cut, lo + 1, hi - 1);
  CutOctangularRegion(v, vertical, static_cast<int32_t>(cut), first, second);
  return true;
}

// Sorts vertices by (x, y) and sums those at one point, dropping sums of 0:
// the normal form of the region they describe where it counts 0 or 1
// everywhere.
void SumByPoint(Set& set) {
  set.Sort();
  Vertices& v = set.vertices;
  size_t out = 0;
  for (size_t i = 0; i < v.size();) {
    Vertex sum = v[i];
    size_t j = i + 1;
    for (; j < v.size() && v[j].point == sum.point; ++j) {
      for (int k = 0; k < 4; ++k) sum.count[k] += v[j].count[k];
    }
    if (!IsEmpty(sum)) v[out++] = sum;
    i = j;
  }
  v.resize(out);
  set.dirty = false;
}

// The region of a ring the ring builder wrote (clockwise, winding once, its
// holes spliced in), added to set: its corners, to be summed per point.
void AddBuiltRing(const IntRing& ring, Set& set) {
  set.AddRing(ring.data(), ring.data() + ring.size(), true, false);
}

bool SameVertex(const Vertex& a, const Vertex& b) {
  return a.point == b.point && std::equal(a.count, a.count + 4, b.count);
}

// a less b, both sorted with one vertex per point: the counts subtracted
// point by point.
void Subtract(const Vertices& a, const Vertices& b, Vertices& out) {
  out.reserve(a.size());
  size_t j = 0;
  for (const Vertex& v : a) {
    for (; j < b.size() && b[j].point < v.point; ++j) {
      out.push_back(
          Vertex{b[j].point, {-b[j].count[0], -b[j].count[1], -b[j].count[2], -b[j].count[3]}});
    }
    Vertex d = v;
    if (j < b.size() && b[j].point == v.point) {
      for (int k = 0; k < 4; ++k) d.count[k] -= b[j].count[k];
      ++j;
    }
    if (!IsEmpty(d)) out.push_back(d);
  }
  for (; j < b.size(); ++j) {
    out.push_back(
        Vertex{b[j].point, {-b[j].count[0], -b[j].count[1], -b[j].count[2], -b[j].count[3]}});
  }
}

// The region the ring winds around, as its corners summed per point: how
// often it winds around each point, exact, whatever the ring does.
void SummedCorners(const PointRing& ring, Vertices& out) {
  const bool clockwise = TwiceSignedArea(ring) < 0;
  Set drawn;
  drawn.AddRing(ring.data(), ring.data() + ring.size(), true, !clockwise);
  SumByPoint(drawn);
  out.swap(drawn.vertices);
}

// Turns summed corners into the region they wind around, either way, in
// normal form. Where the ring winds 0 or 1 times everywhere (the outlines
// files hold: simple, or touching themselves at slits) the sums are the
// normal form already, which one merge confirms (the merge of a region in
// normal form gives it back unchanged). Elsewhere the parts it winds around
// the other way are added: the union of the sums and the sums negated, in
// one scan.
void MakeNormal(Vertices& v) {
  Set merged;
  merged.vertices = v;
  merged.dirty = true;
  merged.Normalize();
  if (std::equal(merged.vertices.begin(), merged.vertices.end(), v.begin(), v.end(), SameVertex)) {
    return;
  }
  Set drawn;
  drawn.vertices.swap(v);
  Set reversed = drawn;
  for (Vertex& x : reversed.vertices) {
    for (int32_t& c : x.count) c = -c;
  }
  Set region;
  region.Boolean(drawn, reversed, kBooleanUnion);
  v.swap(region.vertices);
}

void AppendRings(IntRings& rings, PointRings& out) {
  for (IntRing& r : rings) out.emplace_back(r.begin(), r.end());
}

void BuildRings(const Vertices& region, IntRings& out) {
  Builder::BuildRings(region.data(), region.data() + region.size(), true, out);
}

// The parts of a region (normal form) that the ring scan wrote as built:
// every ring within the limit is finished; each larger one is one part,
// whose vertices go to large in ring order. The largest part is the region
// less every other ring (parts meet at most at points, where their counts
// add up), so the bulk of the region is not sorted again.
void TakeParts(Vertices& region, IntRings& built, size_t max_points, PointRings& done,
               std::vector<Vertices>& large) {
  size_t biggest = 0;
  for (size_t i = 1; i < built.size(); ++i) {
    if (built[i].size() > built[biggest].size()) biggest = i;
  }
  if (built[biggest].size() <= max_points) {
    AppendRings(built, done);
    return;
  }
  if (built.size() == 1) {
    large.push_back(std::move(region));
    return;
  }
  Set others;
  for (size_t i = 0; i < built.size(); ++i) {
    if (i != biggest) AddBuiltRing(built[i], others);
  }
  SumByPoint(others);
  for (size_t i = 0; i < built.size(); ++i) {
    IntRing& r = built[i];
    if (i == biggest) {
      large.emplace_back();
      Subtract(region, others.vertices, large.back());
    } else if (r.size() <= max_points) {
      done.emplace_back(r.begin(), r.end());
    } else {
      Set part;
      AddBuiltRing(r, part);
      SumByPoint(part);
      large.push_back(std::move(part.vertices));
    }
  }
}

// A region on the cutting stack; normal: its vertices are known to be in
// normal form. The summed corners of the ring are put on the stack as they
// are and made normal only once cut down to a size the ring scan takes:
// a cut is exact on any sums, and many merges of the halves cost less than
// one of the whole.
struct Region {
  Vertices vertices;
  bool normal;
};

}  // namespace

bool SplitOctangularRing(const PointRing& ring, size_t max_points, PointRings& pieces) {
  if (max_points < 8 ||
      ClassifyRing(ring.data(), static_cast<uint32_t>(ring.size())) > kHalfManhattan) {
    return false;
  }
  PointRings done;
  // Depth first: a half is finished (and freed) before its sibling is cut.
  std::vector<Region> stack(1);
  SummedCorners(ring, stack.back().vertices);
  stack.back().normal = false;
  IntRings built;
  std::vector<Vertices> large;
  while (!stack.empty()) {
    Region region = std::move(stack.back());
    stack.pop_back();
    if (region.vertices.empty()) continue;
    large.clear();
    if (region.vertices.size() > kBlindCutFactor * max_points) {
      large.push_back(std::move(region.vertices));
    } else {
      if (!region.normal) MakeNormal(region.vertices);
      region.normal = true;
      built.clear();
      BuildRings(region.vertices, built);
      if (!built.empty()) TakeParts(region.vertices, built, max_points, done, large);
    }
    for (Vertices& part : large) {
      if (part.empty()) continue;
      Vertices first, second;
      if (!Halve(part, first, second)) {
        // Nothing left to cut: keep what the ring scan gives.
        if (!region.normal) MakeNormal(part);
        built.clear();
        BuildRings(part, built);
        AppendRings(built, done);
        continue;
      }
      part = Vertices();
      stack.push_back(Region{std::move(second), region.normal});
      stack.push_back(Region{std::move(first), region.normal});
    }
  }
  // A ring with area that the kernel gives nothing for is left to the
  // caller: no polygon is lost.
  if (done.empty() && TwiceSignedArea(ring) != 0) return false;
  pieces.reserve(pieces.size() + done.size());
  for (PointRing& r : done) pieces.push_back(std::move(r));
  return true;
}

}  // namespace zoru2::decompose
