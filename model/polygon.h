#ifndef ZORU_MODEL_POLYGON_H_
#define ZORU_MODEL_POLYGON_H_

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "core/allocator.h"
#include "core/vector_reserve.h"
#include "model/box.h"
#include "model/point.h"
#include "model/point_array.h"
#include "model/shape_type.h"
#include "model/transformation.h"

namespace zoru2 {

template <typename T>
class Polygon;

// One closed ring of int points (database units); the last point connects
// back to the first.
//
// Storage: points_ is an array from zoru_malloc owned by the polygon (null
// when empty), count_ the number of stored points. A Manhattan ring whose
// edges alternate horizontal and vertical is stored compressed (every second
// vertex, see ManhattanCompressType), so count_ is then half the vertex count.
// flags_: bits 0-1 ManhattanCompressType, bits 2-3 ShapeManhattanType, bit 4
// set while default-constructed or moved from (cleared by Init), bits 5-7
// carry no meaning and every write keeps them.
//
// box_ caches the bounding box: invalid means "not computed yet", the zero box
// marks an empty polygon. It is mutable: BoundingBox() const refreshes it, so
// one polygon must not be queried from two threads while its cache is stale.
//
// The fields are public because format readers and geometry engines fill and
// read them directly; whoever writes them keeps the invariants above.
template <>
class Polygon<int> {
 public:
  static constexpr uint8_t kEmptyBit = 0x10;
  static constexpr uint8_t kKeptBits = 0xE0;

  mutable Box<int> box_;
  Point<int>* points_ = nullptr;
  uint32_t count_ = 0;
  uint8_t flags_ = kEmptyBit;

  Polygon() = default;
  // Copies the points, then cleans, classifies and compresses them (Init with
  // PointsFlag::kCleanPoints).
  Polygon(const Point<int>* points, uint32_t count);
  // Copies the points, then Init with the given flag.
  Polygon(const Point<int>* points, uint32_t count, const PointsFlag& flag);
  // Takes the array out of the unique pointer, then Init.
  Polygon(PointArray points, uint32_t count, const PointsFlag& flag);
  // From a point vector, cleaned like the pointer form. Throws
  // std::length_error for more than 2^32 - 1 points.
  template <typename A>
  explicit Polygon(const std::vector<Point<int>, A>& points,
                   const PointsFlag& flag = PointsFlag::kCleanPoints)
      : Polygon(points.data(), CheckedCount(points.size()), flag) {}

  Polygon(const Polygon& other);
  Polygon& operator=(const Polygon& other);
  Polygon(Polygon&& other) noexcept;
  Polygon& operator=(Polygon&& other) noexcept;
  ~Polygon();

  // Takes ownership of points (an array of count points from zoru_malloc, or
  // null for 0) and replaces the polygon's content:
  //  - with the clean bit and no compress bits, duplicate and collinear points
  //    are removed first; fewer than 3 left gives an empty polygon and the
  //    array is freed;
  //  - the class comes from the flag (compressed input is class 1), else the
  //    ring is classified;
  //  - a Manhattan ring given in full is stored compressed, but only when its
  //    edges strictly alternate horizontal and vertical (then the count is
  //    even); any other ring is stored as given, so no vertex is ever lost.
  // The cached box becomes "not computed".
  void Init(Point<int>* points, uint32_t count, const PointsFlag& flag);

  // The cached bounding box, recomputed when invalid; the zero box for an
  // empty polygon. A degenerate polygon keeps an invalid box and recomputes
  // it on every call.
  const Box<int>& BoundingBox() const;

  // In place, for Trans = Transformation or SimpleTransformation.
  // Transformation: points mapped with rounding and saturation; the cached
  // box becomes the zero box (recomputed on demand); a negative magnification
  // reverses the point order, and the compressed kind and class follow.
  // SimpleTransformation: saturating translation of the points and of a
  // valid cached box; the flags stay.
  template <typename Trans>
  void Transform(const Trans& t);

  bool IsEmpty() const { return count_ == 0; }
  uint32_t count() const { return count_; }
  const Point<int>* points() const { return points_; }
  uint8_t CompressType() const { return flags_ & 0x3; }
  uint8_t ManhattanClass() const { return (flags_ >> 2) & 0x3; }
  // Vertices of the full ring (twice count_ when compressed).
  uint64_t VertexCount() const { return CompressType() != 0 ? uint64_t{count_} * 2 : count_; }
  // Vertex i of the full ring, i < VertexCount().
  Point<int> Vertex(uint64_t i) const;
  // Appends the full ring to out.
  template <typename A>
  void AppendVertices(std::vector<Point<int>, A>& out) const {
    const uint64_t n = VertexCount();
    ReserveForAppend(out, n);
    for (uint64_t i = 0; i < n; ++i) out.push_back(Vertex(i));
  }

  // Same stored representation: points, count, compress kind and class.
  friend bool operator==(const Polygon& a, const Polygon& b);
  friend bool operator!=(const Polygon& a, const Polygon& b) { return !(a == b); }
  // "polygon[c<class>k<kind>](x,y)(x,y)..." over the full ring.
  friend std::ostream& operator<<(std::ostream& os, const Polygon& p);

 private:
  template <typename Size>
  static uint32_t CheckedCount(Size n) {
    if (n > UINT32_MAX) throw std::length_error("polygon point count above 2^32 - 1");
    return static_cast<uint32_t>(n);
  }
  void Release();
  void SetClassAndCompress(uint8_t klass, uint8_t compress) {
    flags_ = static_cast<uint8_t>((flags_ & kKeptBits) | (klass << 2) | compress);
  }
};

template <>
void Polygon<int>::Transform<Transformation>(const Transformation& t);
template <>
void Polygon<int>::Transform<SimpleTransformation>(const SimpleTransformation& t);

// The edge class of a full ring (class rules of Polygon<int>::Init): 0 for
// fewer than 3 points; edges are walked from the last point to the first,
// then in order; zero-length edges count as axis-parallel.
uint8_t ClassifyRing(const Point<int>* points, uint32_t count);

// Every edge of the full ring, the closing one included, is strictly
// horizontal or strictly vertical, the two alternate, and the count is even
// (at least 4): the rings that can be stored as every second vertex without
// losing one, and whose vertices are all real corners.
bool AlternatesStrictly(const Point<int>* points, uint32_t count);

}  // namespace zoru2

#endif  // ZORU_MODEL_POLYGON_H_
