// The spacing-check option: validity and the integer band.

#include "drc/drc_option.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zoru2 {
namespace {

// Sets only the band; every other field keeps its default, so each test below exercises the band
// alone.
DrcOption Band(double lower, bool lower_inclusive, double upper, bool upper_inclusive) {
  DrcOption o;
  o.lower = lower;
  o.upper = upper;
  o.lower_inclusive = lower_inclusive;
  o.upper_inclusive = upper_inclusive;
  return o;
}

// A band collapsed to one value is valid only when closed at both ends. The lower end may dip
// below zero only by a tiny tolerance: -5e-10 is valid, -0.5 is not. The upper end must fit in
// uint32_t: 4294967295 passes, 4294967296 fails. NaN at either end is invalid.
TEST(DrcOptionTest, Validity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    DrcOption option;
    bool valid;
  } cases[] = {
      {Band(2, true, 2, false), false},  // a single value open at one end
      {Band(2, false, 2, true), false},          {Band(2, true, 2, true), true},
      {Band(2, true, 2 + 5e-10, true), true},    {Band(3, true, 2, true), false},  // reversed
      {Band(-0.5, true, 3, true), false},        {Band(-0.0000000005, true, 3, true), true},
      {Band(0, true, 4294967295.0, true), true}, {Band(0, true, 4294967296.0, true), false},
      {Band(nan, true, 3, true), false},         {Band(0, true, nan, true), false},
      {Band(0, false, 1, false), true},
  };
  for (const auto& c : cases) {
    // Streaming both ends identifies the failing case.
    EXPECT_EQ(c.option.IsValid(), c.valid) << c.option.lower << " " << c.option.upper;
  }
}

// Expected intervals are open below and closed above. For example, [2, 5) holds the integer
// distances 2..4 and is written (1, 4], while (2.5, 5.5] holds 3..5 as (2, 5].
TEST(DrcOptionTest, IntegerInterval) {
  struct Case {
    DrcOption option;
    uint32_t lower;
    uint32_t upper;
  } cases[] = {
      {Band(2, true, 5, false), 1, 4},
      {Band(2, false, 5, true), 2, 5},
      {Band(2.5, true, 5.5, true), 2, 5},
      {Band(2.5, false, 5.5, false), 2, 5},
      {Band(0, true, 3, true), 0, 3},
      {Band(0, true, 0, true), 0, 0},
      {Band(2 + 5e-10, true, 5 + 5e-10, false), 1, 4},  // just above an integer: that integer
      {Band(2 - 5e-10, true, 5 - 5e-10, false), 1, 4},  // just below: truncated, not an integer
      {Band(-0.0000000005, true, 3, true), 0, 3},
      {Band(0, true, 4294967295.0, true), 0, 4294967295u},
  };
  for (const auto& c : cases) {
    const DrcIntegerInterval i = c.option.IntegerInterval();
    // Every valid case expects the trailing flags false and true; the invalid option below expects
    // both false.
    EXPECT_EQ(i, (DrcIntegerInterval{c.lower, c.upper, false, true}))
        << c.option.lower << " " << c.option.upper;
  }
  // An invalid option holds no distance.
  EXPECT_EQ(Band(3, true, 2, true).IntegerInterval(), (DrcIntegerInterval{0, 0, false, false}));
  // Distance 0 never lies in an integer interval.
  EXPECT_FALSE(Band(0, true, 3, true).IntegerInterval().Contains(0));
  // The upper end 3 is closed, so 3 is contained, while the open lower end 0 is not.
  EXPECT_TRUE(Band(0, true, 3, true).IntegerInterval().Contains(3));
}

// An inclusive end still accepts a value 5e-10 outside it, and an exclusive end rejects one 5e-10
// inside it.
TEST(DrcOptionTest, RealBandUsesTheTolerance) {
  EXPECT_TRUE(Band(5, true, 6, true).InBand(5 - 5e-10));
  EXPECT_FALSE(Band(5, false, 6, true).InBand(5 + 5e-10));
  EXPECT_TRUE(Band(5, true, 6, true).InBand(6 + 5e-10));
  EXPECT_FALSE(Band(5, true, 6, false).InBand(6 - 5e-10));
  // With no offset the plain rule holds: an exclusive 5 rejects 5, and an inclusive 5 accepts it.
  EXPECT_FALSE(Band(0, true, 5, false).InBand(5));
  EXPECT_TRUE(Band(0, true, 5, true).InBand(5));
}

}  // namespace
}  // namespace zoru2
