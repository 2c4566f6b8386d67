/*
 * Checks the layoutstat report functions byte for byte on a hand-built layout: PrintCellInfo's
 * cell/layer table, WriteShapeSummary over CountShapes, and the text helpers WriteAverage,
 * FileFormatOf, FileNameOf, FormatPoint and CsvField. The fixture fills alpha's layer 1/0 with
 * plain polygons and a box and its layer 2/7 with repeated polygons and boxes, gives beta one box
 * on 10/0, and runs Update before any test reads the layout. Each expected string follows from
 * those shapes, so changing a shape in SetUp means recounting the rows and the summary.
 */
#include "tools/layoutstat/layout_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "model/point_array.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace layoutstat {
namespace {

using namespace zoru2;  // NOLINT(build/namespaces)

// The ring is copied into point storage and flagged clean; its size is narrowed to the uint32_t
// count that Init takes.
Polygon<int> MakePolygon(std::vector<Point<int>> ring) {
  Polygon<int> p;
  p.Init(CopyPoints(ring.data(), ring.size()), static_cast<uint32_t>(ring.size()),
         PointsFlag(PointsFlag::kCleanPoints));
  return p;
}

// A triangle (3 points), a pentagon (5 points) and an L-shaped Manhattan ring
// that the model stores compressed (3 of its 6 vertices).
Polygon<int> Triangle() { return MakePolygon({{0, 0}, {10, 0}, {0, 10}}); }
Polygon<int> Pentagon() { return MakePolygon({{0, 0}, {10, 0}, {12, 5}, {5, 9}, {-2, 5}}); }
Polygon<int> LShape() {
  return MakePolygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
}

// count_a copies step by (0,100) and count_b copies by (100,0); Array(3, 4) gives 12 copies, and
// with the triangle at {0..10} the bounding box grows to x 310 and y 210, as in alpha's 2/7 row.
Repetition Array(uint32_t rows, uint32_t columns) {
  ArrayInfo a;
  a.count_a = rows;
  a.count_b = columns;
  a.step_a = {0, 100};
  a.step_b = {100, 0};
  return Repetition(a);
}

// The offsets are copied into the model's allocator-backed vector; the expected rows count
// Horizontal({0, 50, 20}) as one vector repetition of 3.
Repetition Horizontal(std::vector<int> xs) {
  return Repetition(HorizontalVectorInfo(std::vector<int, Allocator<int>>(xs.begin(), xs.end())));
}

// Two cells x three layers: every pair gets a row, empty ones included.
class ReportFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(layout_.SetDatabaseUnit(0.001), kSuccess);
    Cell* a = layout_.GetOrCreateCell("alpha", true);
    // A name holding a comma and quotes makes the table quote it and double the inner quotes,
    // giving "beta,""2""" in each of beta's rows.
    Cell* b = layout_.GetOrCreateCell("beta,\"2\"", true);
    Shapes& a1 = a->GetShapesForWrite(Layer{1, 0});
    a1.Mutable<Polygon<int>>().push_back(Triangle());
    a1.Mutable<Polygon<int>>().push_back(Pentagon());
    a1.Mutable<Polygon<int>>().push_back(LShape());
    a1.Mutable<Box<int>>().push_back(Box<int>(-5, -5, 0, 0));
    Shapes& a2 = a->GetShapesForWrite(Layer{2, 7});
    a2.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(Triangle(), Array(3, 4));
    a2.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(LShape(), Horizontal({0, 50, 20}));
    a2.Mutable<ShapeRepetition<Box<int>>>().emplace_back(Box<int>(0, 0, 1, 1), Array(2, 2));
    a2.Mutable<ShapeRepetition<Box<int>>>().emplace_back(Box<int>(0, 0, 1, 1), Horizontal({5}));
    a2.Mutable<ShapeRepetition<Box<int>>>().emplace_back(Box<int>(0, 0, 1, 1),
                                                         Horizontal({1, 2, 3}));
    Shapes& b3 = b->GetShapesForWrite(Layer{10, 0});
    b3.Mutable<Box<int>>().push_back(Box<int>(0, 0, 100, 50));
    ASSERT_EQ(layout_.Update(12), kSuccess);
  }
  Layout layout_;
};

TEST_F(ReportFixture, CellTableIsExact) {
  // The L-shape's maximum of 6 in the table depends on it being stored compressed, so this check
  // fails first if that storage changes.
  ASSERT_EQ(LShape().CompressType() != 0, true) << "the L-shape must be stored compressed";
  std::ostringstream out;
  // The table has a row for every cell and every layer of the layout: 2 cells x 3 layers = 6 rows,
  // with empty pairs showing ({0,0},{0,0}) and zeros.
  PrintCellInfo(&layout_, out);
  const std::string expected =
      "Cell name,Layer,Shapes Boundingbox,Polygon count,Polygon points average,Polygon points "
      "max,Box count,Path count,PolygonRepetition count,VectorType PolygonRepetition "
      "count,ArrayType PolygonRepetition count,PolygonRepetition points average,PolygonRepetition "
      "points max,BoxRepetition count,VectorType BoxRepetition count,ArrayType BoxRepetition "
      "count,Decompressed PolygonRepetition count,Decompressed BoxRepetition count,\n"
      // 3 + 5 + 6 points: average 14 / 3 = 4, max 6 (the compressed ring counts twice).
      "alpha,'1/0',\"({-5,-5},{20,20})\",3,4,6,1,0,0,0,0,0,0,0,0,0,0,0\n"
      // Repeated polygons: one array (3 x 4 = 12 copies) and one vector of 3;
      // points 3 and 6, average 4; boxes: one array of 4, vectors of 1 and 3.
      "alpha,'2/7',\"({0,0},{310,210})\",0,0,0,0,0,2,1,1,4,6,3,2,1,15,8\n"
      "alpha,'10/0',\"({0,0},{0,0})\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
      "\"beta,\"\"2\"\"\",'1/0',\"({0,0},{0,0})\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
      "\"beta,\"\"2\"\"\",'2/7',\"({0,0},{0,0})\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
      "\"beta,\"\"2\"\"\",'10/0',\"({0,0},{100,50})\",0,0,0,1,0,0,0,0,0,0,0,0,0,0,0\n";
  EXPECT_EQ(out.str(), expected);
}

TEST_F(ReportFixture, ShapeSummaryIsExact) {
  std::ostringstream out;
  // Boxes are 2 here (alpha's one on 1/0 and beta's on 10/0); the polygon average is 14 / 3
  // points, printed as 4.
  WriteShapeSummary(out, CountShapes(layout_));
  EXPECT_EQ(out.str(),
            "Polygon count in file,3\n"
            "Box count in file,2\n"
            "Path count in file,0\n"
            "PolygonRepetition count in file,2\n"
            "BoxRepetition count in file,3\n"
            "Polygon points average in file,4\n"
            "Polygon points max in file,6\n"
            "PolygonRepetition points average in file,4\n"
            "PolygonRepetition points max in file,6\n");
}

TEST(LayoutReport, NoPolygonsGivesZeroAverages) {
  Layout layout;
  // With boxes only, both point averages have no polygons to divide by and must print 0.
  layout.GetOrCreateCell("only", true)
      ->GetShapesForWrite(Layer{1, 0})
      .Mutable<Box<int>>()
      .push_back(Box<int>(0, 0, 1, 1));
  ASSERT_EQ(layout.Update(12), kSuccess);
  std::ostringstream out;
  WriteShapeSummary(out, CountShapes(layout));
  EXPECT_NE(out.str().find("Polygon points average in file,0\n"), std::string::npos);
  EXPECT_NE(out.str().find("PolygonRepetition points average in file,0\n"), std::string::npos);
}

TEST(LayoutReport, AveragesUseTheStreamDefaultFormat) {
  // 13/3 prints 4, so the quotient is whole before printing; 1234567 shows the default format's
  // six significant digits; a zero count prints 0 whatever the total.
  const std::pair<std::pair<uint64_t, uint64_t>, const char*> cases[] = {
      {{13, 3}, "4"}, {{0, 0}, "0"}, {{1234567, 1}, "1.23457e+06"}, {{5, 0}, "0"}};
  for (const auto& [input, text] : cases) {
    std::ostringstream out;
    WriteAverage(out, input.first, input.second);
    EXPECT_EQ(out.str(), text) << input.first << "/" << input.second;
  }
}

TEST(LayoutReport, TextFields) {
  struct Case {
    const char* path;
    const char* format;
    const char* name;
  };
  // The format is whatever follows the last '.' anywhere in the path, so "/data/a.b/c" gives "b/c"
  // and a path without a dot is returned whole; the name is what follows the last '/'.
  const Case cases[] = {
      {"/data/a.b/c", "b/c", "c"},
      {"chip.gds", "gds", "chip.gds"},
      {"noext", "noext", "noext"},
      {"/x/y/z.oas.gz", "gz", "z.oas.gz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileFormatOf(c.path), c.format) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
  }
  EXPECT_EQ(FormatPoint({-5, 12}), "{-5,12}");
  // Only a comma, a quote or a line feed makes CsvField quote a field, with each inner quote
  // doubled; other text, such as the context cell's name, passes unchanged.
  const std::pair<const char*, const char*> names[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"q\"t", "\"q\"\"t\""},
      {"l\nb", "\"l\nb\""},
      {"$$$CONTEXT_INFO$$$", "$$$CONTEXT_INFO$$$"}};
  for (const auto& [in, out] : names) EXPECT_EQ(CsvField(in), out) << in;
}

}  // namespace
}  // namespace layoutstat
