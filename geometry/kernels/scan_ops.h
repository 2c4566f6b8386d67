#ifndef ZORU_GEOMETRY_KERNELS_SCAN_OPS_H_
#define ZORU_GEOMETRY_KERNELS_SCAN_OPS_H_

#include <cstdint>

namespace zoru2 {

// The operation tags of the coverage scans. A single-operand scan (Merge)
// counts one coverage; the two-operand ones count the coverage of a and of b
// separately. Inside decides whether a coverage value belongs to the result;
// negative counts (more removing than adding edges) are outside everywhere.

// The coverage of two operands, a then b.
struct CountPair {
  int32_t a = 0;
  int32_t b = 0;
  friend bool operator==(const CountPair& l, const CountPair& r) {
    return l.a == r.a && l.b == r.b;
  }
  friend bool operator!=(const CountPair& l, const CountPair& r) { return !(l == r); }
  friend CountPair operator+(const CountPair& l, const CountPair& r) {
    return CountPair{l.a + r.a, l.b + r.b};
  }
};

struct Merge {
  using Count = int32_t;
  static constexpr bool kTwoOperands = false;
  static bool Inside(int32_t c) { return c > 0; }
};
struct Or {
  using Count = CountPair;
  static constexpr bool kTwoOperands = true;
  static bool Inside(const CountPair& c) { return c.a > 0 || c.b > 0; }
};
struct And {
  using Count = CountPair;
  static constexpr bool kTwoOperands = true;
  static bool Inside(const CountPair& c) { return c.a > 0 && c.b > 0; }
};
struct Sub {
  using Count = CountPair;
  static constexpr bool kTwoOperands = true;
  static bool Inside(const CountPair& c) { return c.a > 0 && c.b <= 0; }
};
struct Xor {
  using Count = CountPair;
  static constexpr bool kTwoOperands = true;
  static bool Inside(const CountPair& c) { return (c.a > 0) != (c.b > 0); }
};

// +1 when the interval enters the result (outside before, inside after), -1
// when it leaves it, 0 otherwise.
template <typename Op>
int32_t Transition(const typename Op::Count& before, const typename Op::Count& after) {
  return static_cast<int32_t>(Op::Inside(after)) - static_cast<int32_t>(Op::Inside(before));
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_SCAN_OPS_H_
