// Repetition compression of one layer store: the repetition kinds and counts
// that the detectors produce for the typical arrangements, and the round trip
// (expanding every repetition gives back exactly the shapes) on random
// stores, far-apart positions included.

#include "model/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "model/placement_builder.h"
#include "tests/support/layout_dump.h"

namespace zoru2 {
namespace {

using Strings = std::vector<std::string>;

template <typename T>
std::string Str(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Every box and polygon of the store, repetitions expanded, as sorted text.
Strings Expanded(const Shapes& s) {
  // Plain and repeated shapes go into one list as text, and the final sort makes it a multiset
  // that ignores storage order. So a box that compression moved from the plain store into a
  // repetition still compares equal to its original.
  Strings out;
  for (const Box<int>& b : s.Raw<Box<int>>()) out.push_back(Str(b));
  for (const Polygon<int>& p : s.Raw<Polygon<int>>()) out.push_back(Str(p));
  // GetAllShape fills a fresh vector with every placed copy of the repeated shape, so each
  // repetition contributes exactly its own copies.
  for (const auto& r : s.Raw<ShapeRepetition<Box<int>>>()) {
    ShapeVector<Box<int>> copies;
    r.GetAllShape(copies);
    for (const Box<int>& b : copies) out.push_back(Str(b));
  }
  for (const auto& r : s.Raw<ShapeRepetition<Polygon<int>>>()) {
    ShapeVector<Polygon<int>> copies;
    r.GetAllShape(copies);
    for (const Polygon<int>& p : copies) out.push_back(Str(p));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each point is the lower-left corner of a w by h box; with the defaults, (30,0) gives the box
// (30,0)-(40,5).
Shapes BoxesAt(const std::vector<Point<int>>& at, int w = 10, int h = 5) {
  Shapes s;
  auto& v = s.Mutable<Box<int>>();
  for (const Point<int>& p : at) v.emplace_back(p.x, p.y, p.x + w, p.y + h);
  return s;
}

// Points are laid out row by row with i running fastest; Grid(4, 3, 30, 40, {5, 6}) gives 12
// points from (5,6) to (95,86).
std::vector<Point<int>> Grid(int nx, int ny, int px, int py, Point<int> origin = {}) {
  std::vector<Point<int>> at;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) at.emplace_back(origin.x + i * px, origin.y + j * py);
  return at;
}

// A summary of the repeated boxes: "kind:size@base" per repetition, sorted,
// plus the number of plain boxes.
struct Summary {
  Strings repetitions;
  size_t plain = 0;
};
// The kind is the index of the variant alternative held by the repetition and the size is its copy
// count. The base is the low corner for a box and the first stored vertex for a polygon, and a
// leading "p" keeps polygon entries apart from box entries. The plain count adds plain boxes and
// plain polygons together.
Summary Summarize(const Shapes& s) {
  Summary out;
  for (const auto& r : s.Raw<ShapeRepetition<Box<int>>>())
    out.repetitions.push_back(std::to_string(r.repetition.index()) + ":" +
                              std::to_string(r.repetition.Size()) + "@" + Str(r.shape.low));
  for (const auto& r : s.Raw<ShapeRepetition<Polygon<int>>>())
    out.repetitions.push_back("p" + std::to_string(r.repetition.index()) + ":" +
                              std::to_string(r.repetition.Size()) + "@" + Str(r.shape.points_[0]));
  std::sort(out.repetitions.begin(), out.repetitions.end());
  out.plain = s.Raw<Box<int>>().size() + s.Raw<Polygon<int>>().size();
  return out;
}

// The mode is passed straight to CompressShapes; the table records what each mode is expected to
// produce, not how it chooses.
struct BoxCase {
  const char* name;
  std::vector<Point<int>> at;
  unsigned mode;
  Strings repetitions;  // "kind:size@base", kind 0 array, 1 ordinary, 2 horizontal, 3 vertical
  size_t plain;
};

TEST(CompressBoxTest, KindsAndCounts) {
  // The two lone runs differ only by one copy: under mode 2 the run of 4 is expected as an
  // ordinary repetition and the run of 5 as an array.
  std::vector<Point<int>> run4 = Grid(4, 1, 30, 0);
  std::vector<Point<int>> run5 = Grid(5, 1, 30, 0);
  std::vector<Point<int>> column20 = Grid(1, 20, 0, 7);
  // Two rows of 16 at different pitches: each line becomes its own vector.
  std::vector<Point<int>> two_rows = Grid(16, 1, 20, 0);
  // The second row lies at y = 100 with pitch 25 against the first row's 20, so the two rows
  // cannot share one vector.
  for (const auto& p : Grid(16, 1, 25, 0, {0, 100})) two_rows.push_back(p);
  // Three runs of 3 along one row, at an equal pitch between runs.
  std::vector<Point<int>> runs_in_row;
  // x = r*100 + i*10 gives 0,10,20,100,110,120,200,210,220, which is expected to merge into a
  // single array of 9 based at (0,0).
  for (int r = 0; r < 3; ++r)
    for (const auto& p : Grid(3, 1, 10, 0, {r * 100, 0})) runs_in_row.push_back(p);
  const BoxCase cases[] = {
      {"row_of_20_vectors", Grid(20, 1, 50, 0), 1, {"2:20@(0,0)"}, 0},
      {"row_of_20_array", Grid(20, 1, 50, 0), 2, {"0:20@(0,0)"}, 0},
      {"column_of_20_vectors", column20, 1, {"3:20@(0,0)"}, 0},
      {"grid_4x3_array", Grid(4, 3, 30, 40, {5, 6}), 2, {"0:12@(5,6)"}, 0},
      {"grid_2x2_ordinary", Grid(2, 2, 30, 40), 2, {"1:4@(0,0)"}, 0},
      {"row_of_15_ordinary", Grid(15, 1, 50, 0), 1, {"1:15@(0,0)"}, 0},
      {"lone_run_of_4_back_to_vectors", run4, 2, {"1:4@(0,0)"}, 0},
      {"lone_run_of_5_array", run5, 2, {"0:5@(0,0)"}, 0},
      {"single_box_stays", {{3, 4}}, 2, {}, 1},
      {"two_boxes_ordinary", {{0, 0}, {70, 9}}, 1, {"1:2@(0,0)"}, 0},
      {"mode_0_nothing", Grid(20, 1, 50, 0), 0, {}, 20},
      {"two_rows_two_vectors", two_rows, 1, {"2:16@(0,0)", "2:16@(0,100)"}, 0},
      {"runs_along_a_row", runs_in_row, 2, {"0:9@(0,0)"}, 0},
  };
  // The expanded text is taken before compressing, so every case also checks the round trip beside
  // the kind and count summary.
  for (const BoxCase& c : cases) {
    Shapes s = BoxesAt(c.at);
    const Strings before = Expanded(s);
    CompressShapes(s, c.mode);
    const Summary got = Summarize(s);
    EXPECT_EQ(got.repetitions, c.repetitions) << c.name;
    EXPECT_EQ(got.plain, c.plain) << c.name;
    EXPECT_EQ(Expanded(s), before) << c.name;
  }
}

// The grid has 3 rows of 4 boxes. Count a with step (0,40) runs over the 3 rows, and count b with
// step (30,0) runs over the 4 columns. The stored shape is the first box, (5,6) plus 10 by 5,
// which is (5,6)-(15,11).
TEST(CompressBoxTest, ArrayShapeOfStackedRows) {
  Shapes s = BoxesAt(Grid(4, 3, 30, 40, {5, 6}));
  CompressShapes(s, 2);
  ASSERT_EQ(s.Raw<ShapeRepetition<Box<int>>>().size(), 1u);
  const auto& r = s.Raw<ShapeRepetition<Box<int>>>()[0];
  const ArrayInfo& a = std::get<ArrayInfo>(r.repetition.info_);
  EXPECT_EQ(a.count_a, 3u);
  EXPECT_EQ(a.count_b, 4u);
  EXPECT_EQ(a.step_a, Point<int>(0, 40));
  EXPECT_EQ(a.step_b, Point<int>(30, 0));
  EXPECT_EQ(r.shape, Box<int>(5, 6, 15, 11));
}

TEST(CompressBoxTest, RowVectorOffsets) {
  // The origin is (-7,3), yet the offsets are expected as 0, 50, ..., 950, so they are measured
  // from the base copy and do not include the origin.
  Shapes s = BoxesAt(Grid(20, 1, 50, 0, {-7, 3}));
  CompressShapes(s, 1);
  ASSERT_EQ(s.Raw<ShapeRepetition<Box<int>>>().size(), 1u);
  const auto& v =
      std::get<HorizontalVectorInfo>(s.Raw<ShapeRepetition<Box<int>>>()[0].repetition.info_);
  ASSERT_EQ(v.x_offsets.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(v.x_offsets[i], 50 * i);
}

TEST(CompressBoxTest, ExistingRepetitionsStayAheadAndBoxCacheUntouched) {
  Shapes s = BoxesAt(Grid(3, 1, 50, 0));
  // The existing repetition sits in the store beside the 3 plain boxes. After compressing it must
  // still be at index 0, with the new repetition for the boxes after it, which makes 2 in all.
  ShapeRepetition<Box<int>> old(Box<int>(0, 0, 1, 1), Repetition(ArrayInfo{2, 2, {0, 9}, {9, 0}}));
  s.Mutable<ShapeRepetition<Box<int>>>().push_back(old);
  // Calling BoundingBox fills box_ and clears kBoxDirty. The test then checks that compression
  // neither marks the box dirty nor changes it.
  s.BoundingBox();
  const Box<int> cached = s.box_;
  CompressShapes(s, 1);
  ASSERT_EQ(s.Raw<ShapeRepetition<Box<int>>>().size(), 2u);
  EXPECT_EQ(s.Raw<ShapeRepetition<Box<int>>>()[0], old);
  EXPECT_EQ(s.dirty_ & Shapes::kBoxDirty, 0);
  EXPECT_EQ(s.box_, cached);
}

TEST(CompressBoxTest, FarApartPositionsStayPlainAndExact) {
  // Offsets between these would leave the 32-bit range.
  const int kMax = 2147483647, kMin = -kMax - 1;
  std::vector<Point<int>> at = {{kMin, 0},      {kMin + 10, 0}, {kMax - 20, 0},
                                {kMax - 40, 0}, {0, kMin},      {0, kMax - 30},
                                {5, 5},         {15, 5},        {25, 5}};
  Shapes s = BoxesAt(at, 10, 10);
  const Strings before = Expanded(s);
  CompressShapes(s, 4);
  EXPECT_EQ(Expanded(s), before);
  for (const auto& r : s.Raw<ShapeRepetition<Box<int>>>()) {
    // The width is computed in 64 bits so the check itself cannot overflow. Every repetition that
    // was formed must span less than 2^31 in x.
    const Box<int> b = r.BoundingBox();
    EXPECT_LT(int64_t{b.high.x} - b.low.x, int64_t{1} << 31) << r;
  }
}

Polygon<int> Ring(std::vector<Point<int>> pts) { return Polygon<int>(pts.data(), pts.size()); }

// The base vertex is at, and the other two sit at +10 in x and at (+3,+7), so copies placed at a
// pitch of 40 never touch.
std::vector<Point<int>> Triangle(Point<int> at) {
  return {at, {at.x + 10, at.y}, {at.x + 3, at.y + 7}};
}

TEST(CompressPolygonTest, KindsCountsAndGrouping) {
  Shapes s;
  auto& v = s.Mutable<Polygon<int>>();
  for (const auto& p : Grid(20, 1, 40, 0)) v.push_back(Ring(Triangle(p)));
  // The same outline starting at another vertex: a group of its own.
  std::vector<Point<int>> rotated = Triangle({0, 500});
  // The same three vertices now start at the second one, which the grouping treats as a different
  // outline.
  std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
  v.push_back(Ring(rotated));
  v.push_back(Polygon<int>());  // no points: dropped
  // Two Manhattan L shapes, stored compressed.
  v.push_back(Ring({{0, 900}, {20, 900}, {20, 910}, {10, 910}, {10, 920}, {0, 920}}));
  v.push_back(Ring({{100, 900}, {120, 900}, {120, 910}, {110, 910}, {110, 920}, {100, 920}}));
  const Strings before = Expanded(s);

  Shapes boxes_only(s);
  CompressShapes(boxes_only, 2);
  EXPECT_EQ(Summarize(boxes_only).repetitions, Strings{}) << "mode 2 leaves polygons alone";
  // 24 counts 20 triangles, the rotated one, the empty polygon and 2 L shapes; mode 2 leaves all
  // of them plain.
  EXPECT_EQ(boxes_only.Raw<Polygon<int>>().size(), 24u);

  CompressShapes(s, 4);
  const Summary got = Summarize(s);
  // The 20 triangles become a polygon array and the two L shapes an ordinary repetition of 2. The
  // rotated triangle is the one plain polygon left.
  EXPECT_EQ(got.repetitions, (Strings{"p0:20@(0,0)", "p1:2@(0,900)"}));
  EXPECT_EQ(got.plain, 1u);
  Strings expected = before;
  // Mode 4 drops the empty polygon, so its text is removed from the expected multiset before
  // comparing.
  expected.erase(std::find(expected.begin(), expected.end(), Str(Polygon<int>())));
  EXPECT_EQ(Expanded(s), expected);

  Shapes vectors;
  for (const auto& p : Grid(20, 1, 40, 0))
    vectors.Mutable<Polygon<int>>().push_back(Ring(Triangle(p)));
  // Under mode 3 the same row of triangles is expected as a horizontal vector, kind 2, instead of
  // an array.
  CompressShapes(vectors, 3);
  EXPECT_EQ(Summarize(vectors).repetitions, Strings{"p2:20@(0,0)"});
}

TEST(CompressPolygonTest, PolygonsReachingPast32BitsFromTheirFirstPointStayPlain) {
  const int kMax = 2147483647, kMin = -kMax - 1;
  Shapes s;
  auto& v = s.Mutable<Polygon<int>>();
  // Each of these spans the whole 32-bit x range from its first point, so it must stay plain. The
  // three triangles near kMin are only 20 apart and may form a repetition.
  for (int i = 0; i < 3; ++i) v.push_back(Ring({{kMin, i * 10}, {kMax, i * 10}, {0, i * 10 + 5}}));
  for (int i = 0; i < 3; ++i) v.push_back(Ring(Triangle({kMin + i * 20, kMin})));
  const Strings before = Expanded(s);
  CompressShapes(s, 4);
  EXPECT_EQ(Expanded(s), before);
  EXPECT_EQ(Summarize(s).repetitions, Strings{"p1:3@(-2147483648,-2147483648)"});
}

// Random stores: clustered positions on a coarse grid make every detector
// fire; every mode must give back exactly the input.
TEST(CompressRoundTripTest, RandomStoresAllModes) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    Shapes s;
    const int n = std::uniform_int_distribution<int>(0, 400)(rng);
    std::uniform_int_distribution<int> cell(0, 12), size(1, 3), kind(0, 3);
    for (int i = 0; i < n; ++i) {
      // Positions fall on a 25 by 30 grid. Every third round adds 0 to 12 to x, which breaks the
      // regular pitches the detectors look for.
      const Point<int> at(cell(rng) * 25 + (round % 3 == 0 ? cell(rng) : 0), cell(rng) * 30);
      if (kind(rng) == 0) {
        s.Mutable<Polygon<int>>().push_back(Ring(Triangle(at)));
      } else {
        const int w = size(rng) * 5;
        s.Mutable<Box<int>>().emplace_back(at.x, at.y, at.x + w, at.y + 7);
      }
    }
    const Strings before = Expanded(s);
    // Mode 9 is included with the others and must also give back the input exactly.
    for (unsigned mode : {0u, 1u, 2u, 3u, 4u, 9u}) {
      Shapes copy(s);
      CompressShapes(copy, mode);
      EXPECT_EQ(Expanded(copy), before) << "round " << round << " mode " << mode;
    }
  }
}

// Positions sort by x, then y, so (0,10) follows (0,0) and the set reads as columns. A set with
// all y equal sorts by x and is reported as horizontal.
TEST(CompressorTest, SortDirectionTiesGiveColumns) {
  Compressor c;
  c.vectors_ = {{0, 0}, {10, 10}, {0, 10}, {10, 0}};
  c.SortVectors();
  EXPECT_FALSE(c.is_horizontal_);
  EXPECT_EQ(c.vectors_[1], Point<int>(0, 10));
  Compressor rows;
  rows.vectors_ = {{20, 0}, {0, 0}, {10, 0}};
  rows.SortVectors();
  EXPECT_TRUE(rows.is_horizontal_);
  EXPECT_EQ(rows.vectors_[0], Point<int>(0, 0));
}

// Whole layouts: Decompress(Compress(x)) gives back x as a multiset of
// shapes, and every cell's spatial indexes are marked stale while the boxes
// stay current, whatever the mode.
TEST(CompressLayoutTest, DecompressGivesBackEveryShape) {
  std::mt19937 rng(777);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (unsigned mode : {0u, 1u, 2u, 3u, 4u}) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("TOP", true);
    Cell* child = layout.GetOrCreateCell("CHILD", true);
    for (Cell* cell : {top, child}) {
      for (int i = 0; i < 300; ++i) {
        // Layers 1 to 3, datatype 0, chosen at random for each shape.
        const Layer layer{static_cast<uint32_t>(pick(1, 3)), 0};
        const Point<int> at(pick(0, 15) * 40, pick(0, 6) * 25);
        Shapes& s = cell->GetShapesForWrite(layer);
        if (pick(0, 2) == 0) {
          s.Mutable<Polygon<int>>().push_back(Ring(Triangle(at)));
        } else {
          s.Mutable<Box<int>>().emplace_back(at.x, at.y, at.x + 10, at.y + pick(1, 2) * 5);
        }
      }
    }
    PlacementBuilder place(SimpleTransformation{1000, 0});
    top->InsertInstance(Instance(child, place.GetPlacement()));
    layout.SetTopCell("TOP");
    test::DumpOptions expanded;
    expanded.expand_repetitions = true;
    // Repetitions are expanded in the dump, so a compressed layout and a plain one print alike.
    const std::string before = test::DumpLayout(layout, expanded);
    // The box is computed before compressing, so the test can check afterwards that it is still
    // current and unchanged.
    const Box<int> box = top->GetOrCalculateBoundingBox(Layer{1, 0});

    layout.Compress(mode);
    for (const Cell* cell : {top, child}) {
      // After Compress every layer cache of both cells carries kSpatialIndexDirty, mode 0
      // included.
      for (const auto& [layer, cache] : cell->GetCacheMap())
        EXPECT_NE(cache.dirty & kSpatialIndexDirty, 0) << "mode " << mode;
    }
    EXPECT_EQ(top->GetCacheMap().at(Layer{1, 0}).dirty & kBoundingBoxDirty, 0);
    EXPECT_EQ(top->GetOrCalculateBoundingBox(Layer{1, 0}), box);
    EXPECT_TRUE(test::DumpsEqual(before, test::DumpLayout(layout, expanded))) << "mode " << mode;
    const size_t repeated = top->GetShapes(Layer{1, 0}).Raw<ShapeRepetition<Box<int>>>().size();
    // Mode 0 forms no box repetitions on layer 1 of the top cell, and every other mode forms at
    // least one.
    EXPECT_EQ(repeated > 0, mode > 0) << "mode " << mode;

    // Decompress must succeed and leave no box repetitions, and the dump must match the original
    // again.
    ASSERT_EQ(layout.Decompress(), kSuccess);
    EXPECT_TRUE(top->GetShapes(Layer{1, 0}).Raw<ShapeRepetition<Box<int>>>().empty());
    EXPECT_TRUE(test::DumpsEqual(before, test::DumpLayout(layout, expanded))) << "mode " << mode;
  }
}

// Cell::Compress leaves the parents alone, so several cells may be
// compressed at once; its own index marks are set.
TEST(CompressLayoutTest, CellCompressTouchesOnlyItsCell) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  for (int i = 0; i < 20; ++i)
    child->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().emplace_back(i * 9, 0, i * 9 + 3, 3);
  top->InsertInstance(Instance(child, PlacementBuilder(SimpleTransformation{}).GetPlacement()));
  const Layer l1{1, 0};
  // This fills the layer-1 cache entries. The dirty flags of both cells are then cleared so that
  // only the marks set by Compress remain.
  top->GetOrCalculateBoundingBox(l1);
  top->GetCacheMap().at(l1).dirty = kNotDirty;
  child->GetCacheMap().at(l1).dirty = kNotDirty;
  // The 20 boxes at pitch 9 form one repetition. Only the child's index mark is set, while its box
  // and the whole of the top cell stay clean.
  child->Compress(2);
  EXPECT_EQ(top->GetCacheMap().at(l1).dirty, kNotDirty);
  EXPECT_EQ(child->GetCacheMap().at(l1).dirty, kSpatialIndexDirty);
  EXPECT_EQ(child->GetShapes(l1).Raw<ShapeRepetition<Box<int>>>().size(), 1u);
}

}  // namespace
}  // namespace zoru2
