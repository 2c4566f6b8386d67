#ifndef ZORU_GEOMETRY_DECOMPOSE_RING_H_
#define ZORU_GEOMETRY_DECOMPOSE_RING_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "model/point.h"

namespace zoru2 {

template <typename T>
class Ring;

// One ring of MergeHoles and SplitHoles: a vector of stored points (a closed
// ring without repeated closing point, database units) that the ring either
// owns or borrows, and a flags byte laid out as that of Polygon<int> (bits
// 0-1 the ManhattanCompressType of the stored points: 0 every vertex, 1 or 2
// every other vertex).
//
// An owned vector is freed once, with the ring; a borrowed one is never
// freed and must outlive the ring. Copying an owning ring copies the vector;
// copying a borrowing ring borrows the same vector. A moved-from ring is
// empty (no vector).
template <>
class Ring<int> {
 public:
  using Points = std::vector<Point<int>>;

  Points* points = nullptr;
  bool borrowed = false;
  uint8_t flags = 0;

  Ring() = default;
  // Owns a new vector holding points.
  explicit Ring(Points pts, uint8_t flag_bits = 0)
      : points(new Points(std::move(pts))), flags(flag_bits) {}
  // Borrows pts.
  static Ring Borrow(Points& pts, uint8_t flag_bits = 0) {
    Ring r;
    r.points = &pts;
    r.borrowed = true;
    r.flags = flag_bits;
    return r;
  }

  Ring(const Ring& other)
      : points(other.borrowed || other.points == nullptr ? other.points
                                                         : new Points(*other.points)),
        borrowed(other.borrowed),
        flags(other.flags) {}
  Ring& operator=(const Ring& other) {
    if (this != &other) *this = Ring(other);
    return *this;
  }
  Ring(Ring&& other) noexcept
      : points(std::exchange(other.points, nullptr)),
        borrowed(std::exchange(other.borrowed, false)),
        flags(std::exchange(other.flags, 0)) {}
  Ring& operator=(Ring&& other) noexcept {
    if (this != &other) {
      Release();
      points = std::exchange(other.points, nullptr);
      borrowed = std::exchange(other.borrowed, false);
      flags = std::exchange(other.flags, 0);
    }
    return *this;
  }
  ~Ring() { Release(); }

  uint8_t CompressType() const { return flags & 0x3; }
  // Stored points (0 without a vector).
  size_t size() const { return points == nullptr ? 0 : points->size(); }

 private:
  void Release() {
    if (!borrowed) delete points;
    points = nullptr;
    borrowed = false;
  }
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_DECOMPOSE_RING_H_
