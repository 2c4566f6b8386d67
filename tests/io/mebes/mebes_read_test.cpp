/*
 * Tests mebes::Read against hand-built MEBES byte streams. Each test assembles records with
 * MebesBytes, and the MebesRead fixture writes them to a temporary file and reads them back with
 * stdout captured. The test then compares the layout's text dump, its properties or the captured
 * log. Read returns the owned layout, which is null on failure, together with everything printed
 * during the read, so the failure tests check for a null layout and a logged message. Option()
 * fixes layer 7/0 and the top cell name "TOP", and each test changes grouping limits, scaling or
 * chip box settings on its own copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/option.h"
#include "io/mebes/mebes.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "tests/io/mebes/mebes_test_support.h"
#include "tests/parser/mebes/mebes_bytes.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

// A read of hand-built bytes, with its log.
struct ReadResult {
  // Null when the read failed; the unique pointer owns the layout otherwise.
  LayoutPtr layout;
  // Everything printed to stdout during the read, which holds both the library's and the parser's
  // messages.
  std::string log;
};

class MebesRead : public ::testing::Test {
 protected:
  // Each test gets its own directory, and TearDown removes it together with every file written
  // into it.
  void SetUp() override { dir_ = MakeTempDir("mebes_read"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Always writes to the same path, so a second Read in one test replaces the first file. Only the
  // call to mebes::Read runs while stdout is captured.
  ReadResult Read(const MebesBytes& bytes, const mebes::MebesReadOption& option) {
    const std::string path = dir_ + "/in.mb";
    WriteBytes(path, bytes.str());
    ::testing::internal::CaptureStdout();
    ReadResult r;
    // The raw pointer Read returns is handed to the unique pointer at once; a null return leaves
    // the layout empty.
    r.layout.reset(mebes::Read(path, option));
    r.log = ::testing::internal::GetCapturedStdout();
    return r;
  }

  // The expected dumps below all name layer 7/0 and cell TOP because of these two settings.
  static mebes::MebesReadOption Option() {
    mebes::MebesReadOption option;
    option.layer = Layer{7, 0};
    option.top_cell_name = "TOP";
    return option;
  }

  // A mode 1 file of stripe height 256 and unit 0.001.
  static MebesBytes File(size_t segments = 2) {
    MebesBytes b;
    // Pad fills up the header block, so the segment records that tests append start at a block
    // boundary.
    b.Mode1Header(268435, 256, 100000, 50000, Mode1Texts(segments)).Pad();
    return b;
  }

  static std::string Dump(const Layout& layout) {
    DumpOptions options;
    // Without the layout header the dump begins at "cell TOP", which is the form every expected
    // string in this file takes.
    options.layout_header = false;
    return DumpLayout(layout, options);
  }

  std::string dir_;
};

// Segment 1 with stripes 1 to 6 and segment 2 with stripe 1, each holding
// one box (stripe 3 a second one).
MebesBytes GroupingFile() {
  MebesBytes b;
  // Box takes a corner, a width and a height: Box(5, 7, 1, 1) appears in the dump as box
  // (5,7;6,8).
  b.Mode1Header(268435, 256, 100000, 50000, Mode1Texts(2)).Pad();
  b.Segment(1);
  for (uint32_t m = 1; m <= 6; ++m) {
    b.Stripe(m).Box(0, 0, 10, 10);
    if (m == 3) b.Box(5, 7, 1, 1);
    b.EndStripe();
  }
  // Segment 2 starts after a Pad, in a block of its own.
  b.Pad().Segment(2).Stripe(1).Box(1, 1, 2, 2).EndStripe().EndData().Pad();
  return b;
}

// Stripe m of a segment is placed at y = (m - 1) * 256, so stripe 3 sits at 512. Segment s is
// placed at x = (s - 1) * 32768, so segment 2 sits at 32768.
const char* const kOneStripePerCell =
    "cell TOP\n"
    "  instance segment001_stripe001 (0,0)\n"
    "  instance segment001_stripe002 (0,256)\n"
    "  instance segment001_stripe003 (0,512)\n"
    "  instance segment001_stripe004 (0,768)\n"
    "  instance segment001_stripe005 (0,1024)\n"
    "  instance segment001_stripe006 (0,1280)\n"
    "  instance segment002_stripe001 (32768,0)\n"
    "cell segment001_stripe001\n  layer 7/0\n    box (0,0;10,10)\n"
    "cell segment001_stripe002\n  layer 7/0\n    box (0,0;10,10)\n"
    "cell segment001_stripe003\n  layer 7/0\n    box (0,0;10,10)\n    box (5,7;6,8)\n"
    "cell segment001_stripe004\n  layer 7/0\n    box (0,0;10,10)\n"
    "cell segment001_stripe005\n  layer 7/0\n    box (0,0;10,10)\n"
    "cell segment001_stripe006\n  layer 7/0\n    box (0,0;10,10)\n"
    "cell segment002_stripe001\n  layer 7/0\n    box (1,1;3,3)\n";

TEST_F(MebesRead, OneStripePerCell) {
  // A limit of 0 gives the same cells as a limit of 1: one cell per stripe.
  for (uint32_t max_stripes : {0u, 1u}) {
    mebes::MebesReadOption option = Option();
    option.max_stripes_per_cell = max_stripes;
    ReadResult r = Read(GroupingFile(), option);
    ASSERT_NE(r.layout, nullptr) << r.log;
    EXPECT_TRUE(DumpsEqual(kOneStripePerCell, Dump(*r.layout))) << max_stripes;
    EXPECT_EQ(r.layout->TopCell()->GetName(), "TOP");
    EXPECT_DOUBLE_EQ(r.layout->GetDatabaseUnit(), 0.001);
  }
}

TEST_F(MebesRead, FourStripesPerCell) {
  mebes::MebesReadOption option = Option();
  // Inside the shared cell each stripe is raised by its distance from stripe 1. For example, the
  // second box of stripe 3 moves from (5,7) to (5,519), which is 7 + 2 * 256.
  option.max_stripes_per_cell = 4;
  ReadResult r = Read(GroupingFile(), option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  // Stripes 1 to 4 share the cell named for stripe 1, stripe 3 lying two
  // stripe heights above its origin; stripe 5 opens the next cell; the
  // segment record closes it after two stripes.
  EXPECT_TRUE(DumpsEqual(
      "cell TOP\n"
      "  instance segment001_stripe001 (0,0)\n"
      "  instance segment001_stripe005 (0,1024)\n"
      "  instance segment002_stripe001 (32768,0)\n"
      "cell segment001_stripe001\n  layer 7/0\n"
      "    box (0,0;10,10)\n    box (0,256;10,266)\n    box (0,512;10,522)\n"
      "    box (0,768;10,778)\n    box (5,519;6,520)\n"
      "cell segment001_stripe005\n  layer 7/0\n    box (0,0;10,10)\n    box (0,256;10,266)\n"
      "cell segment002_stripe001\n  layer 7/0\n    box (1,1;3,3)\n",
      Dump(*r.layout)));
}

TEST_F(MebesRead, ShapeLimitStartsANewCell) {
  mebes::MebesReadOption option = Option();
  option.max_stripes_per_cell = 100;
  // The shape limit is checked against what the cell already holds when the next stripe arrives.
  // After stripe 2 the cell holds 2 shapes, so stripe 3 joins it; after stripe 3 it holds 4, so
  // stripe 4 starts a new cell.
  option.max_shapes_per_cell = 3;
  ReadResult r = Read(GroupingFile(), option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  // Stripes 1 to 3 bring the cell to 4 shapes; stripe 4 starts a new one.
  std::vector<std::string> names;
  for (const Instance& instance : r.layout->TopCell()->GetInstances()) {
    names.push_back(instance.cell->GetName());
  }
  // The top cell's instances are compared in order, one for each cell that was started.
  EXPECT_EQ(names, (std::vector<std::string>{"segment001_stripe001", "segment001_stripe004",
                                             "segment002_stripe001"}));
}

TEST_F(MebesRead, ArraysAndTheTypeFifteenReuse) {
  MebesBytes b = File(1);
  b.Segment(1).Stripe(1);
  // Array(20, 40, 3, 2) gives 3 copies 20 apart along x (count nb, step b) and 2 rows 40 apart
  // along y (count na, step a).
  b.Array(20, 40, 3, 2).Box(1, 2, 2, 2);
  b.U16(15).Box(5, 5, 1, 1);            // the 3 x 2 array again
  b.Array(0, 0, 1, 1).Box(9, 9, 1, 1);  // counts 1 and 1: a plain box
  b.Box(0, 0, 1, 1);                    // the array applied to one figure only
  // The trapezoid's x 32 and width 16 are in sixteenths, giving the corner x 2 and width 1, while
  // the array pitch of 16 stays unscaled as b=(16,0).
  b.Array(16, 0, 2, 1).Trapezoid(17, 32, 0, 16, 1, 0, 0);
  b.EndStripe().EndData().Pad();
  ReadResult r = Read(b, Option());
  ASSERT_NE(r.layout, nullptr) << r.log;
  // The dump lists shapes by kind, not in record order.
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  instance segment001_stripe001 (0,0)\n"
                 "cell segment001_stripe001\n  layer 7/0\n"
                 "    box (0,0;1,1)\n    box (9,9;10,10)\n"
                 "    repeated_box (1,2;3,4) array na=2 nb=3 a=(0,40) b=(20,0)\n"
                 "    repeated_box (5,5;6,6) array na=2 nb=3 a=(0,40) b=(20,0)\n"
                 "    repeated_polygon (2,0) (2,1) (3,1) (3,0) array na=1 nb=2 a=(0,0) b=(16,0)\n",
                 Dump(*r.layout)));
}

TEST_F(MebesRead, TrapezoidsBecomeCleanClassifiedPolygons) {
  MebesBytes b = File(1);
  b.Segment(1).Stripe(2);
  // The arguments are type, x, y, width, height and the two shifts. x, width and the shifts are in
  // sixteenths: 160 / 16 = 10 and 320 / 16 = 20 give the rectangle from x 10 to x 30.
  b.Trapezoid(17, 160, 0, 320, 16, 0, 0);  // a rectangle
  b.Trapezoid(18, 0, 0, 160, 5, 80);       // 45 degrees: shift equal to height
  // With shifts 48 / 16 = 3 and -16 / 16 = -1, the top edge runs from x 3 to x 10 - 1 = 9, which
  // is neither vertical nor at 45 degrees.
  b.Trapezoid(20, 0, 0, 160, 5, 48, -16);  // any angle
  b.Trapezoid(20, 0, 0, 160, 5, 80, -80);  // a triangle (top edge of length 0)
  b.Trapezoid(17, 0, 0, 0, 5, 16, 16);     // zero width: dropped
  b.EndStripe().EndData().Pad();
  // Corners run clockwise from the bottom left, as the record gives them.
  ReadResult r = Read(b, Option());
  ASSERT_NE(r.layout, nullptr) << r.log;
  const Cell* cell = r.layout->GetOrCreateCell("segment001_stripe002", false);
  ASSERT_NE(cell, nullptr);
  const auto& polygons = cell->GetShapeMap().at(Layer{7, 0}).Raw<Polygon<int>>();
  ASSERT_EQ(polygons.size(), 4u);
  // A rectangle is stored in compressed form with only two points.
  EXPECT_EQ(polygons[0].count(), 2u);
  EXPECT_EQ(polygons[0].CompressType(), kVerticalFirst);
  EXPECT_EQ(polygons[0].ManhattanClass(), kManhattan);
  EXPECT_EQ(polygons[1].ManhattanClass(), kHalfManhattan);
  EXPECT_EQ(polygons[2].ManhattanClass(), kAnyAngle);
  EXPECT_EQ(polygons[3].count(), 3u);
  EXPECT_EQ(polygons[3].ManhattanClass(), kHalfManhattan);
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  instance segment001_stripe002 (0,256)\n"
                 "cell segment001_stripe002\n  layer 7/0\n"
                 "    polygon (0,0) (3,5) (9,5) (10,0)\n"
                 "    polygon (0,0) (5,5) (10,0)\n"
                 "    polygon (0,0) (5,5) (10,5) (10,0)\n"
                 "    polygon (10,0) (10,16) (30,16) (30,0)\n",
                 Dump(*r.layout)));
  // The zero-width trapezoid is left out of the cell, and a message about it is logged.
  EXPECT_NE(r.log.find("Area is zero of polygon, so it should be filtered out."),
            std::string::npos);
}

TEST_F(MebesRead, ScaleBySixteenKeepsSixteenths) {
  MebesBytes b = File(1);
  b.Segment(1).Stripe(2).Trapezoid(17, 8, 1, 24, 2, 4, 4).Box(1, 1, 1, 1).EndStripe();
  b.EndData().Pad();
  mebes::MebesReadOption option = Option();
  // With scaling, y and height are multiplied by 16 and x values are kept in sixteenths. The
  // trapezoid's y 1 becomes 16 and its top becomes 1 * 16 + 2 * 16 = 48, and the box (1,1) of size
  // 1 becomes (16,16;32,32). The instance then carries a magnification of 1/16 = 0.0625 while the
  // stripe origin stays at (0,256).
  option.scale_by_16 = true;
  ReadResult r = Read(b, option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  instance segment001_stripe002 (0,256) m0.0625\n"
                 "cell segment001_stripe002\n  layer 7/0\n"
                 "    box (16,16;32,32)\n    polygon (8,16) (12,48) (36,48) (32,16)\n",
                 Dump(*r.layout)));
  // Without the option the same trapezoid is off the address grid.
  r = Read(b, Option());
  // The x value 8 and width 24 are not multiples of 16, so the read fails as a whole instead of
  // rounding.
  EXPECT_EQ(r.layout, nullptr);
  EXPECT_NE(r.log.find("A certain value is not an integer multiple of 16, width = 24, x = 8, "
                       "delta_x1 = 4, delta_x2 = 4"),
            std::string::npos)
      << r.log;
}

TEST_F(MebesRead, ChipBoxAndProperties) {
  MebesBytes b;
  std::vector<std::string> texts = Mode1Texts(1);
  // The third text is padded to 40 characters, and the padding shows up in the property name.
  texts[2] = std::string("description") + std::string(29, ' ');
  texts.push_back("extra text");
  b.Mode1Header(268435, 256, 100000, 50000, texts).Pad().EndData().Pad();
  mebes::MebesReadOption option = Option();
  option.add_chip_box = true;
  // The chip box spans from the origin to the chip size given in the header, here 100000 by 50000,
  // on the chosen layer.
  option.chip_box_layer = Layer{9, 1};
  ReadResult r = Read(b, option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(DumpsEqual("cell TOP\n  layer 9/1\n    box (0,0;100000,50000)\n", Dump(*r.layout)));
  std::vector<std::string> names;
  // Each header text becomes a property whose name is its number and text and whose value list is
  // empty.
  for (const auto& [name, values] : r.layout->LayoutProperties()) {
    names.push_back(name);
    EXPECT_TRUE(values.empty());
  }
  // Sorted so the check does not depend on the order in which the properties are stored.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1:MODE5", "2:12/5/2026", "3:PATTERNXX.XX",
                                             "5:description                             "}));
}

TEST_F(MebesRead, OneZeroAreaWarningPerRead) {
  MebesBytes b = File(1);
  // Three figures have width 0, including one inside an array, and only Box(1, 1, 1, 1) has an
  // area.
  b.Segment(1).Stripe(1).Box(0, 0, 0, 5).Box(3, 3, 0, 1).Array(1, 1, 2, 2).Box(0, 0, 0, 1);
  b.Box(1, 1, 1, 1).EndStripe().EndData().Pad();
  ReadResult r = Read(b, Option());
  ASSERT_NE(r.layout, nullptr) << r.log;
  size_t count = 0;
  for (size_t at = r.log.find("Area is zero"); at != std::string::npos;
       at = r.log.find("Area is zero", at + 1)) {
    ++count;
  }
  // However many zero-area figures a read drops, the message is printed once.
  EXPECT_EQ(count, 1u) << r.log;
  EXPECT_NE(r.log.find("[WARNING]"), std::string::npos);
  EXPECT_EQ(r.layout->GetOrCreateCell("segment001_stripe001", false)
                ->GetShapeMap()
                .at(Layer{7, 0})
                .Size(false),
            1u);
}

TEST_F(MebesRead, LibraryCodeZeroStillPlacesTheLastCell) {
  MebesBytes b = File(1);
  // The stream ends with a bare code 0 word and no end-of-data record or padding. The last open
  // cell is still placed.
  b.Segment(1).Stripe(1).Box(0, 0, 1, 1).EndStripe().U16(0);
  ReadResult r = Read(b, Option());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  instance segment001_stripe001 (0,0)\n"
                 "cell segment001_stripe001\n  layer 7/0\n    box (0,0;1,1)\n",
                 Dump(*r.layout)));
}

TEST_F(MebesRead, RepeatedStripeIsPlacedOnce) {
  MebesBytes b = File(1);
  // Stripe 1 comes twice in segment 1. Both of its boxes land in one cell with one instance, and
  // the empty stripe 2 still gets a cell and an instance.
  b.Segment(1).Stripe(1).Box(0, 0, 1, 1).EndStripe().Stripe(2).EndStripe();
  b.Stripe(1).Box(5, 5, 1, 1).EndStripe().EndData().Pad();
  ReadResult r = Read(b, Option());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  instance segment001_stripe001 (0,0)\n"
                 "  instance segment001_stripe002 (0,256)\n"
                 "cell segment001_stripe001\n  layer 7/0\n    box (0,0;1,1)\n    box (5,5;6,6)\n"
                 "cell segment001_stripe002\n",
                 Dump(*r.layout)));
}

TEST_F(MebesRead, OtherModeArrays) {
  MebesBytes b;
  b.OtherHeader(3, 268435456, 512, 10, 20, {"AB", "CD"});
  // A repeated box takes its corner from the array record.
  b.U16(0x010A).U16(2).U16(1);
  // The array record gives the corner (100,200), pitches 5 along x and 6 along y, and counts 2 and
  // 1. The box keeps only its size, 3 by 4, so it becomes (100,200;103,204) with nb=2 and na=1.
  b.U16(14).U16(100).U16(200).U16(5).U16(6).U16(2).U16(1).Box(1, 2, 3, 4);
  b.EndStripe().EndData();
  ReadResult r = Read(b, Option());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  instance segment001_stripe001 (0,0)\n"
                 "cell segment001_stripe001\n  layer 7/0\n"
                 "    repeated_box (100,200;103,204) array na=1 nb=2 a=(0,6) b=(5,0)\n",
                 Dump(*r.layout)));
  // In this header mode, the mode and the header texts also come out as properties.
  EXPECT_NE(r.layout->LayoutProperties().count("1:Reticle/Extended Address Format"), 0u);
  EXPECT_NE(r.layout->LayoutProperties().count("2:12/05/26"), 0u);
}

// name labels the case in failure messages, top_cell replaces the option's top cell name, and
// message is a substring the log must contain.
struct ReadFailure {
  const char* name;
  MebesBytes bytes;
  std::string top_cell;
  std::string message;
};

std::vector<ReadFailure> ReadFailures() {
  // A fresh builder for each case, because the MebesBytes calls change the object they are called
  // on.
  auto file = [] {
    MebesBytes b;
    b.Mode1Header(268435, 256, 1, 1, Mode1Texts(1)).Pad();
    return b;
  };
  std::vector<ReadFailure> cases;
  cases.push_back(
      {"empty_top_cell_name", file().Segment(1).EndData(), "", "the top cell name is empty."});
  cases.push_back(
      {"segment_zero", file().Segment(0).EndData(), "TOP", "Segment number 0 is not allowed"});
  cases.push_back({"stripe_zero", file().Segment(1).Stripe(0).EndStripe().EndData(), "TOP",
                   "Stripe number 0 is not allowed"});
  cases.push_back({"stripe_before_segment", file().Stripe(1).EndStripe().EndData(), "TOP",
                   "Stripe 1 comes before any segment record."});
  // After the code 0 word, the box record is read at library level and refused.
  cases.push_back({"figure_at_library_level", file().Segment(1).Stripe(1).U16(0).Box(0, 0, 1, 1),
                   "TOP", "Failed to recognize the record '16' in lib."});
  // Segment 65537 would have its origin at x = 65536 * 32768 = 2^31, one past the largest signed
  // 32-bit value.
  cases.push_back({"segment_beyond_32_bits", file().Segment(65537).Stripe(1).EndStripe().EndData(),
                   "TOP",
                   "The origin of segment 65537 stripe 1 is outside the 32-bit coordinate range."});
  // Stripe 9000000 would have its origin at y = 8999999 * 256, about 2.3 billion, which is above
  // 2^31 - 1.
  cases.push_back({"stripe_beyond_32_bits", file().Segment(1).Stripe(9000000).EndStripe().EndData(),
                   "TOP", "is outside the 32-bit coordinate range."});
  // The stripe's cell would take the name given for the top cell.
  cases.push_back({"stripe_named_like_top", file().Segment(1).Stripe(1).EndStripe().EndData(),
                   "segment001_stripe001", "it is the top cell's name."});
  {
    MebesBytes b;
    b.OtherHeader(3, 268435456, 512, 10, 20, {"AB", "CD"});
    b.U16(0x010A).U16(2).U16(1).U16(14).U16(0).U16(0).U16(5).U16(6).U16(2).U16(1);
    b.Trapezoid(17, 16, 0, 16, 1, 0, 0).EndStripe().EndData();
    cases.push_back({"other_mode_repeated_trapezoid", b, "TOP",
                     "arrays of trapezoids are read only in mode 1 files."});
  }
  {
    // 65535 rows at a pitch of 65535 reach beyond 2^31.
    MebesBytes b = file();
    b.Segment(1).Stripe(1).Array(0, 65535, 1, 65535).Box(0, 0, 1, 1).EndStripe().EndData();
    cases.push_back(
        {"array_beyond_32_bits", b, "TOP", "reaches outside the 32-bit coordinate range."});
  }
  return cases;
}

// Every case must also leave an [ERROR] line in the log.
TEST_F(MebesRead, FailuresAreLoggedAndGiveNull) {
  for (const ReadFailure& c : ReadFailures()) {
    mebes::MebesReadOption option = Option();
    option.top_cell_name = c.top_cell;
    ReadResult r = Read(c.bytes, option);
    EXPECT_EQ(r.layout, nullptr) << c.name;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << c.name;
  }
}

TEST_F(MebesRead, ParserMessagesFollowTheLogLevel) {
  MebesBytes b = File(1);
  // Code 77 is not a known record, so the read stops with a parser error.
  b.Segment(1).U16(77);
  int64_t level = 1;
  // The current log level is saved so it can be restored after this test lowers the output.
  GetOption(kLogLevel, level);
  ReadResult r = Read(b, Option());
  EXPECT_EQ(r.layout, nullptr);
  // The parser's own line, without the library's prefix.
  const size_t at = r.log.find("] Failed to recognize the record '77' in lib.\n");
  ASSERT_NE(at, std::string::npos) << r.log;
  // The start of the line holding the message: one past the previous newline, or 0 when the
  // message is on the first line.
  const size_t line = r.log.rfind('\n', at) == std::string::npos ? 0 : r.log.rfind('\n', at) + 1;
  // The line starts with the parser's own prefix, which names its source file.
  EXPECT_EQ(r.log.substr(line, 20), "[ERROR] [parser.cpp:") << r.log;
  SetOption(kLogLevel, 4);
  r = Read(b, Option());
  // The level is restored before the checks, so a failing check cannot leave the lowered level for
  // later tests.
  SetOption(kLogLevel, level);
  EXPECT_EQ(r.layout, nullptr);
  // At level 4 nothing is printed, unless the ZORU_DEBUG environment variable is set.
  if (std::getenv("ZORU_DEBUG") == nullptr) {
    EXPECT_EQ(r.log, "");
  }
}

}  // namespace
}  // namespace zoru2::test
