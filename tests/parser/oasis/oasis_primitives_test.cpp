// Primitive decoders of the OASIS parser, read from memory regions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/parser/oasis/oasis_test_support.h"

namespace parser::oasis::test {
namespace {

// A parser placed on the given bytes.
struct Decoder {
  // The parser reads from `data`, the Decoder's own copy. The copy is declared before `p`, so it
  // is built first and lives as long as `p`.
  explicit Decoder(const std::string& bytes) : data(bytes) {
    p.SetMemoryRegion(data.data(), data.size());
  }
  std::string data;
  CapturingParser p;
};

// The last log line is the ERROR `error`, or there is none when it is empty.
void ExpectError(const CapturingParser& p, const char* error, const char* name) {
  // A non-empty `error` means an ERROR is expected as the last log line.
  if (*error) {
    ASSERT_FALSE(p.log.empty()) << name;
    EXPECT_EQ(p.log.back(), std::string("E: ") + error) << name;
  } else {
    EXPECT_TRUE(p.log.empty()) << name;
  }
}

// Builds a byte string from literal values, so zero bytes and bytes of 0x80 and above can be
// written inline.
std::string B(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Unsigned values are 7-bit groups, low group first, with the high bit meaning another byte
// follows. {0x80,0x01} is 0 + (1<<7) = 128. Four 0xFF bytes give 28 one bits, and 0x0F at shift 28
// completes 0xFFFFFFFF, while 0x10 at shift 28 would set bit 32. Extra zero groups are accepted. A
// 10th byte of 0x01 at shift 63 gives 2^63, and 0x02 there overflows.
TEST(OasisPrimitives, UnsignedIntegers) {
  struct Case {
    const char* name;
    std::string bytes;
    bool wide;
    uint64_t want;
    const char* error;  // "" when none
  };
  const Case cases[] = {
      {"u32 max", B({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), false, 0xFFFFFFFFu, ""},
      {"u32 2^32 overflows", B({0x80, 0x80, 0x80, 0x80, 0x10}), false, 0,
       "uint32_t value overflows."},
      {"u32 long zero groups", B({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), false, 0, ""},
      {"u64 2^63", B({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), true,
       uint64_t{1} << 63, ""},
      {"u64 overflow at tenth byte",
       B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), true, 0,
       "uint64_t value overflows."},
      {"u64 truncated", B({0x80}), true, 0, "Getting Byte data failed when getting uint64_t data."},
      {"u32 truncated", B({0xFF}), false, 0,
       "Getting Byte data failed when getting uint32_t data."},
      {"small", B({0x7F}), true, 127, ""},
      {"two bytes", B({0x80, 0x01}), true, 128, ""},
  };
  for (const Case& c : cases) {
    Decoder d(c.bytes);
    // Both results are widened to uint64_t, so one `want` field serves both widths.
    uint64_t got = c.wide ? d.p.GetUInt64() : d.p.GetUInt32();
    EXPECT_EQ(got, c.want) << c.name;
    ExpectError(d.p, c.error, c.name);
  }
}

// 0x82 still has the continuation bit set, yet reading stops at the tenth byte, so 0x05 is read as
// the next value, 5.
TEST(OasisPrimitives, OverflowLeavesRestOfIntegerUnread) {
  // The u64 overflows at the tenth byte (which still says "more follows"):
  // the byte after it is read as the next value.
  Decoder d(B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0x05}));
  EXPECT_EQ(d.p.GetUInt64(), 0u);
  EXPECT_EQ(d.p.GetUInt64(), 5u);
}

// The low bit is the sign and the rest is the magnitude. 0x03 is magnitude 1, negative, so -1.
// 0x04 is +2, and 0x01 is -0, which reads as 0.
TEST(OasisPrimitives, SignedIntegers) {
  Decoder d(B({0x03, 0x04, 0x01, 0x00}));
  EXPECT_EQ(d.p.GetInt64(), -1);
  EXPECT_EQ(d.p.GetInt64(), 2);
  EXPECT_EQ(d.p.GetInt32(), 0);  // -0
  EXPECT_EQ(d.p.GetInt32(), 0);
}

// The type byte picks the form. 0/1 are a +/- integer, 2/3 a +/- reciprocal (0x04 gives 1/4), and
// 4/5 a +/- ratio (3/4). 6 is a four-byte little-endian float (0x3F800000 is 1.0), and 7 an
// eight-byte double. The type is itself a varint, so 0xC8 0x01 is 72 + 128 = 200.
TEST(OasisPrimitives, Reals) {
  struct Case {
    const char* name;
    std::string bytes;
    double want;
    const char* error;
    bool stops = false;  // the reader is no longer good afterwards
  };
  const Case cases[] = {
      {"type 0", B({0x00, 0x05}), 5.0, ""},
      {"type 1", B({0x01, 0x05}), -5.0, ""},
      {"type 2", B({0x02, 0x04}), 0.25, ""},
      {"type 3 divider 0", B({0x03, 0x00}), -1.0, "Divider must not be zero."},
      {"type 4", B({0x04, 0x03, 0x04}), 0.75, ""},
      {"type 5", B({0x05, 0x03, 0x04}), -0.75, ""},
      {"type 6", B({0x06, 0x00, 0x00, 0x80, 0x3F}), 1.0, ""},
      {"type 7", B({0x07, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 1.5, ""},
      {"type 7 truncated", B({0x07, 0, 0}), 0.0,
       "Getting Byte data failed when getting double data."},
      {"type 6 truncated", B({0x06, 0}), 0.0, "Getting Byte data failed when getting float data."},
      {"type 8", B({0x08}), 0.0, "Invalid real type 8.", true},
      {"type 200", B({0xC8, 0x01}), 0.0, "Invalid real type 200.", true},
  };
  for (const Case& c : cases) {
    Decoder d(c.bytes);
    EXPECT_EQ(d.p.GetReal(0), c.want) << c.name;
    ExpectError(d.p, c.error, c.name);
    // Only an invalid real type leaves the reader not good. A zero divider or a truncated payload
    // logs an error, but those cases are not checked here.
    if (c.stops) EXPECT_FALSE(d.p.good()) << c.name;
  }
}

// 0x29 = (10<<2)|1: the low two bits are the direction, with 1 pointing north, and the rest is the
// magnitude. A 3-delta uses three direction bits, in the order of `want`.
TEST(OasisPrimitives, Deltas) {
  {
    Decoder d(B({0x29}));  // 2-delta: magnitude 10, direction 1
    EXPECT_EQ(d.p.GetDelta2(1), (Point{0, 10}));
  }
  {
    // 3-delta: magnitude 3, each of the eight directions.
    const Point want[8] = {{3, 0}, {0, 3}, {-3, 0}, {0, -3}, {3, 3}, {-3, 3}, {-3, -3}, {3, -3}};
    for (uint8_t dir = 0; dir < 8; ++dir) {
      Decoder d(B({static_cast<uint8_t>((3 << 3) | dir)}));
      EXPECT_EQ(d.p.GetDelta3(1), want[dir]) << "direction " << int(dir);
    }
  }
  {
    // g-delta one-integer form: magnitude 2, direction 6 (south-west), k = 5.
    Decoder d(B({static_cast<uint8_t>((2 << 4) | (6 << 1))}));
    EXPECT_EQ(d.p.GetDeltaG(5), (Point{-10, -10}));
  }
  {
    // g-delta two-integer form: dx = -7, dy = +4.
    OasisBytes b;
    // (7<<2)|3 has bit 0 set for the two-integer form and bit 1 set for a negative x. The second
    // integer is a signed y.
    b.U((7 << 2) | 3).S(4);
    Decoder d(b.str());
    EXPECT_EQ(d.p.GetDeltaG(1), (Point{-7, 4}));
  }
}

// The x magnitude is 2^31, outside int32. The result is (0,0) with an error, and the second
// integer, 42, stays unread for the next call.
TEST(OasisPrimitives, GDeltaOverflowLeavesSecondIntegerUnread) {
  OasisBytes b;
  b.U((uint64_t{0x80000000} << 2) | 1).U(42);
  Decoder d(b.str());
  EXPECT_EQ(d.p.GetDeltaG(1), (Point{0, 0}));
  EXPECT_EQ(d.p.log.back(), "E: Coordinate value overflows.");
  EXPECT_EQ(d.p.GetUInt64(), 42u);
}

// 2^31 fails as a signed coordinate while -2^31 fits as INT32_MIN. The unsigned 2^31 and 40 scaled
// by 2^60 also fail, which gives three log lines.
TEST(OasisPrimitives, CoordinatesOutOfRange) {
  OasisBytes b;
  b.S(int64_t{1} << 31).S(-(int64_t{1} << 31)).U(0x80000000u).U(40);
  Decoder d(b.str());
  EXPECT_EQ(d.p.GetSignedCoordinate(1), 0);
  EXPECT_EQ(d.p.GetSignedCoordinate(1), INT32_MIN);
  EXPECT_EQ(d.p.GetUnsignedCoordinate(1), 0u);
  EXPECT_EQ(d.p.GetUnsignedCoordinate(uint64_t{1} << 60), 0u);  // 40 * 2^60 overflows
  EXPECT_EQ(d.p.log.size(), 3u);
}

// A string is a length followed by that many bytes. The second length, 1000, is far more than the
// two bytes "xy" that remain.
TEST(OasisPrimitives, Strings) {
  OasisBytes b;
  b.Str("abc").U(1000).Raw("xy");
  Decoder d(b.str());
  std::string s;
  d.p.GetString(s);
  EXPECT_EQ(s, "abc");
  // A length beyond the input fails without allocating it.
  d.p.GetString(s);
  // On failure the output string is left empty.
  EXPECT_EQ(s, "");
  EXPECT_FALSE(d.p.good());
  EXPECT_EQ(d.p.log.back(), "E: String length 1000 exceeds the remaining input.");
}

TEST(OasisPrimitives, ReadingPastRegionEndFails) {
  Decoder d(B({0x01}));
  char c;
  EXPECT_TRUE(d.p.GetByte(c));
  EXPECT_TRUE(d.p.good());
  EXPECT_FALSE(d.p.GetByte(c));
  // A failed read yields 0xFF. This is why a file that ends after a record reports "Invalid record
  // type on global level 255".
  EXPECT_EQ(static_cast<uint8_t>(c), 0xFF);
  EXPECT_FALSE(d.p.good());
  EXPECT_EQ(d.p.log.back(), "E: Getting Byte data failed.");
}

// The default WriteLog writes to stdout. '[' sits at 0, the space after the ten-character date at
// 11, the ':' before the milliseconds at 20, and ']' at 24. The 19 characters from 25 are the tag
// and level, and the line ends with the 8 characters "] hello\n".
TEST(OasisPrimitives, DefaultLogLine) {
  Parser p;
  testing::internal::CaptureStdout();
  p.WriteLog(kLogWarning, "hello");
  std::string out = testing::internal::GetCapturedStdout();
  // "[YYYY-MM-DD HH:MM:SS:mmm][OASIS_LOG][WARNING][<thread id>] hello"
  ASSERT_GE(out.size(), 26u) << out;
  EXPECT_EQ(out[0], '[') << out;
  EXPECT_EQ(out[11], ' ') << out;
  EXPECT_EQ(out[20], ':') << out;
  EXPECT_EQ(out[24], ']') << out;
  EXPECT_EQ(out.substr(25, 19), "[OASIS_LOG][WARNING") << out;
  EXPECT_EQ(out.substr(out.size() - 8), "] hello\n") << out;
}

// Type 0 has no bound, types 1 to 3 have one, and type 4 has two. The failed type 5 read consumes
// only its type, so the next integer, 4, starts a two-bound interval with bounds 2 and 3, which
// SkipInterval passes over to reach 77.
TEST(OasisPrimitives, Intervals) {
  OasisBytes b;
  b.U(0).U(1).U(7).U(2).U(8).U(3).U(9).U(4).U(1).U(5).U(5).U(4).U(2).U(3).U(77);
  Decoder d(b.str());
  const Interval want[] = {{0, 0, 0}, {1, 7, 0}, {2, 8, 0}, {3, 9, 0}, {4, 1, 5}};
  for (const Interval& w : want) {
    Interval got;
    EXPECT_TRUE(d.p.GetInterval(got));
    EXPECT_EQ(got, w) << "type " << w.type;
  }
  Interval bad;
  EXPECT_FALSE(d.p.GetInterval(bad));
  EXPECT_EQ(d.p.log.back(), "E: Invalid Interval type, which is 5.");
  d.p.SkipInterval();  // type 4 with two bounds
  EXPECT_EQ(d.p.GetUInt64(), 77u);
}

}  // namespace
}  // namespace parser::oasis::test
