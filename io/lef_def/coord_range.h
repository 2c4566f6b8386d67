#ifndef ZORU_IO_LEF_DEF_COORD_RANGE_H_
#define ZORU_IO_LEF_DEF_COORD_RANGE_H_

// Range tests for what the LEF and DEF sides compute from file values before
// it is stored: a converted value, a sum of two coordinates, the far copy of
// an array (DO ... BY ... STEP, ROWCOL). A value outside the signed 32-bit
// range cannot be stored, and clamping or wrapping it would move the shape
// without a word, so the importer refuses the statement instead.

#include <cstdint>
#include <limits>

#include "model/box.h"
#include "model/transformation.h"

namespace zoru2::lef_def {

inline bool FitsCoord(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The same test for a value that is still to be rounded (RoundToCoord keeps
// everything from -2^31 - 0.5 to 2^31 - 0.5); NaN does not fit.
inline bool RoundsToCoord(double v) { return v >= -2147483648.5 && v <= 2147483647.5; }

// Whether lo..hi, copied count times at step along one axis, stays in the
// coordinate range. count below 2 places no further copy. count < 2^32 and
// |step| <= 2^32 keep the product within 64 bits.
inline bool ArrayAxisFits(int64_t lo, int64_t hi, uint64_t count, int64_t step) {
  const int64_t reach = count < 2 ? 0 : static_cast<int64_t>(count - 1) * step;
  return FitsCoord(lo + (reach < 0 ? reach : 0)) && FitsCoord(hi + (reach > 0 ? reach : 0));
}

// Whether box mapped by t (mirror, rotation, magnification, offset, in
// doubles) stays in the coordinate range.
inline bool PlacedBoxFits(const Box<int>& box, const Transformation& t) {
  for (const int x : {box.low.x, box.high.x}) {
    for (const int y : {box.low.y, box.high.y}) {
      const Point<double> p = t.ApplyLinear(x, y);
      if (!RoundsToCoord(p.x + t.dx) || !RoundsToCoord(p.y + t.dy)) return false;
    }
  }
  return true;
}

}  // namespace zoru2::lef_def

#endif  // ZORU_IO_LEF_DEF_COORD_RANGE_H_
