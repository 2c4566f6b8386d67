#include "geometry/kernels/manhattan_corner_set.h"

#include <algorithm>
#include <utility>

#include "core/vector_reserve.h"
#include "geometry/kernels/event_sort.h"
#include "geometry/kernels/manhattan_corner_scan.h"
#include "geometry/kernels/ring_simple.h"
#include "model/ring_clean.h"

namespace zoru2 {

namespace {

using Corner = ManhattanCornerSet::Corner;

struct CornerKey {
  Point<int> operator()(const Corner& c) const { return Point<int>(c.x, c.y); }
};

// Twice the signed area of a full ring, exact (positive counter-clockwise).
__int128 DoubleArea(const Point<int>* p, uint32_t n) {
  __int128 s = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Point<int>& a = p[i];
    const Point<int>& b = p[i + 1 == n ? 0 : i + 1];
    s += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return s;
}

// The corners of a clean rectilinear ring: P(n-1), P0, ..., P(n-2) with
// alternating weights, P0 weighted s. s makes the inside count +1: +1 when
// "closing edge horizontal" equals "clockwise".
void AppendCleanRing(ManhattanCornerSet::CornerVector& out, const Point<int>* p, uint32_t n) {
  const bool closing_horizontal = p[0].y == p[n - 1].y;
  const bool clockwise = DoubleArea(p, n) < 0;
  const int32_t s = closing_horizontal == clockwise ? 1 : -1;
  out.push_back(Corner{p[n - 1].x, p[n - 1].y, -s});
  int32_t w = s;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    out.push_back(Corner{p[i].x, p[i].y, w});
    w = -w;
  }
}

// Appends a full ring's corners, cleaned first where repeated points (a
// closing point included), zero-length edges or collinear mid-points would
// break the alternation of the weights. False (nothing appended) for a ring
// that is not rectilinear after cleaning.
bool AppendRingCorners(ManhattanCornerSet::CornerVector& out, const Point<int>* points,
                       uint32_t count) {
  if (count < 4) return false;
  if (AlternatesStrictly(points, count)) {
    AppendCleanRing(out, points, count);
    return true;
  }
  std::vector<Point<int>, Allocator<Point<int>>> copy(points, points + count);
  unsigned n = count;
  RemoveDuplicateAndCollinearPoint(copy.data(), n);
  if (!AlternatesStrictly(copy.data(), n)) return false;
  AppendCleanRing(out, copy.data(), n);
  return true;
}

}  // namespace

ManhattanCornerSet::ManhattanCornerSet(ManhattanCornerSet&& other) noexcept
    : corners(std::move(other.corners)), dirty(other.dirty), sorted(other.sorted) {
  other.corners.clear();
  other.dirty = false;
  other.sorted = true;
}

ManhattanCornerSet& ManhattanCornerSet::operator=(ManhattanCornerSet&& other) noexcept {
  if (this == &other) return *this;
  corners = std::move(other.corners);
  dirty = other.dirty;
  sorted = other.sorted;
  CornerVector().swap(other.corners);
  other.dirty = false;
  other.sorted = true;
  return *this;
}

void ManhattanCornerSet::AddBox(const Box<int>& box) {
  dirty = true;
  sorted = false;
  corners.push_back(Corner{box.low.x, box.low.y, 1});
  corners.push_back(Corner{box.low.x, box.high.y, -1});
  corners.push_back(Corner{box.high.x, box.high.y, 1});
  corners.push_back(Corner{box.high.x, box.low.y, -1});
}

bool ManhattanCornerSet::AddRing(const Point<int>* points, uint32_t count) {
  if (count < 4) return false;
  if (!RingIsSimple(points, count)) return AddNonZeroRing(points, count, 1);
  if (!AppendRingCorners(corners, points, count)) return false;
  dirty = true;
  sorted = false;
  return true;
}

// The ring's own union with its reverse: where it winds +1 (or more) one
// operand covers, where it winds -1 the other, so the union is every lobe.
// A scan of its own per crossing ring, so simple rings pay nothing.
bool ManhattanCornerSet::AddNonZeroRing(const Point<int>* points, uint32_t count, int32_t weight) {
  ManhattanCornerSet drawn;
  if (count < 4 || !AppendRingCorners(drawn.corners, points, count)) return false;
  drawn.sorted = false;
  ManhattanCornerSet reversed = drawn;
  for (Corner& c : reversed.corners) c.weight = -c.weight;
  Boolean(drawn, drawn, reversed, kBooleanUnion);
  if (drawn.corners.empty()) return false;
  ReserveForAppend(corners, drawn.corners.size());
  for (const Corner& c : drawn.corners) corners.push_back(Corner{c.x, c.y, c.weight * weight});
  dirty = true;
  sorted = false;
  return true;
}

void ManhattanCornerSet::AddPolygon(const Polygon<int>& polygon) {
  const Point<int>* p = polygon.points();
  const uint32_t n = polygon.count();
  if (polygon.CompressType() != kNoCompress && !RingIsSimple(polygon)) {
    std::vector<Point<int>, Allocator<Point<int>>> full;
    polygon.AppendVertices(full);
    AddNonZeroRing(full.data(), static_cast<uint32_t>(full.size()), 1);
    return;
  }
  switch (polygon.CompressType()) {
    case kNoCompress:
      AddRing(p, n);
      return;
    case kHorizontalFirst: {
      // Full ring P0, (X1, Y0), P1, (X2, Y1), ..., P(n-1), (X0, Y(n-1)).
      if (n < 2) return;
      __int128 a = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const Point<int>& pk = p[k];
        const Point<int>& pn = p[k + 1 == n ? 0 : k + 1];
        a += static_cast<__int128>(pk.y) * (static_cast<int64_t>(pk.x) - pn.x);
      }
      const int32_t l = a < 0 ? 1 : -1;
      for (uint32_t k = 0; k < n; ++k) {
        const Point<int>& prev = p[k == 0 ? n - 1 : k - 1];
        corners.push_back(Corner{prev.x, prev.y, -l});
        corners.push_back(Corner{p[k].x, prev.y, l});
      }
      break;
    }
    default: {
      // Vertical first: P0, (X0, Y1), P1, (X1, Y2), ..., P(n-1), (X(n-1), Y0).
      if (n < 2) return;
      __int128 a = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const Point<int>& pk = p[k];
        const Point<int>& pn = p[k + 1 == n ? 0 : k + 1];
        a += static_cast<__int128>(pk.x) * (static_cast<int64_t>(pn.y) - pk.y);
      }
      const int32_t l = a < 0 ? -1 : 1;
      for (uint32_t k = 0; k < n; ++k) {
        const Point<int>& prev = p[k == 0 ? n - 1 : k - 1];
        corners.push_back(Corner{prev.x, prev.y, -l});
        corners.push_back(Corner{prev.x, p[k].y, l});
      }
      break;
    }
  }
  dirty = true;
  sorted = false;
}

void ManhattanCornerSet::Sort() {
  sorted = true;
  SortByXY(corners.data(), corners.size(), CornerKey());
}

void ManhattanCornerSet::RadixSort() {
  sorted = true;
  RadixSortByXY(corners.data(), corners.size(), CornerKey());
}

namespace {

void Finish(ManhattanCornerSet& set) {
  set.dirty = false;
  set.sorted = true;
}

}  // namespace

void ManhattanCornerSet::Boolean(ManhattanCornerSet& out, ManhattanCornerSet& a,
                                 ManhattanCornerSet& b, BooleanType type) {
  if (!a.sorted) a.Sort();
  if (!b.sorted) b.Sort();
  // Room for as many corners as went in (most results have fewer): a
  // result grown by doubling would write most of its corners twice into
  // fresh memory.
  CornerVector result;
  result.reserve(std::max<size_t>(4, a.corners.size() + b.corners.size()));
  switch (static_cast<uint8_t>(type)) {
    case kBooleanUnion:
      ScanCorners<Or>(result, a.corners.data(), a.corners.size(), b.corners.data(),
                      b.corners.size());
      break;
    case kBooleanIntersection:
      ScanCorners<And>(result, a.corners.data(), a.corners.size(), b.corners.data(),
                       b.corners.size());
      break;
    case kBooleanDifference:
      ScanCorners<Sub>(result, a.corners.data(), a.corners.size(), b.corners.data(),
                       b.corners.size());
      break;
    default:
      ScanCorners<Xor>(result, a.corners.data(), a.corners.size(), b.corners.data(),
                       b.corners.size());
      break;
  }
  a.corners.clear();
  b.corners.clear();
  Finish(a);
  Finish(b);
  out.corners = std::move(result);
  Finish(out);
}

void ManhattanCornerSet::Merge() {
  if (!sorted) Sort();
  CornerVector result;
  result.reserve(std::max<size_t>(4, corners.size()));
  ScanCorners<zoru2::Merge>(result, corners.data(), corners.size(), nullptr, 0);
  corners = std::move(result);
  Finish(*this);
}

}  // namespace zoru2
