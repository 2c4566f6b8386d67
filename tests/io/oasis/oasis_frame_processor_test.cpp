// OASIS records into a frame layout: boxes grow, shapes are not kept, and
// only the cells of the file's CELLNAME table are made.

#include "io/oasis/oasis_frame_processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "parser/oasis/records.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis {
namespace {

namespace po = parser::oasis;

// A frame layout attached to a strict file that names the cells A, B and C.
class OasisFrameProcessorTest : public ::testing::Test {
 protected:
  // The file is written and loaded before the first CellProc because the processor makes only the
  // cells that the loader's CELLNAME table lists; a frame layout with no loader fails CellProc.
  void SetUp() override {
    const std::string path = test::MakeTempDir("frame_processor") + "/abc.oas";
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    for (const char* name : {"A", "B", "C"}) {
      layout.GetOrCreateCell(name, true)
          ->GetShapesForWrite(Layer{1, 0})
          .Mutable<Box<int>>()
          .push_back(Box<int>(0, 0, 1, 1));
    }
    OasisWriteOption option;
    // Writing cells by name gives the file the CELLNAME table of A, B and C that the loader reads.
    option.write_cell_by_name = true;
    ASSERT_TRUE(Write(&layout, path, option));
    ASSERT_TRUE(frame_.InitCellShapesLoader(path, {}));
    processor_.SetLayoutPtr(&frame_);
    // CellProc makes A the current cell, so each test's shape records grow A's box until another
    // CellProc switches cells.
    ASSERT_TRUE(processor_.CellProc(14, 0, "A"));
    // Passing false only looks the cell up, so a null here means CellProc did not make A.
    cell_ = frame_.GetOrCreateCell("A", false);
    ASSERT_NE(cell_, nullptr);
  }
  static po::Rectangle Rect(int x0, int y0, int x1, int y1) {
    po::Rectangle r;
    r.layer = 1;
    r.x_min = x0;
    r.y_min = y0;
    r.x_max = x1;
    r.y_max = y1;
    return r;
  }
  FrameLayout frame_;
  OasisProcessor<FrameLayout> processor_;
  FrameCell* cell_ = nullptr;
};

TEST_F(OasisFrameProcessorTest, ShapesGrowTheBoxOnly) {
  // From the empty box, the first rectangle sets the box to its own extent.
  ASSERT_TRUE(processor_.RectangleProc(Rect(5, 5, 15, 15)));
  EXPECT_EQ(cell_->bounding_box, Box<int>(5, 5, 15, 15));
  po::Text text;
  text.text = "far away";
  text.x = 100000;
  // A text at x = 100000 leaves the box as it was, because texts do not grow it.
  ASSERT_TRUE(processor_.TextProc(text));
  EXPECT_EQ(cell_->bounding_box, Box<int>(5, 5, 15, 15));
  po::Circle circle;
  circle.layer = 2;
  circle.radius = 10;
  circle.x = -20;
  circle.y = 0;
  // The circle at (-20, 0) with radius 10 spans x -30..-10 and y -10..10. Joined with (5, 5, 15,
  // 15) it gives (-30, -10, 15, 15), even though it sits on layer 2.
  ASSERT_TRUE(processor_.CircleProc(circle));
  EXPECT_EQ(cell_->bounding_box, Box<int>(-30, -10, 15, 15));
}

TEST_F(OasisFrameProcessorTest, PathsGrowByTheirOutlineWithOrWithoutPolygons) {
  for (bool to_polygon : {false, true}) {
    SCOPED_TRACE(to_polygon);
    FrameCell* b = frame_.GetOrCreateCell("B", true);
    // The box is reset to empty on each pass so the second pass measures the path alone.
    b->bounding_box = Box<int>();
    processor_.SetIsPathToPolygon(to_polygon);
    ASSERT_TRUE(processor_.CellProc(14, 0, "B"));
    po::Path path;
    path.layer = 1;
    path.half_width = 5;
    path.points = {{0, 0}, {100, 0}};
    ASSERT_TRUE(processor_.PathProc(path));
    // A half-width 5 path from (0, 0) to (100, 0) has the outline (0, -5, 100, 5) in both modes,
    // so the ends do not extend past the points.
    EXPECT_EQ(b->bounding_box, Box<int>(0, -5, 100, 5));
  }
}

TEST_F(OasisFrameProcessorTest, RepetitionsAndZeroAreaShapes) {
  po::Repetition rep;
  rep.type = 2;
  rep.first_count = 1;
  rep.second_count = 3;
  rep.displacements = {{0, 0}};
  rep.second_displacement = {100, 0};
  po::Rectangle r = Rect(0, 0, 10, 10);
  r.info = 0x04;
  r.repetition = &rep;
  ASSERT_TRUE(processor_.RectangleProc(r));
  // Three copies 100 apart along x start at 0, 100 and 200. The last copy's right edge is 200 +
  // 10, which gives (0, 0, 210, 10).
  EXPECT_EQ(cell_->bounding_box, Box<int>(0, 0, 210, 10));

  // A zero-width rectangle is dropped, with one warning ...
  testing::internal::CaptureStdout();
  ASSERT_TRUE(processor_.RectangleProc(Rect(500, 0, 500, 50)));
  ASSERT_TRUE(processor_.RectangleProc(Rect(600, 0, 600, 50)));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cell_->bounding_box, Box<int>(0, 0, 210, 10));
  // find equal to rfind means the message appears at most once for the two dropped rectangles; the
  // next check makes it exactly once.
  EXPECT_EQ(log.find("Area is zero"), log.rfind("Area is zero"));
  EXPECT_NE(log.find("Area is zero"), std::string::npos);
  // ... and kept, growing the box, when zero-area shapes are read.
  processor_.SetIsReadZeroAreaShape(true);
  ASSERT_TRUE(processor_.RectangleProc(Rect(500, 0, 500, 50)));
  // Once kept, the zero-width rectangle at x 500 stretches (0, 0, 210, 10) to (0, 0, 500, 50).
  EXPECT_EQ(cell_->bounding_box, Box<int>(0, 0, 500, 50));
}

TEST_F(OasisFrameProcessorTest, PlacementsAndUnknownCells) {
  po::Placement p;
  p.cell_name = "C";  // placed before its CELL record
  p.x = 10;
  p.y = 20;
  // C is in the CELLNAME table, so placing it before its CELL record still makes C and links the
  // instance to it.
  ASSERT_TRUE(processor_.PlacementProc(p));
  ASSERT_EQ(cell_->instances.size(), 1u);
  FrameCell* c = frame_.GetOrCreateCell("C", false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cell_->instances[0].cell, c);
  EXPECT_EQ(cell_->instances[0].placement->kind, Placement::kSimple);
  p.angle = 90;
  p.magnification = 2;
  // An angle of 90 with magnification 2 turns the placement from kSimple into kGeneral.
  ASSERT_TRUE(processor_.PlacementProc(p));
  EXPECT_EQ(cell_->instances[1].placement->kind, Placement::kGeneral);

  // Names the CELLNAME table does not list fail the read.
  po::Placement unknown;
  unknown.cell_name = "#\t7";
  EXPECT_FALSE(processor_.PlacementProc(unknown));
  // A name missing from the table fails CellProc and adds no entry to the loader.
  EXPECT_FALSE(processor_.CellProc(14, 0, "D"));
  EXPECT_EQ(frame_.GetCellShapesLoader()->Find("D"), nullptr);

  // Without a loader there is no table, so even A cannot be made.
  FrameLayout no_loader;
  OasisProcessor<FrameLayout> other;
  other.SetLayoutPtr(&no_loader);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(other.CellProc(14, 0, "A"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot get or create cell named A."),
            std::string::npos);
}

}  // namespace
}  // namespace zoru2::oasis
