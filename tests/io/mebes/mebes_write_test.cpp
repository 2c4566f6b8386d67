/*
 * Tests mebes::Write by building the expected file record by record with MebesBytes and comparing
 * it with the written bytes after the header date is masked. Header() builds the header that
 * WriteOption() leads to, so the tests only add segment, stripe and figure records, padding and
 * the closing directory. The tests cover header texts, unit arrays for tall figures, trapezoid
 * encoding, records that never cross a block, array expansion, and refusals that leave the target
 * file as it was. They also cover replacing a file while keeping its mode, including through a
 * symbolic link.
 */
#include "io/mebes/mebes_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model/point.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/io/mebes/mebes_test_support.h"
#include "tests/parser/mebes/mebes_bytes.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

using Segments = std::vector<std::vector<const Shapes*>>;

class MebesWrite : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("mebes_write"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes and returns the file's bytes with the date masked; empty when the
  // write failed.
  std::string WriteMasked(const Segments& segments,
                          const mebes::MebesWriteOption& option = WriteOption()) {
    const std::string path = dir_ + "/out.mb";
    // Each write starts with no file at the path, so the bytes returned always come from this
    // call.
    std::filesystem::remove(path);
    if (!mebes::Write(segments, path, option)) return std::string();
    return MaskDate(ReadBytes(path));
  }

  std::string dir_;
};

// The header WriteOption() gives for a file of the given segments, padded.
MebesBytes Header(size_t segments, const std::string& name = "PATTERNXX.XX",
                  const std::string& description = "test") {
  MebesBytes b;
  std::string padded = description;
  padded.resize(40, ' ');
  // The second text is 4 zero bytes per segment plus 4, the same size as the directory written at
  // the end of the file.
  b.Mode1Header(268435, 256, 100000, 50000, {name, std::string(4 * (segments + 1), '\0'), padded},
                0, 0, 0);
  return b.Pad();
}

Polygon<int> Ring(std::vector<Point<int>> points) { return Polygon<int>(points); }

// Two 2048-byte blocks hold the header and the end-of-data record. The directory {2} records the
// block count, and the entries after it give the block where each segment starts, counting from 1.
TEST_F(MebesWrite, EmptySegmentListIsTwoBlocks) {
  MebesBytes expected = Header(0);
  expected.EndData().Pad().Directory({2});
  const std::string bytes = WriteMasked({});
  EXPECT_EQ(bytes.size(), 4096u);
  EXPECT_TRUE(SameBytes(expected.str(), bytes));
}

TEST_F(MebesWrite, OneSegmentWithOneEmptyStripe) {
  MebesBytes expected = Header(1);
  expected.Segment(1).Stripe(1).EndStripe().EndData().Pad().Directory({2, 2});
  // One segment holding one null stripe still writes a stripe record with no figures in it.
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({{nullptr}})));
  // An empty store writes the same as a null one.
  Shapes empty;
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({{&empty}})));
}

TEST_F(MebesWrite, HeaderTexts) {
  mebes::MebesWriteOption option = WriteOption();
  option.pattern_name = "a-b_c.d/e f1234567";  // letters and digits, cut to 11
  option.description = std::string(45, 'd');   // cut to 40
  option.properties = {"odd", "even", ""};     // "odd" gets a zero byte
  MebesBytes expected;
  expected.U16((6 << 8) | 1).U32(268435).U16(256).U32(100000).U32(50000).U16(0).U16(0).U16(0);
  // The name is written as its length in 16-bit words and its bytes, and the 40-byte description
  // takes the length 20.
  expected.U16(6).Raw("ABCDEF123.45").U32(2).U32(0).U16(20).Raw(std::string(40, 'd'));
  // Property lengths also count 16-bit words: "odd" is padded to 4 bytes to give length 2, and the
  // empty property is written as length 0.
  expected.U16(2).Raw(std::string("odd\0", 4)).U16(2).Raw("even").U16(0);
  expected.Pad().EndData().Pad().Directory({2});
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({}, option)));

  option.pattern_name = "x";
  option.properties.clear();
  // The pattern name begins at offset 24, after 22 bytes of fixed fields and its length word. Only
  // letters and digits are kept, in capitals, laid out as nine characters, a dot and two more, so
  // the short name "x" is filled with X.
  EXPECT_EQ(WriteMasked({}, option).substr(24, 12), "XXXXXXXXX.XX");
}

TEST_F(MebesWrite, TallBoxGetsAUnitArray) {
  Shapes stripe;
  stripe.Mutable<Box<int>>().push_back(Box<int>(10, 1000, 30, 1100));  // top 1100
  stripe.Mutable<Box<int>>().push_back(Box<int>(0, 0, 65535, 1024));   // top 1024: plain
  MebesBytes expected = Header(1);
  // The box whose top is 1100 is written as a single-copy array followed by the box of height 100.
  // The box whose top is 1024 needs no array.
  expected.Segment(1).Stripe(1).Array(0, 0, 1, 1).Box(10, 1000, 20, 100).Box(0, 0, 65535, 1024);
  expected.EndStripe().EndData().Pad().Directory({2, 2});
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({{&stripe}})));
}

TEST_F(MebesWrite, TrapezoidTypesAndTriangles) {
  Shapes stripe;
  auto& polygons = stripe.Mutable<Polygon<int>>();
  polygons.push_back(Ring({{0, 0}, {10, 0}, {15, 5}, {5, 5}}));      // parallelogram: 17
  polygons.push_back(Ring({{0, 0}, {10, 0}, {10, 5}, {3, 5}}));      // right side vertical: 18
  polygons.push_back(Ring({{0, 0}, {10, 0}, {8, 5}, {0, 5}}));       // left side vertical: 19
  polygons.push_back(Ring({{0, 0}, {10, 0}, {12, 5}, {-2, 5}}));     // both shifts: 20
  polygons.push_back(Ring({{20, 0}, {30, 0}, {30, 10}, {20, 10}}));  // compressed rectangle
  polygons.push_back(Ring({{0, 0}, {10, 0}, {5, 5}}));               // top edge of length 0
  polygons.push_back(Ring({{0, 5}, {10, 5}, {5, 0}}));               // bottom edge of length 0
  polygons.push_back(Ring({{5, 5}, {0, 0}, {10, 0}, {15, 5}}));      // clockwise input
  polygons.push_back(Ring({{0, 1000}, {10, 1000}, {10, 1030}, {0, 1030}}));  // top 1030
  // Makes sure the rectangle is held in compressed form, so the write of that form is what gets
  // checked.
  ASSERT_NE(polygons[4].CompressType(), kNoCompress);
  MebesBytes expected = Header(1);
  expected.Segment(1).Stripe(1);
  // Width and shifts are written in sixteenths: width 10 becomes 160, and the shift of 5 on both
  // sides becomes 80 and 80.
  expected.Trapezoid(17, 0, 0, 160, 5, 80, 80);
  expected.Trapezoid(18, 0, 0, 160, 5, 48);
  // Type 19 takes a zero first shift and only the right side's shift of -2 * 16 = -32.
  expected.Trapezoid(19, 0, 0, 160, 5, 0, -32);
  expected.Trapezoid(20, 0, 0, 160, 5, -32, 32);
  expected.Trapezoid(17, 320, 0, 160, 10, 0, 0);
  // A triangle is written as type 20 with shifts that meet: 80 and -80 bring the top edge of width
  // 10 down to one point.
  expected.Trapezoid(20, 0, 0, 160, 5, 80, -80);
  // The bottom-pointing triangle starts at its bottom point x 5 = 80 / 16 with width 0, and the
  // shifts open it to the top edge.
  expected.Trapezoid(20, 80, 0, 0, 5, -80, 80);
  // Clockwise input gives the same record as the counter-clockwise parallelogram above.
  expected.Trapezoid(17, 0, 0, 160, 5, 80, 80);
  expected.Array(0, 0, 1, 1).Trapezoid(17, 0, 1000, 160, 30, 0, 0);
  expected.EndStripe().EndData().Pad().Directory({2, 2});
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({{&stripe}})));
}

TEST_F(MebesWrite, NoRecordCrossesABlock) {
  // Records of 18 bytes (array and box) and of 6 (stripe starts) fill the
  // blocks unevenly; each block is closed when the next record does not fit.
  Shapes stripe;
  for (int i = 0; i < 300; ++i)
    stripe.Mutable<Box<int>>().push_back(Box<int>(i, 1000, i + 1, 1100));
  Shapes small;
  small.Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
  const Segments segments = {{&stripe, &small, &stripe}, {&small}, {&stripe}};
  MebesBytes expected = Header(segments.size());
  std::vector<uint32_t> directory = {0};
  for (size_t i = 0; i < segments.size(); ++i) {
    expected.Pad();
    // After padding, the next segment begins at block size / 2048 + 1, counting from 1.
    directory.push_back(static_cast<uint32_t>(expected.size() / 2048 + 1));
    expected.Segment(static_cast<uint32_t>(i + 1));
    for (size_t j = 0; j < segments[i].size(); ++j) {
      // Fit(n) pads to the next block first when n bytes no longer fit in the current one, which
      // is how the writer places each record.
      expected.Fit(6).Stripe(static_cast<uint32_t>(j + 1));
      if (segments[i][j] == &small) {
        expected.Fit(8).Box(0, 0, 1, 1);
      } else {
        for (int k = 0; k < 300; ++k) expected.Fit(18).Array(0, 0, 1, 1).Box(k, 1000, 1, 100);
      }
      expected.Fit(2).EndStripe();
    }
  }
  expected.Fit(2).EndData().Pad();
  // The first directory entry is the total number of blocks once the file is padded.
  directory[0] = static_cast<uint32_t>(expected.size() / 2048);
  expected.Directory(directory);
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked(segments)));
}

TEST_F(MebesWrite, LaterSegmentStartsItsOwnBlock) {
  // The first stripe ends inside block 2; segment 2 starts block 3.
  Shapes stripe;
  stripe.Mutable<Box<int>>().push_back(Box<int>(0, 0, 5, 5));
  MebesBytes expected = Header(2);
  expected.Segment(1).Stripe(1).Box(0, 0, 5, 5).EndStripe().Pad().Segment(2).Stripe(1).EndStripe();
  // The file has 3 blocks, segment 1 starts in block 2 and segment 2 starts in block 3.
  expected.EndData().Pad().Directory({3, 2, 3});
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({{&stripe}, {nullptr}})));
}

TEST_F(MebesWrite, ArraysAndTheirExpansion) {
  Shapes stripe;
  // Rows along y (step a), copies along x (step b).
  ArrayInfo grid{2, 3, Point<int>(0, 40), Point<int>(20, 0)};
  // Columns along x (step a): the pitches swap places.
  ArrayInfo columns{4, 1, Point<int>(15, 0), Point<int>(0, 0)};
  ArrayInfo diagonal{2, 1, Point<int>(7, 7), Point<int>(0, 0)};
  // A count of 0 gives no record at all, so nothing of this box appears in the expected bytes.
  ArrayInfo none{0, 5, Point<int>(0, 10), Point<int>(10, 0)};
  auto& boxes = stripe.Mutable<ShapeRepetition<Box<int>>>();
  boxes.emplace_back(Box<int>(1, 2, 3, 4), Repetition(grid));
  boxes.emplace_back(Box<int>(1, 2, 3, 4), Repetition(columns));
  boxes.emplace_back(Box<int>(1, 2, 3, 4), Repetition(diagonal));
  boxes.emplace_back(Box<int>(1, 2, 3, 4), Repetition(none));
  HorizontalVectorInfo vector;
  vector.x_offsets = {0, 9};
  // A repetition of x offsets is expanded into copies. The offsets 0 and 9 give the boxes at (1,2)
  // and (10,2).
  boxes.emplace_back(Box<int>(1, 2, 3, 4), Repetition(vector));
  stripe.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Ring({{0, 0}, {10, 0}, {15, 5}, {5, 5}}), Repetition(grid));
  MebesBytes expected = Header(1);
  expected.Segment(1).Stripe(1);
  expected.Array(20, 40, 3, 2).Box(1, 2, 2, 2);
  // With steps along x for a, the pitches and counts swap places: 4 copies 15 apart along x and 1
  // row.
  expected.Array(15, 0, 4, 1).Box(1, 2, 2, 2);
  // The diagonal step (7,7) has no array record, so its 2 copies are written as plain boxes at
  // (1,2) and (8,9).
  expected.Box(1, 2, 2, 2).Box(8, 9, 2, 2);
  expected.Box(1, 2, 2, 2).Box(10, 2, 2, 2);
  expected.Array(20, 40, 3, 2).Trapezoid(17, 0, 0, 160, 5, 80, 80);
  expected.EndStripe().EndData().Pad().Directory({2, 2});
  EXPECT_TRUE(SameBytes(expected.str(), WriteMasked({{&stripe}})));
}

struct RefusalCase {
  const char* name;
  // Adds shapes to the stripe or changes the write option before the write.
  std::function<void(Shapes&, mebes::MebesWriteOption&)> build;
  std::string message;
};

// Test names and messages show the case by its name.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusalCase> RefusalCases() {
  auto box = [](Box<int> b) {
    return [b](Shapes& s, mebes::MebesWriteOption&) { s.Mutable<Box<int>>().push_back(b); };
  };
  auto polygon = [](std::vector<Point<int>> p) {
    return [p](Shapes& s, mebes::MebesWriteOption&) {
      s.Mutable<Polygon<int>>().push_back(Polygon<int>(p));
    };
  };
  auto option = [](std::function<void(mebes::MebesWriteOption&)> f) {
    return [f](Shapes&, mebes::MebesWriteOption& o) { f(o); };
  };
  return {
      {"unit", option([](auto& o) { o.unit = 1e-9; }),
       "Failed write mebes file, stripe address unit must be greater than 0, actual unit = 1e-09"},
      {"stripe_height_384", option([](auto& o) { o.stripe_height = 384; }),
       "Failed write mebes file, stripe height must fall within the range of [256, 1024] and be a "
       "power of 2, actual height = 384"},
      {"stripe_height_128", option([](auto& o) { o.stripe_height = 128; }), "actual height = 128"},
      {"stripe_height_2048", option([](auto& o) { o.stripe_height = 2048; }),
       "actual height = 2048"},
      {"chip", option([](auto& o) { o.chip_height = 0; }),
       "Failed write mebes file, chip width and height must be greater than 0, actual width = "
       "100000, height = 0"},
      {"too_many_properties", option([](auto& o) { o.properties.assign(253, "p"); }),
       "at most 252 extra properties fit the header, actual count = 253"},
      {"long_property", option([](auto& o) { o.properties = {std::string(131071, 'p')}; }),
       "a property holds at most 131070 bytes, actual size = 131071"},
      {"left_beyond_segment", box(Box<int>(32769, 0, 32800, 10)),
       "The left of the graphic must be within the range [0, 32768]"},
      {"negative_left", box(Box<int>(-1, 0, 10, 10)),
       "The left of the graphic must be within the range [0, 32768]"},
      {"bottom", box(Box<int>(0, 1024, 10, 1030)),
       "The bottom of the graphic must be within the range [0, 1023]"},
      {"height", box(Box<int>(0, 0, 10, 1025)),
       "The height of the graphic must be within the range (0, 1024]"},
      {"wide_box", box(Box<int>(0, 0, 65536, 10)),
       "The width of the box must be within the range [0, 65535], actual width = 65536"},
      {"five_vertices", polygon({{0, 0}, {10, 0}, {10, 5}, {5, 8}, {0, 5}}),
       "Failed write polygon, it must be a parallelogram or a trapezoid with two sides parallel "
       "to the x-axis. point size = 5"},
      {"slanted", polygon({{0, 0}, {10, 1}, {10, 5}, {0, 5}}),
       "Failed write polygon, a triangle must have one side, and a quadrilateral must have two "
       "sides parallel to the x-axis. point size = 4"},
      {"wide_trapezoid", polygon({{0, 0}, {131072, 0}, {131073, 5}, {1, 5}}),
       "Failed write polygon, its width or shift does not fit a trapezoid record, width = 131072"},
      {"long_shift", polygon({{0, 0}, {10, 0}, {131082, 5}, {131072, 5}}),
       "its width or shift does not fit a trapezoid record, width = 10, delta_x1 = 131072"},
      {"path",
       [](Shapes& s, mebes::MebesWriteOption&) {
         // The message reports both counts: one path and no text.
         s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
         s.Mutable<Path<int>>().emplace_back();
       },
       "Not supported for export PathI or Text, size_path = 1, size_text = 0"},
  };
}

class MebesWriteRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A refused write must return false, log the message with [ERROR], and leave the old content in
// place.
TEST_P(MebesWriteRefusal, FailsAndKeepsTheOldFile) {
  // The test has its own directory, so the file count below sees only what this write left behind.
  const std::string dir = MakeTempDir("mebes_refusal");
  const std::string path = dir + "/out.mb";
  WriteBytes(path, "old content");
  Shapes stripe;
  mebes::MebesWriteOption option = WriteOption();
  GetParam().build(stripe, option);
  ::testing::internal::CaptureStdout();
  const bool ok = mebes::Write({{&stripe}}, path, option);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find(GetParam().message), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
  EXPECT_EQ(ReadBytes(path), "old content");
  // Nothing else is left beside the target.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  // The only entry left is the target itself, with no other file beside it.
  EXPECT_EQ(files, 1u);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Mebes, MebesWriteRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MebesWrite, ReplacesAnExistingFileKeepingItsMode) {
  const std::string path = dir_ + "/out.mb";
  WriteBytes(path, "old");
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  ASSERT_TRUE(mebes::Write({}, path, WriteOption()));
  EXPECT_EQ(ReadBytes(path).size(), 4096u);
  // The replacement keeps the 0640 permissions of the file it replaced.
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  // Through a symbolic link the link stays and its target is replaced.
  const std::string link = dir_ + "/link.mb";
  std::filesystem::create_symlink(path, link);
  // Writing through the link replaces the file it points to and keeps the link in place.
  ASSERT_TRUE(mebes::Write({{nullptr}}, link, WriteOption()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  const std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes[39], 4);  // the directory length of one segment
  // An empty path and a path in a directory that does not exist both make the write fail.
  EXPECT_FALSE(mebes::Write({}, "", WriteOption()));
  EXPECT_FALSE(mebes::Write({}, dir_ + "/missing/out.mb", WriteOption()));
}

}  // namespace
}  // namespace zoru2::test
