// Shapes that abut along a slanted side: where the sides cross (one shape's
// corner lies inside the other), the crossing is rounded and the crossed
// side is routed through every vertex within half a unit of it, so the union
// keeps no slit along the seam and no side of one shape runs back inside the
// other; where they neither cross nor touch, the gap the exact union holds
// is kept, as klayout keeps it. Checked on two IO-pad shapes turned by 17
// degrees and on random rotated layouts of abutting boxes, caps and
// 45-degree pieces, through goa's booleans and sizing, the block engine's
// booleans and DoResize (one block and blocks that cut the seams, one and two
// threads) and the spacing check: against the same work done at twice the
// resolution, and for the IO pads against klayout.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drc/drc_option.h"
#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_predicates.h"
#include "model/cell.h"
#include "model/edge.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/geometry/sizing_compare.h"
#include "tests/support/abutting_layout.h"
#include "tests/support/klayout_snippets.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;
using test::Area;
using test::Clockwise;
using test::GoaBoolean;
using test::LayerPolygons;
using test::Sized;

// Two IO-pad shapes turned by 17 degrees. A ends on B's long left side: its
// corner (152948,137313) lies 0.02 units outside that side, its tip
// (154610,131876) 0.21 inside. Once the crossing of A's side with B's is
// rounded to the grid, a side of B that passes A's tip without bending to it
// leaves the tip outside B: the union ran up B's side and back down A's side
// to the tip, a slit of about 5,000 units that a shrink opens into a
// channel.
const Ring kPadA = {{113987, 120277}, {112554, 124963}, {150687, 136621}, {151208, 137601},
                    {151437, 136851}, {152948, 137313}, {154610, 131876}, {153630, 132397}};
const Ring kPadB = {{160006, 114227}, {132478, 204268}, {130250, 203587},
                    {129972, 204496}, {133109, 205455}, {160915, 114505}};

PolygonSet Scaled(PolygonSet set, int factor) {
  for (auto& polygon : set) {
    for (Ring& ring : polygon) {
      for (Point<int>& p : ring) p = Point<int>(p.x * factor, p.y * factor);
    }
  }
  return set;
}

PolygonSet Union(const PolygonSet& set) { return GoaBoolean(kBooleanUnion, set, {}); }

// The shapes of a layer of the top cell as the engine stored them, each a
// ring of its own (holes bridged in).
PolygonSet StoredRings(const Layout& layout, const Layer& layer) {
  PolygonSet set;
  const Shapes& shapes = layout.TopCell()->GetShapes(layer);
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
    Ring ring;
    for (uint64_t i = 0; i < p.VertexCount(); ++i) ring.push_back(p.Vertex(i));
    set.push_back({ring});
  }
  for (const Box<int>& b : shapes.Raw<Box<int>>()) {
    set.push_back({Clockwise({b.low, {b.low.x, b.high.y}, b.high, {b.high.x, b.low.y}})});
  }
  return set;
}

// Calls f(a, b, c) for every vertex b of the set, a and c its neighbours
// along the ring, while f returns true.
template <typename F>
void ForEachCorner(const PolygonSet& set, F&& f) {
  for (const auto& polygon : set) {
    for (const Ring& r : polygon) {
      const size_t n = r.size();
      for (size_t i = 0; i < n; ++i) {
        if (!f(r[(i + n - 1) % n], r[i], r[(i + 1) % n])) return;
      }
    }
  }
}

// The segments a0-a1 and b0-b1 lie on one line and share a stretch of it:
// the two walls of a slit.
bool ShareAStretch(const Point<int>& a0, const Point<int>& a1, const Point<int>& b0,
                   const Point<int>& b1) {
  using any_angle_detail::Cross;
  if (Cross(a0, a1, b0) != 0 || Cross(a0, a1, b1) != 0) return false;
  return std::max(std::min(a0, a1), std::min(b0, b1)) <
         std::min(std::max(a0, a1), std::max(b0, b1));
}

// Where the outline turns back on itself: a vertex whose two sides, both
// longer than 100 units, meet at an angle below one degree (the two walls
// of a slit or a spike). "" when there is none.
std::string TurnBack(const PolygonSet& set) {
  std::string found;
  ForEachCorner(set, [&found](const Point<int>& a, const Point<int>& b, const Point<int>& c) {
    const double ux = double(a.x) - b.x, uy = double(a.y) - b.y;
    const double vx = double(c.x) - b.x, vy = double(c.y) - b.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu <= 100 || lv <= 100) return true;
    const double angle = std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
    if (angle >= M_PI / 180) return true;
    std::ostringstream out;
    out << "the outline turns back at " << b << " between " << a << " and " << c;
    found = out.str();
    return false;
  });
  return found;
}

// Boxes of half-width g around the vertices of the merged set where the
// outline turns by more than 135 degrees: sizing cuts such tips its own way.
PolygonSet SharpTips(const PolygonSet& merged, int g) {
  PolygonSet tips;
  ForEachCorner(merged, [&tips, g](const Point<int>& a, const Point<int>& b, const Point<int>& c) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y;
    const double vx = double(c.x) - b.x, vy = double(c.y) - b.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu == 0 || lv == 0 || (ux * vx + uy * vy) / (lu * lv) >= -0.5) return true;
    tips.push_back({Clockwise(
        {{b.x - g, b.y - g}, {b.x + g, b.y - g}, {b.x + g, b.y + g}, {b.x - g, b.y + g}})});
    return true;
  });
  return tips;
}

// The area by which `ours` (a result for `input` at sizing `size`, 0 for a
// merge) differs from the same sizing of the input at twice the resolution,
// beyond a unit and away from the input's sharp tips.
int64_t DiffFromTwiceResolution(const PolygonSet& ours, const PolygonSet& input, int size) {
  const PolygonSet twice = Scaled(input, 2);
  const PolygonSet reference = size == 0 ? Union(twice) : Sized(twice, 2 * size);
  PolygonSet diff = GoaBoolean(kBooleanXor, Scaled(ours, 2), reference);
  if (diff.empty()) return 0;
  diff = GoaBoolean(kBooleanDifference, diff, SharpTips(Union(twice), 6 * std::abs(size) + 4));
  if (diff.empty()) return 0;
  return Area(Sized(diff, -2));
}

// The pads as layers 1/0 (A) and 2/0 (B) of one cell.
void FillPads(Layout& layout, uint32_t threads, uint32_t block) {
  Cell* top = layout.GetOrCreateCell("TOP", true);
  top->GetShapesForWrite(Layer{1, 0}).Mutable<Polygon<int>>().push_back(Polygon<int>(kPadA));
  top->GetShapesForWrite(Layer{2, 0}).Mutable<Polygon<int>>().push_back(Polygon<int>(kPadB));
  layout.SetTopCell("TOP");
  layout.SetGeometryOperationOption(threads, block);
}

// One result of the pads: how it was made, the sizing it stands for, and
// the polygons.
struct PadResult {
  std::string name;
  int size;
  PolygonSet polygons;
};

// The pads' union and their shrinks by 13 and 50 along every path: goa's
// union (shrunk afterwards), Layout::DoBoolean OR of the two layers (shrunk
// afterwards), goa::Resize and Layout::DoResize; the engine on one block and
// on blocks of 7000 units, which cut the seam several times, on one and two
// threads.
std::vector<PadResult> PadResults() {
  const PolygonSet input{{Clockwise(kPadA)}, {Clockwise(kPadB)}};
  std::vector<PadResult> results;
  const PolygonSet goa_union = Union(input);
  results.push_back({"goa::BooleanOR", 0, goa_union});
  for (const int size : {-13, -50}) {
    results.push_back({"goa::BooleanOR, shrunk", size, Sized(goa_union, size)});
    results.push_back({"goa::Resize", size, Sized(input, size)});
  }
  for (const uint32_t block : {0u, 7000u}) {
    for (const uint32_t threads : {1u, 2u}) {
      const std::string at =
          " block " + std::to_string(block) + " threads " + std::to_string(threads);
      Layout layout;
      FillPads(layout, threads, block);
      EXPECT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}), kSuccess);
      EXPECT_EQ(TurnBack(StoredRings(layout, Layer{3, 0})), "") << "DoBoolean OR" << at;
      const PolygonSet engine_union = LayerPolygons(layout, Layer{3, 0});
      results.push_back({"DoBoolean OR" + at, 0, engine_union});
      for (const int size : {-13, -50}) {
        results.push_back({"DoBoolean OR, shrunk," + at, size, Sized(engine_union, size)});
        results.push_back({"DoResize" + at, size, test::LayoutSized(input, size, threads, block)});
      }
    }
  }
  return results;
}

TEST(AnyAngleSeam, PadsUniteWithoutASlit) {
  const PolygonSet input{{Clockwise(kPadA)}, {Clockwise(kPadB)}};
  const PolygonSet merged = Union(input);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].size(), 1u) << "no hole";
  EXPECT_EQ(TurnBack(merged), "");
  // A's tip is a vertex of the union: B's side bends to it.
  EXPECT_NE(std::find(merged[0][0].begin(), merged[0][0].end(), Point<int>(154610, 131876)),
            merged[0][0].end());
  for (const PadResult& r : PadResults()) {
    const std::string at = r.name + " size " + std::to_string(r.size);
    EXPECT_EQ(TurnBack(r.polygons), "") << at;
    EXPECT_EQ(DiffFromTwiceResolution(r.polygons, input, r.size), 0) << at;
  }
}

// The same results against klayout: its merge, and its sized(s, 3) of the
// two pads; XOR sized by -1 empty.
TEST(AnyAngleSeam, PadsAgainstKlayout) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::vector<PadResult> results = PadResults();
  const std::string dir = test::MakeTempDir("any_angle_seam_peer");
  const std::string jobs = dir + "/jobs.txt";
  {
    std::ofstream out(jobs);
    for (const Ring& pad : {kPadA, kPadB}) {
      out << 'S';
      for (const Point<int>& p : pad) out << ' ' << p.x << ' ' << p.y;
      out << "\n";
    }
    for (const PadResult& r : results) {
      out << "J " << r.size << "\n";
      for (const auto& polygon : r.polygons) {
        for (size_t i = 0; i < polygon.size(); ++i) {
          out << (i == 0 ? 'P' : 'H');
          for (const Point<int>& p : polygon[i]) out << ' ' << p.x << ' ' << p.y;
          out << "\n";
        }
      }
    }
  }
  const auto run = test::RunMergedAndSizedJobs(dir, jobs);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (size_t n = 0; n < results.size(); ++n) {
    EXPECT_TRUE(test::JobMatched(run.output, n))
        << results[n].name << " size " << results[n].size << "\n"
        << run.output;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// The pads with one of them given 200 more vertices (an arc at its far
// end), so that the block engine cuts it along the grid before the blocks
// read it, while the other is read whole: the seam, cut by the borders of
// blocks of 3000 and 7000 units at several offsets, still joins without a
// slit, and DoBoolean OR and DoResize by -50 equal goa's work.
TEST(AnyAngleSeam, PolygonsCutAtBlockBordersJoinAlongTheSeam) {
  Ring arc_b = {kPadB[0], kPadB[1]};
  Ring arc_a;
  for (int k = 0; k < 200; ++k) {
    const double t = M_PI * k / 199;
    arc_b.push_back({static_cast<int>(std::lround(131500 - 1500 * std::cos(t))),
                     static_cast<int>(std::lround(205000 + 1500 * std::sin(t)))});
    arc_a.push_back({static_cast<int>(std::lround(113300 - 1500 * std::sin(t))),
                     static_cast<int>(std::lround(122600 - 2400 * std::cos(t)))});
  }
  arc_b.insert(arc_b.end(), kPadB.begin() + 4, kPadB.end());
  arc_a.insert(arc_a.end(), kPadA.begin() + 2, kPadA.end());
  for (const auto& [a0, b0] : {std::pair{kPadA, arc_b}, std::pair{arc_a, kPadB}}) {
    for (int dx = 0; dx < 3000; dx += 411) {
      Ring a = a0, b = b0;
      for (auto& p : a) p.x += dx;
      for (auto& p : b) p.x += dx;
      const PolygonSet input{{Clockwise(a)}, {Clockwise(b)}};
      const PolygonSet merged = Union(input);
      for (const uint32_t block : {3000u, 7000u}) {
        const std::string at = (a.size() > kPadA.size() ? "A" : "B") + std::string(" with an arc") +
                               " dx " + std::to_string(dx) + " block " + std::to_string(block);
        Layout layout;
        Cell* top = layout.GetOrCreateCell("TOP", true);
        top->GetShapesForWrite(Layer{1, 0}).Mutable<Polygon<int>>().push_back(Polygon<int>(a));
        top->GetShapesForWrite(Layer{2, 0}).Mutable<Polygon<int>>().push_back(Polygon<int>(b));
        layout.SetTopCell("TOP");
        layout.SetGeometryOperationOption(2, block);
        ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}),
                  kSuccess)
            << at;
        EXPECT_EQ(TurnBack(StoredRings(layout, Layer{3, 0})), "") << at;
        EXPECT_EQ(test::XorBeyondRounding(LayerPolygons(layout, Layer{3, 0}), merged), 0) << at;
        EXPECT_EQ(DiffFromTwiceResolution(test::LayoutSized(input, -50, 2, block), input, -50), 0)
            << at << " DoResize -50";
      }
    }
  }
}

// Random rotated layouts of abutting shapes. The union (goa's and the block
// engine's OR of the boxes and the rest, on blocks that cut the rows) has
// no outline that turns back; the symmetric difference of the boxes and the
// rest is their union, their difference the boxes, their intersection
// nothing (beyond the rounding of edges); shrinks by 13 and 50, of the
// union and of the layout through goa::Resize and DoResize, equal the same
// work at twice the resolution; and where the spacing check of the merged
// layer pairs long parallel sides along a seam, they bound a gap narrower
// than a unit that the exact union holds (or meet at one end, a wedge), and
// never lie on one another as the two walls of a slit do.
TEST(AnyAngleSeam, RotatedAbuttingLayouts) {
  std::mt19937 rng(63);
  for (int round = 0; round < 10; ++round) {
    const test::AbuttingLayout layout(rng);
    const PolygonSet input = layout.all();
    const std::string at = "round " + std::to_string(round);
    const PolygonSet merged = Union(input);
    ASSERT_EQ(TurnBack(merged), "") << at << " goa::BooleanOR";
    const PolygonSet x = GoaBoolean(kBooleanXor, layout.boxes(), layout.others());
    EXPECT_EQ(TurnBack(x), "") << at << " XOR";
    EXPECT_EQ(test::XorBeyondRounding(x, merged), 0) << at << " XOR";
    const PolygonSet sub = GoaBoolean(kBooleanDifference, layout.boxes(), layout.others());
    EXPECT_EQ(TurnBack(sub), "") << at << " SUB";
    EXPECT_EQ(test::XorBeyondRounding(sub, Union(layout.boxes())), 0) << at << " SUB";
    const PolygonSet both = GoaBoolean(kBooleanIntersection, layout.boxes(), layout.others());
    EXPECT_EQ(Area(Sized(both, -1)), 0) << at << " AND";
    for (const int size : {-13, -50}) {
      const std::string sized = at + " size " + std::to_string(size);
      EXPECT_EQ(DiffFromTwiceResolution(Sized(merged, size), input, size), 0) << sized;
      EXPECT_EQ(DiffFromTwiceResolution(Sized(input, size), input, size), 0)
          << sized << " goa::Resize";
      EXPECT_EQ(DiffFromTwiceResolution(test::LayoutSized(input, size, 2, 5000), input, size), 0)
          << sized << " DoResize";
    }
    // The block engine: the boxes on 1/0 and the rest on 2/0, OR into 3/0.
    Layout engine;
    Cell* top = engine.GetOrCreateCell("TOP", true);
    for (const auto& [set, layer] :
         {std::pair{&layout.boxes(), Layer{1, 0}}, std::pair{&layout.others(), Layer{2, 0}}}) {
      auto& polygons = top->GetShapesForWrite(layer).Mutable<Polygon<int>>();
      for (const auto& polygon : *set) polygons.push_back(Polygon<int>(polygon[0]));
    }
    engine.SetTopCell("TOP");
    engine.SetGeometryOperationOption(2, 5000);
    ASSERT_EQ(engine.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}), kSuccess);
    EXPECT_EQ(TurnBack(StoredRings(engine, Layer{3, 0})), "") << at << " DoBoolean";
    const PolygonSet engine_union = LayerPolygons(engine, Layer{3, 0});
    EXPECT_EQ(test::XorBeyondRounding(engine_union, merged), 0) << at << " DoBoolean";
    DrcOption option;
    option.first_layer = Layer{3, 0};
    option.upper = 100;
    option.lower_inclusive = true;
    option.edge_to_edge = true;
    std::vector<std::pair<Edge<int>, Edge<int>>> pairs;
    ASSERT_EQ(engine.Drc(option, pairs), kSuccess) << at;
    for (const auto& [e, f] : pairs) {
      const double ex = double(e.second.x) - e.first.x, ey = double(e.second.y) - e.first.y;
      const double fx = double(f.second.x) - f.first.x, fy = double(f.second.y) - f.first.y;
      const double le = std::hypot(ex, ey), lf = std::hypot(fx, fy);
      const double sine = std::fabs(ex * fy - ey * fx) / (le * lf);
      if (le <= 100 || lf <= 100 || sine >= std::sin(M_PI / 180)) continue;
      EXPECT_FALSE(ShareAStretch(e.first, e.second, f.first, f.second))
          << at << " spacing pair along a seam: " << e << " " << f;
    }
  }
}

}  // namespace
}  // namespace zoru2
