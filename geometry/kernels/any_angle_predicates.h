#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_PREDICATES_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_PREDICATES_H_

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/point.h"

// Exact geometric tests of the any-angle engine, written once for Point<int>
// and Point<long>. Coordinate differences are formed in 64 bits and every
// product of two differences in signed 128 bits, so no answer depends on
// floating-point rounding. They are exact while every difference (and every
// doubled coordinate of the pixel test) fits in 64 bits; the engine only
// passes coordinates of the 32-bit grid. Pure functions, safe from any thread.
//
// A segment is a pair of distinct points; "ordered" means s0 < s1 in (x, y)
// order, which every chain segment is.

namespace zoru2 {

using Int128 = __int128;

namespace any_angle_detail {

template <typename T>
inline int64_t Diff(T a, T b) {
  return static_cast<int64_t>(a) - static_cast<int64_t>(b);
}

// Twice the signed area of a ring given by an accessor, in 128 bits:
// positive counter-clockwise (y up), 0 for fewer than 3 points.
template <typename VertexAt>
Int128 TwiceSignedArea(uint64_t count, VertexAt vertex) {
  Int128 sum = 0;
  if (count < 3) return 0;
  auto prev = vertex(count - 1);
  for (uint64_t i = 0; i < count; ++i) {
    const auto cur = vertex(i);
    sum += static_cast<Int128>(prev.x) * cur.y - static_cast<Int128>(cur.x) * prev.y;
    prev = cur;
  }
  return sum;
}

inline int Sign(Int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// (e - s) x (p - s) in 128 bits.
template <typename T>
inline Int128 Cross(const Point<T>& s, const Point<T>& e, const Point<T>& p) {
  return static_cast<Int128>(Diff(e.x, s.x)) * Diff(p.y, s.y) -
         static_cast<Int128>(Diff(e.y, s.y)) * Diff(p.x, s.x);
}

// num / den rounded to the nearest integer, halves toward +infinity.
inline Int128 RoundedQuotient(Int128 num, Int128 den) {
  const Int128 q = num / den;
  const Int128 r = num % den;
  if (r == 0) return q;
  const Int128 twice_r = r < 0 ? -2 * r : 2 * r;
  const Int128 abs_den = den < 0 ? -den : den;
  if ((num > 0) == (den > 0)) return twice_r >= abs_den ? q + 1 : q;
  return twice_r > abs_den ? q - 1 : q;
}

// A direction from one point to another, in 64 bits.
struct Vec {
  int64_t x, y;
};

template <typename T>
inline Vec Direction(const Point<T>& from, const Point<T>& to) {
  return {Diff(to.x, from.x), Diff(to.y, from.y)};
}

inline Int128 CrossOf(const Vec& a, const Vec& b) {
  return static_cast<Int128>(a.x) * b.y - static_cast<Int128>(a.y) * b.x;
}

inline Int128 DotOf(const Vec& a, const Vec& b) {
  return static_cast<Int128>(a.x) * b.x + static_cast<Int128>(a.y) * b.y;
}

// d lies strictly inside the angle swept counter-clockwise from u to v. Two
// directions along one ray leave it open whether the angle is empty or full:
// false then, so such a corner never takes a bridge. At a vertex of a ring
// with the region on its right, the region near the vertex is the angle
// swept counter-clockwise from the way back to the previous point to the
// way on to the next.
inline bool InsideCounterClockwise(const Vec& u, const Vec& v, const Vec& d) {
  const Int128 turn = CrossOf(u, v);
  if (turn > 0) return CrossOf(u, d) > 0 && CrossOf(d, v) > 0;
  if (turn < 0) return !(CrossOf(v, d) >= 0 && CrossOf(d, u) >= 0);
  if (DotOf(u, v) > 0) return false;
  return CrossOf(u, d) > 0;
}

}  // namespace any_angle_detail

// Side of p against the line through the segment: +1 left of it, -1 right of
// it, 0 on it (end points and points beyond the ends included). A
// non-vertical segment is taken as directed toward +x whatever the order of
// its ends (so +1 means above); a vertical one keeps its direction s0 -> s1.
template <typename T>
int ComparePointWithSegment(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (s0.x == s1.x) {
    if (p.x == s0.x) return 0;
    const int left_is_smaller_x = s1.y >= s0.y ? 1 : -1;
    return p.x < s0.x ? left_is_smaller_x : -left_is_smaller_x;
  }
  if (p == s0 || p == s1) return 0;
  if (s1.x < s0.x) return any_angle_detail::Sign(any_angle_detail::Cross(s1, s0, p));
  return any_angle_detail::Sign(any_angle_detail::Cross(s0, s1, p));
}
template <typename T>
int ComparePointWithSegment(const Point<T>& p, const Point<T> segment[2]) {
  return ComparePointWithSegment(p, segment[0], segment[1]);
}

// p lies strictly between u and v in (x, y) order (u and v in either order).
template <typename T>
bool PointStrictlyBetween(const Point<T>& p, const Point<T>& u, const Point<T>& v) {
  const Point<T>& lo = v < u ? v : u;
  const Point<T>& hi = v < u ? u : v;
  return lo < p && p < hi;
}

// p lies on the closed segment.
template <typename T>
bool PointOnSegment(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (s0.x == s1.x) {
    return p.x == s0.x && std::min(s0.y, s1.y) <= p.y && p.y <= std::max(s0.y, s1.y);
  }
  if (p == s0 || p == s1) return true;
  if (p.x < std::min(s0.x, s1.x) || p.x > std::max(s0.x, s1.x)) return false;
  return any_angle_detail::Cross(s0, s1, p) == 0;
}

// Segments a and b meet anywhere but at one point that ends both.
template <typename T>
bool SegmentsClash(const Point<T>& a0, const Point<T>& a1, const Point<T>& b0, const Point<T>& b1) {
  if (std::max(a0.x, a1.x) < std::min(b0.x, b1.x) || std::max(b0.x, b1.x) < std::min(a0.x, a1.x) ||
      std::max(a0.y, a1.y) < std::min(b0.y, b1.y) || std::max(b0.y, b1.y) < std::min(a0.y, a1.y)) {
    return false;
  }
  const int o1 = any_angle_detail::Sign(any_angle_detail::Cross(a0, a1, b0));
  const int o2 = any_angle_detail::Sign(any_angle_detail::Cross(a0, a1, b1));
  const int o3 = any_angle_detail::Sign(any_angle_detail::Cross(b0, b1, a0));
  const int o4 = any_angle_detail::Sign(any_angle_detail::Cross(b0, b1, a1));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  if (o1 == 0 && o2 == 0) {
    // On one line: more than one common point clashes, one common end not.
    const bool by_x = a0.x != a1.x;
    const auto key = [by_x](const Point<T>& p) { return by_x ? p.x : p.y; };
    const T lo = std::max(std::min(key(a0), key(a1)), std::min(key(b0), key(b1)));
    const T hi = std::min(std::max(key(a0), key(a1)), std::max(key(b0), key(b1)));
    return lo < hi;
  }
  const auto shared_end = [&](const Point<T>& p) {
    return (p == a0 || p == a1) && (p == b0 || p == b1);
  };
  if (o1 == 0 && PointOnSegment(b0, a0, a1) && !shared_end(b0)) return true;
  if (o2 == 0 && PointOnSegment(b1, a0, a1) && !shared_end(b1)) return true;
  if (o3 == 0 && PointOnSegment(a0, b0, b1) && !shared_end(a0)) return true;
  if (o4 == 0 && PointOnSegment(a1, b0, b1) && !shared_end(a1)) return true;
  return false;
}

// The two ordered segments have a common point at which at least one of them
// must be divided: a proper crossing, a collinear overlap of positive length
// (not identical), or an end point inside the other segment. False for
// disjoint or identical segments and for segments meeting only at a shared
// end point; an end point resting on an axis-parallel segment without
// crossing it is left to the callers' end-point rules.
template <typename T>
bool SegmentsNeedSplit(const Point<T>& a0, const Point<T>& a1, const Point<T>& b0,
                       const Point<T>& b1) {
  const T ax_lo = std::min(a0.x, a1.x), ax_hi = std::max(a0.x, a1.x);
  const T bx_lo = std::min(b0.x, b1.x), bx_hi = std::max(b0.x, b1.x);
  const T ay_lo = std::min(a0.y, a1.y), ay_hi = std::max(a0.y, a1.y);
  const T by_lo = std::min(b0.y, b1.y), by_hi = std::max(b0.y, b1.y);
  const bool x_overlap = ax_lo < bx_hi && bx_lo < ax_hi;
  const bool y_overlap = ay_lo < by_hi && by_lo < ay_hi;
  if (!x_overlap) {
    return a0.x == a1.x && b0.x == b1.x && a0.x == b0.x && ay_lo < by_hi && by_lo < ay_hi &&
           !(ay_lo == by_lo && ay_hi == by_hi);
  }
  if (!y_overlap) {
    return a0.y == a1.y && b0.y == b1.y && a0.y == b0.y && !(ax_lo == bx_lo && ax_hi == bx_hi);
  }
  using any_angle_detail::Cross;
  if (a0 == b0) return a1 != b1 && Cross(a0, a1, b1) == 0;
  if (a0 == b1) return a1 != b0 && Cross(a0, a1, b0) == 0;
  if (a1 == b0) return Cross(a0, a1, b1) == 0;
  if (a1 == b1) return Cross(a0, a1, b0) == 0;
  const int s0 = ComparePointWithSegment(a0, b0, b1);
  if (s0 == 0 && PointStrictlyBetween(a0, b0, b1)) return true;
  const int s1 = ComparePointWithSegment(a1, b0, b1);
  if (s0 != 0 && s0 == s1) return false;
  if (s1 == 0 && PointStrictlyBetween(a1, b0, b1)) return true;
  const int t0 = ComparePointWithSegment(b0, a0, a1);
  if (t0 != 0) return ComparePointWithSegment(b1, a0, a1) != t0;
  if (PointStrictlyBetween(b0, a0, a1)) return true;
  const int t1 = ComparePointWithSegment(b1, a0, a1);
  return t1 == 0 ? PointStrictlyBetween(b1, a0, a1) : true;
}

namespace any_angle_detail {

// The quick part of the pixel tests, for a grid point p in the box of the
// slanted segment s0-s1: -1 when p lies farther than 3/4 of a unit from the
// segment's line (no corner of its pixel is within the half diagonal, 0.707,
// of it), 1 when it lies nearer than 0.45 (the segment then passes the disc
// of radius 1/2 inside the pixel: within the box, the point of the line
// nearest to p lies on the segment), 0 when only the exact test can tell.
// The distance is worked in doubles, with margins far above their rounding.
template <typename T>
int PixelNearLine(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  const double dx = static_cast<double>(Diff(s1.x, s0.x));
  const double dy = static_cast<double>(Diff(s1.y, s0.y));
  const double a = dx * static_cast<double>(Diff(p.y, s0.y));
  const double b = dy * static_cast<double>(Diff(p.x, s0.x));
  const double distance = std::fabs(a - b);
  const double margin = 1e-15 * (std::fabs(a) + std::fabs(b));
  // Compared squared, without a root: the thresholds lie so far from the
  // true bounds (0.707, 0.5) that the rounding of the squares decides
  // nothing the exact test would not decide the same way.
  const double length2 = dx * dx + dy * dy;
  const double far = distance - margin;
  if (far > 0 && far * far > 0.5625 * length2) return -1;
  const double near = distance + margin;
  if (near * near < 0.2025 * length2) return 1;
  return 0;
}

// The box part of both pixel tests, small enough to be inlined into the
// searches: -1 when p lies outside the segment's box (most calls), 1 when
// the segment is axis-parallel (it then meets the pixel of every grid point
// of its box), 0 when the segment is slanted and the exact test must tell.
template <typename T>
inline int PixelInBox(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (p.x < std::min(s0.x, s1.x) || p.x > std::max(s0.x, s1.x) || p.y < std::min(s0.y, s1.y) ||
      p.y > std::max(s0.y, s1.y)) {
    return -1;
  }
  return s0.x == s1.x || s0.y == s1.y ? 1 : 0;
}

// SegmentPassesThroughPixel for a slanted segment whose box holds p.
template <typename T>
bool SlantedSegmentPassesThroughPixel(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (const int near = PixelNearLine(p, s0, s1); near != 0) return near > 0;
  if (Cross(s0, s1, p) == 0 && PointStrictlyBetween(p, s0, s1)) return true;
  using P2 = Point<long>;
  const P2 d0(2 * static_cast<long>(s0.x), 2 * static_cast<long>(s0.y));
  const P2 d1(2 * static_cast<long>(s1.x), 2 * static_cast<long>(s1.y));
  const long px = 2 * static_cast<long>(p.x), py = 2 * static_cast<long>(p.y);
  const P2 lower_left(px - 1, py - 1), upper_right(px + 1, py + 1);
  const P2 upper_left(px - 1, py + 1), lower_right(px + 1, py - 1);
  if (SegmentsNeedSplit(lower_left, upper_right, d0, d1) && !PointOnSegment(upper_right, d0, d1)) {
    return true;
  }
  return SegmentsNeedSplit(upper_left, lower_right, d0, d1) &&
         !PointOnSegment(upper_left, d0, d1) && !PointOnSegment(lower_right, d0, d1);
}

}  // namespace any_angle_detail

// The hot-pixel test: the closed ordered segment meets the half-open unit
// square [x - 1/2, x + 1/2) x [y - 1/2, y + 1/2) around p, the square of all
// points that rounding (halves up) maps to p. Worked in doubled coordinates,
// so everything stays integer.
template <typename T>
inline bool SegmentPassesThroughPixel(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (const int box = any_angle_detail::PixelInBox(p, s0, s1); box != 0) return box > 0;
  return any_angle_detail::SlantedSegmentPassesThroughPixel(p, s0, s1);
}
template <typename T>
bool SegmentPassesThroughPixel(const Point<T>& p, const Point<T> segment[2]) {
  return SegmentPassesThroughPixel(p, segment[0], segment[1]);
}

namespace any_angle_detail {

// SegmentMeetsPixel for a slanted segment whose box holds p.
template <typename T>
bool SlantedSegmentMeetsPixel(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (const int near = PixelNearLine(p, s0, s1); near != 0) return near > 0;
  const T x_lo = std::min(s0.x, s1.x), x_hi = std::max(s0.x, s1.x);
  const T y_lo = std::min(s0.y, s1.y), y_hi = std::max(s0.y, s1.y);
  using P2 = Point<long>;
  const P2 d0(2 * static_cast<long>(s0.x), 2 * static_cast<long>(s0.y));
  const P2 d1(2 * static_cast<long>(s1.x), 2 * static_cast<long>(s1.y));
  const long l = std::max(2 * static_cast<long>(p.x) - 1, 2 * static_cast<long>(x_lo));
  const long r = std::min(2 * static_cast<long>(p.x) + 1, 2 * static_cast<long>(x_hi));
  const long b = std::max(2 * static_cast<long>(p.y) - 1, 2 * static_cast<long>(y_lo));
  const long t = std::min(2 * static_cast<long>(p.y) + 1, 2 * static_cast<long>(y_hi));
  bool left = false, right = false;
  for (const P2& c : {P2(l, b), P2(l, t), P2(r, b), P2(r, t)}) {
    const int side = Sign(Cross(d0, d1, c));
    if (side >= 0) left = true;
    if (side <= 0) right = true;
  }
  return left && right;
}

}  // namespace any_angle_detail

// The closed segment meets the closed unit square [x - 1/2, x + 1/2] x
// [y - 1/2, y + 1/2] around p: p lies within half a unit of the segment in
// both coordinates at once. Every grid point a segment moved within its
// pixels could pass on the other side of passes this test. A grid point
// within half a unit of the segment lies in its box, and the segment is the
// diagonal of its box, so the test is whether the segment's line meets the
// part of the square within the box: the four corners of that part are not
// all strictly on one side of the line. Doubled coordinates, exact.
template <typename T>
inline bool SegmentMeetsPixel(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  if (const int box = any_angle_detail::PixelInBox(p, s0, s1); box != 0) return box > 0;
  return any_angle_detail::SlantedSegmentMeetsPixel(p, s0, s1);
}

// The same four tests under the names the 64-bit sizing code uses.
template <typename T>
bool IsStrictlyBetween(const Point<T>& p, const Point<T>& a, const Point<T>& b) {
  return PointStrictlyBetween(p, a, b);
}
template <typename T>
bool IsPointOnSegment(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  return PointOnSegment(p, s0, s1);
}
template <typename T>
bool SegmentsMeet(const Point<T>& a0, const Point<T>& a1, const Point<T>& b0, const Point<T>& b1) {
  return SegmentsNeedSplit(a0, a1, b0, b1);
}
template <typename T>
bool SegmentHitsHotPixel(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) {
  return SegmentPassesThroughPixel(p, s0, s1);
}

// y of the non-vertical segment s0 -> s1 at x, in double precision; the start
// y when x is within 1e-9 of the start x.
template <typename T>
double SegmentYAt(const Point<T>& s0, const Point<T>& s1, double x) {
  const double x0 = static_cast<double>(s0.x);
  if (std::fabs(x - x0) <= 1e-9 || s0.x == s1.x) return static_cast<double>(s0.y);
  return static_cast<double>(s0.y) + static_cast<double>(any_angle_detail::Diff(s1.y, s0.y)) *
                                         (x - x0) /
                                         static_cast<double>(any_angle_detail::Diff(s1.x, s0.x));
}

// The crossing of segments a and b rounded to the nearest grid point (halves
// toward +infinity); true and the point in out when the segments cross at a
// point that is interior to at least one of them and the rounded point stays
// within both segments' boxes. Segments that share end points, lie on one
// side of each other or are parallel give false. Exact 128-bit arithmetic
// throughout, so the crossing always lies in the hot pixel of its rounded
// point.
template <typename T>
bool IntersectSegments(Point<T>& out, const Point<T>& a0, const Point<T>& a1, const Point<T>& b0,
                       const Point<T>& b1) {
  using any_angle_detail::Diff;
  const T ax_lo = std::min(a0.x, a1.x), ax_hi = std::max(a0.x, a1.x);
  const T bx_lo = std::min(b0.x, b1.x), bx_hi = std::max(b0.x, b1.x);
  const T ay_lo = std::min(a0.y, a1.y), ay_hi = std::max(a0.y, a1.y);
  const T by_lo = std::min(b0.y, b1.y), by_hi = std::max(b0.y, b1.y);
  if (!(ax_hi > bx_lo && bx_hi > ax_lo && ay_hi > by_lo && by_hi > ay_lo)) return false;
  if (a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1) return false;
  bool compute = false;
  const int sa0 = ComparePointWithSegment(a0, b0, b1);
  const int sa1 = ComparePointWithSegment(a1, b0, b1);
  if ((sa0 == 0 && PointStrictlyBetween(a0, b0, b1)) ||
      (sa1 == 0 && PointStrictlyBetween(a1, b0, b1))) {
    compute = true;
  } else if (sa0 != 0 && sa0 == sa1) {
    return false;
  }
  if (!compute) {
    const int sb0 = ComparePointWithSegment(b0, a0, a1);
    const int sb1 = ComparePointWithSegment(b1, a0, a1);
    if ((sb0 == 0 && PointStrictlyBetween(b0, a0, a1)) ||
        (sb1 == 0 && PointStrictlyBetween(b1, a0, a1))) {
      compute = true;
    } else if (sb0 == sb1) {
      return false;  // same side, or both on a's line outside it
    }
  }
  const auto vertical_cut = [&out](const Point<T>& v0, const Point<T>& v1, const Point<T>& s0,
                                   const Point<T>& s1) {
    // The other segment's y at x, exactly and rounded like every other
    // crossing: the hot pixel of the rounded point must hold the crossing,
    // or the slanted segment could miss the pixel the vertical one is cut
    // at.
    const T x = v0.x;
    const Int128 dx = Diff(s1.x, s0.x);
    const Int128 y =
        s0.y == s1.y
            ? Int128{s0.y}
            : any_angle_detail::RoundedQuotient(
                  static_cast<Int128>(s0.y) * dx + Int128{Diff(s1.y, s0.y)} * Diff(x, s0.x), dx);
    if (y < std::min<Int128>(v0.y, v1.y) || y > std::max<Int128>(v0.y, v1.y)) return false;
    out = Point<T>(x, static_cast<T>(y));
    return true;
  };
  if (a0.x == a1.x) {
    if (b0.x == b1.x) return false;
    return vertical_cut(a0, a1, b0, b1);
  }
  if (b0.x == b1.x) return vertical_cut(b0, b1, a0, a1);
  const Int128 dxa = Diff(a1.x, a0.x), dya = Diff(a1.y, a0.y);
  const Int128 dxb = Diff(b1.x, b0.x), dyb = Diff(b1.y, b0.y);
  const Int128 den = dya * dxb - dyb * dxa;
  if (den == 0) return false;
  const Int128 num_x = static_cast<Int128>(a0.x) * dya * dxb -
                       static_cast<Int128>(b0.x) * dyb * dxa +
                       static_cast<Int128>(Diff(b0.y, a0.y)) * dxa * dxb;
  const Int128 num_y = static_cast<Int128>(a0.y) * dxa * dyb -
                       static_cast<Int128>(b0.y) * dxb * dya +
                       static_cast<Int128>(Diff(b0.x, a0.x)) * dya * dyb;
  const Int128 x = any_angle_detail::RoundedQuotient(num_x, den);
  Int128 y = any_angle_detail::RoundedQuotient(num_y, -den);
  if (a0.y == a1.y) y = a0.y;
  if (b0.y == b1.y) y = b0.y;
  if (x < ax_lo || x > ax_hi || x < bx_lo || x > bx_hi || y < ay_lo || y > ay_hi || y < by_lo ||
      y > by_hi) {
    return false;
  }
  out = Point<T>(static_cast<T>(x), static_cast<T>(y));
  return true;
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_PREDICATES_H_
