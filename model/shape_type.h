#ifndef ZORU_MODEL_SHAPE_TYPE_H_
#define ZORU_MODEL_SHAPE_TYPE_H_

#include <cstdint>

namespace zoru2 {

// Tags that select the Manhattan (class 1), 45-degree (class 2) and any-angle
// (class 3) variant of a geometry template.
struct ManhattanType {};
struct HalfManhattanType {};
struct OrdinaryType {};

// The edge class of a shape (bits 2-3 of the polygon flags).
enum ShapeManhattanType : uint8_t {
  kNotClassified = 0,  // also every ring of fewer than 3 points
  kManhattan = 1,      // every edge axis-parallel
  kHalfManhattan = 2,  // every edge axis-parallel or at 45 degrees
  kAnyAngle = 3,
};

// How a Manhattan ring is stored (bits 0-1 of the polygon flags).
// kHorizontalFirst / kVerticalFirst keep every second vertex; the omitted
// vertex between stored points k and k+1 (the last followed by the first) is
// (x[k+1], y[k]) for kHorizontalFirst and (x[k], y[k+1]) for kVerticalFirst.
// A rectangle is thus stored as two opposite corners.
enum ManhattanCompressType : uint8_t {
  kNoCompress = 0,
  kHorizontalFirst = 1,
  kVerticalFirst = 2,
};

// What the caller of Polygon<int>::Init knows about its points, in one byte:
// bits 0-1 the ManhattanCompressType the points are already stored in (not 0
// means compressed Manhattan input, taken as is), bits 2-3 a known
// ShapeManhattanType (0: classify), bit 4 (kCleanPoints) remove duplicate and
// collinear points first.
struct PointsFlag {
  static constexpr uint8_t kCleanPoints = 0x10;

  uint8_t value = 0;

  constexpr PointsFlag() = default;
  constexpr PointsFlag(uint8_t v) : value(v) {}  // NOLINT(google-explicit-constructor)
  constexpr PointsFlag(ManhattanCompressType compress, ShapeManhattanType klass, bool clean)
      : value(static_cast<uint8_t>(compress | (klass << 2) | (clean ? kCleanPoints : 0))) {}

  // Reads and combines like the byte it is.
  constexpr operator uint8_t() const { return value; }  // NOLINT(google-explicit-constructor)
  constexpr PointsFlag& operator|=(uint8_t bits) {
    value = static_cast<uint8_t>(value | bits);
    return *this;
  }

  constexpr uint8_t Compress() const { return value & 0x3; }
  constexpr uint8_t Class() const { return (value >> 2) & 0x3; }
  constexpr bool Clean() const { return (value & kCleanPoints) != 0; }
};

}  // namespace zoru2

#endif  // ZORU_MODEL_SHAPE_TYPE_H_
