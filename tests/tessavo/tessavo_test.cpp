/*
 * Tests the tessavo routines against a scripted hook: test::Script records the window of every
 * clip and each rasterize call with its grid size, and returns the polygon counts and similarities
 * stored in it, so each test fixes what the routines see and checks the order in which they ask.
 * SetUp installs a fresh script and TearDown puts the hook back on the reference routines; one
 * test switches to the reference routines itself. Cases cover candidate-centre choice, window
 * saturation at the int limits, edge-movement and similarity clustering with their seeding and
 * leftovers, the plain partition and the choice of representative.
 */
#include "tessavo/tessavo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/tessavo/routines_helper.h"

namespace tessavo {
namespace {

using zoru2::Box;
using zoru2::Point;
using Clusters = std::vector<std::vector<uint64_t>>;

// Every test starts with a fresh script and leaves the hook on reference.
class TessavoTest : public ::testing::Test {
 protected:
  // The script is a member, so every test object starts with an empty one, and the hook points at
  // it only until TearDown.
  void SetUp() override { test::UseScript(&script_); }
  void TearDown() override { test::UseReference(); }

  // A pattern with its window's lower-left corner at (x, y) and n polygons.
  static PatternContents MakePattern(int x, int y, int n) {
    // Every polygon is the same unit triangle in a 10 by 10 window, so patterns differ only by
    // window corner and polygon count; the similarity script below is keyed by that corner.
    PatternContents p;
    p.window = Box<int>(x, y, x + 10, y + 10);
    p.polygons.assign(n, Polygon{Ring{{0, 0}, {1, 0}, {1, 1}}});
    return p;
  }

  test::Script script_;
};

// Both outputs start non-empty, so the test shows Tessavo clears them rather than leaving them
// untouched when there is nothing to do.
TEST_F(TessavoTest, NoMarkerCallsNothingAndClearsOutputs) {
  PolygonSet polygons{Polygon{Ring{{0, 0}, {5, 0}, {5, 5}}}};
  std::vector<Box<int>> markers;
  InputParams params;
  params.similarity_threshold = 0.5;
  std::vector<Point<int>> centres{{1, 1}};
  Clusters clusters{{7}};
  Tessavo(polygons, markers, params, centres, clusters);
  EXPECT_TRUE(centres.empty());
  EXPECT_TRUE(clusters.empty());
  EXPECT_TRUE(script_.clipped_windows.empty());
  EXPECT_EQ(script_.rasterize_calls, 0);
}

// A marker only 10 wide or 10 high, or an inverted box, skips clipping and returns the halved sum
// of its corners; e.g. x (-11 + -2) / 2 = -6.5 is cut to -6, y (-3 + 100) / 2 = 48.5 to 48.
TEST_F(TessavoTest, NarrowOrLowMarkersTakeTheirBoxCentreWithoutClipping) {
  struct Case {
    const char* name;
    Box<int> marker;
    Point<int> centre;
  };
  const Case cases[] = {
      {"ten wide", {0, 0, 10, 100}, {5, 50}},
      {"ten high", {0, 0, 100, 10}, {50, 5}},
      {"negative, cut toward zero", {-11, -3, -2, 100}, {-6, 48}},
      {"invalid box", {10, 10, 0, 0}, {5, 5}},
  };
  for (const Case& c : cases) {
    // Cleared per case so the emptiness check sees only this case's clips.
    script_.clipped_windows.clear();
    EXPECT_EQ(SelectOptimalCenter({}, c.marker, 3), c.centre) << c.name;
    EXPECT_TRUE(script_.clipped_windows.empty()) << c.name;
  }
}

// Order checked: the box centre, then four corners a quarter inside (lower-left, lower-right,
// upper-left, upper-right), then the points below, above, left and right of the centre; each clip
// window is the candidate plus and minus the radius 1.
TEST_F(TessavoTest, ElevenByElevenMarkerTriesNineCandidatesInOrder) {
  SelectOptimalCenter({}, Box<int>(0, 0, 11, 11), 1);
  const std::vector<Point<int>> expected{{5, 5}, {2, 2}, {9, 2}, {2, 9}, {9, 9},
                                         {5, 3}, {5, 7}, {3, 5}, {7, 5}};
  ASSERT_EQ(script_.clipped_windows.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Point<int>& c = expected[i];
    EXPECT_EQ(script_.clipped_windows[i], Box<int>(c.x - 1, c.y - 1, c.x + 1, c.y + 1)) << i;
  }
}

// Each candidate scores the polygon count the script returns for its clip; only a strictly higher
// score replaces the best so far, so the box centre, tried first, wins every tie it is in.
TEST_F(TessavoTest, EarliestHighestScoringCandidateWins) {
  const Box<int> marker(0, 0, 11, 11);
  struct Case {
    const char* name;
    std::map<std::pair<int, int>, int> counts;
    Point<int> expected;
  };
  const Case cases[] = {
      {"all empty keeps the box centre", {}, {5, 5}},
      {"single best", {{{9, 9}, 3}, {{5, 3}, 2}}, {9, 9}},
      {"tie: the earlier candidate", {{{2, 9}, 4}, {{7, 5}, 4}}, {2, 9}},
      {"centre ties with a later one", {{{5, 5}, 2}, {{9, 2}, 2}}, {5, 5}},
  };
  for (const Case& c : cases) {
    // Keys are candidate centres from the order checked above.
    script_.clip_counts = c.counts;
    EXPECT_EQ(SelectOptimalCenter({}, marker, 1), c.expected) << c.name;
  }
}

// Without similarity the markers are cut into contiguous runs in input order; when the count does
// not divide evenly the first runs take one more, e.g. 10 by 3 gives 4, 3, 3. Never more runs than
// markers, and limit 0 gives none.
TEST_F(TessavoTest, PlainPartitionRuns) {
  struct Case {
    const char* name;
    int markers;
    uint64_t limit;
    Clusters expected;
  };
  const Case cases[] = {
      {"10 by 3", 10, 3, {{0, 1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"3 by 5", 3, 5, {{0}, {1}, {2}}},
      {"limit 0", 4, 0, {}},
      {"even", 4, 2, {{0, 1}, {2, 3}}},
  };
  for (const Case& c : cases) {
    PolygonSet polygons;
    // Markers on one line, 100 apart: centres (5 + 100 i, 5), representatives
    // nearest the mean of each run.
    std::vector<Box<int>> markers;
    for (int i = 0; i < c.markers; ++i) markers.emplace_back(100 * i, 0, 100 * i + 10, 10);
    InputParams params;
    params.max_clusters = c.limit;
    std::vector<Point<int>> centres;
    Clusters clusters;
    Tessavo(polygons, markers, params, centres, clusters);
    // Every marker gets a centre whatever the cluster limit, even with limit 0.
    ASSERT_EQ(centres.size(), size_t(c.markers)) << c.name;
    // Sorting undoes the representative swap: only membership is checked here.
    for (auto& cluster : clusters) std::sort(cluster.begin(), cluster.end());
    EXPECT_EQ(clusters, c.expected) << c.name;
  }
}

// Windows match only when their corners lie within the tolerance of each other and both sets hold
// polygons in compatible numbers: counts 4 and 6 pass, 4 and 7 fail, two empty patterns fail, and
// corners at opposite int limits, whose difference overflows int, fail.
TEST_F(TessavoTest, EdgeMovementMatchesByShiftAndPolygonCount) {
  struct Case {
    const char* name;
    PatternContents a, b;
    uint64_t tolerance;
    bool expected;
  };
  const Case cases[] = {
      {"4 and 6 polygons", MakePattern(0, 0, 4), MakePattern(0, 0, 6), 1, true},
      {"4 and 7 polygons", MakePattern(0, 0, 4), MakePattern(0, 0, 7), 1, false},
      {"no polygon", MakePattern(0, 0, 0), MakePattern(0, 0, 0), 1, false},
      {"shift within", MakePattern(0, 0, 2), MakePattern(-5, 3, 2), 5, true},
      {"shift beyond", MakePattern(0, 0, 2), MakePattern(6, 0, 2), 5, false},
      // Tolerances above 2^31 - 1 count as 2^31 - 1: far windows still match.
      {"tolerance 2^32", MakePattern(0, 0, 2), MakePattern(1000, 0, 2), uint64_t{1} << 32, true},
      {"tolerance 2^31", MakePattern(0, 0, 2), MakePattern(1000, 0, 2), uint64_t{1} << 31, true},
      {"extreme corners", MakePattern(std::numeric_limits<int>::min(), 0, 2),
       MakePattern(std::numeric_limits<int>::max() - 10, 0, 2), 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEdgeMovementConstraint(c.a, c.b, c.tolerance), c.expected) << c.name;
    // Both argument orders are checked, so the test holds the constraint symmetric.
    EXPECT_EQ(CheckEdgeMovementConstraint(c.b, c.a, c.tolerance), c.expected) << c.name;
  }
}

TEST_F(TessavoTest, EdgeMovementSeedingAndLeftovers) {
  // Counts 2, 9, 2, 9, 0: patterns 0/2 and 1/3 match each other only.
  const std::vector<PatternContents> patterns{MakePattern(0, 0, 2), MakePattern(0, 0, 9),
                                              MakePattern(0, 0, 2), MakePattern(0, 0, 9),
                                              MakePattern(0, 0, 0)};
  struct Case {
    const char* name;
    uint64_t limit;
    Clusters expected;
  };
  const Case cases[] = {
      {"seeding covers all", 10, {{0, 2}, {1, 3}, {4}}},
      // The limit stops seeding after {0, 2}: 1 and 3 match no seed and the
      // empty pattern 4 matches nothing: all go to the last cluster.
      {"limit 1", 1, {{0, 2, 1, 3, 4}}},
      {"limit 2: the empty pattern goes last", 2, {{0, 2}, {1, 3, 4}}},
      {"limit 0 places nothing", 0, {}},
  };
  for (const Case& c : cases) {
    Clusters clusters;
    // All windows share one corner, so only the polygon counts decide matches here.
    ClusterByEdgeMovement(patterns, 1, c.limit, clusters);
    EXPECT_EQ(clusters, c.expected) << c.name;
  }
}

TEST_F(TessavoTest, SimilaritySeedingAndLeftovers) {
  // Patterns keyed by window corner (i, 0). 0~1 and 2~3 are similar enough.
  std::vector<PatternContents> patterns;
  for (int i = 0; i < 5; ++i) patterns.push_back(MakePattern(i, 0, 1));
  // Pairs not listed get other_similarity, -0.9, so every other leftover still has a most similar
  // seed to go to.
  script_.similarity = {{{{0, 0}, {1, 0}}, 0.95},
                        {{{2, 0}, {3, 0}}, 0.90},
                        // Leftover 4 against seeds 0 and 2: equal, so the earlier cluster wins.
                        {{{4, 0}, {0, 0}}, 0.5},
                        {{{4, 0}, {2, 0}}, 0.5},
                        // Leftover 3 (when the limit is 1) against seed 0.
                        {{{3, 0}, {0, 0}}, -0.5}};
  script_.other_similarity = -0.9;
  struct Case {
    const char* name;
    uint64_t limit;
    double threshold;
    Clusters expected;
  };
  const Case cases[] = {
      {"threshold is inclusive", 10, 0.90, {{0, 1}, {2, 3}, {4}}},
      {"tie goes to the earlier seed", 2, 0.90, {{0, 1, 4}, {2, 3}}},
      {"one cluster takes everything", 1, 0.90, {{0, 1, 2, 3, 4}}},
      {"limit 0", 0, 0.90, {}},
  };
  for (const Case& c : cases) {
    Clusters clusters;
    ClusterBySimilarity(patterns, c.threshold, c.limit, clusters);
    EXPECT_EQ(clusters, c.expected) << c.name;
  }
  // Each rasterization asked for in this test used a grid of 400.
  EXPECT_GT(script_.rasterize_calls, 0);
  for (int size : script_.grid_sizes) EXPECT_EQ(size, 400);
}

// NaN is included, so the choice of clustering must treat a NaN threshold as not positive; no
// rasterization then happens and the plain partition runs.
TEST_F(TessavoTest, ThresholdThatIsNotPositiveNeverSelectsSimilarity) {
  for (double threshold : {0.0, -1.0, std::nan("")}) {
    PolygonSet polygons;
    std::vector<Box<int>> markers{{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
    InputParams params;
    params.similarity_threshold = threshold;
    params.max_clusters = 2;
    std::vector<Point<int>> centres;
    Clusters clusters;
    Tessavo(polygons, markers, params, centres, clusters);
    EXPECT_EQ(script_.rasterize_calls, 0) << threshold;
    // The plain partition: 3 markers, 2 runs.
    for (auto& cluster : clusters) std::sort(cluster.begin(), cluster.end());
    EXPECT_EQ(clusters, (Clusters{{0, 1}, {2}})) << threshold;
  }
}

// The mean x of the centres is truncated toward zero and the member nearest it swaps places with
// the first; e.g. (0 + 10 + 4) / 3 = 4.67 becomes 4, so marker 2 swaps with marker 0, and (-10 + 0
// + -3) / 3 = -4.33 becomes -4, nearest -3.
TEST_F(TessavoTest, RepresentativeIsNearestTheTruncatedMean) {
  struct Case {
    const char* name;
    std::vector<int> centre_x;  // markers 10 wide around these x, y = 0
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"(4,0) swaps to the front", {0, 10, 4}, {2, 1, 0}},
      {"tie keeps the first", {0, 2}, {0, 1}},
      {"negative mean cuts toward zero", {-10, 0, -3}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    PolygonSet polygons;
    std::vector<Box<int>> markers;
    for (int x : c.centre_x) markers.emplace_back(x - 5, -5, x + 5, 5);
    InputParams params;
    params.max_clusters = 1;
    std::vector<Point<int>> centres;
    Clusters clusters;
    Tessavo(polygons, markers, params, centres, clusters);
    ASSERT_EQ(clusters.size(), 1u) << c.name;
    EXPECT_EQ(clusters[0], c.expected) << c.name;
  }
}

// Windows are the centre plus and minus the radius, clamped to the int range, with radii above
// 2^31 - 1 counted as 2^31 - 1; e.g. kMax - 3 + 10 stops at kMax while the low side stays kMax -
// 13.
TEST_F(TessavoTest, WindowsSaturateAtTheCoordinateLimits) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    const char* name;
    Point<int> centre;
    uint64_t radius;
    Box<int> window;
  };
  const Case cases[] = {
      {"plain", {0, 0}, 5, {-5, -5, 5, 5}},
      {"radius 2^32 counts as 2^31-1", {0, 0}, uint64_t{1} << 32, {-kMax, -kMax, kMax, kMax}},
      {"near the top limit", {kMax - 3, 0}, 10, {kMax - 13, -10, kMax, 10}},
      {"near the bottom limit", {0, kMin + 2}, 10, {-10, kMin, 10, kMin + 12}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractPattern({}, c.centre, c.radius).window, c.window) << c.name;
  }
  // A marker at the limit: its candidates and windows stay inside the range.
  script_.clipped_windows.clear();
  // A marker in the top corner with radius 1000: all nine candidates are still tried, each window
  // ends exactly at kMax and none is inverted.
  const Box<int> marker(kMax - 100, kMax - 100, kMax, kMax);
  const Point<int> centre = SelectOptimalCenter({}, marker, 1000);
  EXPECT_TRUE(IsPointInsideMarker(centre, marker));
  EXPECT_EQ(script_.clipped_windows.size(), 9u);
  for (const Box<int>& window : script_.clipped_windows) {
    EXPECT_LE(window.low.x, window.high.x);
    EXPECT_EQ(window.high.x, kMax);
  }
}

TEST_F(TessavoTest, ClipGetsAFreshCopyEveryTime) {
  // The reference clip moves polygons out of what it gets: the caller's set
  // must stay whole across candidates and patterns.
  test::UseReference();
  PolygonSet polygons{Polygon{Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}};
  std::vector<Box<int>> markers{{0, 0, 20, 20}, {0, 0, 20, 20}};
  InputParams params;
  params.pattern_radius = 3;
  params.edge_tolerance = 1;
  params.max_clusters = 5;
  std::vector<Point<int>> centres;
  Clusters clusters;
  // The two markers are identical, so they must get the same centre and share one cluster.
  Tessavo(polygons, markers, params, centres, clusters);
  // The caller's single square is still present with all four vertices after every candidate and
  // pattern was clipped from it.
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0][0].size(), 4u);
  EXPECT_EQ(centres[0], centres[1]);
  EXPECT_EQ(clusters, (Clusters{{0, 1}}));
}

}  // namespace
}  // namespace tessavo
