// The polygon-set entry points: input checks, engine choice by edge class,
// the conversion into kernel input (keeping every ring's orientation) and
// what lands in the output.

#include "geometry/goa/goa.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "core/allocator.h"
#include "core/log.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/kernels/ring_simple.h"
#include "model/ring_clean.h"

namespace zoru2 {

namespace {

void LogFailure(const char* what, const std::exception* e) {
  if (e != nullptr) {
    LogError("goa: ", what, " failed: ", e->what());
  } else {
    LogError("goa: ", what, " failed");
  }
}

// Runs body; an exception is logged and reported as false.
template <typename F>
bool Guard(const char* what, F&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    LogFailure(what, &e);
  } catch (...) {
    LogFailure(what, nullptr);
  }
  return false;
}

}  // namespace

namespace goa {

// True when cleaning would leave the ring as it is: at least 3 points, no
// point equal to its successor (the last to the first included) and none in
// line with its two neighbours.
bool RingIsClean(const std::vector<Point<int>>& r) {
  const size_t n = r.size();
  if (n < 3) return false;
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& p = r[i == 0 ? n - 1 : i - 1];
    const Point<int>& c = r[i];
    const Point<int>& q = r[i + 1 == n ? 0 : i + 1];
    const __int128 cross = static_cast<__int128>(int64_t{c.x} - p.x) * (int64_t{q.y} - c.y) -
                           static_cast<__int128>(int64_t{c.y} - p.y) * (int64_t{q.x} - c.x);
    if (cross == 0) return false;  // also a point equal to a neighbour
  }
  return true;
}

}  // namespace goa

namespace {

// The Manhattan conversion: rings cleaned of repeated and collinear points
// first (a well-formed ring is taken as it is), then added by their
// orientation.
void AddCleanedPolygons(const PolygonPtrSet& set, ManhattanCornerSet& corners) {
  std::vector<std::vector<Point<int>>> rings;
  size_t total = 0;
  for (const auto& polygon : set) total += polygon.size();
  rings.reserve(total);
  PolygonPtrSet cleaned(1);
  auto& holder = cleaned[0];
  holder.reserve(total);
  for (const auto& polygon : set) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      auto* ring = polygon[i];
      if (ring == nullptr) continue;
      if (!goa::RingIsClean(*ring)) {
        auto& r = rings.emplace_back(*ring);
        unsigned n = static_cast<unsigned>(r.size());
        RemoveDuplicateAndCollinearPoint<int>(r.data(), n);
        r.resize(n);
        ring = &r;
      }
      if (ring->size() > 4 && !RingIsSimple(ring->data(), ring->size())) {
        corners.AddNonZeroRing(ring->data(), static_cast<uint32_t>(ring->size()), i == 0 ? 1 : -1);
        continue;
      }
      holder.push_back(ring);
    }
  }
  corners.AddPolygons(cleaned, true, kNoCompress);
}

// A compressed ring (every second vertex) written out in full.
std::vector<Point<int>> ExpandedRing(const std::vector<Point<int>>& p, ManhattanCompressType ct) {
  std::vector<Point<int>> full;
  const size_t n = p.size();
  full.reserve(2 * n);
  for (size_t k = 0; k < n; ++k) {
    const Point<int>& next = p[k + 1 == n ? 0 : k + 1];
    full.push_back(p[k]);
    if (ct == kHorizontalFirst) {
      full.emplace_back(next.x, p[k].y);
    } else {
      full.emplace_back(p[k].x, next.y);
    }
  }
  return full;
}

// Compressed rings go in as stored, but those that cross or touch
// themselves take the non-zero rule.
void AddCompressedRings(const PolygonPtrSet& set, ManhattanCompressType ct,
                        ManhattanCornerSet& corners) {
  PolygonPtrSet simple;
  bool all_simple = true;
  for (const auto& polygon : set) {
    auto& kept = simple.emplace_back();
    for (size_t i = 0; i < polygon.size(); ++i) {
      const auto* ring = polygon[i];
      if (ring != nullptr && ring->size() > 2) {
        const std::vector<Point<int>> full = ExpandedRing(*ring, ct);
        if (!RingIsSimple(full.data(), full.size())) {
          corners.AddNonZeroRing(full.data(), static_cast<uint32_t>(full.size()), i == 0 ? 1 : -1);
          all_simple = false;
          continue;
        }
      }
      kept.push_back(polygon[i]);
    }
  }
  corners.AddPolygons(all_simple ? set : simple, true, ct);
}

void AddCompressedPolygons(const PolygonPtrSet& set, ManhattanCompressType ct,
                           ManhattanCornerSet& corners) {
  if (ct == kNoCompress) {
    AddCleanedPolygons(set, corners);
  } else {
    AddCompressedRings(set, ct, corners);
  }
}

}  // namespace

namespace goa {

// Visits every ring of the set cleaned of repeated and collinear points,
// with its count: +1 for an outer ring, -1 for a hole. Rings left with
// fewer than 3 points are skipped.
template <typename F>
void ForEachCleanRing(const PolygonPtrSet& set, F&& visit) {
  std::vector<Point<int>> r;
  for (const auto& polygon : set) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      const auto* ring = polygon[i];
      if (ring == nullptr) continue;
      const int weight = i == 0 ? 1 : -1;
      if (RingIsClean(*ring)) {
        visit(*ring, weight);
        continue;
      }
      r.assign(ring->begin(), ring->end());
      unsigned n = static_cast<unsigned>(r.size());
      RemoveDuplicateAndCollinearPoint<int>(r.data(), n);
      if (n < 3) continue;
      r.resize(n);
      visit(r, weight);
    }
  }
}

size_t PointCount(const PolygonPtrSet& set) {
  size_t n = 0;
  for (const auto& polygon : set) {
    for (const auto* ring : polygon) n += ring != nullptr ? ring->size() : 0;
  }
  return n;
}

// The 45-degree conversion: every simple ring keeps its orientation
// (clockwise counts +1, counter-clockwise -1); a ring that crosses or
// touches itself counts its non-zero region, +1 as an outer ring and -1 as
// a hole.
void AddOctangular(const PolygonPtrSet& set, OctangularVertexSet<int>& out) {
  out.vertices.reserve(out.vertices.size() + PointCount(set));
  ForEachCleanRing(set, [&](const std::vector<Point<int>>& r, int weight) {
    const size_t n = r.size();
    if (n > 3 && !RingIsSimple(r.data(), n)) {
      out.AddNonZeroRing(r.data(), n, weight);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      out.AddCorner(r[i == 0 ? n - 1 : i - 1], r[i], r[i + 1 == n ? 0 : i + 1], -1);
    }
    out.dirty = true;
    out.sorted = false;
  });
}

void OctangularPolygons(const OctangularVertexSet<int>& set, PolygonSet& out) {
  if (set.vertices.empty()) return;
  auto wide = OctangularVertexSet<long>::FromInt(set);
  zoru2::OctangularPolygons<long> polygons;
  wide.GetRings(false, polygons);
  out.reserve(out.size() + polygons.size());
  for (const auto& polygon : polygons) {
    auto& p = out.emplace_back();
    p.reserve(polygon.size());
    for (const auto& ring : polygon) {
      auto& r = p.emplace_back();
      r.reserve(ring.size());
      for (const auto& pt : ring) r.emplace_back(static_cast<int>(pt.x), static_cast<int>(pt.y));
    }
  }
}

// The any-angle conversion: x-monotone chains, every simple ring as drawn
// (clockwise counts +1, counter-clockwise -1) and every ring that crosses
// or touches itself by its non-zero region, +1 as an outer ring and -1 as a
// hole.
void AddAnyAngle(const PolygonPtrSet& set, AnyAngleSegmentData<int>& out) {
  out.chains.reserve(out.chains.size() + PointCount(set) / 2);
  ForEachCleanRing(set, [&](const std::vector<Point<int>>& r, int weight) {
    if (r.size() > 3 && !RingIsSimple(r.data(), r.size())) {
      out.AddNonZeroRing(r.data(), r.size(), weight);
    } else {
      out.AddOrientedRing(r.data(), r.size());
    }
  });
}

void AnyAnglePolygons(const AnyAngleSegmentData<int>& data, PolygonSet& out) {
  if (data.chains.empty()) return;
  AnyAngleRingBuilder<int> builder;
  builder.BuildRings(data, out);
}

}  // namespace goa

bool CheckPolygonsInvalid(const PolygonPtrSet& polygons, ManhattanCompressType ct) {
  const size_t min_points = (ct != kNoCompress) ? 2 : 3;
  for (const auto& polygon : polygons) {
    if (polygon.empty()) {
      LogError("Input an empty polygon");
      return true;
    }
    for (const auto* ring : polygon) {
      if (ring == nullptr || ring->size() < min_points) {
        if (ct == kNoCompress) {
          LogError("The polygon ring points less than 3");
        } else {
          LogError("The compress polygon ring points less than 2");
        }
        return true;
      }
    }
  }
  return false;
}

void PolygonToPtr(PolygonSet& polygons, PolygonPtrSet& out) {
  out.clear();
  out.reserve(polygons.size());
  for (auto& polygon : polygons) {
    auto& ptrs = out.emplace_back();
    ptrs.reserve(polygon.size());
    for (auto& ring : polygon) {
      unsigned n = static_cast<unsigned>(ring.size());
      RemoveDuplicateAndCollinearPoint<int>(ring.data(), n);
      if (n < 3) n = 0;
      ring.resize(n);
      ptrs.push_back(&ring);
    }
  }
}

namespace goa {

int EdgeClass(const PolygonPtrSet& set) {
  int klass = 1;
  for (const auto& polygon : set) {
    for (const auto* ring : polygon) {
      if (ring == nullptr || ring->size() < 3) continue;
      const auto& r = *ring;
      const size_t n = r.size();
      for (size_t i = 0; i < n; ++i) {
        const Point<int>& a = r[(i + n - 1) % n];
        const Point<int>& b = r[i];
        const int64_t dx = int64_t{b.x} - a.x;
        const int64_t dy = int64_t{b.y} - a.y;
        if (dx == 0 || dy == 0) continue;
        if (std::llabs(dx) != std::llabs(dy)) return 3;
        klass = 2;
      }
    }
  }
  return klass;
}

bool CheckBooleanEmptyOutput(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                             ManhattanCompressType ct) {
  if (a.empty() && (type == kBooleanIntersection || type == kBooleanDifference)) return true;
  if (!a.empty() && b.empty() && type == kBooleanIntersection) return true;
  if (CheckPolygonsInvalid(a, ct)) return true;
  return CheckPolygonsInvalid(b, ct);
}

// From this many input points on, a Manhattan operation fills its corner,
// sort and scan memory (12 bytes a corner, several copies) on huge pages:
// faulting in hundreds of megabytes of fresh memory page by page cost more
// than the sort and the scan together on layer-sized sets.
constexpr size_t kLargePagesPoints = size_t{1} << 20;

void BooleanORManhattanImpl(const PolygonPtrSet& a, ManhattanCompressType ct, PolygonSet& out) {
  const LargePagesScope pages(PointCount(a) >= kLargePagesPoints);
  ManhattanCornerSet corners;
  AddCompressedPolygons(a, ct, corners);
  // The set is ours: merged in place rather than through MergeToPolygons,
  // which keeps the caller's set and so works on a copy.
  corners.Clean();
  const ManhattanCompressType form =
      (ct == kHorizontalFirst || ct == kVerticalFirst) ? ct : kNoCompress;
  BuildPolygonsFromClean(corners.corners.data(), corners.corners.data() + corners.corners.size(),
                         form, out);
}

void BooleanOROctangularImpl(const PolygonPtrSet& a, PolygonSet& out) {
  OctangularVertexSet<int> set;
  AddOctangular(a, set);
  OctangularPolygons(set, out);
}

void BooleanORAnyAngleImpl(const PolygonPtrSet& a, PolygonSet& out) {
  AnyAngleSegmentData<int> data;
  data.dirty = true;
  AddAnyAngle(a, data);
  if (data.chains.empty()) return;
  if (data.dirty) {
    data.dirty = false;
    data.Process(kBooleanUnion);
  }
  AnyAnglePolygons(data, out);
}

void BooleanOctangularImpl(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                           PolygonSet& out) {
  OctangularVertexSet<int> sa;
  OctangularVertexSet<int> sb;
  AddOctangular(a, sa);
  AddOctangular(b, sb);
  sa.Boolean(sa, sb, type);
  OctangularPolygons(sa, out);
}

void BooleanAnyAngleImpl(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                         PolygonSet& out) {
  AnyAngleSegmentData<int> da;
  AnyAngleSegmentData<int> db;
  AddAnyAngle(a, da);
  AddAnyAngle(b, db);
  da.Boolean(da, db, type);
  AnyAnglePolygons(da, out);
}

int BooleanORImpl(const PolygonPtrSet& a, PolygonSet& out) {
  const int klass = EdgeClass(a);
  if (klass == 3) {
    BooleanORAnyAngleImpl(a, out);
  } else if (klass == 2) {
    BooleanOROctangularImpl(a, out);
  } else {
    BooleanORManhattanImpl(a, kNoCompress, out);
  }
  return klass;
}

void BooleanOR(const PolygonPtrSet& a, PolygonSet& out) {
  if (CheckPolygonsInvalid(a, kNoCompress)) return;
  Guard("BooleanOR", [&] { BooleanORImpl(a, out); });
}

void BooleanORManhattan(const PolygonPtrSet& a, ManhattanCompressType ct, PolygonSet& out) {
  if (CheckPolygonsInvalid(a, ct)) return;
  Guard("BooleanORManhattan", [&] { BooleanORManhattanImpl(a, ct, out); });
}

void BooleanOROctangular(const PolygonPtrSet& a, PolygonSet& out) {
  if (CheckPolygonsInvalid(a, kNoCompress)) return;
  Guard("BooleanOROctangular", [&] { BooleanOROctangularImpl(a, out); });
}

void BooleanORAnyAngle(const PolygonPtrSet& a, PolygonSet& out) {
  if (CheckPolygonsInvalid(a, kNoCompress)) return;
  Guard("BooleanORAnyAngle", [&] { BooleanORAnyAngleImpl(a, out); });
}

namespace {

void BooleanManhattanImpl(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                          ManhattanCompressType ct, PolygonSet& out) {
  const LargePagesScope pages(PointCount(a) + PointCount(b) >= kLargePagesPoints);
  ManhattanCornerSet ca;
  ManhattanCornerSet cb;
  AddCompressedPolygons(a, ct, ca);
  AddCompressedPolygons(b, ct, cb);
  const ManhattanCompressType form =
      (ct == kHorizontalFirst || ct == kVerticalFirst) ? ct : kNoCompress;
  // Both sets are ours: the boolean consumes them in place rather than
  // through ManhattanBooleanToPolygons, which keeps the caller's sets and so
  // works on copies.
  if (!ca.sorted) ca.Sort();
  if (!cb.sorted) cb.Sort();
  ManhattanCornerSet::Boolean(ca, ca, cb, type);
  BuildPolygonsFromClean(ca.corners.data(), ca.corners.data() + ca.corners.size(), form, out);
}

// Clears out when the boolean has no output, else runs body; an exception
// clears out too.
template <typename F>
void RunBoolean(const char* what, BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                ManhattanCompressType ct, PolygonSet& out, F&& body) {
  if (CheckBooleanEmptyOutput(type, a, b, ct)) {
    out.clear();
    return;
  }
  if (!Guard(what, body)) out.clear();
}

}  // namespace

void Boolean(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b, PolygonSet& out) {
  RunBoolean("Boolean", type, a, b, kNoCompress, out, [&] {
    if (a.empty()) {
      BooleanORImpl(b, out);
      return;
    }
    if (b.empty()) {
      BooleanORImpl(a, out);
      return;
    }
    int klass = EdgeClass(a);
    if (klass != 3) klass = std::max(klass, EdgeClass(b));
    if (klass == 1) {
      BooleanManhattanImpl(type, a, b, kNoCompress, out);
    } else if (klass == 2) {
      BooleanOctangularImpl(type, a, b, out);
    } else {
      BooleanAnyAngleImpl(type, a, b, out);
    }
  });
}

void BooleanManhattan(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                      ManhattanCompressType ct, PolygonSet& out) {
  RunBoolean("BooleanManhattan", type, a, b, ct, out, [&] {
    if (a.empty()) {
      BooleanORManhattanImpl(b, ct, out);
    } else if (b.empty()) {
      BooleanORManhattanImpl(a, ct, out);
    } else {
      BooleanManhattanImpl(type, a, b, ct, out);
    }
  });
}

void BooleanOctangular(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                       PolygonSet& out) {
  RunBoolean("BooleanOctangular", type, a, b, kNoCompress, out, [&] {
    if (a.empty()) {
      BooleanOROctangularImpl(b, out);
    } else if (b.empty()) {
      BooleanOROctangularImpl(a, out);
    } else {
      BooleanOctangularImpl(type, a, b, out);
    }
  });
}

void BooleanAnyAngle(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                     PolygonSet& out) {
  RunBoolean("BooleanAnyAngle", type, a, b, kNoCompress, out, [&] {
    if (a.empty()) {
      BooleanORAnyAngleImpl(b, out);
    } else if (b.empty()) {
      BooleanORAnyAngleImpl(a, out);
    } else {
      BooleanAnyAngleImpl(type, a, b, out);
    }
  });
}

namespace {

void CopyPolygon(const std::vector<std::vector<Point<int>>*>& polygon, PolygonSet& out) {
  auto& copy = out.emplace_back();
  copy.reserve(polygon.size());
  for (const auto* ring : polygon) copy.push_back(*ring);
}

}  // namespace

void BooleanORForInternalUse(const PolygonPtrSet& a, PolygonSet& out) {
  if (CheckPolygonsInvalid(a, kNoCompress)) return;
  Guard("BooleanORForInternalUse", [&] {
    if (a.size() == 1) {
      if (!a[0].empty() && !a[0][0]->empty()) CopyPolygon(a[0], out);
      return;
    }
    BooleanORImpl(a, out);
    if (out.empty()) {
      out.reserve(a.size());
      for (const auto& polygon : a) {
        if (!polygon.empty()) CopyPolygon(polygon, out);
      }
    }
  });
}

bool Intersect(const PolygonPtrSet& a, const Box<int>& box, PolygonSet& out) {
  if (CheckPolygonsInvalid(a, kNoCompress)) return false;
  PolygonPtrSet kept;
  for (const auto& polygon : a) {
    const Box<int> bb = RingBoundingBox(*polygon[0]);
    if (box.low.x < bb.high.x && bb.low.x < box.high.x && box.low.y < bb.high.y &&
        bb.low.y < box.high.y) {
      kept.push_back(polygon);
    }
  }
  std::vector<Point<int>> ring{Point<int>(box.low.x, box.low.y), Point<int>(box.low.x, box.high.y),
                               Point<int>(box.high.x, box.high.y),
                               Point<int>(box.high.x, box.low.y)};
  PolygonPtrSet clip{{&ring}};
  Boolean(kBooleanIntersection, kept, clip, out);
  return !out.empty();
}

}  // namespace goa
}  // namespace zoru2
