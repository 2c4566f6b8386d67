// Hole extraction: the holes of a merged polygon set as solids.

#include <algorithm>
#include <cmath>
#include <exception>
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

void HoleImpl(const PolygonPtrSet& polygons, const GetHoleInPolygonsParams& params,
              PolygonSet& out) {
  PolygonSet merged;
  BooleanOR(polygons, merged);
  NormaliseHoles(merged);

  PolygonSet holes;
  for (auto& polygon : merged) {
    for (size_t i = 1; i < polygon.size(); ++i) holes.push_back({std::move(polygon[i])});
    if (polygon.empty()) {
      polygon.emplace_back();
    } else {
      polygon.resize(1);
    }
  }
  for (auto& h : holes) std::reverse(h[0].begin(), h[0].end());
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
    RemoveIf(holes, [&](size_t i) { return !PassesArea(RingArea(holes[i][0]), params); });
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
