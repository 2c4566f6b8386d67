#include "drc/drc_option.h"

#include <cmath>

namespace zoru2 {

namespace {

constexpr double kTolerance = 1e-9;
constexpr double kMaxBound = 4294967295.0;

// Truncates toward zero into the unsigned 32-bit range (the caller has
// checked the value is within it up to the tolerance).
uint32_t Truncate(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= kMaxBound) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

}  // namespace

bool DrcOption::IsValid() const {
  const bool ordered = (lower - upper < -kTolerance) || (std::fabs(lower - upper) <= kTolerance &&
                                                         lower_inclusive && upper_inclusive);
  if (!ordered) return false;  // NaN lands here: every comparison is false
  if (lower < -kTolerance) return false;
  if (upper - kMaxBound > kTolerance) return false;
  return true;
}

DrcIntegerInterval DrcOption::IntegerInterval() const {
  if (!IsValid()) return DrcIntegerInterval{0, 0, false, false};
  uint32_t lo = Truncate(lower);
  uint32_t hi = Truncate(upper);
  if (lo != 0 && lower_inclusive && std::fabs(static_cast<double>(lo) - lower) <= kTolerance) --lo;
  if (hi != 0 && !upper_inclusive && std::fabs(static_cast<double>(hi) - upper) <= kTolerance) --hi;
  return DrcIntegerInterval{lo, hi, false, true};
}

}  // namespace zoru2
