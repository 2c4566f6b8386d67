// gdsii::Read over small hand-made GDSII files: what each element kind
// becomes in the layout (compared by the canonical dump), the warnings and
// errors with their texts, and the options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_processor.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/gdsii/gdsii_read_fixture.h"
#include "tests/io/gdsii/gdsii_read_support.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// File-scope counter that gives each ReadBytes call its own file name (f1.gds, f2.gds, ...), so a
// later case never reads or overwrites an earlier case's file within one run.
int g_file_number = 0;

// Writes the bytes to a new file in the shared temp directory and reads it through ReadCaptured,
// which returns the layout together with the captured log; a default option reads with the
// reader's defaults.
Reading ReadBytes(const std::string& bytes, const GdsiiReadOption& option = {}) {
  // Static, so the directory is made once on the first call and every later call writes into it.
  static const std::string dir = zoru2::test::MakeTempDir("gdsii_read");
  const std::string path = dir + "/f" + std::to_string(++g_file_number) + ".gds";
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before ReadCaptured opens it; binary mode keeps the bytes unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
  return ReadCaptured(path, option);
}

// The layout header is left out, so the expected texts in the cases start at their first cell
// line.
std::string Dump(const Layout& layout) {
  zoru2::test::DumpOptions options;
  options.layout_header = false;
  return zoru2::test::DumpLayout(layout, options);
}

// The next search starts one past the last hit rather than past its end, so overlapping hits
// count: Count("aaa", "aa") is 2. The cases use it to require a warning exactly once.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One structure TOP holding the elements a case adds.
std::string OneStructure(const std::function<void(GdsWriter&)>& elements) {
  // Elements are added between BgnStr and EndStr, so whatever the callback writes lands in TOP;
  // str() returns the finished library bytes.
  GdsWriter w;
  w.Library().BgnStr("TOP");
  elements(w);
  return w.EndStr().EndLib().str();
}

// One table row; name also becomes the gtest test name, and a null options leaves the read option
// at its defaults.
struct ElementCase {
  const char* name;
  std::function<void(GdsWriter&)> elements;
  std::function<void(GdsiiReadOption&)> options;
  // The dump of cell TOP (and of the cells it references).
  std::string dump;
  // A warning expected exactly once ("" for none at all).
  std::string warning;
};

const ElementCase kElementCases[] = {
    {"closed_rectangle_becomes_box", [](GdsWriter& w) { w.Rect(1, 0, 0, 0, 10, 20); }, nullptr,
     "cell TOP\n  layer 1/0\n    box (0,0;10,20)\n", ""},
    {"rectangle_starting_with_horizontal_edge_becomes_box",
     [](GdsWriter& w) {
       // Same rectangle as a Rect, but started at (10,20) with a leftward edge; the expected box
       // shows that the start corner and direction do not matter.
       w.Boundary(1, 0, {{10, 20}, {0, 20}, {0, 0}, {10, 0}, {10, 20}});
     },
     nullptr, "cell TOP\n  layer 1/0\n    box (0,0;10,20)\n", ""},
    {"rectangle_with_sixth_collinear_point_is_manhattan_polygon",
     [](GdsWriter& w) {
       // The extra point (5,0) prevents the box form; the dump shows it and the closing point
       // removed, leaving four corners.
       w.Boundary(1, 0, {{0, 0}, {5, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}});
     },
     nullptr, "cell TOP\n  layer 1/0\n    polygon (0,0) (10,0) (10,20) (0,20)\n", ""},
    {"l_shape_keeps_every_corner",
     [](GdsWriter& w) {
       w.Boundary(2, 3, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}, {0, 0}});
     },
     nullptr, "cell TOP\n  layer 2/3\n    polygon (0,0) (20,0) (20,10) (10,10) (10,20) (0,20)\n",
     ""},
    {"first_edge_vertical_manhattan_polygon",
     [](GdsWriter& w) {
       w.Boundary(1, 0, {{0, 0}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}, {0, 0}});
     },
     nullptr, "cell TOP\n  layer 1/0\n    polygon (0,0) (0,20) (10,20) (10,10) (20,10) (20,0)\n",
     ""},
    {"octagonal_and_any_angle_polygons",
     [](GdsWriter& w) {
       // The first ring has a 45-degree edge and the second an edge of any angle; both stay
       // polygons with their points as written.
       w.Boundary(1, 0, {{0, 0}, {10, 0}, {20, 10}, {0, 10}, {0, 0}});
       w.Boundary(1, 0, {{0, 0}, {10, 0}, {3, 7}, {0, 0}});
     },
     nullptr,
     "cell TOP\n  layer 1/0\n    polygon (0,0) (10,0) (20,10) (0,10)\n"
     "    polygon (0,0) (10,0) (3,7)\n",
     ""},
    {"negative_layer_and_type_are_sign_extended", [](GdsWriter& w) { w.Rect(-1, -2, 0, 0, 1, 1); },
     nullptr, "cell TOP\n  layer 4294967295/4294967294\n    box (0,0;1,1)\n", ""},
    {"boundary_collapsing_to_a_line_is_dropped_once_with_warning",
     [](GdsWriter& w) {
       // Both rings lie on one line (y=0, then x=0) and have no area; two are dropped but the
       // warning must appear once, so it is not repeated per element.
       w.Boundary(1, 0, {{0, 0}, {10, 0}, {20, 0}, {5, 0}, {0, 0}});
       w.Boundary(1, 0, {{0, 0}, {0, 10}, {0, 20}, {0, 5}, {0, 0}});
       w.Rect(1, 0, 0, 0, 1, 1);
     },
     nullptr, "cell TOP\n  layer 1/0\n    box (0,0;1,1)\n",
     "Area is zero in boundary, so it should be filtered out."},
    {"collapsed_boundary_kept_as_empty_polygon_on_request",
     [](GdsWriter& w) {
       // With keep_zero_area_shapes the line-shaped ring is kept, and after its collinear points
       // are removed it prints as an empty polygon.
       w.Boundary(1, 0, {{0, 0}, {10, 0}, {20, 0}, {5, 0}, {0, 0}});
     },
     [](GdsiiReadOption& o) { o.keep_zero_area_shapes = true; },
     "cell TOP\n  layer 1/0\n    polygon ()\n", ""},
    {"zero_width_rectangle_boundary_is_dropped", [](GdsWriter& w) { w.Rect(1, 0, 0, 0, 0, 20); },
     nullptr, "cell TOP\n",
     "Area is zero in box, the box is converted from polygon , so it should be filtered out."},
    {"zero_width_rectangle_kept_on_request", [](GdsWriter& w) { w.Rect(1, 0, 0, 0, 0, 20); },
     [](GdsiiReadOption& o) { o.keep_zero_area_shapes = true; },
     "cell TOP\n  layer 1/0\n    box (0,0;0,20)\n", ""},
    {"box_element_uses_box_type_and_normalises",
     [](GdsWriter& w) {
       // The points start at the upper-right corner; the dump shows low (0,0) and high (10,10), on
       // the BOX element's own layer 5 and type 7.
       w.Box(5, 7, {{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}});
     },
     nullptr, "cell TOP\n  layer 5/7\n    box (0,0;10,10)\n", ""},
    {"zero_area_box_element_is_dropped",
     [](GdsWriter& w) {
       // All five points coincide, so the box has zero area and is dropped with its own warning
       // text.
       w.Box(5, 7, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
     },
     nullptr, "cell TOP\n", "Area is zero in box, so it should be filtered out."},
    {"path_keeps_width_and_drops_collinear_points",
     [](GdsWriter& w) {
       // Type 0 gives extension (0,0); the collinear (50,0) is removed, but the corner (100,0) is
       // kept.
       w.Path(3, 0, 10, 0, {{0, 0}, {50, 0}, {100, 0}, {100, 100}});
     },
     nullptr, "cell TOP\n  layer 3/0\n    path w=10 ext=(0,0) (0,0) (100,0) (100,100)\n", ""},
    {"path_type_2_extends_by_half_the_width",
     [](GdsWriter& w) {
       // Type 2 extends each end by half the width: 10 / 2 = 5, giving ext=(5,5).
       w.Path(3, 0, 10, 2, {{0, 0}, {100, 0}});
     },
     nullptr, "cell TOP\n  layer 3/0\n    path w=10 ext=(5,5) (0,0) (100,0)\n", ""},
    {"negative_width_is_kept_as_its_magnitude",
     [](GdsWriter& w) {
       // The second path is type 1 with width -20; it reads as w=20 and, per the dump,
       // ext=(10,10).
       w.Path(3, 0, -10, 0, {{0, 0}, {100, 0}});
       w.Path(3, 0, -20, 1, {{0, 0}, {0, 100}});
     },
     nullptr,
     "cell TOP\n  layer 3/0\n    path w=10 ext=(0,0) (0,0) (100,0)\n"
     "    path w=20 ext=(10,10) (0,0) (0,100)\n",
     ""},
    {"path_of_width_1_is_dropped",
     [](GdsWriter& w) {
       // The expected result treats a width of 1 as zero area, so this path is dropped with a
       // warning.
       w.Path(3, 0, 1, 0, {{0, 0}, {100, 0}});
     },
     nullptr, "cell TOP\n", "Area is zero in path, so it should be filtered out."},
    {"path_of_width_1_kept_on_request",
     [](GdsWriter& w) {
       // Same path as above, but with keep_zero_area_shapes it is kept with w=1.
       w.Path(3, 0, 1, 0, {{0, 0}, {100, 0}});
     },
     [](GdsiiReadOption& o) { o.keep_zero_area_shapes = true; },
     "cell TOP\n  layer 3/0\n    path w=1 ext=(0,0) (0,0) (100,0)\n", ""},
    {"one_point_path_with_extension_is_kept",
     [](GdsWriter& w) {
       // The last two arguments give begin and end extensions 0 and 5 for type 4; the one-point
       // path below has no extension and is dropped with the path warning.
       w.Path(3, 0, 10, 4, {{7, 7}}, 0, 5);
       w.Path(3, 0, 10, 0, {{8, 8}});
     },
     nullptr, "cell TOP\n  layer 3/0\n    path w=10 ext=(0,5) (7,7)\n",
     "Area is zero in path, so it should be filtered out."},
    {"path_to_polygon_stores_the_outline",
     [](GdsWriter& w) {
       // A width of 10 along x from 0 to 100 becomes the outline from y=-5 to y=5.
       w.Path(3, 0, 10, 0, {{0, 0}, {100, 0}});
     },
     [](GdsiiReadOption& o) { o.path_to_polygon = true; },
     "cell TOP\n  layer 3/0\n    polygon (0,-5) (0,5) (100,5) (100,-5)\n", ""},
    {"text_with_presentation_and_transformation",
     [](GdsWriter& w) {
       // font 1, vertical 2 (bottom), horizontal 1 (centre): 0b01'10'01.
       w.Text(10, 2, "VDD", 5, 6, 0x19, true, 2.0, 90.0);
       // Without presentation data the dump shows font -1 and align (-1,-1); GND is listed before
       // VDD although written after it, so the dump does not follow write order.
       w.Text(10, 2, "GND", 1, 2);
     },
     nullptr,
     "cell TOP\n  layer 10/2\n    text \"GND\" (1,2) m=1 r=0 font=-1 align=(-1,-1)\n"
     "    text \"VDD\" (5,6) m=-2 r=1 font=1 align=(1,2)\n",
     ""},
    {"text_with_invalid_presentation_values_is_unset",
     [](GdsWriter& w) { w.Text(10, 0, "X", 0, 0, 0x3F); }, nullptr,
     "cell TOP\n  layer 10/0\n    text \"X\" (0,0) m=1 r=0 font=3 align=(-1,-1)\n", ""},
    {"skip_text_reads_no_text",
     [](GdsWriter& w) {
       // With skip_text the text is not read, and no warning is logged for skipping it.
       w.Text(10, 2, "VDD", 5, 6);
       w.Rect(1, 0, 0, 0, 1, 1);
     },
     [](GdsiiReadOption& o) { o.skip_text = true; }, "cell TOP\n  layer 1/0\n    box (0,0;1,1)\n",
     ""},
    {"layer_filter_reads_only_listed_layer_and_type",
     [](GdsWriter& w) {
       w.Rect(1, 0, 0, 0, 1, 1);
       w.Rect(1, 1, 0, 0, 2, 2);
       w.Rect(2, 0, 0, 0, 3, 3);
       w.Text(1, 1, "T", 0, 0);
     },
     [](GdsiiReadOption& o) {
       // Layer 1 maps to the datatypes {1}: only 1/1 shapes and texts are read, 1/0 is dropped,
       // and layer 2 is absent from the map, so it is dropped too.
       o.layer_filter = {{1, {1}}};
     },
     "cell TOP\n  layer 1/1\n    box (0,0;2,2)\n    text \"T\" (0,0) m=1 r=0 font=-1 "
     "align=(-1,-1)\n",
     ""},
    {"reference_placements",
     [](GdsWriter& w) {
       // The arguments after x and y are mirror, magnification and angle: -90 shows as r270 and
       // 360 as no rotation; the dump orders instances by position, not write order.
       w.SRef("A", 10, 20);
       w.SRef("A", 1, 2, false, 2.0);
       w.SRef("A", 3, 4, true);
       w.SRef("A", 5, 6, false, 1.0, -90.0);
       w.SRef("A", 7, 8, false, 1.0, 360.0);
     },
     nullptr,
     "cell A\ncell TOP\n  instance A (1,2) m2\n  instance A (10,20)\n  instance A (3,4) mirror\n"
     "  instance A (5,6) r270\n  instance A (7,8)\n",
     ""},
    {"reference_at_45_degrees_is_placed_unrotated",
     [](GdsWriter& w) {
       // Both 45 and 30 degrees become 0, and the warning text must appear once for the two
       // references.
       w.SRef("A", 10, 20, false, 1.0, 45.0);
       w.SRef("A", 30, 40, false, 1.0, 30.0);
     },
     nullptr, "cell A\ncell TOP\n  instance A (10,20)\n  instance A (30,40)\n",
     "Only multiples of 90 degrees is valid. The invalid angle has been changed to 0."},
    {"array_reference",
     [](GdsWriter& w) {
       // 3 columns 10 apart in x, 2 rows 20 apart in y.
       w.ARef("A", 3, 2, {{100, 200}, {130, 200}, {100, 240}});
       // A 1 by 1 array reads as a plain instance with no array part.
       w.ARef("A", 1, 1, {{5, 5}, {15, 5}, {5, 15}});
       // Two columns over (0,20) give a column step of (0,10), and one row over (0,0) gives (0,0);
       // the dump shows na=1 nb=2 a=(0,0) b=(0,10) with r180.
       w.ARef("A", 2, 1, {{0, 0}, {0, 20}, {0, 0}}, false, 1.0, 180.0);
     },
     nullptr,
     "cell A\ncell TOP\n  instance A (0,0) r180 array na=1 nb=2 a=(0,0) b=(0,10)\n"
     "  instance A (100,200) array na=2 nb=3 a=(0,20) b=(10,0)\n  instance A (5,5)\n",
     ""},
};

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.name; }

class ElementTest : public ::testing::TestWithParam<ElementCase> {};

// Any [ERROR] fails every case; a case expecting a warning allows other warnings, but a case
// expecting none rejects every [WARNING] line.
TEST_P(ElementTest, ReadsIntoLayout) {
  const ElementCase& c = GetParam();
  GdsiiReadOption option;
  if (c.options) c.options(option);
  const Reading r = ReadBytes(OneStructure(c.elements), option);
  ASSERT_NE(r.layout, nullptr) << c.name << "\n" << r.log;
  EXPECT_TRUE(zoru2::test::DumpsEqual(c.dump, Dump(*r.layout))) << c.name;
  if (c.warning.empty()) {
    EXPECT_THAT(r.log, Not(HasSubstr("[WARNING]"))) << c.name;
  } else {
    EXPECT_EQ(Count(r.log, c.warning), 1) << c.name << "\n" << r.log;
  }
  EXPECT_THAT(r.log, Not(HasSubstr("[ERROR]"))) << c.name;
}

// Each instance is named after its case, so case names must be unique and use only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(GdsiiRead, ElementTest, ::testing::ValuesIn(kElementCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds TOP → MID → LEAF (MID through a 2 by 2 array) with a database unit of 0.0005, then checks
// the unit, the top cell, the parent links and the layer table.
TEST(GdsiiReadTest, LayoutHeaderAndHierarchy) {
  GdsWriter w;
  w.Library(0.0005);
  w.BgnStr("TOP").SRef("MID", 0, 0).Rect(1, 0, 0, 0, 5, 5).EndStr();
  w.BgnStr("MID").ARef("LEAF", 2, 2, {{0, 0}, {20, 0}, {0, 20}}).EndStr();
  w.BgnStr("LEAF").Rect(2, 0, 0, 0, 1, 1).Text(3, 0, "L", 0, 0).EndStr();
  const Reading r = ReadBytes(w.EndLib().str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  const Layout& layout = *r.layout;
  EXPECT_DOUBLE_EQ(layout.GetDatabaseUnit(), 0.0005);
  ASSERT_NE(layout.TopCell(), nullptr);
  EXPECT_EQ(layout.TopCell()->GetName(), "TOP");
  // The read rebuilt the parent sets and the layer table.
  Cell* mid = const_cast<Layout&>(layout).GetOrCreateCell("MID", false);
  Cell* leaf = const_cast<Layout&>(layout).GetOrCreateCell("LEAF", false);
  ASSERT_NE(mid, nullptr);
  ASSERT_NE(leaf, nullptr);
  // MID must have exactly one parent, TOP, because only TOP references it.
  EXPECT_EQ(leaf->GetParents().count(mid), 1u);
  EXPECT_EQ(mid->GetParents().size(), 1u);
  // The text layer 3/0 also counts, and the layers are listed in order.
  EXPECT_EQ(layout.GetLayers(false), (std::vector<Layer>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_THAT(r.log, HasSubstr("Start to read gds file "));
  EXPECT_THAT(r.log, HasSubstr(" successfully."));
}

// Checks the placement kind of each instance: plain SRef, magnified SRef, ARef and mirrored ARef,
// in that order.
TEST(GdsiiReadTest, PlacementKindFollowsTransformation) {
  const Reading r = ReadBytes(OneStructure([](GdsWriter& w) {
    w.SRef("A", 1, 2);
    w.SRef("A", 1, 2, false, 2.0);
    w.ARef("A", 2, 1, {{0, 0}, {20, 0}, {0, 0}});
    w.ARef("A", 2, 1, {{0, 0}, {20, 0}, {0, 0}}, true);
  }));
  ASSERT_NE(r.layout, nullptr) << r.log;
  const Cell* top = r.layout->TopCell();
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->GetInstances().size(), 4u);
  const uint8_t expected[] = {Placement::kSimple, Placement::kGeneral, Placement::kSimpleRepeated,
                              Placement::kGeneralRepeated};
  for (size_t i = 0; i < 4; ++i) {
    // The instances are indexed in write order, so this depends on GetInstances keeping that
    // order.
    EXPECT_EQ(top->GetInstances()[i].placement->kind, expected[i]) << i;
  }
}

TEST(GdsiiReadTest, ReferencedButUndefinedStructureIsAnEmptyCell) {
  // MISSING has no BGNSTR, yet the reference creates an empty cell of that name.
  const Reading r = ReadBytes(OneStructure([](GdsWriter& w) { w.SRef("MISSING", 0, 0); }));
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(Dump(*r.layout), "cell MISSING\ncell TOP\n  instance MISSING (0,0)\n");
}

TEST(GdsiiReadTest, StructureDefinedTwiceKeepsBothContents) {
  GdsWriter w;
  // The second BGNSTR "A" adds to the first cell instead of replacing it, so both boxes remain.
  w.Library().BgnStr("A").Rect(1, 0, 0, 0, 1, 1).EndStr();
  w.BgnStr("A").Rect(1, 0, 0, 0, 2, 2).EndStr();
  const Reading r = ReadBytes(w.EndLib().str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(Dump(*r.layout), "cell A\n  layer 1/0\n    box (0,0;1,1)\n    box (0,0;2,2)\n");
}

TEST(GdsiiReadTest, LibraryWithoutStructuresIsAnEmptyLayout) {
  // No structure, so there is no top cell; Library() without an argument gives a database unit of
  // 0.001.
  const Reading r = ReadBytes(GdsWriter().Library().EndLib().str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(r.layout->CellCount(), 0u);
  EXPECT_EQ(r.layout->TopCell(), nullptr);
  EXPECT_DOUBLE_EQ(r.layout->GetDatabaseUnit(), 0.001);
}

// Elements outside any structure have no cell of their own; they are kept
// in the place-holder cell rather than lost.
TEST(GdsiiReadTest, ElementBeforeAnyStructureLandsInPlaceHolderCell) {
  GdsWriter w;
  // The rectangle is written after the library header but before any BgnStr.
  w.Library().Rect(1, 0, 0, 0, 3, 3);
  const Reading r = ReadBytes(w.BgnStr("TOP").EndStr().EndLib().str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(Dump(*r.layout),
            "cell " + kPlaceHolderCellName + "\n  layer 1/0\n    box (0,0;3,3)\ncell TOP\n");
}

struct RecursionCase {
  const char* name;
  std::string file;
};

// Builds three cycles: A referencing itself, A and B referencing each other with no root, and A →
// B → C → A under TOP.
std::vector<RecursionCase> RecursionCases() {
  GdsWriter self;
  self.Library().BgnStr("A").Rect(1, 0, 0, 0, 1, 1).SRef("A", 5, 5).EndStr().EndLib();
  GdsWriter pair;
  pair.Library().BgnStr("A").SRef("B", 0, 0).EndStr().BgnStr("B").SRef("A", 0, 0).EndStr();
  pair.EndLib();
  GdsWriter below_top;
  below_top.Library().BgnStr("TOP").SRef("A", 0, 0).EndStr();
  below_top.BgnStr("A").ARef("B", 2, 2, {{0, 0}, {2, 0}, {0, 2}}).EndStr();
  below_top.BgnStr("B").SRef("C", 0, 0).EndStr().BgnStr("C").SRef("A", 0, 0).EndStr().EndLib();
  return {{"self_reference", self.str()},
          {"two_cells_without_root", pair.str()},
          {"cycle_below_a_root", below_top.str()}};
}

// Every cycle must give a null layout and the recursion error, with no success line.
TEST(GdsiiReadTest, RecursiveReferenceFailsWithError) {
  for (const RecursionCase& c : RecursionCases()) {
    const Reading r = ReadBytes(c.file);
    EXPECT_EQ(r.layout, nullptr) << c.name;
    EXPECT_THAT(r.log, HasSubstr("[ERROR]")) << c.name;
    EXPECT_THAT(r.log, HasSubstr("the structures reference each other recursively")) << c.name;
    EXPECT_THAT(r.log, Not(HasSubstr(" successfully."))) << c.name;
  }
}

// Each case fails both the file check and Read, and the error line names the exact path.
TEST(GdsiiReadTest, NotAGdsiiFileFailsWithItsPath) {
  const std::string dir = zoru2::test::MakeTempDir("gdsii_not");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text", "hello, this is not a layout\n"},
      {"empty", ""},
      {"no_endlib", GdsWriter().Library().BgnStr("A").EndStr().str()},
      {"wrong_version", GdsWriter().Int16(parser::gds::kWordHeader, {7}).str() +
                            GdsWriter().Library().str().substr(6) + GdsWriter().EndLib().str()},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name + ".gds";
    std::ofstream(path, std::ios::binary) << c.bytes;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(IsGdsiiFile(path)) << c.name;
    std::unique_ptr<Layout> layout(Read(path, {}));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(layout, nullptr) << c.name;
    EXPECT_THAT(log, HasSubstr("[ERROR]"));
    EXPECT_THAT(log, HasSubstr("This file is not GDSII file, please check '" + path + "'."))
        << c.name;
  }
  // A folder and a missing file are named as what they are.
  const Reading folder = ReadCaptured(dir);
  EXPECT_EQ(folder.layout, nullptr);
  EXPECT_THAT(folder.log, HasSubstr(dir + " is a directory"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Read(dir + "/missing.gds", {}), nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("No such file: " + dir + "/missing.gds"));
}

// The record reader's messages keep their byte offset; the front end adds
// nothing that hides them and returns null.
TEST(GdsiiReadTest, FormatErrorFailsWithRecordReaderMessage) {
  // After BOUNDARY and LAYER, a second LAYER sits where DATATYPE must follow.
  GdsWriter w;
  w.Library().BgnStr("TOP");
  w.Record(parser::gds::kWordBoundary).Int16(parser::gds::kWordLayer, {1});
  w.Int16(parser::gds::kWordLayer, {1});  // LAYER again where DATATYPE belongs
  const Reading r = ReadBytes(w.EndStr().EndLib().str());
  EXPECT_EQ(r.layout, nullptr);
  EXPECT_THAT(r.log, HasSubstr("Format error while reading DataType record"));
  EXPECT_THAT(r.log, HasSubstr("Current file offset is: "));
  EXPECT_THAT(r.log, HasSubstr("Failed to read file "));
}

// Warnings and the record reader's information lines follow the library's
// log level; errors pass at every level below 4.
TEST(GdsiiReadTest, LogLevelFiltersFrontEndLines) {
  // At level 0, set from ZORU_DEBUG per the skip message, the lines this test expects to be hidden
  // would still print.
  if (LogWriter::Level() == 0) GTEST_SKIP() << "ZORU_DEBUG is set";
  // The old level is saved so it can be restored for later tests.
  int64_t old_level = 1;
  ASSERT_TRUE(GetOption(kLogLevel, old_level));
  ASSERT_TRUE(SetOption(kLogLevel, 3));
  const Reading quiet = ReadBytes(OneStructure([](GdsWriter& w) {
    // Writes a width-1 path, which warns at default levels; at level 3 the log must stay empty.
    w.Path(3, 0, 1, 0, {{0, 0}, {9, 0}});
  }));
  GdsWriter bad;
  bad.Library().BgnStr("A").SRef("A", 0, 0).EndStr().EndLib();
  const Reading failed = ReadBytes(bad.str());
  // Restored before any ASSERT, because a failing ASSERT returns early and would leave level 3 set
  // for the rest of the binary.
  SetOption(kLogLevel, old_level);
  ASSERT_NE(quiet.layout, nullptr);
  EXPECT_EQ(quiet.log, "");
  EXPECT_EQ(failed.layout, nullptr);
  EXPECT_THAT(failed.log, HasSubstr("[ERROR]"));
  // Errors still pass at level 3, but the record reader's [INFO] lines do not.
  EXPECT_THAT(failed.log, Not(HasSubstr("[INFO]")));
}

}  // namespace
}  // namespace zoru2::gdsii::test
