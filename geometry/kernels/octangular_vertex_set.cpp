/*
 * Builds and maintains weighted vertex sets of 45-degree regions. Each ring becomes one vertex per
 * corner, and the four slot counts of that vertex record the coverage steps of the edges entering
 * and leaving it; boxes are written directly as four such corners. Every append marks the set
 * dirty and unsorted, and only the sort routines set sorted, leaving clean-up to the set
 * operations. A ring that is not simple is split into its positive and its negative winding lobes,
 * and each is normalized alone before merging. Conversions between 32- and 64-bit sets, plus
 * in-place doubling and halving, support the doubled-coordinate retry.
 */
#include "geometry/kernels/octangular_vertex_set.h"

#include <cmath>

#include "geometry/kernels/compressed_ring_iterator.h"
#include "geometry/kernels/event_sort.h"
#include "geometry/kernels/ring_simple.h"
#include "model/polygon.h"

namespace zoru2 {

namespace {

// The slot of the edge from a to b (distinct points).
template <typename T>
inline int Slot(const Point<T>& a, const Point<T>& b) {
  if (a.x == b.x) return 3;
  if (a.y == b.y) return 1;
  // Same signs of dx and dy give the 45-degree slot 2 and opposite signs give slot 0, so the
  // direction of travel does not change the slot; for a=(0,0), b=(2,-2) the test is true==false,
  // giving 0.
  return ((b.x > a.x) == (b.y > a.y)) ? 2 : 0;
}

// Twice the signed area of a ring, exact (positive counter-clockwise).
template <typename T>
__int128 TwiceArea(const Point<T>* p, size_t n) {
  // Each cross product is taken in 128 bits so that 64-bit coordinates do not overflow; for the
  // counter-clockwise unit square (0,0),(1,0),(1,1),(0,1) the terms are 0, 1, 1 and 0, summing to
  // 2.
  __int128 s = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point<T>& a = p[i];
    const Point<T>& b = p[i + 1 == n ? 0 : i + 1];
    s += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return s;
}

template <typename T>
struct VertexKey {
  // The sort key: vertices are ordered by their point alone.
  const Point<T>& operator()(const OctangularVertex<T, int32_t>& v) const { return v.point; }
};

// The distinct vertices of the polygon's ring, scaled: consecutive repeats
// and a closing repeat of the first point dropped.
template <typename T, typename Vec>
void DistinctVertices(const Polygon<int>& polygon, int scale, Vec& out) {
  out.clear();
  auto push = [&](const Point<int>& q) {
    // The cast happens before the multiply, so long sets scale in 64 bits; repeats are judged on
    // the scaled points.
    const Point<T> p(static_cast<T>(q.x) * scale, static_cast<T>(q.y) * scale);
    if (out.empty() || out.back() != p) out.push_back(p);
  };
  const Point<int>* pts = polygon.points();
  const uint32_t n = polygon.count();
  if (n == 0) return;
  // Compressed storage is expanded through ring iterators: kHorizontalFirst uses variant 1 and
  // every other compressed type uses variant 2.
  switch (polygon.CompressType()) {
    case kNoCompress:
      for (uint32_t i = 0; i < n; ++i) push(pts[i]);
      break;
    case kHorizontalFirst:
      for (auto it = CompressedRingBegin<1>(pts, n); it != CompressedRingEnd<1>(pts, n); ++it) {
        push(*it);
      }
      break;
    default:
      for (auto it = CompressedRingBegin<2>(pts, n); it != CompressedRingEnd<2>(pts, n); ++it) {
        push(*it);
      }
      break;
  }
  while (out.size() > 1 && out.back() == out.front()) out.pop_back();
}

template <typename T>
void AppendBox(typename OctangularVertexSet<T>::VertexVector& v, const Box<T>& b, int32_t s) {
  // These are the counts AddCorner gives the counter-clockwise ring low, (high.x, low.y), high,
  // (low.x, high.y) at weight s. At low, the incoming vertical edge gives +s in slot 3 and the
  // outgoing horizontal edge +s in slot 1; at (high.x, low.y) both are -s.
  v.push_back({b.low, {0, s, 0, s}});
  v.push_back({b.high, {0, s, 0, s}});
  v.push_back({Point<T>(b.low.x, b.high.y), {0, -s, 0, -s}});
  v.push_back({Point<T>(b.high.x, b.low.y), {0, -s, 0, -s}});
}

// The set with every coordinate converted to T (widened, or cut to its low
// 32 bits); counts and flags copied.
template <typename T, typename U>
OctangularVertexSet<T> Converted(const OctangularVertexSet<U>& source) {
  OctangularVertexSet<T> out;
  out.dirty = source.dirty;
  out.sorted = source.sorted;
  out.vertices.reserve(source.vertices.size());
  for (const auto& v : source.vertices) {
    out.vertices.push_back({Point<T>(static_cast<T>(v.point.x), static_cast<T>(v.point.y)),
                            {v.count[0], v.count[1], v.count[2], v.count[3]}});
  }
  return out;
}

}  // namespace

template <typename T>
void OctangularVertexSet<T>::AddCorner(const Point<T>& prev, const Point<T>& cur,
                                       const Point<T>& next, int weight) {
  Vertex v{cur, {0, 0, 0, 0}};
  const int in = Slot(prev, cur);
  // The incoming edge ends at cur, so a non-vertical one contributes -weight here and a vertical
  // one +weight. The slot is assigned first and the outgoing edge is added with +=, because both
  // edges can share a slot: a collinear point on a horizontal run gets -w then +w, which is 0.
  v.count[in] = in == 3 ? weight : -weight;
  const int out = Slot(cur, next);
  v.count[out] += out == 3 ? -weight : weight;
  vertices.push_back(v);
}

template <typename T>
void OctangularVertexSet<T>::AddPolygon(const Polygon<int>& polygon, int scale) {
  std::vector<Point<T>, Allocator<Point<T>>> ring;
  DistinctVertices<T>(polygon, scale, ring);
  const size_t n = ring.size();
  // Fewer than two distinct points return before the flags change.
  if (n < 2) return;
  // A ring that crosses or touches itself covers every lobe.
  const bool simple = polygon.CompressType() != kNoCompress
                          ? RingIsSimple(polygon)
                          : n <= 3 || RingIsSimple(ring.data(), n);
  // Compressed storage is tested on the stored polygon and plain storage on the scaled distinct
  // points, where three or fewer skip the test. A ring that is not simple goes through
  // AddNonZeroRing at weight 1.
  if (!simple) {
    AddNonZeroRing(ring.data(), n, 1);
    return;
  }
  // A clockwise ring has negative area and takes weight -1, so its inside still counts +1: a
  // clockwise unit square gives -2, hence -1.
  const int weight = TwiceArea(ring.data(), n) < 0 ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    AddCorner(ring[i == 0 ? n - 1 : i - 1], ring[i], ring[i + 1 == n ? 0 : i + 1], weight);
  }
  dirty = true;
  sorted = false;
}

// The ring counted +1 and counted -1, each merged alone: the first keeps
// where it winds positive, the second where it winds negative, and the two
// side by side cover every lobe once.
template <typename T>
void OctangularVertexSet<T>::AddNonZeroRing(const Point<T>* points, size_t count, int weight) {
  std::vector<Point<T>, Allocator<Point<T>>> ring;
  for (size_t i = 0; i < count; ++i) {
    if (ring.empty() || !(ring.back() == points[i])) ring.push_back(points[i]);
  }
  while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
  const size_t n = ring.size();
  // Fewer than three distinct points return before the flags change.
  if (n < 3) return;
  // Each sign builds its own set from the ring alone and normalizes it. Only afterwards are its
  // counts multiplied by weight and appended raw to this set.
  for (const int sign : {1, -1}) {
    OctangularVertexSet<T> lobes;
    lobes.vertices.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      lobes.AddCorner(ring[i == 0 ? n - 1 : i - 1], ring[i], ring[i + 1 == n ? 0 : i + 1], sign);
    }
    lobes.dirty = true;
    lobes.sorted = false;
    lobes.Normalize();
    for (Vertex& v : lobes.vertices) {
      for (int32_t& c : v.count) c *= weight;
      vertices.push_back(v);
    }
  }
  dirty = true;
  sorted = false;
}

template <typename T>
void OctangularVertexSet<T>::AddRing(const Point<T>* first, const Point<T>* last, bool flag_a,
                                     bool flag_b) {
  std::vector<Point<T>, Allocator<Point<T>>> ring;
  for (const Point<T>* p = first; p != last; ++p) {
    if (ring.empty() || !(ring.back() == *p)) ring.push_back(*p);
  }
  while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
  const size_t n = ring.size();
  if (n < 2) return;
  // Equal flags give +1 and unequal flags -1, and no area test is made.
  const int weight = flag_a == flag_b ? 1 : -1;
  // The first point's vertex goes last.
  for (size_t k = 1; k <= n; ++k) {
    // For n = 3 the corners are appended for ring[1], ring[2], ring[0].
    const size_t i = k == n ? 0 : k;
    AddCorner(ring[i == 0 ? n - 1 : i - 1], ring[i], ring[i + 1 == n ? 0 : i + 1], weight);
  }
  dirty = true;
  sorted = false;
}

template <typename T>
void OctangularVertexSet<T>::AddBoxes(
    const std::vector<const Box<int>*, Allocator<const Box<int>*>>& boxes) {
  for (const Box<int>* b : boxes) {
    // Invalid boxes are skipped, so the flags change only once a box is appended.
    if (!b->IsValid()) continue;
    AppendBox<T>(vertices, Box<T>(*b), 1);
    dirty = true;
    sorted = false;
  }
}

template <typename T>
void OctangularVertexSet<T>::AddBox(const Box<T>& box) {
  AppendBox<T>(vertices, box, 1);
  dirty = true;
  sorted = false;
}

template <typename T>
void OctangularVertexSet<T>::SubtractBox(const Box<T>& box) {
  AppendBox<T>(vertices, box, -1);
  dirty = true;
  sorted = false;
}

template <typename T>
void OctangularVertexSet<T>::Sort() {
  sorted = true;
  SortByXY(vertices.data(), vertices.size(), VertexKey<T>());
}

template <typename T>
void OctangularVertexSet<T>::RadixSort() {
  sorted = true;
  // 4-byte coordinates take the radix sort; any other width falls back to the comparison sort.
  if constexpr (sizeof(T) == 4) {
    RadixSortByXY(vertices.data(), vertices.size(), VertexKey<T>());
  } else {
    ComparisonSortByXY(vertices.data(), vertices.size(), VertexKey<T>());
  }
}

template <typename T>
void OctangularVertexSet<T>::Clear() {
  vertices.clear();
  dirty = false;
  // An empty set is already in normal form.
  sorted = true;
}

template <typename T>
OctangularVertexSet<T> OctangularVertexSet<T>::FromInt(const OctangularVertexSet<int>& source) {
  return Converted<T>(source);
}

template <typename T>
OctangularVertexSet<T> OctangularVertexSet<T>::FromLong(const OctangularVertexSet<long>& source) {
  return Converted<T>(source);
}

template <typename T>
void OctangularVertexSet<T>::Double() {
  // The flags are left as they are.
  for (auto& v : vertices) {
    v.point.x *= 2;
    v.point.y *= 2;
  }
}

void HalveRounded(Point<long>& point) {
  // Each coordinate is halved in double and rounded with the library's band rounding.
  point.x = detail::RoundBand(static_cast<double>(point.x) * 0.5);
  point.y = detail::RoundBand(static_cast<double>(point.y) * 0.5);
}

template <typename T>
void OctangularVertexSet<T>::Halve() {
  // Only 8-byte sets are halved; on int sets this does nothing.
  if constexpr (sizeof(T) == 8) {
    for (auto& v : vertices) HalveRounded(v.point);
  }
}

// Explicit instantiations, so the members defined here exist for int and long sets.
template class OctangularVertexSet<int>;
template class OctangularVertexSet<long>;

}  // namespace zoru2
