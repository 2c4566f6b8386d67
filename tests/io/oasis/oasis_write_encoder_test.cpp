// Exact bytes of the OASIS primitives the writer emits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/replacing_file.h"
#include "io/oasis/oasis_encoder.h"
#include "parser/oasis/parser.h"

namespace zoru2::oasis {
namespace {

using Bytes = std::vector<uint8_t>;

// Each call builds a fresh encoder that writes into a local string, so modal state such as the
// last repetition never carries from one case into the next. The scale is set before the callback
// runs, so every coordinate the callback writes is scaled.
Bytes Encode(const std::function<void(OasisEncoder&)>& f, double scale = 1.0) {
  std::string out;
  OasisEncoder e;
  e.SetStringSink(&out);
  e.SetScaleFactor(scale);
  f(e);
  return Bytes(out.begin(), out.end());
}

// Prints each byte as two lowercase hex digits and a space, e.g. {0x02, 'A', 'B'} gives "02 41 42
// ". A failed comparison then shows readable byte lists instead of raw binary.
std::string Hex(const Bytes& b) {
  std::ostringstream os;
  for (uint8_t c : b) os << std::hex << (c < 16 ? "0" : "") << int(c) << ' ';
  return os.str();
}

// Builds the expected bytes of an eight-byte real: the type byte, then the double's bit pattern
// lowest byte first. The bytes are taken by shifting the 64-bit copy, so their order does not
// depend on the host's byte order.
Bytes DoubleBytes(uint8_t type, double v) {
  Bytes b{type};
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return b;
}

// One expected encoding. The scale stays 1.0 except in the coordinate cases, and Encode passes it
// to SetScaleFactor.
struct PrimitiveCase {
  const char* name;
  std::function<void(OasisEncoder&)> write;
  Bytes expected;
  double scale = 1.0;
};

// Unsigned integers go out seven bits per byte, lowest group first, with the high bit set on every
// byte but the last, so 128 gives 80 01. Signed integers put the sign in bit 0 and the magnitude
// above it: 1 gives 02, -1 gives 03, and 64 becomes 128 and so 80 01. INT32_MIN's magnitude 2^31
// becomes 2^32 + 1, written 81 80 80 80 10.
TEST(OasisEncoderTest, PrimitivesHaveExactBytes) {
  // Whole reals and floats take the short integer forms: 1000 as type 0 then E8 07, -2 as type 1
  // then 02, 3.0f as 00 03. Meanwhile 0, 0.25 and 2.5 are expected as type 7 with eight bytes, and
  // 0.5f as type 6 with four. An octangular g-delta packs magnitude << 4 and direction << 1 with
  // bit 0 clear, from east 0 to south-east 7, so north 3 is 0x32. Other deltas set bit 0, so (2,
  // 5) gives 09 0A. Scaled coordinates round halves upward: 1.5 gives 2 (04), -1.5 gives -1 (03),
  // and INT32_MAX × 4 clamps to INT32_MAX.
  const std::vector<PrimitiveCase> cases = {
      {"uint 0", [](OasisEncoder& e) { e.PutUInt32(0); }, {0x00}},
      {"uint 127", [](OasisEncoder& e) { e.PutUInt32(127); }, {0x7F}},
      {"uint 128", [](OasisEncoder& e) { e.PutUInt32(128); }, {0x80, 0x01}},
      {"uint32 max",
       [](OasisEncoder& e) { e.PutUInt32(0xFFFFFFFFu); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"uint64 max",
       [](OasisEncoder& e) { e.PutUInt64(~uint64_t{0}); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"int 0", [](OasisEncoder& e) { e.PutInt32(0); }, {0x00}},
      {"int -1", [](OasisEncoder& e) { e.PutInt32(-1); }, {0x03}},
      {"int 1", [](OasisEncoder& e) { e.PutInt32(1); }, {0x02}},
      {"int 64", [](OasisEncoder& e) { e.PutInt32(64); }, {0x80, 0x01}},
      {"int32 max", [](OasisEncoder& e) { e.PutInt32(INT32_MAX); }, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      // The ruling: the most negative 32-bit value is encoded too.
      {"int32 min", [](OasisEncoder& e) { e.PutInt32(INT32_MIN); }, {0x81, 0x80, 0x80, 0x80, 0x10}},
      {"real 1000", [](OasisEncoder& e) { e.PutDouble(1000.0); }, {0x00, 0xE8, 0x07}},
      {"real -2", [](OasisEncoder& e) { e.PutDouble(-2.0); }, {0x01, 0x02}},
      {"real 0", [](OasisEncoder& e) { e.PutDouble(0.0); }, DoubleBytes(7, 0.0)},
      {"real 0.25", [](OasisEncoder& e) { e.PutDouble(0.25); }, DoubleBytes(7, 0.25)},
      {"real 2.5", [](OasisEncoder& e) { e.PutDouble(2.5); }, DoubleBytes(7, 2.5)},
      {"float 3", [](OasisEncoder& e) { e.PutFloat(3.0f); }, {0x00, 0x03}},
      {"float 0.5", [](OasisEncoder& e) { e.PutFloat(0.5f); }, {0x06, 0x00, 0x00, 0x00, 0x3F}},
      {"float 0.25", [](OasisEncoder& e) { e.PutFloat(0.25f); }, {0x06, 0x00, 0x00, 0x80, 0x3E}},
      {"string", [](OasisEncoder& e) { e.PutString("AB"); }, {0x02, 'A', 'B'}},
      {"empty string", [](OasisEncoder& e) { e.PutString(""); }, {0x00}},
      {"gdelta zero", [](OasisEncoder& e) { e.PutGDelta(0, 0); }, {0x02}},
      {"gdelta east 3", [](OasisEncoder& e) { e.PutGDelta(3, 0); }, {0x30}},
      {"gdelta north 3", [](OasisEncoder& e) { e.PutGDelta(0, 3); }, {0x32}},
      {"gdelta west 3", [](OasisEncoder& e) { e.PutGDelta(-3, 0); }, {0x34}},
      {"gdelta south 3", [](OasisEncoder& e) { e.PutGDelta(0, -3); }, {0x36}},
      {"gdelta ne 3", [](OasisEncoder& e) { e.PutGDelta(3, 3); }, {0x38}},
      {"gdelta nw 3", [](OasisEncoder& e) { e.PutGDelta(-3, 3); }, {0x3A}},
      {"gdelta sw 3", [](OasisEncoder& e) { e.PutGDelta(-3, -3); }, {0x3C}},
      {"gdelta se 3", [](OasisEncoder& e) { e.PutGDelta(3, -3); }, {0x3E}},
      {"gdelta 2,5", [](OasisEncoder& e) { e.PutGDelta(2, 5); }, {0x09, 0x0A}},
      {"gdelta -2,-5", [](OasisEncoder& e) { e.PutGDelta(-2, -5); }, {0x0B, 0x0B}},
      {"coordinate scaled 3 by 0.5", [](OasisEncoder& e) { e.PutCoordinate(3); }, {0x04}, 0.5},
      {"coordinate scaled -3 by 0.5", [](OasisEncoder& e) { e.PutCoordinate(-3); }, {0x03}, 0.5},
      {"coordinate unscaled", [](OasisEncoder& e) { e.PutCoordinate(-3); }, {0x07}},
      {"unsigned coordinate 5 by 0.2",
       [](OasisEncoder& e) { e.PutUnsignedCoordinate(5); },
       {0x01},
       0.2},
      {"coordinate saturates",
       [](OasisEncoder& e) { e.PutCoordinate(INT32_MAX); },
       {0xFE, 0xFF, 0xFF, 0xFF, 0x0F},
       4.0},
  };
  // The case name goes into the failure message, so a mismatch names the primitive whose bytes
  // differ.
  for (const PrimitiveCase& c : cases) {
    EXPECT_EQ(Hex(Encode(c.write, c.scale)), Hex(c.expected)) << c.name;
  }
}

using Points = std::vector<Point<int>>;

struct PointListCase {
  const char* name;
  Points points;
  bool polygon;
  Bytes expected;
};

// The first byte is the point-list type and the second the count of deltas. A rectangle whose
// first edge is horizontal gets type 0 and stores only the alternating lengths (10 as 14, 5 as
// 0A). As a polygon its last two deltas are implied, while a path also needs the closing -10 (15).
// A vertical first edge gives type 1. Anything else falls back to type 4 g-deltas, where (10, 10)
// is 10 << 4 | 4 << 1 = 168, written A8 01. A single point emits one zero delta, and an empty list
// emits nothing.
TEST(OasisEncoderTest, PointListsPickTheirType) {
  const std::vector<PointListCase> cases = {
      {"rectangle polygon", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true, {0x00, 0x02, 0x14, 0x0A}},
      {"rectangle path", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, false, {0x00, 0x03, 0x14, 0x0A, 0x15}},
      {"vertical first polygon",
       {{0, 0}, {0, 5}, {10, 5}, {10, 0}},
       true,
       {0x01, 0x02, 0x0A, 0x14}},
      {"diagonal first edge",
       {{0, 0}, {10, 10}, {0, 10}},
       true,
       {0x04, 0x02, 0xA8, 0x01, 0xA4, 0x01}},
      // Alternates, but the closing edge is not perpendicular to the last.
      {"open L polygon", {{0, 0}, {10, 0}, {10, 5}}, true, {0x04, 0x02, 0xA0, 0x01, 0x52}},
      {"single point", {{7, 7}}, false, {0x04, 0x01, 0x02}},
      {"two point path", {{0, 0}, {0, 4}}, false, {0x01, 0x01, 0x08}},
      {"no point", {}, true, {}},
  };
  for (const PointListCase& c : cases) {
    EXPECT_EQ(Hex(Encode([&](OasisEncoder& e) { e.WritePointList(c.points, c.polygon); })),
              Hex(c.expected))
        << c.name;
  }
}

// Two points, and three points on one line, enclose no area; the unit right triangle does.
TEST(OasisEncoderTest, ZeroAreaRings) {
  EXPECT_TRUE(OasisEncoder::IsZeroArea({{0, 0}, {5, 5}}));
  EXPECT_TRUE(OasisEncoder::IsZeroArea({{0, 0}, {5, 0}, {10, 0}}));
  EXPECT_FALSE(OasisEncoder::IsZeroArea({{0, 0}, {1, 0}, {1, 1}}));
}

// Builds a reader-side repetition whose displacements are offsets from the base. The second
// displacement defaults to the origin for types that have none.
parser::oasis::Repetition Rep(uint32_t type, uint32_t a, uint32_t b,
                              std::vector<parser::oasis::Point> d,
                              parser::oasis::Point second = {}) {
  parser::oasis::Repetition r;
  r.type = type;
  r.first_count = a;
  r.second_count = b;
  r.displacements = std::move(d);
  r.second_displacement = second;
  return r;
}

struct RepetitionCase {
  const char* name;
  parser::oasis::Repetition rep;
  Bytes expected;
  double scale = 1.0;
};

// Counts are written minus two, so 3 becomes 01 and 2 becomes 00. For types 4, 6 and 10 the
// displacements are positions, and the encoder writes the gaps between them. Thus {2, 7} gives 02
// 05, and type 10's (3, 0), (3, 2) gives east 3 (30) then north 2 (22). Under scaling each
// position is rounded before differencing: 3 and 6 at 0.5 become 2 and 3, so the gap is 1, not
// round(1.5) = 2.
TEST(OasisEncoderTest, RepetitionsHaveExactBytes) {
  const std::vector<RepetitionCase> cases = {
      {"type 1", Rep(1, 3, 2, {{5, 0}}, {0, 10}), {0x01, 0x01, 0x00, 0x05, 0x0A}},
      {"type 2", Rep(2, 4, 1, {{7, 0}}), {0x02, 0x02, 0x07}},
      {"type 3", Rep(3, 1, 5, {{0, 0}}, {0, 9}), {0x03, 0x03, 0x09}},
      {"type 4", Rep(4, 3, 0, {{2, 0}, {7, 0}}), {0x04, 0x01, 0x02, 0x05}},
      {"type 6", Rep(6, 3, 0, {{0, 1}, {0, 4}}), {0x06, 0x01, 0x01, 0x03}},
      {"type 8", Rep(8, 2, 2, {{1, 2}}, {3, -3}), {0x08, 0x00, 0x00, 0x05, 0x04, 0x3E}},
      {"type 9", Rep(9, 2, 1, {{4, 4}}), {0x09, 0x00, 0x48}},
      {"type 10", Rep(10, 3, 0, {{3, 0}, {3, 2}}), {0x0A, 0x01, 0x30, 0x22}},
      {"type 1 scaled", Rep(1, 2, 2, {{10, 0}}, {0, 5}), {0x01, 0x00, 0x00, 0x05, 0x03}, 0.5},
      // Differences of rounded values, not rounded differences.
      {"type 4 scaled", Rep(4, 3, 0, {{3, 0}, {6, 0}}), {0x04, 0x01, 0x02, 0x01}, 0.5},
  };
  for (const RepetitionCase& c : cases) {
    EXPECT_EQ(Hex(Encode([&](OasisEncoder& e) { e.WriteRepetition(c.rep); }, c.scale)),
              Hex(c.expected))
        << c.name;
  }
}

// Once a repetition is written, an equal one is sent as the single byte 00, which reuses the
// previous one. ResetModalRepetition forgets it, so the third write repeats the full 02 02 07.
TEST(OasisEncoderTest, EqualRepetitionIsReusedUntilReset) {
  const auto rep = Rep(2, 4, 1, {{7, 0}});
  const Bytes bytes = Encode([&](OasisEncoder& e) {
    e.WriteRepetition(rep);
    e.WriteRepetition(rep);
    e.ResetModalRepetition();
    e.WriteRepetition(rep);
  });
  EXPECT_EQ(Hex(bytes), Hex({0x02, 0x02, 0x07, 0x00, 0x02, 0x02, 0x07}));
}

TEST(OasisEncoderTest, BlocksAreCompressedOnlyWhenThatPays) {
  // A short block does not shrink: its records stand raw.
  Bytes small = Encode([](OasisEncoder& e) {
    // These two bytes come out unchanged, with no CBLOCK around them.
    e.StartCBlock();
    e.PutByte(20);
    e.PutByte(0);
    e.EndCBlock();
  });
  EXPECT_EQ(Hex(small), Hex({20, 0}));

  // A long repetitive block becomes one CBLOCK that inflates to the records.
  std::string raw(2000, '\x14');
  std::string out;
  OasisEncoder e;
  e.SetStringSink(&out);
  e.StartCBlock();
  e.PutBytes(raw.data(), raw.size());
  EXPECT_EQ(out.size(), 0u) << "bytes of an open block stay in the buffer";
  e.EndCBlock();
  ASSERT_GT(out.size(), 4u);
  // The output opens with record id 34 followed by a 0 byte and is shorter than the 2000 raw
  // bytes.
  EXPECT_EQ(uint8_t(out[0]), 34);
  EXPECT_EQ(uint8_t(out[1]), 0);
  EXPECT_LT(out.size(), raw.size());
  // Position counts the bytes that reached the sink, so after compression it equals the compressed
  // size, not the 2000 bytes put in.
  EXPECT_EQ(e.Position(), out.size());

  // Blocks off: bytes go straight to the sink.
  Bytes plain = Encode([&](OasisEncoder& en) {
    // With blocks off, StartCBlock and EndCBlock leave the bytes alone, so exactly the 100 bytes
    // written arrive.
    en.SetUseCBlock(false);
    en.StartCBlock();
    en.PutBytes(raw.data(), 100);
    en.EndCBlock();
  });
  EXPECT_EQ(plain.size(), 100u);
}

TEST(OasisEncoderTest, LongBlocksAreCutAtRecordIds) {
  std::string out;
  OasisEncoder e;
  e.SetStringSink(&out);
  e.StartCBlock();
  std::string chunk(1000, '\x00');
  size_t blocks_before = 0;
  // Each pass puts one record id and 1000 bytes, 1001 in all. Before record 1048's id, the open
  // block already holds 1048 × 1001 = 1,049,048 bytes, more than 1,048,576, so out is no longer
  // empty once that pass ends.
  for (int i = 0; i < 1100; ++i) {
    e.PutRecordId(20);
    e.PutBytes(chunk.data(), chunk.size());
    if (i == 1048) blocks_before = out.size();
  }
  EXPECT_GT(blocks_before, 0u) << "a block past 1 MiB is emitted at the next record id";
  e.EndCBlock();
  // The output begins with a CBLOCK record, id 34.
  EXPECT_EQ(uint8_t(out[0]), 34);
}

TEST(OasisEncoderTest, ShortWritesSetTheFailureFlag) {
  ReplacingFile full;
  // /dev/full opens but fails every write; where it is missing, the test is skipped.
  if (!full.Open("/dev/full")) GTEST_SKIP() << "/dev/full not available";
  OasisEncoder e;
  e.SetFileSink(&full);
  // Larger than the stream buffer, so the write reaches the device at once.
  e.PutString(std::string(1 << 16, 'x'));
  EXPECT_TRUE(e.failed());
  e.PutByte(1);  // writing goes on; the flag stays
  EXPECT_TRUE(e.failed());
  // The file whose writes failed reports failure on Commit as well.
  EXPECT_FALSE(full.Commit());

  std::ostringstream bad;
  // A stream already in bad state makes even a single byte set the failure flag.
  bad.setstate(std::ios::badbit);
  OasisEncoder s;
  s.SetStreamSink(&bad);
  s.PutByte(1);
  EXPECT_TRUE(s.failed());
}

}  // namespace
}  // namespace zoru2::oasis
