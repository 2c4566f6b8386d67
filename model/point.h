#ifndef ZORU_MODEL_POINT_H_
#define ZORU_MODEL_POINT_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <type_traits>

namespace zoru2 {

namespace detail {
// The rounding band on a finite v within +-2^63: truncate toward zero, then
// step down when the fraction is below -0.500000001 and up when it is at
// least 0.499999999. So halves go up (2.5 -> 3, -2.5 -> -2), and a fraction
// within 1e-9 below one half also goes up, so values that picked up rounding
// noise in a product land where the exact value would.
inline int64_t RoundBand(double v) {
  const double t = std::trunc(v);
  const double f = v - t;
  int64_t r = static_cast<int64_t>(t);
  if (f < -0.500000001) {
    r -= 1;
  } else if (f >= 0.499999999) {
    r += 1;
  }
  return r;
}
}  // namespace detail

// Double to 32-bit coordinate, the one rounding rule for every place that
// turns computed doubles back into stored coordinates (detail::RoundBand).
// Saturates at the 32-bit limits (v > 2147483647.5 gives the maximum,
// v < -2147483648.5 the minimum); NaN gives 0.
inline int32_t RoundToCoord(double v) {
  if (v > 2147483647.5) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.5) return std::numeric_limits<int32_t>::min();
  if (std::isnan(v)) return 0;
  // The band lets 2147483647.4999999995 step up to 2^31: keep the limit.
  const int64_t r = detail::RoundBand(v);
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// A 64-bit coordinate (a box grown by a margin, a sum of steps) held in the
// 32-bit range: saturates at its limits.
inline int32_t ClampToCoord(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The same rounding without saturation, for callers that keep their values in
// range (path outlines, Point<int>(Point<double>)). Out of range the result is
// the low 32 bits of the rounded value (defined, but meaningless); values
// beyond +-2^62 and NaN are pinned first so the conversion stays defined.
inline int32_t RoundToCoordUnsaturated(double v) {
  constexpr double kPin = 4611686018427387904.0;  // 2^62
  if (std::isnan(v)) return 0;
  const int64_t r = detail::RoundBand(std::clamp(v, -kPin, kPin));
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

// The same rounding onto 64-bit integers, saturating at the 64-bit limits;
// NaN gives 0. For the 64-bit kernels.
inline int64_t RoundToInt64(double v) {
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<int64_t>::min();
  return detail::RoundBand(v);
}

// a + b clamped to the 32-bit range.
inline int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + static_cast<int64_t>(b);
  if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(s);
}

// a + b with the two's-complement wrap, written through unsigned arithmetic so
// that it is defined. Used where a 32-bit wrap is the intended result.
inline int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrappingMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

namespace detail {
// A conversion between coordinate types that loses nothing is implicit
// (int -> int64_t, int -> double); a narrowing one must be spelled out.
template <typename From, typename To>
inline constexpr bool kLosslessCoord = std::is_same_v<From, To> ||
                                       (std::is_integral_v<From> && std::is_integral_v<To> &&
                                        sizeof(From) < sizeof(To)) ||
                                       (std::is_integral_v<From> && std::is_floating_point_v<To> &&
                                        sizeof(From) <= 4);

// Arithmetic on coordinates: integers wrap (defined through unsigned
// arithmetic, never undefined), doubles compute as usual.
template <typename T>
constexpr T CoordAdd(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
  } else {
    return a + b;
  }
}
template <typename T>
constexpr T CoordSub(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
  } else {
    return a - b;
  }
}

template <typename To, typename From>
constexpr To ConvertCoord(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
    static_assert(sizeof(To) == 4, "doubles convert to 32-bit coordinates only");
    return RoundToCoordUnsaturated(static_cast<double>(v));
  } else if constexpr (std::is_integral_v<To> && std::is_integral_v<From> &&
                       sizeof(To) < sizeof(From)) {
    // Keep the low bits: the 64-bit kernels narrow values they know are in
    // range, and this keeps the narrowing defined either way.
    using U = std::make_unsigned_t<To>;
    return static_cast<To>(static_cast<U>(v));
  } else {
    return static_cast<To>(v);
  }
}
}  // namespace detail

// A coordinate pair. T is int (stored geometry, database units), int64_t
// (64-bit kernels) or double (intermediate computations).
//
// Conversions: Point<int64_t>/Point<double> from Point<int> are implicit;
// Point<int> from Point<int64_t> keeps the low 32 bits of each coordinate;
// Point<int> from Point<double> rounds (RoundToCoordUnsaturated).
template <typename T>
struct Point {
  T x = 0;
  T y = 0;

  constexpr Point() = default;
  constexpr Point(T x_value, T y_value) : x(x_value), y(y_value) {}
  template <typename U, typename = std::enable_if_t<!std::is_same_v<U, T>>>
  constexpr explicit(!detail::kLosslessCoord<U, T>) Point(const Point<U>& p)
      : x(detail::ConvertCoord<T>(p.x)), y(detail::ConvertCoord<T>(p.y)) {}

  friend constexpr bool operator==(const Point& a, const Point& b) {
    return a.x == b.x && a.y == b.y;
  }
  friend constexpr bool operator!=(const Point& a, const Point& b) { return !(a == b); }
  // Ordered by x, then y: the order of point-keyed sets and sorts.
  friend constexpr bool operator<(const Point& a, const Point& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  }
  friend constexpr bool operator>(const Point& a, const Point& b) { return b < a; }
  friend constexpr bool operator<=(const Point& a, const Point& b) { return !(b < a); }
  friend constexpr bool operator>=(const Point& a, const Point& b) { return !(a < b); }

  // Vector arithmetic. Integer coordinates wrap on overflow (defined).
  friend constexpr Point operator+(const Point& a, const Point& b) {
    return Point(detail::CoordAdd(a.x, b.x), detail::CoordAdd(a.y, b.y));
  }
  friend constexpr Point operator-(const Point& a, const Point& b) {
    return Point(detail::CoordSub(a.x, b.x), detail::CoordSub(a.y, b.y));
  }
  friend constexpr Point operator-(const Point& a) {
    return Point(detail::CoordSub(T(0), a.x), detail::CoordSub(T(0), a.y));
  }
  constexpr Point& operator+=(const Point& b) { return *this = *this + b; }
  constexpr Point& operator-=(const Point& b) { return *this = *this - b; }

  friend std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << '(' << p.x << ',' << p.y << ')';
  }
};

// The library's hash combination: h = c0 + K, then for each further value
// h ^= (h >> 2) + (h << 6) + c + K, in unsigned 64 bits with every value
// sign-extended. Points hash x then y; boxes bottom, left, top, right.
inline constexpr uint64_t kHashSeed = 0x9e3779b9ull;
inline constexpr uint64_t HashStart(int64_t c) { return static_cast<uint64_t>(c) + kHashSeed; }
inline constexpr uint64_t HashCombine(uint64_t h, int64_t c) {
  return h ^ ((h >> 2) + (h << 6) + static_cast<uint64_t>(c) + kHashSeed);
}

}  // namespace zoru2

template <typename T>
requires std::is_integral_v<T>
struct std::hash<zoru2::Point<T>> {
  size_t operator()(const zoru2::Point<T>& p) const noexcept {
    return static_cast<size_t>(
        zoru2::HashCombine(zoru2::HashStart(static_cast<int64_t>(p.x)), static_cast<int64_t>(p.y)));
  }
};

#endif  // ZORU_MODEL_POINT_H_
