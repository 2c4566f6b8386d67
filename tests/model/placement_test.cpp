// Placements, the builder and instances: the per-kind table of Trans, Size and
// BoundingBox, copies, and transformed placements checked against composing
// the transformations copy by copy.
#include "model/placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <sstream>

#include "model/edge90.h"
#include "model/instance.h"
#include "model/placement_builder.h"

namespace zoru2 {
namespace {

using IntVec = std::vector<int, Allocator<int>>;

// Wraps a bare translation in a builder and returns its placement; the table below calls such
// placements kind 1.
PlacementPtr Simple(int dx, int dy) {
  return PlacementBuilder(SimpleTransformation{dx, dy}).GetPlacement();
}
// Same with a full Transformation (offset, magnification, rotation code); the table calls these
// kind 2.
PlacementPtr General(const Transformation& t) { return PlacementBuilder(t).GetPlacement(); }
// Works for either transformation type, so it yields kind 3 for a SimpleTransformation and kind 4
// for a Transformation. The repetition is moved into the builder.
template <typename T>
PlacementPtr Repeated(const T& t, Repetition r) {
  PlacementBuilder b(t);
  b.SetRepetition(std::move(r));
  return b.GetPlacement();
}

// Each case pairs a placement with its copy count and the box it covers for a given child box.
TEST(PlacementTest, KindTable) {
  struct Case {
    const char* name;
    PlacementPtr p;
    unsigned long size;
    Box<int> child;
    Box<int> box;
  };
  // Worked array case: ArrayInfo{2, 3, {0, 100}, {50, 0}} gives 2 steps of (0, 100) times 3 steps
  // of (50, 0), so 6 copies. From (10, 20) the child (0, 0, 10, 10) reaches x 10 + 100 + 10 = 120
  // and y 20 + 100 + 10 = 130. A zero child gives a point box for kind 1 but a zero box for kind
  // 3. A zero-width child gives a zero box even with one copy.
  Case cases[] = {
      {"kind 1", Simple(5, 5), 1, Box<int>(0, 0, 10, 10), Box<int>(5, 5, 15, 15)},
      {"kind 1 zero child is a point box", Simple(5, 5), 1, Box<int>(), Box<int>(5, 5, 5, 5)},
      {"kind 1 saturates", Simple(INT32_MAX - 5, 0), 1, Box<int>(0, 0, 10, 10),
       Box<int>(INT32_MAX - 5, 0, INT32_MAX, 10)},
      {"kind 2 rot90", General({0, 0, 1, 1}), 1, Box<int>(0, 0, 10, 20), Box<int>(-20, 0, 0, 10)},
      {"kind 2 mirror", General({0, 0, -1, 0}), 1, Box<int>(0, 0, 10, 20), Box<int>(0, -20, 10, 0)},
      {"kind 3 array", Repeated(SimpleTransformation{10, 20}, ArrayInfo{2, 3, {0, 100}, {50, 0}}),
       6, Box<int>(0, 0, 10, 10), Box<int>(10, 20, 120, 130)},
      {"kind 3 zero child",
       Repeated(SimpleTransformation{5, 5}, ArrayInfo{2, 3, {0, 100}, {50, 0}}), 6, Box<int>(),
       Box<int>()},
      {"kind 3 no copies", Repeated(SimpleTransformation{5, 5}, HorizontalVectorInfo()), 0,
       Box<int>(0, 0, 10, 10), Box<int>()},
      {"kind 4 vector", Repeated(Transformation{0, 0, 2, 1}, VerticalVectorInfo(IntVec{0, -30})), 2,
       Box<int>(0, 0, 10, 20), Box<int>(-40, -30, 0, 20)},
      {"kind 4 invalid child", Repeated(Transformation{0, 0, 2, 1}, VerticalVectorInfo(IntVec{0})),
       1, Box<int>(0, 0, 0, 20), Box<int>()},
  };
  // The kind 4 vector case scales the child by 2 and turns it to (-40, 0, 0, 20). The copy at y
  // offset -30 stretches the union down to y = -30.
  for (auto& c : cases) {
    EXPECT_EQ(c.p->Size(), c.size) << c.name;
    EXPECT_EQ(c.p->BoundingBox(c.child), c.box) << c.name;
  }
  // A default placement has no copies. Every query then gives the empty answer: zero size, zero
  // box, a default simple Trans, and null from both copy and transform.
  Placement none;
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.BoundingBox(Box<int>(0, 0, 1, 1)), Box<int>());
  EXPECT_EQ(std::get<SimpleTransformation>(none.Trans(0)), SimpleTransformation{});
  EXPECT_EQ(Placement::CopyPlacement(&none), nullptr);
  EXPECT_EQ(none.Transformed(SimpleTransformation{1, 1}), nullptr);
}

// Trans with an index past the last copy returns a default transformation of the placement's own
// type instead of failing.
TEST(PlacementTest, TransOfEachCopy) {
  auto p1 = Simple(3, 4);
  EXPECT_EQ(std::get<SimpleTransformation>(p1->Trans(0)), (SimpleTransformation{3, 4}));
  EXPECT_EQ(std::get<SimpleTransformation>(p1->Trans(1)), SimpleTransformation{});
  auto p2 = General({1, 2, 3, 1});
  EXPECT_EQ(std::get<Transformation>(p2->Trans(0)), (Transformation{1, 2, 3, 1}));
  EXPECT_EQ(std::get<Transformation>(p2->Trans(1)), Transformation{});
  auto p3 = Repeated(SimpleTransformation{10, 20}, ArrayInfo{2, 3, {0, 100}, {50, 0}});
  // Copy 4 of the 2 by 3 array is one step of (0, 100) and one of (50, 0): (10, 20) + (50, 100) =
  // (60, 120).
  EXPECT_EQ(std::get<SimpleTransformation>(p3->Trans(4)), (SimpleTransformation{60, 120}));
  EXPECT_EQ(std::get<SimpleTransformation>(p3->Trans(6)), SimpleTransformation{});
  auto p4 = Repeated(Transformation{0.5, 0, -1, 2}, HorizontalVectorInfo(IntVec{0, 7}));
  // Vector offsets are added to the offset as they stand, not turned or mirrored by the
  // transformation: 0.5 + 7 = 7.5.
  EXPECT_EQ(std::get<Transformation>(p4->Trans(1)), (Transformation{7.5, 0, -1, 2}));
  EXPECT_EQ(std::get<Transformation>(p4->Trans(2)), Transformation{});
  // Kind 3 wraps (the copy's own translation) where BoundingBox saturates.
  auto wrap = Repeated(SimpleTransformation{INT32_MAX, 0}, HorizontalVectorInfo(IntVec{0, 1}));
  // INT32_MAX + 1 wraps to INT32_MIN. The box of the same copy is still clamped at INT32_MAX.
  EXPECT_EQ(std::get<SimpleTransformation>(wrap->Trans(1)).dx, INT32_MIN);
  EXPECT_EQ(wrap->BoundingBox(Box<int>(0, 0, 1, 1)).high.x, INT32_MAX);
}

// The builder's kind follows the last setter. It combines the transformation type with whether a
// repetition is set, and stays 0 until some transformation is given.
TEST(PlacementTest, BuilderKinds) {
  PlacementBuilder b;
  EXPECT_EQ(b.kind, 0);
  EXPECT_EQ(b.transformation, Transformation{});
  EXPECT_EQ(b.repetition, Repetition(ArrayInfo{}));
  EXPECT_EQ(b.GetPlacement(), nullptr);
  b.SetRepetition(HorizontalVectorInfo(IntVec{0, 5}));
  // The repetition is stored anyway and counts once a transformation arrives, as the next two
  // steps show.
  EXPECT_EQ(b.kind, 0);  // no transformation yet
  b.SetSimpleTransformation({1, 1});
  EXPECT_EQ(b.kind, 1);
  b.SetRepetition(HorizontalVectorInfo(IntVec{0, 5}));
  EXPECT_EQ(b.kind, 3);
  b.SetTransformation({0, 0, 2, 0});
  EXPECT_EQ(b.kind, 4);
  b.SetSimpleTransformation({1, 1});
  EXPECT_EQ(b.kind, 3);
  // GetPlacement leaves the repetition in the builder, so a second call builds another placement
  // of the same size.
  auto p = b.GetPlacement();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, 3);
  EXPECT_EQ(b.repetition.Size(), 2u);  // still there after GetPlacement
  EXPECT_EQ(b.GetPlacement()->Size(), 2u);
  PlacementBuilder g(Transformation{1, 1, 1, 1});
  OrdinaryVectorInfo v;
  // An empty ordinary vector still counts as a repetition, giving kind 4 for a general
  // transformation.
  g.BuildRepetition(v);
  EXPECT_EQ(g.kind, 4);
  // kind is a public field. Any value outside 1 to 4 makes GetPlacement return null.
  b.kind = 9;  // readers may write anything
  EXPECT_EQ(b.GetPlacement(), nullptr);
}

// A copy must own its own offset array, so it still reads correctly after the source is destroyed.
TEST(PlacementTest, CopiesAreIndependent) {
  std::vector<Point<int>> offs{{0, 0}, {10, 10}, {20, 0}};
  auto src = Repeated(Transformation{1, 2, 1, 1}, OrdinaryVectorInfo(offs.data(), 3));
  auto copy = Placement::CopyPlacement(src.get());
  const Point<int>* src_offsets = std::get<OrdinaryVectorInfo>(src->GetRepetition()->info_).offsets;
  EXPECT_NE(std::get<OrdinaryVectorInfo>(copy->GetRepetition()->info_).offsets, src_offsets);
  src.reset();
  ASSERT_EQ(copy->Size(), 3u);
  // Copy 1 adds the unturned offset (10, 10) to (1, 2), giving (11, 12).
  EXPECT_EQ(std::get<Transformation>(copy->Trans(1)), (Transformation{11, 12, 1, 1}));
  // For the single kinds, equality is judged through the printed form.
  for (auto& p : {Simple(1, 2), General({1, 2, 3, 0})}) {
    auto c = Placement::CopyPlacement(p.get());
    std::ostringstream a, b;
    a << *p;
    b << *c;
    EXPECT_EQ(a.str(), b.str());
  }
  EXPECT_EQ(Placement::CopyPlacement(nullptr), nullptr);
  // The deleter must accept null.
  Placement::Deleter()(nullptr);
}

// Draws one of the four kinds with small integer offsets and magnifications of plus or minus 1 or
// 2. A repetition is drawn every time, even when the kind ignores it.
PlacementPtr RandomPlacement(std::mt19937& rng) {
  std::uniform_int_distribution<int> c(-50, 50), kind(1, 4), rot(0, 3), count(0, 4);
  const double mags[] = {1, -1, 2, -2};
  const Transformation t{double(c(rng)), double(c(rng)), mags[rng() % 4], uint8_t(rot(rng))};
  const SimpleTransformation s{c(rng), c(rng)};
  Repetition r;
  switch (rng() % 3) {
    case 0:
      // Counts from 0 to 4 mean some arrays have no copies at all.
      r = ArrayInfo{uint32_t(count(rng)), uint32_t(count(rng)), {c(rng), c(rng)}, {c(rng), c(rng)}};
      break;
    case 1:
      // The offsets never decrease: the second is at most 50 and the third at least 60.
      r = HorizontalVectorInfo(IntVec{0, std::abs(c(rng)), 2 * std::abs(c(rng)) + 60});
      break;
    default: {
      std::vector<Point<int>> o{{c(rng), c(rng)}, {c(rng), c(rng)}};
      r = OrdinaryVectorInfo(o.data(), 2);
    }
  }
  switch (kind(rng)) {
    case 1:
      return Simple(s.dx, s.dy);
    case 2:
      return General(t);
    case 3:
      return Repeated(s, std::move(r));
    default:
      return Repeated(t, std::move(r));
  }
}

// Applies whichever transformation the variant holds to a copy of the point.
Point<int> Apply(const TransformationVariant& t, Point<int> p) {
  std::visit([&p](const auto& x) { x.Transform(p); }, t);
  return p;
}

// A transformed placement must place every copy where composing the outer
// transformation with that copy's transformation does. Integer offsets and
// magnifications keep both sides exact.
TEST(PlacementTest, TransformedMatchesComposingEachCopy) {
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> c(-50, 50);
  const Point<int> probes[] = {{0, 0}, {7, -3}, {-11, 19}};
  for (int n = 0; n < 400; ++n) {
    PlacementPtr p = RandomPlacement(rng);
    const double mags[] = {1, -1, 3, -2};
    // One outer transformation of each variant type is tried against every random placement.
    const TransformationVariant outers[] = {
        SimpleTransformation{c(rng), c(rng)},
        Transformation{double(c(rng)), double(c(rng)), mags[rng() % 4], uint8_t(rng() % 4)}};
    for (const auto& outer : outers) {
      PlacementPtr q = p->Transformed(outer);
      ASSERT_NE(q, nullptr);
      // The result must be general whenever the outer transformation or the placement is general;
      // only simple over simple stays simple.
      const bool general = outer.index() == 1 || p->kind == Placement::kGeneral ||
                           p->kind == Placement::kGeneralRepeated;
      ASSERT_EQ(q->kind == Placement::kGeneral || q->kind == Placement::kGeneralRepeated, general);
      ASSERT_EQ(q->Size(), p->Size()) << *p;
      for (unsigned long i = 0; i < p->Size(); ++i) {
        // Compose(outer, inner) applies inner first and then outer, as ComposeTest checks.
        const TransformationVariant expected = Compose(outer, p->Trans(i));
        for (const auto& probe : probes) {
          ASSERT_EQ(Apply(q->Trans(i), probe), Apply(expected, probe))
              << *p << " under " << outer << " copy " << i;
        }
      }
      // The box of a transformed placement covers the transformed boxes.
      const Box<int> child(-3, -4, 6, 8);
      Box<int> all;
      for (unsigned long i = 0; i < q->Size(); ++i) {
        // Composing with the identity Transformation turns either variant into a Transformation,
        // so std::get cannot throw. The zero start box is replaced by the first union.
        BoxUnion(all, child.Transformed(std::get<Transformation>(
                          Compose(TransformationVariant(Transformation{}), q->Trans(i)))));
      }
      ASSERT_EQ(q->BoundingBox(child), q->Size() == 0 ? Box<int>() : all) << *q << " from " << *p;
    }
  }
}

TEST(PlacementTest, TransformedSaturatesTranslations) {
  auto p = Simple(INT32_MAX - 1, 0);
  auto q = p->Transformed(SimpleTransformation{10, 0});
  // Unlike Trans of a repeated copy, Transformed clamps: (INT32_MAX - 1) + 10 gives INT32_MAX, and
  // (INT32_MIN + 1) - 10 gives INT32_MIN.
  EXPECT_EQ(std::get<SimpleTransformation>(q->Trans(0)).dx, INT32_MAX);
  auto r = Repeated(SimpleTransformation{INT32_MIN + 1, 0}, HorizontalVectorInfo(IntVec{0, 1}));
  auto s = r->Transformed(SimpleTransformation{-10, 0});
  EXPECT_EQ(std::get<SimpleTransformation>(s->Trans(0)).dx, INT32_MIN);
  // A simple placement under a general transformation keeps a double offset.
  auto g = Simple(1, 0)->Transformed(Transformation{0, 0, 0.5, 0});
  // The translation 1 scaled by 0.5 stays 0.5 rather than being rounded to an integer.
  EXPECT_EQ(std::get<Transformation>(g->Trans(0)), (Transformation{0.5, 0, 0.5, 0}));
}

TEST(InstanceTest, CopyAndMove) {
  // A made-up Cell address: it is stored and compared here but points to no real Cell.
  Cell* fake = reinterpret_cast<Cell*>(uintptr_t{0x1000});
  Instance a(fake, Repeated(SimpleTransformation{1, 2}, HorizontalVectorInfo(IntVec{0, 5, 9})));
  Instance b(a);
  EXPECT_EQ(b.cell, fake);
  ASSERT_NE(b.placement, nullptr);
  // Copying an instance deep-copies its placement. Moving leaves the source with a null cell and a
  // null placement.
  EXPECT_NE(b.placement.get(), a.placement.get());
  EXPECT_EQ(b.placement->Size(), 3u);
  Instance c(std::move(a));
  EXPECT_EQ(c.cell, fake);
  EXPECT_EQ(a.cell, nullptr);
  EXPECT_EQ(a.placement, nullptr);
  Instance d;
  d = b;
  EXPECT_EQ(d.placement->Size(), 3u);
  d = std::move(c);
  EXPECT_EQ(c.placement, nullptr);
  std::vector<Instance, Allocator<Instance>> grow;
  // A hundred push_backs make the vector reallocate, so copies and moves run inside the container.
  for (int i = 0; i < 100; ++i) grow.push_back(d);
  EXPECT_EQ(grow[57].placement->Size(), 3u);
}

TEST(Edge90Test, OrdersByPositionThenEnds) {
  // Order is by the first field, then the second, then the third: {3, -1, 20} comes before {3, 7,
  // 9}, and {5, 0, 4} before {5, 0, 10}.
  std::set<Edge90<1>> s{{5, 0, 10}, {3, 7, 9}, {5, 0, 4}, {3, -1, 20}};
  std::vector<Edge90<1>> v(s.begin(), s.end());
  EXPECT_EQ(v, (std::vector<Edge90<1>>{{3, -1, 20}, {3, 7, 9}, {5, 0, 4}, {5, 0, 10}}));
}

}  // namespace
}  // namespace zoru2
