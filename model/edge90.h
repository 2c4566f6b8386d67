#ifndef ZORU_MODEL_EDGE90_H_
#define ZORU_MODEL_EDGE90_H_

#include <cstdint>
#include <ostream>

namespace zoru2 {

// An axis-parallel edge for the Manhattan sweeps. dir 1: a vertical edge,
// position = x and [low, high] its y extent. dir 0: a horizontal edge,
// position = y and [low, high] its x extent. Ordered by position, then low,
// then high.
template <int dir>
struct Edge90 {
  static_assert(dir == 0 || dir == 1, "Edge90 is horizontal (0) or vertical (1)");

  int32_t position = 0;
  int32_t low = 0;
  int32_t high = 0;

  friend constexpr bool operator==(const Edge90& a, const Edge90& b) {
    return a.position == b.position && a.low == b.low && a.high == b.high;
  }
  friend constexpr bool operator!=(const Edge90& a, const Edge90& b) { return !(a == b); }
  friend constexpr bool operator<(const Edge90& a, const Edge90& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.low != b.low) return a.low < b.low;
    return a.high < b.high;
  }
  friend std::ostream& operator<<(std::ostream& os, const Edge90& e) {
    return os << (dir == 1 ? "x=" : "y=") << e.position << '[' << e.low << ',' << e.high << ']';
  }
};

}  // namespace zoru2

#endif  // ZORU_MODEL_EDGE90_H_
