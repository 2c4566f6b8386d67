// Set operations on 45-degree vertex sets: boolean, intersection, cleaning
// and ring extraction, each with its one doubled-coordinate retry.
#include <cassert>
#include <climits>
#include <type_traits>
#include <utility>

#include "core/log.h"
#include "geometry/kernels/octangular_ring_builder.h"
#include "geometry/kernels/octangular_scan.h"
#include "geometry/kernels/octangular_vertex_set.h"

namespace zoru2 {

namespace {

using IntSet = OctangularVertexSet<int>;
using LongSet = OctangularVertexSet<long>;

void LogRetryFailed() {
  LogError("45-degree scan met an off-grid crossing on doubled coordinates; result left empty.");
}

// A scan pass that finished: on input that was not made of closed rings its
// output is no region boundary, so it is dropped with an ERROR. False: an
// off-grid crossing.
template <typename Vector>
bool Finished(bool ok, bool closed, Vector& out) {
  if (!ok) return false;
  if (!closed) {
    LogError("45-degree input holds open rings; result left empty.");
    out.clear();
  }
  return true;
}

template <typename T>
bool PairScan(const OctangularVertexSet<T>& a, const OctangularVertexSet<T>& b, BooleanType type,
              typename OctangularVertexSet<T>::VertexVector& out) {
  bool closed = true;
  bool ok;
  switch (static_cast<uint8_t>(type)) {
    case kBooleanUnion:
      ok = RunPairScan<T, Or>(a, b, out, &closed);
      break;
    case kBooleanIntersection:
      ok = RunPairScan<T, And>(a, b, out, &closed);
      break;
    case kBooleanDifference:
      ok = RunPairScan<T, Sub>(a, b, out, &closed);
      break;
    default:
      ok = RunPairScan<T, Xor>(a, b, out, &closed);
      break;
  }
  return Finished(ok, closed, out);
}

template <typename T>
bool MergeScan(const typename OctangularVertexSet<T>::VertexVector& in,
               typename OctangularVertexSet<T>::VertexVector& out) {
  bool closed = true;
  const bool ok = RunMergeScan<T>(in.data(), in.size(), out, &closed);
  return Finished(ok, closed, out);
}

// A halved doubled-coordinate result back in 32 bits. The inputs were 32-bit,
// so the halved coordinates fit; only their low 32 bits are kept.
IntSet Narrowed(const LongSet& halved) {
#ifndef NDEBUG
  for (const auto& v : halved.vertices) {
    assert(v.point.x >= INT_MIN && v.point.x <= INT_MAX && v.point.y >= INT_MIN &&
           v.point.y <= INT_MAX);
  }
#endif
  return IntSet::FromLong(halved);
}

// The doubled pass of every 32-bit operation on two sorted sets: widen,
// double, scan, correct the half-grid corners, halve and narrow. Empty (with
// an ERROR) should even the doubled scan fail.
IntSet DoubledBoolean(const IntSet& a, const IntSet& b, BooleanType type) {
  LongSet da = LongSet::FromInt(a);
  LongSet db = LongSet::FromInt(b);
  da.Double();
  db.Double();
  LongSet c;
  if (!PairScan<long>(da, db, type, c.vertices) || !c.RebuildImpl(false)) {
    LogRetryFailed();
    return IntSet();
  }
  c.Halve();
  IntSet out = Narrowed(c);
  out.dirty = false;
  out.sorted = true;
  return out;
}

// The 64-bit doubled retry of the merge of a sorted set.
template <typename Set>
bool DoubledClean(const Set& source, LongSet& result) {
  if constexpr (std::is_same_v<Set, IntSet>) {
    result = LongSet::FromInt(source);
  } else {
    result = source;
  }
  result.Double();
  if (!result.CleanImpl(false)) return false;
  result.dirty = false;
  if (!result.RebuildImpl(false)) return false;
  result.Halve();
  return true;
}

}  // namespace

// --- 32-bit sets --------------------------------------------------------

template <>
bool IntSet::TryIntersect(const IntSet& other, IntSet& out) const {
  return RunPairScan<int, And>(*this, other, out.vertices);
}
template <>
bool IntSet::TrySubtract(const IntSet& other, IntSet& out) const {
  return RunPairScan<int, Sub>(*this, other, out.vertices);
}
template <>
bool IntSet::TryXor(const IntSet& other, IntSet& out) const {
  return RunPairScan<int, Xor>(*this, other, out.vertices);
}
template <>
bool IntSet::TryUnion(const IntSet& other, IntSet& out) const {
  return RunPairScan<int, Or>(*this, other, out.vertices);
}

template <>
void IntSet::Boolean(IntSet& a, IntSet& b, BooleanType type) {
  if (!a.sorted) a.Sort();
  if (!b.sorted) b.Sort();
  IntSet r;
  if (!PairScan<int>(a, b, type, r.vertices)) r = DoubledBoolean(a, b, type);
  a.Clear();
  b.Clear();
  VertexVector().swap(vertices);
  vertices.swap(r.vertices);
  dirty = false;
  sorted = true;
}

template <>
void IntSet::Intersect(const IntSet& a, const IntSet& b, IntSet& out) {
  IntSet r;
  if (!PairScan<int>(a, b, kBooleanIntersection, r.vertices)) {
    r = DoubledBoolean(a, b, kBooleanIntersection);
  }
  out.vertices.swap(r.vertices);
  out.dirty = false;
  out.sorted = true;
}

template <>
void IntSet::Normalize() {
  if (!sorted) Sort();
  if (dirty) {
    VertexVector clean;
    if (!MergeScan<int>(vertices, clean)) {
      // The originals are still intact: the doubled pass starts from them.
      LongSet doubled;
      clean.clear();
      if (DoubledClean(*this, doubled)) {
        clean = Narrowed(doubled).vertices;
      } else {
        LogRetryFailed();
      }
    }
    vertices.swap(clean);
    dirty = false;
  }
}

template <>
void IntSet::GetRings(bool join_holes, IntRings& out) {
  Normalize();
  OctangularRingBuilder<int>::BuildRings(vertices.data(), vertices.data() + vertices.size(),
                                         join_holes, out);
}

template <>
void IntSet::GetDoubleRings(std::vector<std::vector<std::pair<double, double>>>& out) {
  IntRings rings;
  GetRings(true, rings);
  ReplaceWithDoubleRings(rings, out);
}

// --- 64-bit sets --------------------------------------------------------

template <>
bool LongSet::TryIntersect(const LongSet& other, LongSet& out) const {
  return RunPairScan<long, And>(*this, other, out.vertices);
}

template <>
bool LongSet::CleanImpl(bool may_retry) {
  VertexVector clean;
  if (!MergeScan<long>(vertices, clean)) {
    if (!may_retry) return false;
    LongSet doubled;
    clean.clear();
    if (DoubledClean(*this, doubled)) {
      clean.swap(doubled.vertices);
    } else {
      LogRetryFailed();
    }
  }
  vertices.swap(clean);
  return true;
}

template <>
void LongSet::Clean() {
  CleanImpl(true);
}

template <>
void LongSet::Normalize() {
  if (!sorted) Sort();
  if (dirty) Clean();
  dirty = false;
}

template <>
bool LongSet::GetPolygonsImpl(bool join_holes, OctangularPolygons<long>& out, bool may_retry) {
  if (!sorted) Sort();
  if (dirty) {
    if (!CleanImpl(may_retry)) return false;
    dirty = false;
  }
  OctangularRingBuilder<long>::BuildPolygons(vertices.data(), vertices.data() + vertices.size(),
                                             join_holes, out);
  return true;
}

template <>
void LongSet::GetRings(bool join_holes, OctangularPolygons<long>& out) {
  GetPolygonsImpl(join_holes, out, true);
}

template <>
bool LongSet::RebuildImpl(bool may_retry) {
  OctangularPolygons<long> polygons;
  if (!GetPolygonsImpl(false, polygons, may_retry)) return false;
  std::vector<Box<long>> subtract;
  std::vector<Box<long>> add;
  for (const auto& polygon : polygons) {
    for (const auto& ring : polygon) {
      const size_t n = ring.size();
      if (n <= 2) continue;
      for (size_t k = 0; k < n; ++k) {
        // Starting with the last point as the middle of its corner.
        const size_t i = (k + n - 1) % n;
        const Point<long>& c = ring[i];
        if (c.x % 2 == 0) continue;
        const Point<long>& p = ring[(i + n - 1) % n];
        const Point<long>& nx = ring[(i + 1) % n];
        const __int128 twice_area = static_cast<__int128>(c.x - p.x) * (nx.y - p.y) -
                                    static_cast<__int128>(nx.x - p.x) * (c.y - p.y);
        const Box<long> box(c.x - 1, c.y - 1, c.x + 1, c.y + 1);
        // A clockwise turn is a convex corner of a clockwise outer ring (and
        // a concave one of a counter-clockwise hole): cut it off.
        (twice_area < 0 ? subtract : add).push_back(box);
      }
    }
  }
  for (const Box<long>& b : subtract) SubtractBox(b);
  for (const Box<long>& b : add) AddBox(b);
  if (!sorted) Sort();
  if (dirty) {
    if (!CleanImpl(may_retry)) return false;
    dirty = false;
  }
  return true;
}

template <>
void LongSet::Rebuild() {
  RebuildImpl(true);
}

template <>
bool LongSet::TrySubtract(const LongSet& other, LongSet& out) const {
  return RunPairScan<long, Sub>(*this, other, out.vertices);
}
template <>
bool LongSet::TryXor(const LongSet& other, LongSet& out) const {
  return RunPairScan<long, Xor>(*this, other, out.vertices);
}
template <>
bool LongSet::TryUnion(const LongSet& other, LongSet& out) const {
  return RunPairScan<long, Or>(*this, other, out.vertices);
}

template <>
void LongSet::Boolean(LongSet& a, LongSet& b, BooleanType type) {
  if (!a.sorted) a.Sort();
  if (!b.sorted) b.Sort();
  LongSet r;
  if (type == kBooleanIntersection) {
    a.Intersect(b, r);
  } else if (!PairScan<long>(a, b, type, r.vertices)) {
    // On doubled coordinates every crossing of the allowed directions lies
    // on the grid; the half-grid corners are cut off or filled, and the
    // result halved back.
    LongSet da = a;
    LongSet db = b;
    da.Double();
    db.Double();
    LongSet c;
    PairScan<long>(da, db, type, c.vertices);
    if (c.RebuildImpl(false)) {
      c.Halve();
    } else {
      LogRetryFailed();
      c.Clear();
    }
    r = std::move(c);
  }
  a.Clear();
  b.Clear();
  VertexVector().swap(vertices);
  vertices.swap(r.vertices);
  dirty = false;
  sorted = true;
}

template <>
void LongSet::Intersect(const LongSet& other, LongSet& out) const {
  out.Clear();
  if (PairScan<long>(*this, other, kBooleanIntersection, out.vertices)) return;
  LongSet a = *this;
  LongSet b = other;
  a.Double();
  b.Double();
  LongSet c;
  if (!PairScan<long>(a, b, kBooleanIntersection, c.vertices) || !c.RebuildImpl(false)) {
    LogRetryFailed();
    out.Clear();
    return;
  }
  c.Halve();
  out = std::move(c);
}

}  // namespace zoru2
