// Coordinates, boxes, layers and transformations: rounding band, saturation,
// transformation of points and boxes under every rotation and mirror, and
// composition checked against applying the two transformations one by one.
#include "model/point.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_set>

#include "model/box.h"
#include "model/layer.h"
#include "model/transformation.h"

namespace zoru2 {
namespace {

struct RoundCase {
  const char* name;
  double value;
  int32_t saturated;
};

// Halves round toward +infinity (2.5 to 3, -2.5 to -2). There is a small band: 5e-10 below a half
// still rounds up, while 2e-9 past -2.5 rounds down. Values beyond the int32 range clamp to its
// ends.
TEST(RoundToCoordTest, RoundingBandAndSaturation) {
  const RoundCase cases[] = {
      {"half up", 2.5, 3},
      {"negative half toward +inf", -2.5, -2},
      {"below negative half", -2.6, -3},
      {"just below half goes up", 2.4999999995, 3},
      {"clearly below half", 2.4999, 2},
      {"negative just past band", -2.500000002, -3},
      {"negative inside band", -2.5000000005, -2},
      {"zero", 0.0, 0},
      {"max minus fraction", 2147483647.4, 2147483647},
      {"max plus fraction saturates", 2147483647.6, 2147483647},
      {"max plus half saturates", 2147483647.5, 2147483647},
      {"band near max stays in range", 2147483647.4999999999, 2147483647},
      {"min minus fraction saturates", -2147483648.6, INT32_MIN},
      {"min minus half stays", -2147483648.5, INT32_MIN},
      {"huge positive", 1e300, INT32_MAX},
      {"huge negative", -1e300, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToCoord(c.value), c.saturated) << c.name;
  }
  // NaN gives 0 rather than an undefined conversion.
  EXPECT_EQ(RoundToCoord(std::nan("")), 0);
}

TEST(RoundToCoordTest, UnsaturatedMatchesInRangeAndStaysDefinedOutside) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-2.1e9, 2.1e9);
  for (int i = 0; i < 10000; ++i) {
    const double v = d(rng);
    // Inside the int32 range both roundings must agree exactly.
    ASSERT_EQ(RoundToCoordUnsaturated(v), RoundToCoord(v)) << v;
  }
  // Out of range the value is the low 32 bits: defined, never a trap.
  EXPECT_EQ(RoundToCoordUnsaturated(4294967296.0 + 5.0), 5);
  // Converting a double point uses the same half-up rounding per coordinate.
  EXPECT_EQ(Point<int>(Point<double>(2.5, -2.5)), Point<int>(3, -2));
}

TEST(SaturatingAddTest, ClampsAtBothLimits) {
  SimpleTransformation t{5, 0};
  Point<int> p(2147483645, 0);
  // Translation clamps: 2147483645 + 5 gives INT32_MAX.
  t.Transform(p);
  EXPECT_EQ(p.x, INT32_MAX);
  SimpleTransformation u{-10, 0};
  Point<int> q(INT32_MIN + 9, 3);
  u.Transform(q);
  EXPECT_EQ(q, Point<int>(INT32_MIN, 3));
  // SaturatingAdd only clamps on overflow; MAX + MIN is in range and gives -1.
  EXPECT_EQ(SaturatingAdd(INT32_MAX, INT32_MIN), -1);
  EXPECT_EQ(WrappingAdd(INT32_MAX, 1), INT32_MIN);
}

TEST(PointTest, OrderHashAndConversions) {
  // Points order by x, then y.
  std::set<Point<int>> s{{1, 5}, {0, 9}, {1, -3}};
  std::vector<Point<int>> order(s.begin(), s.end());
  EXPECT_EQ(order, (std::vector<Point<int>>{{0, 9}, {1, -3}, {1, 5}}));
  // The library hash: h = x + K; h ^= (h >> 2) + (h << 6) + y + K (sign
  // extended, unsigned 64-bit).
  const uint64_t k = 0x9e3779b9ull;
  // -3 is sign-extended to 64 bits before K is added.
  uint64_t h = static_cast<uint64_t>(int64_t{-3}) + k;
  h ^= (h >> 2) + (h << 6) + static_cast<uint64_t>(int64_t{7}) + k;
  EXPECT_EQ(std::hash<Point<int>>()(Point<int>(-3, 7)), h);
  // A 64-bit point with the same values must hash the same.
  EXPECT_EQ(std::hash<Point<int64_t>>()(Point<int64_t>(-3, 7)), h);
  // Narrowing from 64 bits keeps the low 32 bits.
  Point<int64_t> wide((int64_t{1} << 32) + 17, -(int64_t{1} << 32) - 1);
  // 2^32 + 17 keeps 17; -(2^32) - 1 has low bits all ones, which is -1.
  EXPECT_EQ(Point<int>(wide), Point<int>(17, -1));
  Point<int64_t> widened = Point<int>(-4, 5);  // implicit widening
  EXPECT_EQ(widened, Point<int64_t>(-4, 5));
  // Point addition wraps, unlike SimpleTransformation::Transform.
  EXPECT_EQ(Point<int>(INT32_MAX, 0) + Point<int>(1, 0), Point<int>(INT32_MIN, 0));
  std::ostringstream os;
  os << Point<int>(1, -2);
  EXPECT_EQ(os.str(), "(1,-2)");
}

TEST(BoxTest, BoundingBoxOfPoints) {
  // No points give the zero box.
  EXPECT_EQ(GetBoundingBox<int>(nullptr, 0), Box<int>());
  Point<int> one(5, 7);
  Box<int> b = GetBoundingBox(&one, 1);
  EXPECT_EQ(b, Box<int>(5, 7, 5, 7));
  // A box with no width or height is not valid.
  EXPECT_FALSE(b.IsValid());
  Point<int> pts[] = {{3, -1}, {-2, 8}, {10, 4}};
  EXPECT_EQ(GetBoundingBox(pts, 3), Box<int>(-2, -1, 10, 8));
  Point<int64_t> wide[] = {{int64_t{1} << 40, 0}, {-1, -(int64_t{1} << 35)}};
  // Extents beyond 32 bits must survive in a 64-bit box.
  EXPECT_EQ(GetBoundingBox(wide, 2), Box<int64_t>(-1, -(int64_t{1} << 35), int64_t{1} << 40, 0));
}

TEST(BoxTest, UnionRules) {
  struct Case {
    const char* name;
    Box<int> a, b, expected;
  };
  // A zero box on either side is ignored, and a point box as the argument adds nothing. A point
  // box as the target is dropped entirely rather than merged, so (7, 7) is not kept.
  const Case cases[] = {
      {"zero then box", {}, {1, 1, 2, 2}, {1, 1, 2, 2}},
      {"box then zero", {1, 1, 2, 2}, {}, {1, 1, 2, 2}},
      {"point box changes nothing", {0, 0, 1, 1}, {3, 3, 3, 3}, {0, 0, 1, 1}},
      {"line box extends", {0, 0, 1, 1}, {0, 5, 10, 5}, {0, 0, 10, 5}},
      {"point target becomes b", {7, 7, 7, 7}, {0, 5, 10, 5}, {0, 5, 10, 5}},
      {"disjoint", {0, 0, 1, 1}, {-5, 3, -4, 9}, {-5, 0, 1, 9}},
  };
  for (const auto& c : cases) {
    Box<int> a = c.a;
    BoxUnion(a, c.b);
    EXPECT_EQ(a, c.expected) << c.name;
  }
}

TEST(BoxTest, ClosedTestsAndTwoCornerConstruction) {
  // The two-corner constructor sorts the corners into low and high.
  Box<int> b(Point<int>(10, 0), Point<int>(0, 20));
  EXPECT_EQ(b, Box<int>(0, 0, 10, 20));
  // Meets and Contains include the boundary, so touching at a single corner counts.
  EXPECT_TRUE(b.Meets(Box<int>(10, 20, 30, 30)));  // corner touch
  EXPECT_FALSE(b.Meets(Box<int>(11, 0, 30, 30)));
  EXPECT_TRUE(b.Contains(Point<int>(10, 20)));
  EXPECT_TRUE(b.Contains(Box<int>(0, 0, 10, 20)));
  // Width is 64-bit: INT32_MAX - INT32_MIN = 4294967295 would overflow int32.
  EXPECT_EQ(Box<int>(INT32_MIN, 0, INT32_MAX, 1).Width(), int64_t{4294967295});
}

TEST(LayerTest, OrderAndHash) {
  // Layers order by the first field, then the second.
  std::set<Layer> s{{2, 0}, {1, 2}, {4294967295u, 0}, {1, 0}};
  std::vector<Layer> v(s.begin(), s.end());
  EXPECT_EQ(v, (std::vector<Layer>{{1, 0}, {1, 2}, {2, 0}, {4294967295u, 0}}));
  // The hash puts the second field in the high 32 bits and the first in the low 32 bits.
  EXPECT_EQ(std::hash<Layer>()(Layer{3, 5}), (uint64_t{5} << 32) | 3);
  std::unordered_set<Layer> u{{1, 2}, {1, 2}, {2, 1}};
  EXPECT_EQ(u.size(), 2u);
}

struct TransCase {
  const char* name;
  Transformation t;
  Point<int> in;
  Point<int> out;
};

TEST(TransformationTest, PointsUnderRotationsAndMirrors) {
  // Rotation codes turn by 90 degrees counter-clockwise per step: (3, 4) becomes (-4, 3). A
  // negative magnification mirrors y before the turn, so mirror rot90 gives (3, -4) and then (4,
  // 3). In the scaled case, (1, 1) becomes (2, 2), turns by 270 to (2, -2), and the offset gives
  // (12.4, -2.5), which rounds to (12, -2).
  const TransCase cases[] = {
      {"mirror", {0, 0, -1, 0}, {3, 4}, {3, -4}},
      {"rot90", {0, 0, 1, 1}, {3, 4}, {-4, 3}},
      {"rot180", {0, 0, 1, 2}, {3, 4}, {-3, -4}},
      {"rot270", {0, 0, 1, 3}, {3, 4}, {4, -3}},
      {"mirror rot90", {0, 0, -1, 1}, {3, 4}, {4, 3}},
      {"mirror rot180", {0, 0, -1, 2}, {3, 4}, {-3, 4}},
      {"mirror rot270", {0, 0, -1, 3}, {3, 4}, {-4, -3}},
      {"unknown code acts as 0", {0, 0, 1, 7}, {3, 4}, {3, 4}},
      {"scale rot270 offset rounds -2.5 up", {10.4, -0.5, 2, 3}, {1, 1}, {12, -2}},
      {"tiny negative mag does not mirror", {0, 0, -1e-10, 0}, {3, 4}, {0, 0}},
      {"saturates", {2e9, -2e9, 1, 0}, {2000000000, -2000000000}, {INT32_MAX, INT32_MIN}},
  };
  for (const auto& c : cases) {
    Point<int> p = c.in;
    c.t.Transform(p);
    EXPECT_EQ(p, c.out) << c.name;
  }
  // A magnification of -1e-10 is not a mirror for points, only for Compose.
  Transformation tiny{0, 0, -1e-10, 0};
  Point<double> q(3e10, 4e10);
  tiny.Transform(q);
  // At this scale the result is large enough to show its sign; y must stay positive.
  EXPECT_GT(q.y, 0);
}

TEST(TransformationTest, BoxesNormalise) {
  Box<int> b(0, 0, 10, 20);
  // Turning (0, 0, 10, 20) by 90 degrees swaps and negates the corners. The box is re-sorted to
  // (-20, 0, 0, 10).
  EXPECT_EQ(b.Transformed(Transformation{0, 0, 1, 1}), Box<int>(-20, 0, 0, 10));
  EXPECT_EQ(b.Transformed(Transformation{0, 0, -1, 0}), Box<int>(0, -20, 10, 0));
  EXPECT_EQ(b.Transformed(Transformation{0, 0, -1, 1}), Box<int>(0, 0, 20, 10));
  // Only the high corner clamps: (INT32_MAX - 5) + 10 gives INT32_MAX.
  EXPECT_EQ(b.Transformed(SimpleTransformation{INT32_MAX - 5, 1}),
            Box<int>(INT32_MAX - 5, 1, INT32_MAX, 21));
  Box<int> c = b;
  c.Transform(Transformation{0, 0, 1, 2});
  EXPECT_EQ(c, Box<int>(-10, -20, 0, 0));
}

TEST(ComposeTest, RotationRulesAndMirrorThreshold) {
  Transformation a{0, 0, -1, 1};
  Transformation b{0, 0, 2, 3};
  // Magnifications multiply to -2. Because a mirrors, b's rotation counts backwards: 1 - 3 = -2,
  // which is 2 mod 4.
  Transformation r = Compose(a, b);
  EXPECT_EQ(r.rotation, 2);
  EXPECT_EQ(r.magnification, -2);
  // Plain sign test: -1e-10 counts as mirroring here.
  EXPECT_EQ(Compose(Transformation{0, 0, -1e-10, 1}, Transformation{0, 0, 1, 3}).rotation, 2);
  // Without a mirror the rotations add: 3 + 3 = 6, which is 2 mod 4.
  EXPECT_EQ(Compose(Transformation{0, 0, 1, 3}, Transformation{0, 0, 1, 3}).rotation, 2);
}

TEST(ComposeTest, VariantPairings) {
  const TransformationVariant s1 = SimpleTransformation{INT32_MAX - 1, 3};
  const TransformationVariant s2 = SimpleTransformation{5, -3};
  // (INT32_MAX - 1) + 5 clamps to INT32_MAX, and 3 - 3 = 0.
  EXPECT_EQ(std::get<SimpleTransformation>(Compose(s1, s2)), (SimpleTransformation{INT32_MAX, 0}));
  const TransformationVariant g = Transformation{1.5, 2, 2, 1};
  Transformation sg = std::get<Transformation>(Compose(s2, g));
  // g applies first, then s2 shifts the result, so the offsets add: (1.5 + 5, 2 - 3) = (6.5, -1).
  EXPECT_EQ(sg, (Transformation{6.5, -1, 2, 1}));
  Transformation gs = std::get<Transformation>(Compose(g, s2));
  // (5, -3) scaled by 2 and turned by 90 degrees: (6, 10), plus (1.5, 2).
  EXPECT_EQ(gs, (Transformation{7.5, 12, 2, 1}));
}

// Composition as a property: applying Compose(a, b) equals applying b, then
// a, for every rotation and mirror and random offsets. Offsets and points are
// integers with magnification +-1 so both sides are exact.
TEST(ComposeTest, ComposeEqualsApplyingTwice) {
  // 4 rotations by 4 rotations by 2 mirrors by 2 mirrors by 20 draws gives 1280 cases, each also
  // run through all four variant pairings.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> coord(-1000000, 1000000);
  for (int ra = 0; ra < 4; ++ra) {
    for (int rb = 0; rb < 4; ++rb) {
      for (double ma : {1.0, -1.0}) {
        for (double mb : {1.0, -1.0}) {
          for (int k = 0; k < 20; ++k) {
            Transformation a{double(coord(rng)), double(coord(rng)), ma, uint8_t(ra)};
            Transformation b{double(coord(rng)), double(coord(rng)), mb, uint8_t(rb)};
            Point<int> p(coord(rng), coord(rng));
            Point<int> twice = p;
            b.Transform(twice);
            a.Transform(twice);
            Point<int> once = p;
            Compose(a, b).Transform(once);
            ASSERT_EQ(once, twice) << "ra=" << ra << " rb=" << rb << " ma=" << ma << " mb=" << mb;
            // Every pairing of kinds through the variant form.
            SimpleTransformation sa{coord(rng), coord(rng)}, sb{coord(rng), coord(rng)};
            const std::pair<TransformationVariant, TransformationVariant> pairs[] = {
                {sa, sb}, {sa, b}, {a, sb}, {a, b}};
            // vb applies first and then va, which Compose(va, vb) must match.
            for (const auto& [va, vb] : pairs) {
              Point<int> t1 = p;
              std::visit([&](const auto& x) { x.Transform(t1); }, vb);
              std::visit([&](const auto& x) { x.Transform(t1); }, va);
              Point<int> t2 = p;
              std::visit([&](const auto& x) { x.Transform(t2); }, Compose(va, vb));
              ASSERT_EQ(t1, t2) << va << " after " << vb;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
