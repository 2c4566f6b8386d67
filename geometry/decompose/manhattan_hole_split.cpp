#include "geometry/decompose/manhattan_hole_split.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/manhattan_ring_scan.h"

namespace zoru2::decompose {

namespace {

// A region is kept as weighted corners: the coverage at (X, Y) is the sum of
// the weights of the corners at or below-left of it, 1 inside and 0
// outside. Sorted by (x, y), one corner per position, no zero weight (the
// kernel's normal form), which is unique for a region: the ring scan builds
// its rings from it directly, and a cut is a rewrite of the corners:
//  - below the line y = c: the corners under it, and in each column x at c
//    the column's weights under c taken away again, so nothing reaches
//    above;
//  - above it: in each column at c the sum of the column's weights at or
//    under c, then the corners above;
//  - left of x = c and right of it likewise, per row y.
// The two halves are closed and share the line, so their pieces meet along
// it.
using Corner = ManhattanCornerSet::Corner;
using CornerVector = ManhattanCornerSet::CornerVector;

// Appends the corners of every vertical edge of a rectilinear ring: an edge
// from y0 to y1 gives (x, min, s) and (x, max, -s), s = +1 going up, which
// counts +1 inside a clockwise ring and -1 inside a counter-clockwise one
// (the slits of a keyholed ring cancel). sign flips that. False when an
// edge is neither horizontal nor vertical.
bool AppendRingCorners(const PointRing& ring, int32_t sign, CornerVector& out) {
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[i + 1 < n ? i + 1 : 0];
    if (a.x != b.x) {
      if (a.y != b.y) return false;
      continue;
    }
    if (a.y == b.y) continue;
    const int32_t s = a.y < b.y ? sign : -sign;
    out.push_back(Corner{a.x, std::min(a.y, b.y), s});
    out.push_back(Corner{a.x, std::max(a.y, b.y), -s});
  }
  return true;
}

// Sorts the corners and sums those at one position, dropping sums of 0:
// the normal form of the region they describe, where it counts 0 or 1
// everywhere (a simple or keyholed ring, an outer ring and its holes).
void Normalize(CornerVector& corners) {
  ManhattanCornerSet set;
  set.corners.swap(corners);
  set.Sort();
  corners.swap(set.corners);
  size_t out = 0;
  for (size_t i = 0; i < corners.size();) {
    Corner c = corners[i];
    size_t j = i + 1;
    while (j < corners.size() && corners[j].x == c.x && corners[j].y == c.y) {
      c.weight += corners[j].weight;
      ++j;
    }
    if (c.weight != 0) corners[out++] = c;
    i = j;
  }
  corners.resize(out);
}

// The region of one or more rings, each counted by its own orientation
// (outer boundaries clockwise): a keyholed ring, or the pieces of a region.
bool CornersOfRings(const PointRings& rings, const std::vector<int32_t>& signs,
                    CornerVector& corners) {
  size_t total = 0;
  for (const PointRing& r : rings) total += r.size();
  corners.reserve(total);
  for (size_t i = 0; i < rings.size(); ++i) {
    if (!AppendRingCorners(rings[i], signs[i], corners)) return false;
  }
  Normalize(corners);
  return true;
}

struct Halves {
  CornerVector first, second;
  size_t Size() const { return first.size() + second.size(); }
};

// Cut along y = c: first the part above, second the part below (the order
// of the horizontal halves of a cut).
void CutHorizontal(const CornerVector& in, int32_t c, Halves& out) {
  CornerVector& upper = out.first;
  CornerVector& lower = out.second;
  upper.reserve(in.size() / 2);
  lower.reserve(in.size() / 2);
  for (size_t p = 0; p < in.size();) {
    const int32_t x = in[p].x;
    size_t q = p;
    int32_t below = 0;
    while (q < in.size() && in[q].x == x && in[q].y < c) {
      lower.push_back(in[q]);
      below += in[q].weight;
      ++q;
    }
    if (below != 0) lower.push_back(Corner{x, c, -below});
    int32_t at = below;
    if (q < in.size() && in[q].x == x && in[q].y == c) at += in[q++].weight;
    if (at != 0) upper.push_back(Corner{x, c, at});
    while (q < in.size() && in[q].x == x) upper.push_back(in[q++]);
    p = q;
  }
}

using Row = std::pair<int32_t, int32_t>;  // y, weight

// Sorts rows by y (stable): two passes of 16 bits for large inputs.
void SortByY(std::vector<Row>& rows) {
  constexpr size_t kRadixFrom = 1 << 12;
  if (rows.size() < kRadixFrom) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.first < b.first; });
    return;
  }
  std::vector<Row> other(rows.size());
  std::vector<uint32_t> count(1 << 16);
  const auto key = [](const Row& r) { return static_cast<uint32_t>(r.first) ^ 0x80000000u; };
  for (int shift : {0, 16}) {
    std::fill(count.begin(), count.end(), 0);
    for (const Row& r : rows) ++count[(key(r) >> shift) & 0xFFFF];
    uint32_t sum = 0;
    for (uint32_t& c : count) {
      const uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const Row& r : rows) other[count[(key(r) >> shift) & 0xFFFF]++] = r;
    rows.swap(other);
  }
}

// Cut along x = c: first the part left of it, second the part right.
void CutVertical(const CornerVector& in, int32_t c, Halves& out) {
  CornerVector& left = out.first;
  CornerVector& right = out.second;
  const auto split =
      std::lower_bound(in.begin(), in.end(), c, [](const Corner& k, int32_t x) { return k.x < x; });
  const size_t p = static_cast<size_t>(split - in.begin());
  // The summed weights per y of everything left of c: the cross-section of
  // the region just left of the line.
  std::vector<Row> section;
  section.reserve(p);
  for (size_t i = 0; i < p; ++i) section.emplace_back(in[i].y, in[i].weight);
  SortByY(section);
  size_t rows = 0;
  for (size_t i = 0; i < section.size();) {
    Row row = section[i];
    size_t j = i + 1;
    for (; j < section.size() && section[j].first == row.first; ++j)
      row.second += section[j].second;
    if (row.second != 0) section[rows++] = row;
    i = j;
  }
  section.resize(rows);
  left.reserve(p + rows);
  left.insert(left.end(), in.begin(), split);
  for (const auto& [y, w] : section) left.push_back(Corner{c, y, -w});
  // Right of c: the section with the column at c added, then the rest.
  right.reserve(in.size() - p + rows);
  size_t s = 0;
  size_t q = p;
  for (; q < in.size() && in[q].x == c; ++q) {
    for (; s < section.size() && section[s].first < in[q].y; ++s) {
      right.push_back(Corner{c, section[s].first, section[s].second});
    }
    int32_t w = in[q].weight;
    if (s < section.size() && section[s].first == in[q].y) w += section[s++].second;
    if (w != 0) right.push_back(Corner{c, in[q].y, w});
  }
  for (; s < section.size(); ++s) right.push_back(Corner{c, section[s].first, section[s].second});
  right.insert(right.end(), in.begin() + static_cast<ptrdiff_t>(q), in.end());
}

// One cut of a region, chosen as SplitBopoPolygon chooses it. False when
// the region's box is too small to hold a line strictly inside it (never
// for a region above 4 vertices).
bool Cut(const CornerVector& region, Halves& out) {
  const int32_t lx = region.front().x, hx = region.back().x;
  int32_t ly = region.front().y, hy = ly;
  for (const Corner& c : region) {
    ly = std::min(ly, c.y);
    hy = std::max(hy, c.y);
  }
  // Through the corner coordinate nearest the middle, or the middle itself
  // (rounded toward zero) when that one is on the border.
  const int64_t cx = (int64_t{lx} + hx) / 2;
  const int64_t cy = (int64_t{ly} + hy) / 2;
  int32_t nx = region.front().x, ny = region.front().y;
  for (const Corner& c : region) {
    if (std::llabs(c.x - cx) < std::llabs(nx - cx)) nx = c.x;
    if (std::llabs(c.y - cy) < std::llabs(ny - cy)) ny = c.y;
  }
  const int32_t x = (nx == lx || nx == hx) ? static_cast<int32_t>(cx) : nx;
  const int32_t y = (ny == ly || ny == hy) ? static_cast<int32_t>(cy) : ny;
  const bool can_v = lx < x && x < hx;
  const bool can_h = ly < y && y < hy;
  const int64_t w = int64_t{hx} - lx;
  const int64_t h = int64_t{hy} - ly;
  if (!can_v && !can_h) return false;
  if (!can_h || (can_v && w > 3 * h)) {
    CutVertical(region, x, out);
    return true;
  }
  if (!can_v || h > 3 * w) {
    CutHorizontal(region, y, out);
    return true;
  }
  Halves vertical;
  CutVertical(region, x, vertical);
  CutHorizontal(region, y, out);
  // The cut with more vertices in all wins, a tie goes horizontal.
  if (vertical.Size() > out.Size()) std::swap(out, vertical);
  return true;
}

// Regions above this many times the limit in corners are cut without
// building their rings first: at that size a region is nearly always one
// part too large to finish, and the ring scan would cost as much as the
// cut.
constexpr size_t kBlindCutFactor = 16;

// Cuts a region (normal form) until every ring of it is within the limit,
// breadth first; appends the rings to out.
void CutRegion(CornerVector whole, size_t max_points, PointRings& out) {
  std::deque<CornerVector> queue;
  if (!whole.empty()) queue.push_back(std::move(whole));
  ManhattanRingScan<SelfTouch>::Rings built;
  std::vector<CornerVector> large;
  const std::vector<int32_t> clockwise{1};
  while (!queue.empty()) {
    CornerVector region = std::move(queue.front());
    queue.pop_front();
    large.clear();
    if (region.size() > kBlindCutFactor * max_points) {
      large.push_back(std::move(region));
    } else {
      built.clear();
      ManhattanRingScan<SelfTouch>::Build(region.data(), region.data() + region.size(), built);
      // The rings within the limit are finished; each larger one is one
      // part of the region (its corners are the region's own when it is
      // the only ring) and is cut.
      for (PointRing& r : built) {
        if (r.size() <= max_points) {
          out.push_back(std::move(r));
        } else if (built.size() == 1) {
          large.push_back(std::move(region));
        } else {
          CornerVector part;
          CornersOfRings(PointRings{std::move(r)}, clockwise, part);
          large.push_back(std::move(part));
        }
      }
    }
    for (CornerVector& part : large) {
      Halves halves;
      if (!Cut(part, halves)) {
        // Nothing left to cut (a region within one unit both ways, a lone
        // square): keep what the scan gives.
        built.clear();
        ManhattanRingScan<SelfTouch>::Build(part.data(), part.data() + part.size(), built);
        for (PointRing& r : built) out.push_back(std::move(r));
        continue;
      }
      if (!halves.first.empty()) queue.push_back(std::move(halves.first));
      if (!halves.second.empty()) queue.push_back(std::move(halves.second));
    }
  }
}

void Append(PointRings& from, PointRings& pieces) {
  pieces.reserve(pieces.size() + from.size());
  for (PointRing& r : from) pieces.push_back(std::move(r));
}

}  // namespace

bool ManhattanRingCorners(const PointRing& ring, CornerVector& out) {
  const bool clockwise = TwiceSignedArea(ring) < 0;
  return AppendRingCorners(ring, clockwise ? 1 : -1, out);
}

bool SplitManhattanWithHoles(const PointRings& rings, size_t max_points, PointRings& pieces) {
  if (rings.empty() || max_points < 4) return false;
  std::vector<int32_t> signs(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    // The outer ring counts +1 inside, every hole -1.
    const bool clockwise = TwiceSignedArea(rings[i]) < 0;
    signs[i] = (clockwise == (i == 0)) ? 1 : -1;
  }
  CornerVector whole;
  if (!CornersOfRings(rings, signs, whole)) return false;
  PointRings out;
  CutRegion(std::move(whole), max_points, out);
  Append(out, pieces);
  return true;
}

bool SplitTouchingManhattanRing(const PointRing& ring, size_t max_points, PointRings& pieces) {
  if (max_points < 4) return false;
  ManhattanCornerSet drawn;
  if (!ManhattanRingCorners(ring, drawn.corners)) return false;
  drawn.Sort();
  // Every vertex of a ring that passes each point once (and has no
  // collinear vertices) gives one corner: two at one position mean a point
  // the ring visits twice.
  const auto same = [](const Corner& a, const Corner& b) { return a.x == b.x && a.y == b.y; };
  if (std::adjacent_find(drawn.corners.begin(), drawn.corners.end(), same) == drawn.corners.end()) {
    return false;
  }
  // Where the ring winds +1 one operand covers, where it winds -1 the
  // other: their union is everything it winds around, in normal form.
  ManhattanCornerSet reversed = drawn;
  for (Corner& c : reversed.corners) c.weight = -c.weight;
  ManhattanCornerSet region;
  ManhattanCornerSet::Boolean(region, drawn, reversed, kBooleanUnion);
  drawn = ManhattanCornerSet();
  reversed = ManhattanCornerSet();
  PointRings out;
  CutRegion(std::move(region.corners), max_points, out);
  Append(out, pieces);
  return true;
}

}  // namespace zoru2::decompose
