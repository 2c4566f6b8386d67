/*
 * Keeps a ring of integer points in a zoru_malloc array, with flag bits for its Manhattan class
 * and compress form. Init takes ownership of the array, optionally removes duplicate and collinear
 * points, and classifies the ring. A Manhattan, uncompressed ring whose edges strictly alternate
 * between horizontal and vertical is stored as every other vertex, and Vertex rebuilds the dropped
 * corners from their neighbours. The bounding box is cached on first query; transformations either
 * shift it or clear it.
 */
#include "model/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/ring_clean.h"

namespace zoru2 {

namespace {

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Edge i runs from p[i] to p[i+1], wrapping to p[0], and must lie along the axis its parity
// dictates with nonzero length. An odd count cannot close such an alternation. Example:
// (0,0),(10,0),(10,5),(0,5) is horizontal, vertical, horizontal, vertical, so it passes.
bool AlternatesStrictly(const Point<int>* p, uint32_t n) {
  if (n < 4 || n % 2 != 0) return false;
  const bool first_horizontal = p[0].y == p[1].y;
  for (uint32_t i = 0; i < n; ++i) {
    const Point<int>& a = p[i];
    const Point<int>& b = p[i + 1 == n ? 0 : i + 1];
    const bool horizontal = ((i % 2 == 0) == first_horizontal);
    if (horizontal ? (a.y != b.y || a.x == b.x) : (a.x != b.x || a.y == b.y)) return false;
  }
  return true;
}

// prev starts at the last point, so the closing edge is checked too. An edge with dx 3, dy 3 is
// diagonal and gives half-Manhattan unless another edge fails; dx 3, dy 4 returns any-angle at
// once.
uint8_t ClassifyRing(const Point<int>* points, uint32_t count) {
  if (count < 3) return kNotClassified;
  bool manhattan = true;
  Point<int> prev = points[count - 1];
  for (uint32_t i = 0; i < count; ++i) {
    // The difference of two 32-bit values always fits in 64 bits, so the subtraction and Abs64
    // cannot overflow.
    const int64_t dx = Abs64(static_cast<int64_t>(points[i].x) - prev.x);
    const int64_t dy = Abs64(static_cast<int64_t>(points[i].y) - prev.y);
    if (dx != 0 && dy != 0) {
      if (dx != dy) return kAnyAngle;
      manhattan = false;
    }
    prev = points[i];
  }
  return manhattan ? kManhattan : kHalfManhattan;
}

Polygon<int>::Polygon(const Point<int>* points, uint32_t count)
    : Polygon(points, count, PointsFlag(PointsFlag::kCleanPoints)) {}

Polygon<int>::Polygon(const Point<int>* points, uint32_t count, const PointsFlag& flag) {
  Init(CopyPoints(points, count), count, flag);
}

// The polygon takes ownership of the array, which Init either keeps or frees.
Polygon<int>::Polygon(PointArray points, uint32_t count, const PointsFlag& flag) {
  Init(points.release(), count, flag);
}

Polygon<int>::Polygon(const Polygon& other)
    : box_(other.box_),
      points_(CopyPoints(other.points_, other.count_)),
      count_(other.count_),
      flags_(other.flags_) {}

Polygon<int>& Polygon<int>::operator=(const Polygon& other) {
  if (this == &other) return *this;
  // Copy first so that a failed allocation leaves this polygon intact.
  Point<int>* copy = CopyPoints(other.points_, other.count_);
  Release();
  points_ = copy;
  count_ = other.count_;
  box_ = other.box_;
  flags_ = other.flags_;
  return *this;
}

// The moved-from polygon is left empty but keeps its kKeptBits bits.
Polygon<int>::Polygon(Polygon&& other) noexcept
    : box_(other.box_), points_(other.points_), count_(other.count_), flags_(other.flags_) {
  other.box_ = Box<int>();
  other.points_ = nullptr;
  other.count_ = 0;
  other.flags_ = static_cast<uint8_t>((other.flags_ & kKeptBits) | kEmptyBit);
}

Polygon<int>& Polygon<int>::operator=(Polygon&& other) noexcept {
  if (this == &other) return *this;
  Release();
  box_ = other.box_;
  points_ = other.points_;
  count_ = other.count_;
  flags_ = other.flags_;
  other.box_ = Box<int>();
  other.points_ = nullptr;
  other.count_ = 0;
  other.flags_ = static_cast<uint8_t>((other.flags_ & kKeptBits) | kEmptyBit);
  return *this;
}

Polygon<int>::~Polygon() { Release(); }

void Polygon<int>::Release() {
  if (points_ != nullptr) zoru_free(points_);
  points_ = nullptr;
  count_ = 0;
}

void Polygon<int>::Init(Point<int>* points, uint32_t count, const PointsFlag& flag) {
  Release();
  box_ = Box<int>();  // not computed yet (computed on the first BoundingBox)
  flags_ = static_cast<uint8_t>(flags_ & kKeptBits);
  uint8_t compress = flag.Compress();
  if (compress == 3) compress = kNoCompress;  // not a storage form: take the ring as given
  // Only uncompressed input is cleaned; a compressed ring is taken as stored.
  if (compress == kNoCompress && flag.Clean()) {
    unsigned n = count;
    RemoveDuplicateAndCollinearPoint(points, n);
    count = n;
  }
  // Here the array is freed and the polygon left empty, with null points and a count of 0.
  if (count == 0 || (compress == kNoCompress && flag.Clean() && count < 3)) {
    if (points != nullptr) zoru_free(points);
    box_ = Box<int>();
    return;
  }
  // Compressed input is treated as Manhattan whatever class the flag gives.
  uint8_t klass = compress != kNoCompress ? static_cast<uint8_t>(kManhattan) : flag.Class();
  if (klass == kNotClassified) klass = ClassifyRing(points, count);
  // Other rings keep the array as given. Example: an 8-point alternating ring is stored as 4
  // points.
  if (klass != kManhattan || compress != kNoCompress || !AlternatesStrictly(points, count)) {
    points_ = points;
    count_ = count;
    SetClassAndCompress(klass, compress);
    return;
  }
  const uint8_t kind = points[0].y == points[1].y ? kHorizontalFirst : kVerticalFirst;
  const uint32_t half = count / 2;
  Point<int>* stored;
  // Init owns points, so it frees them before rethrowing; Release has already left this polygon
  // empty.
  try {
    stored = AllocatePoints(half);
  } catch (...) {
    zoru_free(points);
    throw;
  }
  // For a horizontal-first ring, vertex 2k+1 shares its y with stored[k] and its x with
  // stored[k+1], which is what Vertex recomputes.
  for (uint32_t i = 0; i < half; ++i) stored[i] = points[2 * i];
  zoru_free(points);
  points_ = stored;
  count_ = half;
  SetClassAndCompress(kManhattan, kind);
}

const Box<int>& Polygon<int>::BoundingBox() const {
  // The cache is written only when its value changes: a degenerate ring
  // (whose box is never valid) keeps the box of the first query, and later
  // queries from several threads only read it.
  if (count_ == 0) {
    static const Box<int> kZeroBox;
    return kZeroBox;
  }
  // An invalid cache means it has not been computed yet or a transformation cleared it.
  if (!box_.IsValid()) {
    const Box<int> box = GetBoundingBox(points_, count_);
    if (!(box_ == box)) box_ = box;
  }
  return box_;
}

// i counts expanded vertices and must be below VertexCount(). Example: horizontal-first storage
// (0,0),(10,5) gives Vertex(1) = (10,0) and Vertex(3) = (0,5).
Point<int> Polygon<int>::Vertex(uint64_t i) const {
  const uint8_t kind = CompressType();
  if (kind == kNoCompress) return points_[i];
  const uint64_t k = i / 2;
  if (i % 2 == 0) return points_[k];
  const Point<int>& a = points_[k];
  const Point<int>& b = points_[k + 1 == count_ ? 0 : k + 1];
  return kind == kHorizontalFirst ? Point<int>(b.x, a.y) : Point<int>(a.x, b.y);
}

template <>
void Polygon<int>::Transform<Transformation>(const Transformation& t) {
  for (uint32_t i = 0; i < count_; ++i) t.Transform(points_[i]);
  box_ = Box<int>();
  const bool negative = t.magnification < 0;
  // A negative magnification mirrors the ring, and reversing the point order restores its winding.
  if (negative && count_ != 0) std::reverse(points_, points_ + count_);
  const uint8_t klass = ManhattanClass();
  if (klass == kManhattan) {
    const bool quarter = t.rotation == 1 || t.rotation == 3;
    const uint8_t kind = CompressType();
    // A quarter turn swaps horizontal and vertical edges, and mirroring with reversal also swaps
    // which edge follows a stored vertex; when both happen they cancel, hence the inequality.
    if (negative != quarter && kind != kNoCompress) {
      SetClassAndCompress(klass, kind == kHorizontalFirst ? kVerticalFirst : kHorizontalFirst);
    }
  } else if (klass == kHalfManhattan && std::fabs(std::fabs(t.magnification) - 1.0) > 1e-9) {
    // Scaling with rounding can bend a 45-degree edge.
    SetClassAndCompress(ClassifyRing(points_, count_), CompressType());
  }
}

template <>
void Polygon<int>::Transform<SimpleTransformation>(const SimpleTransformation& t) {
  for (uint32_t i = 0; i < count_; ++i) t.Transform(points_[i]);
  // A translation moves the box exactly and keeps the class and compress form, so the cache is
  // shifted rather than cleared.
  if (box_.IsValid()) box_.Transform(t);
}

bool operator==(const Polygon<int>& a, const Polygon<int>& b) {
  // Compares the stored points byte for byte together with the low four flag bits; the cached box
  // is not compared.
  if (a.count_ != b.count_ || (a.flags_ & 0xF) != (b.flags_ & 0xF)) return false;
  return a.count_ == 0 ||
         std::memcmp(a.points_, b.points_, sizeof(Point<int>) * static_cast<size_t>(a.count_)) == 0;
}

std::ostream& operator<<(std::ostream& os, const Polygon<int>& p) {
  // Prints the class and compress form, then every expanded vertex.
  os << "polygon[c" << int(p.ManhattanClass()) << 'k' << int(p.CompressType()) << ']';
  const uint64_t n = p.VertexCount();
  for (uint64_t i = 0; i < n; ++i) os << p.Vertex(i);
  return os;
}

}  // namespace zoru2
