#ifndef ZORU_MODEL_TRANSFORMATION_H_
#define ZORU_MODEL_TRANSFORMATION_H_

#include <cstdint>
#include <ostream>
#include <type_traits>
#include <variant>

#include "model/point.h"

namespace zoru2 {

// A translation by an integer offset (database units). The identity is
// (0, 0). Applied to int points with saturating addition, so a placement near
// the coordinate limits clamps instead of wrapping.
struct SimpleTransformation {
  int32_t dx = 0;
  int32_t dy = 0;

  // In place. Point<int>: saturating; wider coordinate types: plain addition.
  template <typename T>
  Point<T>& Transform(Point<T>& p) const {
    if constexpr (std::is_same_v<T, int32_t>) {
      p.x = SaturatingAdd(p.x, dx);
      p.y = SaturatingAdd(p.y, dy);
    } else {
      p.x += static_cast<T>(dx);
      p.y += static_cast<T>(dy);
    }
    return p;
  }
  template <typename T>
  Point<T> Transformed(Point<T> p) const {
    return Transform(p);
  }

  bool IsIdentity() const { return dx == 0 && dy == 0; }

  friend bool operator==(const SimpleTransformation& a, const SimpleTransformation& b) {
    return a.dx == b.dx && a.dy == b.dy;
  }
  friend bool operator!=(const SimpleTransformation& a, const SimpleTransformation& b) {
    return !(a == b);
  }
  friend std::ostream& operator<<(std::ostream& os, const SimpleTransformation& t) {
    return os << "T(" << t.dx << ',' << t.dy << ')';
  }
};

// A general placement transformation: p maps to R(rotation) S(magnification) p
// + (dx, dy). |magnification| is the scale; a magnification below -1e-9 also
// mirrors about the x axis (y negated) before the rotation. rotation counts
// counter-clockwise quarter turns 0..3; any other value acts as 0. The default
// value is the identity (0, 0, 1, 0).
struct Transformation {
  double dx = 0.0;
  double dy = 0.0;
  double magnification = 1.0;
  uint8_t rotation = 0;

  // The mirror test used when points are mapped. Compose tests the plain
  // sign instead (magnification < 0); the two differ for |m| <= 1e-9.
  bool IsMirror() const { return magnification < -1e-9; }

  // Mirror, scale and rotate (x, y) without the offset, in doubles.
  Point<double> ApplyLinear(double x, double y) const {
    const double s = magnification < 0 ? -magnification : magnification;
    double xs = s * x;
    double ys = s * y;
    if (IsMirror()) ys = -ys;
    switch (rotation) {
      case 1:
        return Point<double>(-ys, xs);
      case 2:
        return Point<double>(-xs, -ys);
      case 3:
        return Point<double>(ys, -xs);
      default:
        return Point<double>(xs, ys);
    }
  }

  // In place. Point<int>: mapped in doubles, rounded with saturation
  // (RoundToCoord). Point<double>: no rounding. Point<int64_t>: the same
  // rounding onto 64 bits (RoundToInt64).
  template <typename T>
  Point<T>& Transform(Point<T>& p) const {
    const Point<double> q = ApplyLinear(static_cast<double>(p.x), static_cast<double>(p.y));
    const double x = q.x + dx;
    const double y = q.y + dy;
    if constexpr (std::is_same_v<T, int32_t>) {
      p.x = RoundToCoord(x);
      p.y = RoundToCoord(y);
    } else if constexpr (std::is_floating_point_v<T>) {
      p.x = x;
      p.y = y;
    } else {
      p.x = static_cast<T>(RoundToInt64(x));
      p.y = static_cast<T>(RoundToInt64(y));
    }
    return p;
  }
  template <typename T>
  Point<T> Transformed(Point<T> p) const {
    return Transform(p);
  }

  // Exact comparison of all four fields (the rotation codes compared as
  // stored).
  friend bool operator==(const Transformation& a, const Transformation& b) {
    return a.dx == b.dx && a.dy == b.dy && a.magnification == b.magnification &&
           a.rotation == b.rotation;
  }
  friend bool operator!=(const Transformation& a, const Transformation& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& os, const Transformation& t) {
    return os << "T(" << t.dx << ',' << t.dy << " m" << t.magnification << " r"
              << static_cast<int>(t.rotation) << ')';
  }
};

// Placements and iterators hold either kind; the simple one comes first.
using TransformationVariant = std::variant<SimpleTransformation, Transformation>;

// The transformation that applies b first, then a. The offset is b's offset
// mapped by a's linear part plus a's offset (doubles, no rounding); the
// magnifications multiply; the rotation is (a.r + b.r) mod 4, or
// (a.r - b.r) mod 4 when a.magnification < 0 (plain sign test).
Transformation Compose(const Transformation& a, const Transformation& b);

// Composition of either kind with either kind, b applied first. Two
// translations add with saturation; any pairing with a Transformation gives a
// Transformation.
TransformationVariant Compose(const TransformationVariant& a, const TransformationVariant& b);

std::ostream& operator<<(std::ostream& os, const TransformationVariant& t);

}  // namespace zoru2

#endif  // ZORU_MODEL_TRANSFORMATION_H_
