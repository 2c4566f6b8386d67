// Hand-made OASIS fixtures read into a Layout and compared by the canonical
// dump: every element kind, every repetition type, the placement forms, the
// zero-area rules and the order of expanded texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/cell.h"
#include "model/shapes.h"
#include "tests/io/oasis/oasis_read_support.h"

namespace zoru2::oasis::test {
namespace {

// A file with cell TOP holding `body`, read with `option`.
ReadOutcome ReadCell(const OasisBytes& body, const OasisReadOption& option = {}) {
  // Wraps `body` in a file whose only cell is TOP, then reads it through ReadBytes, which also
  // captures everything the read printed into `log`.
  return ReadBytes(parser::oasis::test::InCell(body.str()), option);
}

// Returns the canonical dump of TOP. A failed read yields "<no layout>" followed by the read's
// log, and a missing TOP yields "<no TOP>", so an EXPECT_EQ on the result shows why instead of
// dereferencing null.
std::string TopDump(const ReadOutcome& r) {
  if (r.layout == nullptr) return "<no layout>\n" + r.log;
  const Cell* top = r.layout->GetOrCreateCell("TOP", false);
  return top == nullptr ? "<no TOP>" : DumpCell(*top);
}

// RECTANGLE 10 x 10 at (0, 0) on 1/0 with the repetition bytes appended.
OasisBytes RepeatedRectangle(const OasisBytes& repetition) {
  OasisBytes b;
  // Fields follow the record: layer 1, datatype 0, width 10, height 10, x 0, y 0. The repetition
  // bytes are appended unchanged after the coordinates, so each case can supply any repetition
  // encoding.
  b.Byte(20).Byte(0x7F).U(1).U(0).U(10).U(10).S(0).S(0).Raw(repetition.str());
  return b;
}

// `expected` holds only the tail of the repeated_box line after the box itself; the test supplies
// the rest of the dump.
struct RepetitionCase {
  const char* name;
  OasisBytes repetition;
  const char* expected;  // the repeated_box line
};

TEST(OasisReadRecords, EveryRepetitionTypeBecomesTheModelForm) {
  // Builds one general delta in a fresh builder. The lambda's deduced return type drops the
  // reference that GDelta returns, so it returns a copy of the local `b` rather than a dangling
  // reference.
  auto g = [](int64_t dx, int64_t dy) {
    OasisBytes b;
    return GDelta(b, dx, dy);
  };
  // Worked numbers: counts are stored two below the real count (type 1 `U(0).U(1)` gives na=2,
  // nb=3) and spaces accumulate (type 4 spaces 10 and 20 give offsets 0, 10, 30). Grid forms
  // multiply (type 5 grid 2 gives 0, 20, 60; type 7 grid 3 times 7 gives 21; type 11 grid 4 times
  // (1,2) gives (4,8)). Type 10 displacements (5,5) then (-5,0) accumulate to (0,5).
  std::vector<RepetitionCase> cases = {
      {"type 1: 2 columns, 3 rows", OasisBytes().U(1).U(0).U(1).U(100).U(50),
       "array na=2 nb=3 a=(100,0) b=(0,50)"},
      {"type 2: 3 columns", OasisBytes().U(2).U(1).U(100), "array na=3 nb=1 a=(100,0) b=(0,0)"},
      {"type 3: 3 rows", OasisBytes().U(3).U(1).U(50), "array na=1 nb=3 a=(0,0) b=(0,50)"},
      {"type 4: x spaces", OasisBytes().U(4).U(1).U(10).U(20), "xoffsets 0 10 30"},
      {"type 5: x spaces on grid 2", OasisBytes().U(5).U(1).U(2).U(10).U(20), "xoffsets 0 20 60"},
      {"type 6: y spaces", OasisBytes().U(6).U(0).U(7), "yoffsets 0 7"},
      {"type 7: y spaces on grid 3", OasisBytes().U(7).U(0).U(3).U(7), "yoffsets 0 21"},
      {"type 8: 2 by 2 along two vectors",
       OasisBytes().U(8).U(0).U(0).Raw(g(10, 1).str()).Raw(g(-1, 10).str()),
       "array na=2 nb=2 a=(10,1) b=(-1,10)"},
      {"type 9: 3 along one vector", OasisBytes().U(9).U(1).Raw(g(5, 5).str()),
       "array na=3 nb=1 a=(5,5) b=(0,0)"},
      {"type 10: arbitrary displacements",
       OasisBytes().U(10).U(1).Raw(g(5, 5).str()).Raw(g(-5, 0).str()),
       "offsets (0,0) (5,5) (0,5)"},
      {"type 11: displacements on grid 4", OasisBytes().U(11).U(0).U(4).Raw(g(1, 2).str()),
       "offsets (0,0) (4,8)"},
  };
  // Each case is a separate file, so the repetition a record reuses from an earlier one cannot
  // leak from one case into the next.
  for (const RepetitionCase& c : cases) {
    ReadOutcome r = ReadCell(RepeatedRectangle(c.repetition));
    EXPECT_EQ(TopDump(r), std::string("cell TOP\n  layer 1/0\n    repeated_box (0,0;10,10) ") +
                              c.expected + "\n")
        << c.name;
  }
}

TEST(OasisReadRecords, ReusedAndMissingRepetitions) {
  // Type 0 before any repetition: the element stands once. Type 0 after
  // one: the previous repetition again (here on a polygon).
  OasisBytes body = RepeatedRectangle(OasisBytes().U(0));
  // This rectangle sets a two-column repetition with step 30. That becomes the one the polygon's
  // type 0 reuses.
  body.Raw(RepeatedRectangle(OasisBytes().U(2).U(0).U(30)).str());
  body.Byte(21).Byte(0x3F).U(2).U(0);
  // The deltas give vertices (0,0), (10,0), (0,10). The trailing `U(0)` is the type 0 repetition,
  // which takes the rectangle's na=2, a=(30,0).
  PointList(body, {{10, 0}, {-10, 10}}).S(0).S(0).U(0);
  ReadOutcome r = ReadCell(body);
  EXPECT_EQ(TopDump(r),
            "cell TOP\n"
            "  layer 1/0\n"
            "    box (0,0;10,10)\n"
            "    repeated_box (0,0;10,10) array na=2 nb=1 a=(30,0) b=(0,0)\n"
            "  layer 2/0\n"
            "    repeated_polygon (0,0) (10,0) (0,10) array na=2 nb=1 a=(30,0) b=(0,0)\n");
}

TEST(OasisReadRecords, ElementKinds) {
  OasisBytes b;
  // Width 10 and height 20 at (5,6) give box (5,6;15,26). The expected dump lists the square's box
  // first, so the dump order is not record order.
  b.Byte(20).Byte(0x7B).U(1).U(0).U(10).U(20).S(5).S(6);    // rectangle W H X Y D L
  // Side 7 at x -7, y 0 gives box (-7,0;0,7).
  b.Byte(20).Byte(0xDB).U(1).U(0).U(7).S(-7).S(0);          // square S W X Y D L
  b.Byte(21).Byte(0x3B).U(2).U(0);                          // polygon, rectangle-shaped
  // The vertices (0,0), (0,10), (10,10), (10,0), moved by (100,200), are stored as box
  // (100,200;110,210), not as a polygon.
  PointList(b, {{0, 10}, {10, 0}, {0, -10}}).S(100).S(200);
  b.Byte(21).Byte(0x3B).U(2).U(0);                          // polygon, any angle
  PointList(b, {{10, 0}, {-10, 10}}).S(0).S(0);
  b.Byte(21).Byte(0x3B).U(2).U(0);                          // polygon, Manhattan L
  // The deltas walk (0,0), (20,0), (20,10), (10,10), (10,20), (0,20). The y of 50 shifts this to
  // the six vertices in the expected dump.
  PointList(b, {{20, 0}, {0, 10}, {-10, 0}, {0, 10}, {-10, 0}}).S(0).S(50);
  // Half-width 5 becomes w=10, and the half-width ends become ext=(5,5). The points run (0,0),
  // (100,0), (100,100).
  b.Byte(22).Byte(0xFB).U(3).U(0).U(5).U(0x0A);             // path, half-width ends
  PointList(b, {{100, 0}, {0, 100}}).S(0).S(0);
  // Layer 3 datatype 1, half-width 2 (w=4), explicit extensions 3 and 4. With only the delta
  // (0,10) from start (7,7), the path ends at (7,17).
  b.Byte(22).Byte(0xFB).U(3).U(1).U(2).U(0x0F).S(3).S(4);   // explicit extensions
  PointList(b, {{0, 10}}).S(7).S(7);
  b.Byte(19).Byte(0x5B).Str("hi").U(5).U(1).S(3).S(4);      // text C X Y T L
  b.Byte(17).Byte(0xB0).Str("A").S(10).S(20);               // placement, simple
  b.Byte(17).Byte(0xB2).Str("A").S(10).S(20);               // 90 degrees
  b.Byte(17).Byte(0xB1).Str("A").S(10).S(20);               // flipped
  // Expected as instance A (1,2) r270 m2: the -90 degrees shows up as r270.
  b.Byte(18).Byte(0xB6).Str("A").U(0).U(2).U(1).U(90).S(1).S(2);  // m2, -90 degrees
  b.Byte(18).Byte(0xB2).Str("A").U(0).U(360).S(0).S(0);     // 360 degrees
  ReadOutcome r = ReadCell(b);
  // ASSERT stops the test here, so DumpLayout never runs on a null layout.
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(DumpsEqual(
      "layout dbu=0.001 top=TOP\n"
      "layer 1/0 \"\"\n"
      "layer 2/0 \"\"\n"
      "layer 3/0 \"\"\n"
      "layer 3/1 \"\"\n"
      "layer 5/1 \"\"\n"
      "cell A\n"
      "cell TOP\n"
      "  layer 1/0\n"
      "    box (-7,0;0,7)\n"
      "    box (5,6;15,26)\n"
      "  layer 2/0\n"
      "    box (100,200;110,210)\n"
      "    polygon (0,0) (10,0) (0,10)\n"
      "    polygon (0,50) (20,50) (20,60) (10,60) (10,70) (0,70)\n"
      "  layer 3/0\n"
      "    path w=10 ext=(5,5) (0,0) (100,0) (100,100)\n"
      "  layer 3/1\n"
      "    path w=4 ext=(3,4) (7,7) (7,17)\n"
      "  layer 5/1\n"
      "    text \"hi\" (3,4) m=1 r=0 font=-1 align=(-1,-1)\n"
      "  instance A (0,0)\n"
      "  instance A (1,2) r270 m2\n"
      "  instance A (10,20)\n"
      "  instance A (10,20) mirror\n"
      "  instance A (10,20) r90\n",
      DumpLayout(*r.layout)));
  // Every record here is valid, so any warning at all fails the test.
  EXPECT_EQ(CountOf(r.log, "[WARNING]"), 0) << r.log;
}

TEST(OasisReadRecords, TrapezoidsCirclesAndRepeatedPlacements) {
  OasisBytes b;
  // Only the bounding box is checked: width 100 by height 50 at the origin, whatever deltas 10 and
  // -20 do to the slanted sides.
  b.Byte(23).Byte(0x7B).U(1).U(0).U(100).U(50).S(10).S(-20).S(0).S(0);  // trapezoid a=10 b=-20
  b.Byte(26).Byte(0xDB).U(1).U(1).U(16).U(30).S(0).S(0);               // ctrapezoid type 16
  // Radius 1000 centred at (100,100) gives bounding box (-900,-900;1100,1100), and the outline has
  // kCirclePoints vertices.
  b.Byte(27).Byte(0x3B).U(2).U(0).U(1000).S(100).S(100);               // circle r=1000
  // A type 2 repetition with stored count 1 gives three columns of A, 100 apart.
  b.Byte(17).Byte(0xB8).Str("A").S(0).S(0).U(2).U(1).U(100);           // placement, type 2
  ReadOutcome r = ReadCell(b);
  ASSERT_NE(r.layout, nullptr) << r.log;
  const Cell* top = r.layout->GetOrCreateCell("TOP", false);
  ASSERT_NE(top, nullptr);
  // The trapezoid and the ctrapezoid are both fetched as Polygon<int>, on layers 1/0 and 1/1.
  const auto& trapezoids = top->GetShapes(Layer{1, 0}).Raw<Polygon<int>>();
  ASSERT_EQ(trapezoids.size(), 1u);
  EXPECT_EQ(trapezoids[0].BoundingBox(), Box<int>(0, 0, 100, 50));
  const auto& triangles = top->GetShapes(Layer{1, 1}).Raw<Polygon<int>>();
  ASSERT_EQ(triangles.size(), 1u);
  EXPECT_EQ(triangles[0].VertexCount(), 3u);
  EXPECT_EQ(triangles[0].BoundingBox(), Box<int>(0, 0, 30, 30));
  const auto& circles = top->GetShapes(Layer{2, 0}).Raw<Polygon<int>>();
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].VertexCount(), OasisProcessor<Layout>::kCirclePoints);
  EXPECT_EQ(circles[0].BoundingBox(), Box<int>(-900, -900, 1100, 1100));
  ASSERT_EQ(top->GetInstances().size(), 1u);
  // The repetition stays on the instance as kSimpleRepeated instead of being expanded into three
  // instances.
  EXPECT_EQ(top->GetInstances()[0].placement->kind, Placement::kSimpleRepeated);
  EXPECT_NE(DumpCell(*top).find("instance A (0,0) array na=3 nb=1 a=(100,0) b=(0,0)"),
            std::string::npos)
      << DumpCell(*top);
}

TEST(OasisReadRecords, ExpandedTextsPutCopiesFirstAndTheOriginalLast) {
  struct Case {
    const char* name;
    OasisBytes repetition;
    // The dx of every stored copy, in storage order.
    std::vector<double> xs;
  };
  std::vector<Case> cases = {
      {"type 4: spaces 10 and 20", OasisBytes().U(4).U(1).U(10).U(20), {10, 30, 0}},
      {"type 2: 3 columns of 5", OasisBytes().U(2).U(1).U(5), {0, 5, 10}},
  };
  for (const Case& c : cases) {
    OasisBytes b;
    // Text "t" on text layer 1, type 0, at (0,0), with the case's repetition appended.
    b.Byte(19).Byte(0x5F).Str("t").U(1).U(0).S(0).S(0).Raw(c.repetition.str());
    ReadOutcome r = ReadCell(b);
    ASSERT_NE(r.layout, nullptr) << c.name << r.log;
    const auto& texts =
        r.layout->GetOrCreateCell("TOP", false)->GetShapes(Layer{1, 0}).Raw<Text>();
    std::vector<double> xs;
    // Only dx is compared, because every offset in both cases lies on the x axis.
    for (const Text& t : texts) xs.push_back(t.transformation.dx);
    EXPECT_EQ(xs, c.xs) << c.name;
  }
}

TEST(OasisReadRecords, RepeatedPathsSaturateAtTheCoordinateLimit) {
  OasisBytes b;
  b.Byte(22).Byte(0xFF).U(1).U(0).U(5).U(0x05);  // flush ends
  // The point list gives (0,0) to (40,0), moved to x 2147483600, with two copies 100 apart. The
  // second copy would reach 2147483700 and 2147483740, which are past 2147483647, so both of its
  // points clamp to 2147483647.
  PointList(b, {{40, 0}}).S(2147483600).S(0).U(2).U(0).U(100);
  ReadOutcome r = ReadCell(b);
  EXPECT_EQ(TopDump(r),
            "cell TOP\n"
            "  layer 1/0\n"
            "    path w=10 ext=(0,0) (2147483600,0) (2147483640,0)\n"
            "    path w=10 ext=(0,0) (2147483647,0) (2147483647,0)\n");
}

TEST(OasisReadRecords, ZeroAreaShapesWarnOnceOrAreKept) {
  OasisBytes b;
  // Width 0 gives zero area.
  b.Byte(20).Byte(0x7B).U(1).U(0).U(0).U(20).S(0).S(0);  // width 0
  b.Byte(21).Byte(0x3B).U(2).U(0);                       // collinear polygon
  // Deltas (10,0) twice give (0,0), (10,0), (20,0), all on one line.
  PointList(b, {{10, 0}, {10, 0}}).S(0).S(0);
  // Half-width 0.
  b.Byte(22).Byte(0xFB).U(3).U(0).U(0).U(0x05);          // width 0
  PointList(b, {{10, 0}}).S(0).S(0);
  ReadOutcome dropped = ReadCell(b);
  EXPECT_EQ(TopDump(dropped), "cell TOP\n");
  // Three shapes are dropped, yet exactly one warning is expected, and it names the rectangle.
  EXPECT_EQ(CountOf(dropped.log, "[WARNING]"), 1) << dropped.log;
  EXPECT_NE(dropped.log.find("Area is zero in rectangle, so it should be filtered out."),
            std::string::npos)
      << dropped.log;

  OasisReadOption keep;
  // With this option all three are kept. The collinear polygon dumps as "()" with no vertices, and
  // none of them warns.
  keep.read_zero_area_shapes = true;
  ReadOutcome kept = ReadCell(b, keep);
  EXPECT_EQ(TopDump(kept),
            "cell TOP\n"
            "  layer 1/0\n"
            "    box (0,0;0,20)\n"
            "  layer 2/0\n"
            "    polygon ()\n"
            "  layer 3/0\n"
            "    path w=0 ext=(0,0) (0,0) (10,0)\n");
  EXPECT_EQ(CountOf(kept.log, "[WARNING]"), 0) << kept.log;
}

TEST(OasisReadRecords, InvalidAnglesWarnOnceAndPlaceUnrotated) {
  OasisBytes b;
  // Angles 45 and 30 are both placed unrotated at their own points, but the warning is counted
  // once over the two records.
  b.Byte(18).Byte(0xB2).Str("A").U(0).U(45).S(1).S(2);
  b.Byte(18).Byte(0xB2).Str("A").U(0).U(30).S(3).S(4);
  ReadOutcome r = ReadCell(b);
  EXPECT_EQ(TopDump(r), "cell TOP\n  instance A (1,2)\n  instance A (3,4)\n");
  EXPECT_EQ(CountOf(r.log, "Only multiples of 90 degrees is valid. The invalid angle has been "
                           "changed to 0."),
            1)
      << r.log;
}

TEST(OasisReadRecords, PathsBecomeOutlinesWhenAsked) {
  OasisBytes b;
  b.Byte(22).Byte(0xFF).U(1).U(0).U(5).U(0x05);
  // Half-width 5, flush ends, from (0,0) to (100,0), with two copies 200 apart. The outline is the
  // 100 by 10 rectangle, and the repetition moves onto the resulting polygon.
  PointList(b, {{100, 0}}).S(0).S(0).U(2).U(0).U(200);
  OasisReadOption option;
  option.path_to_polygon = true;
  ReadOutcome r = ReadCell(b, option);
  EXPECT_EQ(TopDump(r),
            "cell TOP\n"
            "  layer 1/0\n"
            "    repeated_polygon (0,-5) (0,5) (100,5) (100,-5) array na=2 nb=1 a=(200,0) "
            "b=(0,0)\n");
}

}  // namespace
}  // namespace zoru2::oasis::test
