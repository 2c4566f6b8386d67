#ifndef ZORU_MODEL_BOX_H_
#define ZORU_MODEL_BOX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <type_traits>

#include "model/point.h"

namespace zoru2 {

// An axis-parallel rectangle: low = (left, bottom), high = (right, top).
//
// A box is valid when low.x < high.x and low.y < high.y; cached boxes use an
// invalid value to mean "not computed yet". The zero box (all four values 0)
// means "no box": the box of nothing, of an empty polygon, of an empty store.
// A box whose corners coincide is empty for BoxUnion; a line box (one side of
// length 0) is not.
//
// Region tests are closed: edges and corners count as inside.
template <typename T>
struct Box {
  Point<T> low;
  Point<T> high;

  constexpr Box() = default;
  // Stores the values as given (no normalisation), so callers can build the
  // invalid sentinels they need.
  constexpr Box(T left, T bottom, T right, T top) : low(left, bottom), high(right, top) {}
  // The box spanned by two corners in any order: element-wise min and max.
  constexpr Box(const Point<T>& a, const Point<T>& b)
      : low(std::min(a.x, b.x), std::min(a.y, b.y)), high(std::max(a.x, b.x), std::max(a.y, b.y)) {}
  template <typename U, typename = std::enable_if_t<!std::is_same_v<U, T>>>
  constexpr explicit(!detail::kLosslessCoord<U, T>) Box(const Box<U>& b)
      : low(Point<T>(b.low)), high(Point<T>(b.high)) {}

  constexpr bool IsValid() const { return low.x < high.x && low.y < high.y; }
  constexpr bool IsZero() const { return low.x == 0 && low.y == 0 && high.x == 0 && high.y == 0; }
  // Both corners coincide (the zero box included).
  constexpr bool IsPoint() const { return low == high; }

  // Extents, widened so that a full-range 32-bit box does not overflow.
  constexpr auto Width() const { return Wide(high.x) - Wide(low.x); }
  constexpr auto Height() const { return Wide(high.y) - Wide(low.y); }

  // Closed tests: touching counts.
  constexpr bool Contains(const Point<T>& p) const {
    return low.x <= p.x && p.x <= high.x && low.y <= p.y && p.y <= high.y;
  }
  constexpr bool Contains(const Box& b) const {
    return low.x <= b.low.x && b.high.x <= high.x && low.y <= b.low.y && b.high.y <= high.y;
  }
  constexpr bool Meets(const Box& b) const {
    return low.x <= b.high.x && b.low.x <= high.x && low.y <= b.high.y && b.low.y <= high.y;
  }

  // Orders the corners so that low <= high on both axes.
  constexpr Box& Normalize() {
    if (high.x < low.x) std::swap(low.x, high.x);
    if (high.y < low.y) std::swap(low.y, high.y);
    return *this;
  }

  // Transforms both corners with a SimpleTransformation or Transformation
  // (saturating at the 32-bit limits for int boxes) and normalises. Only the
  // two corners are mapped, which is exact for the quarter-turn rotations.
  template <typename Trans>
  Box& Transform(const Trans& t) {
    t.Transform(low);
    t.Transform(high);
    return Normalize();
  }
  template <typename Trans>
  Box Transformed(const Trans& t) const {
    Box b = *this;
    return b.Transform(t);
  }

  friend constexpr bool operator==(const Box& a, const Box& b) {
    return a.low == b.low && a.high == b.high;
  }
  friend constexpr bool operator!=(const Box& a, const Box& b) { return !(a == b); }
  // Lexicographic on (low, high), for ordered containers and sorted dumps.
  friend constexpr bool operator<(const Box& a, const Box& b) {
    return a.low < b.low || (a.low == b.low && a.high < b.high);
  }

  friend std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << '(' << b.low.x << ',' << b.low.y << ';' << b.high.x << ',' << b.high.y << ')';
  }

 private:
  static constexpr auto Wide(T v) {
    if constexpr (std::is_integral_v<T>) {
      return static_cast<int64_t>(v);
    } else {
      return v;
    }
  }
};

// The bounding box of n points: the zero box for n = 0, else (min x, min y,
// max x, max y); a single point gives a box whose corners coincide.
template <typename T>
Box<T> GetBoundingBox(const Point<T>* points, uint64_t n) {
  if (n == 0) return Box<T>();
  T x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (uint64_t i = 1; i < n; ++i) {
    const T x = points[i].x, y = points[i].y;
    x0 = x < x0 ? x : x0;
    x1 = x > x1 ? x : x1;
    y0 = y < y0 ? y : y0;
    y1 = y > y1 ? y : y1;
  }
  return Box<T>(x0, y0, x1, y1);
}

// a becomes the box covering a and b. A b whose corners coincide changes
// nothing; an a whose corners coincide becomes b. So the zero box is neutral
// on both sides, and single-point boxes never widen anything.
template <typename T>
void BoxUnion(Box<T>& a, const Box<T>& b) {
  if (b.low == b.high) return;
  if (a.low == a.high) {
    a = b;
    return;
  }
  a.low.x = std::min(a.low.x, b.low.x);
  a.low.y = std::min(a.low.y, b.low.y);
  a.high.x = std::max(a.high.x, b.high.x);
  a.high.y = std::max(a.high.y, b.high.y);
  a.Normalize();
}

}  // namespace zoru2

template <typename T>
requires std::is_integral_v<T>
struct std::hash<zoru2::Box<T>> {
  size_t operator()(const zoru2::Box<T>& b) const noexcept {
    uint64_t h = zoru2::HashStart(static_cast<int64_t>(b.low.y));
    h = zoru2::HashCombine(h, static_cast<int64_t>(b.low.x));
    h = zoru2::HashCombine(h, static_cast<int64_t>(b.high.y));
    h = zoru2::HashCombine(h, static_cast<int64_t>(b.high.x));
    return static_cast<size_t>(h);
  }
};

#endif  // ZORU_MODEL_BOX_H_
