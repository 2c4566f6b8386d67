#include "geometry/decompose/octangular_split.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/kernels/octangular_vertex_set.h"
#include "model/polygon.h"
#include "model/shape_type.h"

namespace zoru2::decompose {

namespace {

using Set = OctangularVertexSet<int>;

// Regions above this many times the limit in vertices are cut without
// building their rings first: at that size a region is one part too large
// to finish nearly always, and the ring scan would cost as much as the cut.
constexpr size_t kBlindCutFactor = 16;

// The half of region inside box (closed), in normal form.
void Clip(const Set& region, const Box<int>& box, Set& out) {
  Set half;
  half.AddBox(box);
  half.Normalize();
  Set::Intersect(region, half, out);
}

// Halves a region (normal form, not empty) across the longer side of its
// box at the median of its vertex coordinates along that side, the other
// side when the longer one holds no line strictly inside it. False when
// neither side does (a region within one unit both ways).
bool Halve(const Set& region, Set& first, Set& second) {
  const auto& v = region.vertices;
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
  // The halves reach a unit beyond the region's box on their outer sides,
  // so that no side of a half runs along the region's own edges.
  const int x0 = ClampToCoord(lx - 1), y0 = ClampToCoord(ly - 1), x1 = ClampToCoord(hx + 1),
            y1 = ClampToCoord(hy + 1);
  const int c = static_cast<int>(cut);
  if (vertical) {
    Clip(region, Box<int>(Point<int>(x0, y0), Point<int>(c, y1)), first);
    Clip(region, Box<int>(Point<int>(c, y0), Point<int>(x1, y1)), second);
  } else {
    Clip(region, Box<int>(Point<int>(x0, y0), Point<int>(x1, c)), first);
    Clip(region, Box<int>(Point<int>(x0, c), Point<int>(x1, y1)), second);
  }
  return true;
}

// The region the ring winds around, either way, in normal form: where it
// winds the way it turns overall, and where it winds the other way, which
// for the outlines files hold (simple, or touching themselves at slits) is
// nowhere and costs one merge to find out.
void AddWoundRegion(const PointRing& ring, Set& region) {
  const bool clockwise = TwiceSignedArea(ring) < 0;
  const Point<int>* first = ring.data();
  const Point<int>* last = first + ring.size();
  region.AddRing(first, last, true, !clockwise);
  region.Normalize();
  Set reversed;
  reversed.AddRing(first, last, true, clockwise);
  reversed.Normalize();
  if (reversed.vertices.empty()) return;
  region.vertices.insert(region.vertices.end(), reversed.vertices.begin(), reversed.vertices.end());
  region.dirty = true;
  region.sorted = false;
  region.Normalize();
}

void AppendRings(IntRings& rings, PointRings& out) {
  for (IntRing& r : rings) out.emplace_back(r.begin(), r.end());
}

}  // namespace

bool SplitOctangularRing(const PointRing& ring, size_t max_points, PointRings& pieces) {
  if (max_points < 8 ||
      ClassifyRing(ring.data(), static_cast<uint32_t>(ring.size())) > kHalfManhattan) {
    return false;
  }
  Set whole;
  AddWoundRegion(ring, whole);
  // A ring with area that the kernel gives nothing for is left to the
  // caller: no polygon is lost.
  if (whole.vertices.empty() && TwiceSignedArea(ring) != 0) return false;
  PointRings done;
  // Depth first: a half is finished (and freed) before its sibling is cut.
  std::vector<Set> stack;
  if (!whole.vertices.empty()) stack.push_back(std::move(whole));
  IntRings built;
  while (!stack.empty()) {
    Set region = std::move(stack.back());
    stack.pop_back();
    if (region.vertices.size() <= kBlindCutFactor * max_points) {
      built.clear();
      Set copy = region;
      copy.GetRings(true, built);
      bool fits = true;
      for (const IntRing& r : built) fits = fits && r.size() <= max_points;
      if (fits) {
        AppendRings(built, done);
        continue;
      }
      if (built.size() > 1) {
        // The parts within the limit are finished; each larger one is cut
        // on its own.
        for (IntRing& r : built) {
          if (r.size() <= max_points) {
            done.emplace_back(r.begin(), r.end());
            continue;
          }
          Set part;
          AddWoundRegion(PointRing(r.begin(), r.end()), part);
          if (!part.vertices.empty()) stack.push_back(std::move(part));
        }
        continue;
      }
    }
    Set first, second;
    if (!Halve(region, first, second)) {
      // Nothing left to cut: keep what the ring scan gives.
      built.clear();
      region.GetRings(true, built);
      AppendRings(built, done);
      continue;
    }
    region = Set();
    if (!second.vertices.empty()) stack.push_back(std::move(second));
    if (!first.vertices.empty()) stack.push_back(std::move(first));
  }
  pieces.reserve(pieces.size() + done.size());
  for (PointRing& r : done) pieces.push_back(std::move(r));
  return true;
}

}  // namespace zoru2::decompose
