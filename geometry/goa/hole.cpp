// Hole extraction: the holes of a merged polygon set as solids.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "core/log.h"
#include "geometry/goa/goa.h"
#include "geometry/goa/goa_internal.h"
#include "model/ring_clean.h"

namespace zoru2::goa {

namespace {

using Ring = std::vector<Point<int>>;

double RingArea(const Ring& r) {
  const size_t n = r.size();
  if (n < 3) return 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& prev = r[(i + n - 1) % n];
    const Point<int>& next = r[(i + 1) % n];
    sum = std::fma(static_cast<double>(r[i].y), static_cast<double>(prev.x) - next.x, sum);
  }
  return std::fabs(sum) / 2;
}

// Crossing count; a point on an edge is not contained.
bool RingContains(const Ring& r, const Point<int>& p) {
  const size_t n = r.size();
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 1; i <= n; ++i) {
    Point<int> a = r[i - 1];
    Point<int> b = r[i % n];
    if (a.x == b.x) continue;
    if (b.x < a.x) std::swap(a, b);
    if (p.x < a.x || p.x >= b.x) continue;
    const int64_t v =
        (int64_t{p.y} - a.y) * (int64_t{b.x} - a.x) - (int64_t{p.x} - a.x) * (int64_t{b.y} - a.y);
    if (v == 0) return false;
    if (v > 0) inside = !inside;
  }
  return inside;
}

// g lies strictly inside h.
bool Nested(const Ring& g, const Ring& h) {
  if (g.empty() || h.size() < 3) return false;
  const Box<int> gb = RingBoundingBox(g);
  const Box<int> hb = RingBoundingBox(h);
  return hb.low.x < gb.low.x && gb.high.x < hb.high.x && hb.low.y < gb.low.y &&
         gb.high.y < hb.high.y && RingContains(h, g[0]);
}

void CleanRing(Ring& r) {
  unsigned n = static_cast<unsigned>(r.size());
  RemoveDuplicateAndCollinearPoint<int>(r.data(), n);
  r.resize(n);
}

// Holes of 5 or more points may be several holes touching at vertices: they
// are united as solids and put back as separate holes.
void NormaliseHoles(PolygonSet& merged) {
  for (auto& polygon : merged) {
    if (polygon.size() < 2) continue;
    PolygonPtrSet collected;
    size_t j = 1;
    size_t k = polygon.size() - 1;
    while (j <= k) {
      if (polygon[j].size() <= 4) {
        ++j;
        continue;
      }
      std::swap(polygon[j], polygon[k]);
      std::reverse(polygon[k].begin(), polygon[k].end());
      CleanRing(polygon[k]);
      collected.push_back({&polygon[k]});
      --k;
    }
    if (collected.empty()) continue;
    PolygonSet united;
    Boolean(kBooleanUnion, collected, PolygonPtrSet(), united);
    polygon.resize(j);
    for (auto& u : united) {
      std::reverse(u[0].begin(), u[0].end());
      polygon.push_back(std::move(u[0]));
    }
  }
}

// Cuts a ring at every vertex it passes twice into loops that pass each
// vertex once. Appends the loops of 3 points or more.
void SplitAtRepeatedVertices(const Ring& ring, std::vector<Ring>& loops) {
  Ring stack;
  stack.reserve(ring.size());
  std::map<Point<int>, size_t> at;  // vertex -> its place on the stack
  for (const Point<int>& p : ring) {
    const auto found = at.find(p);
    if (found == at.end()) {
      at.emplace(p, stack.size());
      stack.push_back(p);
      continue;
    }
    // Back at p: the stack above it closes a loop.
    const size_t k = found->second;
    if (stack.size() - k >= 3) loops.emplace_back(stack.begin() + k, stack.end());
    for (size_t i = k + 1; i < stack.size(); ++i) at.erase(stack[i]);
    stack.resize(k + 1);
  }
  if (stack.size() >= 3) loops.push_back(std::move(stack));
}

// The merge writes a void that touches the outline at single points into
// the outline itself, as a loop turning the other way. Such outlines are
// cut into their loops: loops turning like the outline stay outlines (each
// its own polygon), the others join the polygon's holes.
void SplitSelfTouchingOutlines(PolygonSet& merged) {
  const size_t count = merged.size();
  for (size_t i = 0; i < count; ++i) {
    if (merged[i].empty()) continue;
    const Ring& outline = merged[i][0];
    std::vector<Point<int>> sorted(outline.begin(), outline.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) continue;
    std::vector<Ring> loops;
    SplitAtRepeatedVertices(outline, loops);
    const bool outline_cw = TwiceSignedArea(outline) < 0;
    std::vector<Ring> outlines;
    std::vector<Ring> voids;
    for (Ring& loop : loops) {
      const __int128 a = TwiceSignedArea(loop);
      if (a == 0) continue;
      ((a < 0) == outline_cw ? outlines : voids).push_back(std::move(loop));
    }
    if (outlines.empty()) continue;
    std::vector<Ring> rings = std::move(merged[i]);
    merged[i].clear();
    merged[i].push_back(std::move(outlines[0]));
    for (Ring& v : voids) merged[i].push_back(std::move(v));
    for (size_t h = 1; h < rings.size(); ++h) merged[i].push_back(std::move(rings[h]));
    for (size_t o = 1; o < outlines.size(); ++o) merged.push_back({std::move(outlines[o])});
  }
}

bool PassesArea(double a, const GetHoleInPolygonsParams& p) {
  if (p.exclude_equal_area) return std::fabs(a - p.min_area) > 1e-9;
  const bool above = p.min_area_exclusive ? p.min_area < a : p.min_area <= a;
  const bool below = p.max_area_exclusive ? a < p.max_area : a <= p.max_area;
  return above && below;
}

template <typename Pred>
void RemoveIf(PolygonSet& set, Pred pred) {
  PolygonSet kept;
  kept.reserve(set.size());
  for (size_t i = 0; i < set.size(); ++i) {
    if (!pred(i)) kept.push_back(std::move(set[i]));
  }
  set = std::move(kept);
}

// An island inside a void that meets the void's ring at a point is joined
// to the solid around the void through that point: the void is the ring's
// inside less such islands (and the islands that touch those in turn). So
// voids that touch one another at the corners of an island, which the merge
// writes as one ring around them all, come out as those voids without the
// island. holes[k] is a clockwise ring of a hole of merged[owner[k]]; a hole
// with islands cut out is replaced by its pieces (appended at the end).
void CutTouchingIslands(PolygonSet& merged, const std::vector<size_t>& owner, PolygonSet& holes) {
  std::vector<std::pair<Point<int>, size_t>> vertices;  // outline vertex -> its polygon
  std::vector<Box<int>> boxes(merged.size());
  for (size_t m = 0; m < merged.size(); ++m) {
    if (merged[m].empty() || merged[m][0].empty()) continue;
    boxes[m] = RingBoundingBox(merged[m][0]);
    for (const Point<int>& p : merged[m][0]) vertices.emplace_back(p, m);
  }
  std::sort(vertices.begin(), vertices.end());
  const size_t count = holes.size();
  std::vector<size_t> picked;
  std::vector<const Ring*> queue;
  for (size_t k = 0; k < count; ++k) {
    if (holes[k].empty() || holes[k][0].size() < 3) continue;
    const Box<int> hb = RingBoundingBox(holes[k][0]);
    picked.clear();
    queue.assign(1, &holes[k][0]);
    while (!queue.empty()) {
      const Ring* ring = queue.back();
      queue.pop_back();
      for (const Point<int>& p : *ring) {
        auto it = std::lower_bound(vertices.begin(), vertices.end(), std::make_pair(p, size_t{0}));
        for (; it != vertices.end() && it->first == p; ++it) {
          const size_t m = it->second;
          const Box<int>& b = boxes[m];
          if (m == owner[k] || b.low.x < hb.low.x || b.low.y < hb.low.y || b.high.x > hb.high.x ||
              b.high.y > hb.high.y) {
            continue;
          }
          if (std::find(picked.begin(), picked.end(), m) != picked.end()) continue;
          picked.push_back(m);
          queue.push_back(&merged[m][0]);
        }
      }
    }
    if (picked.empty()) continue;
    Ring outline = std::move(holes[k][0]);
    PolygonPtrSet void_set{{&outline}};
    PolygonPtrSet islands;
    for (const size_t m : picked) islands.push_back({&merged[m][0]});
    PolygonSet pieces;
    Boolean(kBooleanDifference, void_set, islands, pieces);
    SplitSelfTouchingOutlines(pieces);
    holes[k].clear();
    for (auto& piece : pieces) {
      if (holes[k].empty()) {
        holes[k] = std::move(piece);
      } else {
        holes.push_back(std::move(piece));
      }
    }
  }
  RemoveIf(holes, [&](size_t i) { return holes[i].empty() || holes[i][0].size() < 3; });
}

// The points and the ring, as a key that does not depend on where the ring
// starts or which way it runs.
std::vector<Point<int>> RingKey(Ring ring) {
  CleanRing(ring);
  std::sort(ring.begin(), ring.end());
  return ring;
}

// Solid joins at corners: outlines that meet only at points can enclose a
// void together that is a hole of none of them (a frame whose sides touch
// at the corners of the void, or two L shapes touching at two points). Such
// voids are the bounded parts of what a box around those outlines leaves
// when the outlines, filled, are taken out of it: that region's rings, cut
// into loops at the points they pass twice, bound its parts one loop each,
// and every loop turning like an outline, but the box, is a void. Only
// outlines that share a vertex with another take part (a void needs two to
// close it at points; a void inside one outline is its hole already). New
// voids go to holes as clockwise rings, without an owner.
void AddVoidsBetweenOutlines(const PolygonSet& merged, std::vector<size_t>& owner,
                             PolygonSet& holes) {
  std::vector<std::pair<Point<int>, size_t>> vertices;
  for (size_t m = 0; m < merged.size(); ++m) {
    if (merged[m].empty()) continue;
    for (const Point<int>& p : merged[m][0]) vertices.emplace_back(p, m);
  }
  std::sort(vertices.begin(), vertices.end());
  std::vector<char> touching(merged.size(), 0);
  size_t count = 0;
  for (size_t i = 0; i + 1 < vertices.size(); ++i) {
    if (vertices[i].first != vertices[i + 1].first ||
        vertices[i].second == vertices[i + 1].second) {
      continue;
    }
    for (const size_t m : {vertices[i].second, vertices[i + 1].second}) {
      if (!touching[m]) ++count;
      touching[m] = 1;
    }
  }
  if (count < 2) return;
  PolygonPtrSet outlines;
  int64_t lx = INT64_MAX, ly = INT64_MAX, hx = INT64_MIN, hy = INT64_MIN;
  for (size_t m = 0; m < merged.size(); ++m) {
    if (!touching[m]) continue;
    outlines.push_back({const_cast<Ring*>(&merged[m][0])});
    for (const Point<int>& p : merged[m][0]) {
      lx = std::min<int64_t>(lx, p.x);
      ly = std::min<int64_t>(ly, p.y);
      hx = std::max<int64_t>(hx, p.x);
      hy = std::max<int64_t>(hy, p.y);
    }
  }
  // One unit around the outlines, so that the box's ring meets none of them;
  // at the edge of the coordinate range the box is the outlines' own and
  // its ring is told apart by its corners.
  const int x0 = ClampToCoord(lx - 1), y0 = ClampToCoord(ly - 1), x1 = ClampToCoord(hx + 1),
            y1 = ClampToCoord(hy + 1);
  Ring frame{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  PolygonSet around;
  Boolean(kBooleanDifference, PolygonPtrSet{{&frame}}, outlines, around);
  std::vector<std::vector<Point<int>>> known;
  known.reserve(holes.size());
  for (const auto& h : holes) known.push_back(RingKey(h[0]));
  std::sort(known.begin(), known.end());
  const std::vector<Point<int>> frame_key = RingKey(frame);
  std::vector<Ring> loops;
  for (const auto& polygon : around) {
    for (const Ring& ring : polygon) {
      loops.clear();
      SplitAtRepeatedVertices(ring, loops);
      for (Ring& loop : loops) {
        if (TwiceSignedArea(loop) >= 0) continue;  // a solid's outline
        std::vector<Point<int>> key = RingKey(loop);
        if (key == frame_key || std::binary_search(known.begin(), known.end(), key)) continue;
        CleanRing(loop);
        if (loop.size() < 3) continue;
        holes.push_back({std::move(loop)});
        owner.push_back(SIZE_MAX);
      }
    }
  }
}

void HoleImpl(const PolygonPtrSet& polygons, const GetHoleInPolygonsParams& params,
              PolygonSet& out) {
  PolygonSet merged;
  BooleanOR(polygons, merged);
  SplitSelfTouchingOutlines(merged);
  NormaliseHoles(merged);

  PolygonSet holes;
  std::vector<size_t> owner;
  for (size_t m = 0; m < merged.size(); ++m) {
    auto& polygon = merged[m];
    for (size_t i = 1; i < polygon.size(); ++i) {
      holes.push_back({std::move(polygon[i])});
      owner.push_back(m);
    }
    if (polygon.empty()) {
      polygon.emplace_back();
    } else {
      polygon.resize(1);
    }
  }
  for (auto& h : holes) std::reverse(h[0].begin(), h[0].end());
  AddVoidsBetweenOutlines(merged, owner, holes);
  CutTouchingIslands(merged, owner, holes);
  std::sort(holes.begin(), holes.end(), [](const auto& a, const auto& b) {
    const Box<int> ba = RingBoundingBox(a[0]);
    const Box<int> bb = RingBoundingBox(b[0]);
    if (ba.low.x != bb.low.x) return ba.low.x < bb.low.x;
    return ba.low.y < bb.low.y;
  });

  if (params.drop_holes_with_holes) {
    PolygonSet& h = holes;
    RemoveIf(h, [&](size_t i) {
      for (size_t g = i + 1; g < h.size(); ++g) {
        if (Nested(h[g][0], h[i][0])) return true;
      }
      return false;
    });
  }
  if (params.drop_holes_with_islands) {
    PolygonPtrSet ptrs;
    PolygonToPtr(holes, ptrs);
    PolygonSet united;
    BooleanOR(ptrs, united);
    holes = std::move(united);
    RemoveIf(holes, [&](size_t i) {
      for (const auto& m : merged) {
        if (!m.empty() && Nested(m[0], holes[i][0])) return true;
      }
      return false;
    });
  }
  if (params.filter_area) {
    RemoveIf(holes, [&](size_t i) {
      double area = RingArea(holes[i][0]);
      for (size_t r = 1; r < holes[i].size(); ++r) area -= RingArea(holes[i][r]);
      return !PassesArea(area, params);
    });
  }
  if (!params.drop_holes_with_holes && !params.drop_holes_with_islands) {
    PolygonPtrSet ptrs;
    PolygonToPtr(holes, ptrs);
    BooleanOR(ptrs, out);
  } else {
    out = holes;
  }
}

}  // namespace

void Hole(const PolygonPtrSet& polygons, const GetHoleInPolygonsParams& params, PolygonSet& out) {
  if (CheckPolygonsInvalid(polygons, kNoCompress)) return;
  if (params.filter_area && !params.exclude_equal_area) {
    if (params.max_area < params.min_area) return;
    if (std::fabs(params.min_area - params.max_area) <= 1e-9 &&
        (params.min_area_exclusive || params.max_area_exclusive)) {
      return;
    }
  }
  try {
    HoleImpl(polygons, params, out);
  } catch (const std::exception& e) {
    LogError("goa: Hole failed: ", e.what());
  } catch (...) {
    LogError("goa: Hole failed");
  }
}

}  // namespace zoru2::goa
