// Repetitions and repeated shapes, checked against brute-force expansion on
// random cases, plus the worked examples and a 10^8-copy array that must be
// answered without expansion.
#include "model/repetition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>
#include <sstream>
#include <vector>

#include "model/shape_repetition.h"

namespace zoru2 {
namespace {

using Points = std::vector<Point<int>>;
using IntVec = std::vector<int, Allocator<int>>;

// Lists every offset in index order by calling Offset(k) for k from 0 to Size() - 1. It is the
// brute-force reference that every query below is checked against.
Points Expand(const Repetition& r) {
  Points out;
  for (unsigned long k = 0; k < r.Size(); ++k) out.push_back(r.Offset(k));
  return out;
}

// Copies the query result into a std::vector so gtest can compare it with Points and print both
// sides.
Points AsPoints(const OffsetVector& v) { return Points(v.begin(), v.end()); }

std::string Describe(const Repetition& r) {
  std::ostringstream os;
  os << r;
  return os.str();
}

// Draws one random repetition. Kind 0 makes an array, kind 1 an ordinary vector, and kinds 2 and 3
// fall to the default axis vector. Counts run 0 to 6, so empty forms and zero steps come up often.
Repetition RandomRepetition(std::mt19937& rng) {
  std::uniform_int_distribution<int> step(-20, 20), count(0, 6), kind(0, 3);
  switch (kind(rng)) {
    case 0: {
      ArrayInfo a{uint32_t(count(rng)),
                  uint32_t(count(rng)),
                  {step(rng), step(rng)},
                  {step(rng), step(rng)}};
      // A step_b that is twice step_a puts both steps on one line, so the array collapses to a
      // degenerate grid.
      if (rng() % 4 == 0) a.step_b = Point<int>(a.step_a.x * 2, a.step_a.y * 2);  // parallel
      // Zeroing one component of step_b makes it axis-aligned. The two ifs can fire together and
      // give a zero step.
      if (rng() % 4 == 0) a.step_b.y = 0;
      if (rng() % 5 == 0) a.step_b.x = 0;
      return a;
    }
    case 1: {
      // The count is one larger than drawn, so an ordinary vector always has at least one point.
      Points pts(count(rng) + 1);
      for (auto& p : pts) p = {step(rng) * 3, step(rng) * 3};
      OrdinaryVectorInfo v(pts.data(), static_cast<uint32_t>(pts.size()));
      // Only half of the vectors are sorted, so queries run on both sorted and unsorted vectors.
      if (rng() % 2) v.Sort();
      return v;
    }
    default: {
      // Values start at 0 and never decrease. A step of zero repeats a value, so duplicates are
      // included.
      IntVec vals(count(rng) + 1);
      int x = 0;
      for (auto& v : vals) {
        v = x;
        x += std::abs(step(rng));
      }
      if (rng() % 2) {
        // Negating every value turns the ascending list into a descending one.
        for (auto& v : vals) v = -v;  // descending
      }
      // kind is redrawn here only as a coin flip between a horizontal and a vertical vector.
      if (kind(rng) % 2) return HorizontalVectorInfo(vals);
      return VerticalVectorInfo(vals);
    }
  }
}

// The two corners are drawn independently, so low can exceed high. Invalid boxes are queried too.
Box<int> RandomBox(std::mt19937& rng) {
  std::uniform_int_distribution<int> c(-120, 120);
  return Box<int>(Point<int>(c(rng), c(rng)), Point<int>(c(rng), c(rng)));
}

// Index order for arrays and ordinary vectors, ascending coordinate for the
// axis vectors.
Points ExpectedRegion(const Repetition& r, const Box<int>& box) {
  // Keeps the offsets that box.Contains accepts, in index order.
  Points all = Expand(r), in;
  for (const auto& p : all) {
    if (box.Contains(p)) in.push_back(p);
  }
  // Axis vectors are expected in ascending coordinate order, even when they are stored descending,
  // so their hits are sorted.
  if (r.index() >= Repetition::kHorizontalVector) std::sort(in.begin(), in.end());
  return in;
}

TEST(RepetitionTest, QueriesMatchBruteForce) {
  std::mt19937 rng(11);
  for (int n = 0; n < 3000; ++n) {
    const Repetition r = RandomRepetition(rng);
    const Points all = Expand(r);
    const std::string name = Describe(r);
    // Asking for the offset one past the end must give the zero point.
    ASSERT_EQ(r.Offset(r.Size()), Point<int>()) << name;
    Points visited;
    // ForEachOffset must visit the same offsets in the same order as Offset(k).
    r.ForEachOffset([&](const Point<int>& p) { visited.push_back(p); });
    ASSERT_EQ(visited, all) << name;
    // An empty repetition must report the default Box, not a box built from no points.
    ASSERT_EQ(r.BoundingBox(), all.empty() ? Box<int>() : GetBoundingBox(all.data(), all.size()))
        << name;
    for (int q = 0; q < 10; ++q) {
      const Box<int> box = RandomBox(rng);
      const Points expected = ExpectedRegion(r, box);
      ASSERT_EQ(AsPoints(r.RegionQuery(box)), expected) << name << " in " << box;
      ASSERT_EQ(r.HasOffsetIn(box), !expected.empty()) << name << " in " << box;
      // start goes up to and including Size(). The scan stops at all.size(), so FirstOffsetIn must
      // return Size() when no later offset lies in the box.
      for (unsigned long start = 0; start <= r.Size(); ++start) {
        unsigned long first = start;
        while (first < all.size() && !box.Contains(all[first])) ++first;
        ASSERT_EQ(r.FirstOffsetIn(box, start), first) << name << " in " << box << " from " << start;
      }
    }
  }
}

// Integer magnifications keep every product exact, so transforming the
// repetition must equal transforming each offset as a vector.
TEST(RepetitionTest, TransformMatchesPerOffsetTransform) {
  std::mt19937 rng(12);
  for (int n = 0; n < 500; ++n) {
    const Repetition r = RandomRepetition(rng);
    for (int rot = 0; rot < 4; ++rot) {
      for (double mag : {1.0, -1.0, 2.0, -3.0}) {
        // The translation (1234.5, -77) must have no effect. The expected offsets use the same
        // magnification and rotation with a zero translation.
        const Transformation t{1234.5, -77, mag, uint8_t(rot)};
        Repetition c = r;
        c.TransformWithoutTranslation(t);
        const Transformation linear{0, 0, mag, uint8_t(rot)};
        Points expected = Expand(r);
        for (auto& p : expected) linear.Transform(p);
        ASSERT_EQ(Expand(c), expected) << Describe(r) << " under " << t;
        // After any transform an ordinary vector must be marked unsorted, with min_y and max_y
        // left at 0.
        if (r.index() == Repetition::kOrdinaryVector) {
          const auto& v = std::get<OrdinaryVectorInfo>(c.info_);
          ASSERT_FALSE(v.sorted);
          ASSERT_EQ(v.min_y, 0);
          ASSERT_EQ(v.max_y, 0);
        }
        // Region queries keep working on the transformed (possibly
        // descending) vectors.
        const Box<int> box = RandomBox(rng);
        ASSERT_EQ(AsPoints(c.RegionQuery(box)), ExpectedRegion(c, box)) << Describe(c);
      }
    }
    // This transformation must leave the repetition equal to the original.
    Repetition s = r;
    s.TransformWithoutTranslation(SimpleTransformation{5, 5});
    ASSERT_EQ(s, r);
  }
}

TEST(RepetitionTest, ArrayExample) {
  // Offset k is (k / 2) * step_a + (k % 2) * step_b: the 3 counts go with step_a and the 2 with
  // step_b, which varies fastest.
  const Repetition r = ArrayInfo{3, 2, {0, 10}, {5, 0}};
  EXPECT_EQ(r.Size(), 6u);
  EXPECT_EQ(Expand(r), (Points{{0, 0}, {5, 0}, {0, 10}, {5, 10}, {0, 20}, {5, 20}}));
  EXPECT_EQ(r.BoundingBox(), Box<int>(0, 0, 5, 20));
  // Only (5,10) falls in x 1..5 and y 1..15. The high edge is inclusive, so x = 5 is inside.
  EXPECT_EQ(AsPoints(r.RegionQuery(Box<int>(1, 1, 5, 15))), (Points{{5, 10}}));
  // x from 1 to 4 falls between the columns at 0 and 5.
  EXPECT_FALSE(r.HasOffsetIn(Box<int>(1, 1, 4, 30)));
  EXPECT_TRUE(r.HasOffsetIn(Box<int>(5, 20, 6, 21)));  // corner touch
}

TEST(RepetitionTest, EmptyFormsHaveNoOffsets) {
  const Repetition forms[] = {ArrayInfo{0, 5, {1, 1}, {3, 0}}, ArrayInfo{}, OrdinaryVectorInfo(),
                              HorizontalVectorInfo(), VerticalVectorInfo()};
  for (const auto& r : forms) {
    EXPECT_EQ(r.Size(), 0u) << Describe(r);
    EXPECT_EQ(r.BoundingBox(), Box<int>()) << Describe(r);
    EXPECT_FALSE(r.HasOffsetIn(Box<int>(-100, -100, 100, 100))) << Describe(r);
    EXPECT_TRUE(r.RegionQuery(Box<int>(-100, -100, 100, 100)).empty()) << Describe(r);
    // With no offsets, FirstOffsetIn returns 0, which equals Size().
    EXPECT_EQ(r.FirstOffsetIn(Box<int>(-100, -100, 100, 100), 0), 0u) << Describe(r);
  }
  // Four billion empty rows are not walked one by one.
  const Repetition no_columns = ArrayInfo{4000000000u, 0, {1, 0}, {0, 1}};
  int visits = 0;
  no_columns.ForEachOffset([&visits](const Point<int>&) { ++visits; });
  EXPECT_EQ(visits, 0);
  std::vector<Box<int>, Allocator<Box<int>>> none;
  ShapeRepetition<Box<int>>{Box<int>(0, 0, 1, 1), no_columns}.GetAllShape(none);
  EXPECT_TRUE(none.empty());
}

TEST(RepetitionTest, AxisVectorExamples) {
  Repetition h = HorizontalVectorInfo(IntVec{0, 10, 20});
  EXPECT_FALSE(h.HasOffsetIn(Box<int>(0, 1, 30, 5)));
  // The box covers x 5..20, inclusive, so it catches 10 and 20 but not 0.
  EXPECT_EQ(AsPoints(h.RegionQuery(Box<int>(5, -1, 20, 1))), (Points{{10, 0}, {20, 0}}));
  // Rotation code 2 negates x, so the stored list becomes descending. The query still reports
  // ascending x: (-20,0) then (-10,0).
  h.TransformWithoutTranslation(Transformation{0, 0, 1, 2});
  EXPECT_EQ(std::get<HorizontalVectorInfo>(h.info_).x_offsets, (IntVec{0, -10, -20}));
  EXPECT_EQ(AsPoints(h.RegionQuery(Box<int>(-20, -1, -5, 1))), (Points{{-20, 0}, {-10, 0}}));

  Repetition h90 = HorizontalVectorInfo(IntVec{0, 10, 20});
  // Rotation code 1 turns a horizontal vector into a vertical one with y equal to the old x.
  h90.TransformWithoutTranslation(Transformation{0, 0, 1, 1});
  EXPECT_EQ(std::get<VerticalVectorInfo>(h90.info_).y_offsets, (IntVec{0, 10, 20}));
  Repetition v90 = VerticalVectorInfo(IntVec{0, 10, 20});
  // The same rotation turns a vertical vector into a horizontal one with x equal to minus the old
  // y.
  v90.TransformWithoutTranslation(Transformation{0, 0, 1, 1});
  EXPECT_EQ(std::get<HorizontalVectorInfo>(v90.info_).x_offsets, (IntVec{0, -10, -20}));
  Repetition vm = VerticalVectorInfo(IntVec{0, 10});
  // A magnification of -1 mirrors y: vertical offsets are negated, and horizontal ones at 569 stay
  // as they are.
  vm.TransformWithoutTranslation(Transformation{0, 0, -1, 0});
  EXPECT_EQ(std::get<VerticalVectorInfo>(vm.info_).y_offsets, (IntVec{0, -10}));
  Repetition hm = HorizontalVectorInfo(IntVec{0, 10});
  hm.TransformWithoutTranslation(Transformation{0, 0, -1, 0});
  EXPECT_EQ(std::get<HorizontalVectorInfo>(hm.info_).x_offsets, (IntVec{0, 10}));
}

TEST(RepetitionTest, ScalingRoundsEachStep) {
  Repetition a = ArrayInfo{2, 2, {3, 0}, {-3, 0}};
  // Each step is scaled and rounded on its own: 3 * 1.5 = 4.5 becomes 5, and -4.5 becomes -4.
  a.TransformWithoutTranslation(Transformation{0, 0, 1.5, 0});
  EXPECT_EQ(std::get<ArrayInfo>(a.info_).step_a, Point<int>(5, 0));   // 4.5 rounds up
  EXPECT_EQ(std::get<ArrayInfo>(a.info_).step_b, Point<int>(-4, 0));  // -4.5 goes to -4
  // A step at the limit turns without overflowing.
  Repetition m = ArrayInfo{1, 2, {0, 0}, {INT32_MIN, 0}};
  // Rotation code 2 would negate INT32_MIN, which does not fit in an int. The step clamps to
  // INT32_MAX instead.
  m.TransformWithoutTranslation(Transformation{0, 0, 1, 2});
  EXPECT_EQ(std::get<ArrayInfo>(m.info_).step_b, Point<int>(INT32_MAX, 0));
}

TEST(RepetitionTest, OrdinaryVectorCopyAndMove) {
  Points pts{{5, 1}, {-3, 2}, {9, -4}};
  OrdinaryVectorInfo v(pts.data(), 3);
  // Sort sets sorted and takes min_y and max_y from the y values 1, 2 and -4.
  v.Sort();
  EXPECT_TRUE(v.sorted);
  EXPECT_EQ(v.min_y, -4);
  EXPECT_EQ(v.max_y, 2);
  EXPECT_EQ(v.BoundingBox(), Box<int>(-3, -4, 9, 2));
  OrdinaryVectorInfo c(v);
  // The copy owns its own offsets buffer but holds equal contents.
  EXPECT_NE(c.offsets, v.offsets);
  EXPECT_EQ(c, v);
  OrdinaryVectorInfo m(std::move(v));
  EXPECT_EQ(m, c);
  // The moved-from vector is reset: null buffer, count 0, min_y 0 and unsorted.
  EXPECT_EQ(v.offsets, nullptr);
  EXPECT_EQ(v.count, 0u);
  EXPECT_EQ(v.min_y, 0);
  EXPECT_FALSE(v.sorted);
  OrdinaryVectorInfo fresh;
  // A default vector starts with min_y above max_y, an empty y range.
  EXPECT_EQ(fresh.min_y, INT32_MAX);
  EXPECT_EQ(fresh.max_y, INT32_MIN);
}

// 10^8 copies: every query must narrow instead of expanding. Timing decides
// nothing here; an expanding implementation simply takes minutes.
TEST(RepetitionTest, HugeArrayAnswersWithoutExpansion) {
  const Repetition grid = ArrayInfo{10000, 10000, {0, 1000}, {1000, 0}};
  ASSERT_EQ(grid.Size(), 100000000u);
  // The bounding box reaches the last column and row: 9999 * 1000 = 9999000.
  EXPECT_EQ(grid.BoundingBox(), Box<int>(0, 0, 9999000, 9999000));
  // x 4999500..5001000 catches columns 5000 and 5001, and y 1999000..2000000 catches rows 1999 and
  // 2000. The four hits come row by row.
  const Box<int> small(4999500, 1999000, 5001000, 2000000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      AsPoints(grid.RegionQuery(small)),
      (Points{{5000000, 1999000}, {5001000, 1999000}, {5000000, 2000000}, {5001000, 2000000}}));
  EXPECT_TRUE(grid.HasOffsetIn(small));
  // x 1..999 lies between column 0 and column 1, so no offset is inside.
  EXPECT_FALSE(grid.HasOffsetIn(Box<int>(1, 1, 999, 9999000)));
  // The first hit is row 1999, column 5000, so its index is 1999 * 10000 + 5000.
  EXPECT_EQ(grid.FirstOffsetIn(small, 0), 1999u * 10000 + 5000);
  // Starting at column 5002 of row 1999 skips that row's hits, so the next is row 2000, column
  // 5000.
  EXPECT_EQ(grid.FirstOffsetIn(small, 1999u * 10000 + 5002), 2000u * 10000 + 5000);
  // One long row and one long column, the steps parallel to each other.
  const Repetition row = ArrayInfo{1, 100000000, {7, 7}, {3, 3}};
  const Box<int> tail(299999992, 0, 300000001, 300000001);
  const Points last_two{{299999994, 299999994}, {299999997, 299999997}};
  EXPECT_EQ(AsPoints(row.RegionQuery(tail)), last_two);
  // With one column, the {6,6} step is never applied, so the column gives the same offsets as the
  // row.
  const Repetition column = ArrayInfo{100000000, 1, {3, 3}, {6, 6}};
  EXPECT_EQ(AsPoints(column.RegionQuery(tail)), last_two);
  const ShapeRepetition<Box<int>> boxes{Box<int>(0, 0, 10, 10), grid};
  // The copy at (5000000,5000000) spans up to 5000010, so the box touches its corner. At 630,
  // 5000011 falls in the gap before the next copy.
  EXPECT_TRUE(boxes.HasShapeIntersect(Box<int>(5000010, 5000010, 5000011, 5000011)));
  EXPECT_FALSE(boxes.HasShapeIntersect(Box<int>(5000011, 5000011, 5000012, 5000012)));
  EXPECT_EQ(boxes.FindIntersected(Box<int>(5000010, 5000010, 5000011, 5000011), 0),
            5000u * 10000 + 5000);
  // The elapsed time is only printed and is never asserted.
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::cout << "queries on 10^8-copy arrays took " << us << " us\n";
}

// ---- ShapeRepetition ----

template <typename S>
std::vector<S, Allocator<S>> Copies(const ShapeRepetition<S>& r) {
  std::vector<S, Allocator<S>> out;
  r.GetAllShape(out);
  return out;
}

// Copies are compared by bounding box, so polygon hits are judged at box level.
Box<int> CopyBox(const Box<int>& b) { return b; }
Box<int> CopyBox(const Polygon<int>& p) { return p.BoundingBox(); }

template <typename S>
void CheckAgainstCopies(const ShapeRepetition<S>& r, std::mt19937& rng, const std::string& name) {
  const auto copies = Copies(r);
  ASSERT_EQ(copies.size(), r.Size()) << name;
  // Starts from the default Box, so an empty repetition must report the default Box as well.
  Box<int> all;
  for (const auto& c : copies) BoxUnion(all, CopyBox(c));
  ASSERT_EQ(r.BoundingBox(), all) << name;
  for (int q = 0; q < 10; ++q) {
    const Box<int> box = RandomBox(rng);
    std::vector<unsigned long> hits, walked;
    for (unsigned long k = 0; k < copies.size(); ++k) {
      if (CopyBox(copies[k]).Meets(box)) hits.push_back(k);
    }
    ASSERT_EQ(r.HasShapeIntersect(box), !hits.empty()) << name << " " << box;
    // Walks hits by restarting one past each found index until Size() comes back. The walk must
    // list exactly the brute-force hits, in order.
    for (unsigned long k = r.FindIntersected(box, 0); k < r.Size();
         k = r.FindIntersected(box, k + 1)) {
      walked.push_back(k);
    }
    ASSERT_EQ(walked, hits) << name << " " << box;
    ASSERT_EQ(r.FindIntersected(box, r.Size()), r.Size());
  }
}

TEST(ShapeRepetitionTest, QueriesMatchExpandedCopies) {
  std::mt19937 rng(13);
  for (int n = 0; n < 500; ++n) {
    const Repetition rep = RandomRepetition(rng);
    const Box<int> shape = RandomBox(rng);
    // Random shape boxes with low above high are skipped, since they have no geometry to repeat.
    if (!shape.IsValid()) continue;
    CheckAgainstCopies(ShapeRepetition<Box<int>>{shape, rep}, rng, Describe(rep));
    Points ring{{0, 0}, {7, 0}, {7, 3}, {2, 9}};
    CheckAgainstCopies(ShapeRepetition<Polygon<int>>{Polygon<int>(ring.data(), 4), rep}, rng,
                       Describe(rep));
  }
}

TEST(ShapeRepetitionTest, Examples) {
  Points two{{0, 0}, {10, 0}};
  const ShapeRepetition<Box<int>> r{Box<int>(0, 0, 2, 2), OrdinaryVectorInfo(two.data(), 2)};
  // The box touches the first copy only at the corner (2,2), and that counts. The box at 690 lies
  // in the gap between x 2 and x 10.
  EXPECT_TRUE(r.HasShapeIntersect(Box<int>(2, 2, 3, 3)));
  EXPECT_FALSE(r.HasShapeIntersect(Box<int>(3, 0, 7, 2)));
  EXPECT_EQ(r.BoundingBox(), Box<int>(0, 0, 12, 2));
  const ShapeRepetition<Box<int>> none{Box<int>(0, 0, 2, 2), ArrayInfo{}};
  EXPECT_EQ(none.BoundingBox(), Box<int>());
  // Copies near the limit clamp instead of wrapping.
  const ShapeRepetition<Box<int>> edge{Box<int>(INT32_MAX - 5, 0, INT32_MAX - 1, 1),
                                       HorizontalVectorInfo(IntVec{0, 10})};
  const auto copies = Copies(edge);
  ASSERT_EQ(copies.size(), 2u);
  // Shifting by 10 pushes both x edges past the limit, so both clamp to INT32_MAX.
  EXPECT_EQ(copies[1], Box<int>(INT32_MAX, 0, INT32_MAX, 1));
  EXPECT_EQ(edge.BoundingBox().high.x, INT32_MAX);
  // Non-empty output is appended to without reserving.
  std::vector<Box<int>, Allocator<Box<int>>> out{Box<int>(1, 1, 2, 2)};
  // Two copies are appended after the one box already there, giving 3.
  r.GetAllShape(out);
  EXPECT_EQ(out.size(), 3u);
}

TEST(ShapeRepetitionTest, MoveLeavesSourceEmpty) {
  Points ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ShapeRepetition<Polygon<int>> src{Polygon<int>(ring.data(), 4),
                                    HorizontalVectorInfo(IntVec{0, 100})};
  // An extra flag bit is set so the test can check that it survives the move next to kEmptyBit.
  src.shape.flags_ |= 0x40;
  // This call fills the cached box_, so the move has a cached box to carry over.
  src.shape.BoundingBox();
  ShapeRepetition<Polygon<int>> dst(std::move(src));
  EXPECT_EQ(dst.shape.count_, 2u);
  EXPECT_EQ(dst.shape.box_, Box<int>(0, 0, 10, 10));
  EXPECT_EQ(dst.Size(), 2u);
  // The moved-from polygon is left empty: no points, count 0, default box and kEmptyBit set.
  EXPECT_EQ(src.shape.points_, nullptr);
  EXPECT_EQ(src.shape.count_, 0u);
  EXPECT_EQ(src.shape.box_, Box<int>());
  EXPECT_EQ(src.shape.flags_, 0x40 | Polygon<int>::kEmptyBit);
  EXPECT_EQ(src.Size(), 0u);
  // An array is copied by a move and stays as it was.
  ShapeRepetition<Box<int>> a{Box<int>(0, 0, 1, 1), ArrayInfo{2, 3, {0, 5}, {5, 0}}};
  // Moving an array leaves the source unchanged, so both hold 6 copies.
  ShapeRepetition<Box<int>> b(std::move(a));
  EXPECT_EQ(a.Size(), 6u);
  EXPECT_EQ(b.Size(), 6u);
  ShapeRepetition<Polygon<int>> copy(dst);
  EXPECT_EQ(copy, dst);
  // A copy of a polygon repetition gets its own points buffer.
  EXPECT_NE(copy.shape.points_, dst.shape.points_);
  // An empty polygon has no geometry.
  ShapeRepetition<Polygon<int>> empty{Polygon<int>(), ArrayInfo{2, 2, {1, 1}, {1, 0}}};
  EXPECT_EQ(empty.BoundingBox(), Box<int>());
  EXPECT_FALSE(empty.HasShapeIntersect(Box<int>(-10, -10, 10, 10)));
  // No copy can be hit, so FindIntersected returns Size(), which is 4 here.
  EXPECT_EQ(empty.FindIntersected(Box<int>(-10, -10, 10, 10), 0), empty.Size());
}

}  // namespace
}  // namespace zoru2
