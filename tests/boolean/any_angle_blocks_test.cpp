// The block engine's any-angle work gives the one-block result at every
// block size: merges, booleans and sizing read, around each block, every
// shape whose sides come near a side that reaches into the block (the snap
// rounding moves a side by what happens anywhere along it), and the result
// is clipped to the block without rounding, the pieces joined again across
// the borders where the sides they cut were whole. Checked on three strips
// of a real cell turned by 8.9 degrees (two share a corner and part by less
// than a unit, the third crosses both), on a frame of four bars turned by
// 38.3 degrees (rings the block borders cut, holes bridged across them), and
// on random rotated layouts of abutting shapes, against the one-block result
// and, for the strips, against klayout.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/geometry/sizing_compare.h"
#include "tests/support/abutting_layout.h"
#include "tests/support/klayout_snippets.h"
#include "tests/support/simple_ring.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;
using test::Clockwise;
using test::FillLayers;
using test::LayerPolygons;
using test::NotSimple;
using test::SameRegion;
using test::Sized;
using test::XorBeyondRounding;

// Three metal strips of a real cell turned by 8.9 degrees. A and B share the
// corner (-6152,40582) and their long sides part by up to 0.63 units; C
// crosses both and closes the crack between them into a sliver under 0.05
// units wide, which the rounding of C's crossings collapses. A block that
// does not see C keeps the sliver, and a shrink opens it into a channel from
// the block border to the corner.
const Ring kStripA = {{-6152, 40582}, {-6212, 40962}, {28826, 46449}, {28886, 46069}};
const Ring kStripB = {{-6129, 40434}, {-6152, 40582}, {28890, 46069}, {28914, 45921}};
const Ring kStripC = {{-2954, 39159}, {-3270, 41180}, {-3043, 41215}, {-2727, 39195}};

// The stored rings of a layer of the top cell.
std::vector<Ring> StoredRings(const Layout& layout, const Layer& layer) {
  std::vector<Ring> rings;
  for (const Polygon<int>& p : layout.TopCell()->GetShapes(layer).Raw<Polygon<int>>()) {
    Ring& ring = rings.emplace_back();
    for (uint64_t i = 0; i < p.VertexCount(); ++i) ring.push_back(p.Vertex(i));
  }
  for (const Box<int>& b : layout.TopCell()->GetShapes(layer).Raw<Box<int>>()) {
    rings.push_back(Clockwise({b.low, {b.low.x, b.high.y}, b.high, {b.high.x, b.low.y}}));
  }
  return rings;
}

// The first ring of the layer that is not simple, "" when all are.
std::string FirstNotSimple(const Layout& layout, const Layer& layer) {
  for (const Ring& ring : StoredRings(layout, layer)) {
    const std::string why = NotSimple(ring);
    if (!why.empty()) return why;
  }
  return "";
}

std::vector<Ring> Moved(const std::vector<Ring>& rings, int dx) {
  std::vector<Ring> out = rings;
  for (Ring& r : out) {
    for (Point<int>& p : r) p.x += dx;
  }
  return out;
}

PolygonSet MovedBack(PolygonSet set, int dx) {
  for (auto& polygon : set) {
    for (Ring& r : polygon) {
      for (Point<int>& p : r) p.x -= dx;
    }
  }
  return set;
}

// The work on the strips at one block size: DoResize of the three on one
// layer, DoBoolean OR of A (1/0) with B and C (2/0).
struct StripRun {
  std::string name;
  PolygonSet resized[2];  // -13, -50
  PolygonSet united;
};

constexpr int kSizes[2] = {-13, -50};

StripRun RunStrips(uint32_t block, uint32_t threads, int dx, const Box<int>* anchor) {
  StripRun run;
  run.name = "block " + std::to_string(block) + " threads " + std::to_string(threads) + " dx " +
             std::to_string(dx);
  const std::vector<Ring> a = Moved({kStripA}, dx);
  const std::vector<Ring> bc = Moved({kStripB, kStripC}, dx);
  std::vector<Ring> all = a;
  all.insert(all.end(), bc.begin(), bc.end());
  for (int k = 0; k < 2; ++k) {
    Layout layout;
    FillLayers(layout, {all}, threads, block, anchor);
    EXPECT_EQ(layout.DoResize(Layer{1, 0}, Layer{3, 0}, kSizes[k]), kSuccess) << run.name;
    EXPECT_EQ(FirstNotSimple(layout, Layer{3, 0}), "") << run.name << " size " << kSizes[k];
    run.resized[k] = MovedBack(LayerPolygons(layout, Layer{3, 0}), dx);
  }
  Layout layout;
  FillLayers(layout, {a, bc}, threads, block, anchor);
  EXPECT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}), kSuccess)
      << run.name;
  EXPECT_EQ(FirstNotSimple(layout, Layer{3, 0}), "") << run.name << " OR";
  run.united = MovedBack(LayerPolygons(layout, Layer{3, 0}), dx);
  if (anchor != nullptr) {
    // The anchor comes back too; only the strips are compared.
    PolygonSet strips;
    for (auto& polygon : run.united) {
      if (polygon[0][0].y > anchor->high.y + 10) strips.push_back(polygon);
    }
    run.united = strips;
    for (PolygonSet& r : run.resized) {
      PolygonSet kept;
      for (auto& polygon : r) {
        if (polygon[0][0].y > anchor->high.y + 100) kept.push_back(polygon);
      }
      r = kept;
    }
  }
  return run;
}

// Every block size and the default block with the strips on a border (the
// anchor box puts the grid's origin near (0, 0); the strips moved right by
// about 500,000 cross the first border), on one and two threads. Made once.
const std::vector<StripRun>& StripRuns() {
  static const std::vector<StripRun> runs = [] {
    std::vector<StripRun> made;
    for (const uint32_t threads : {1u, 2u}) {
      for (const uint32_t block : {0u, 173u, 500u, 1000u, 2000u, 5000u}) {
        made.push_back(RunStrips(block, threads, 0, nullptr));
      }
      const Box<int> anchor(0, 0, 10, 10);
      for (const int dx : {503600, 504800, 506000}) {
        made.push_back(RunStrips(500000, threads, dx, &anchor));
      }
    }
    return made;
  }();
  return runs;
}

TEST(AnyAngleBlocks, CrossedStripsAtEveryBlockSize) {
  const std::vector<StripRun>& runs = StripRuns();
  const StripRun& one = runs.front();
  ASSERT_EQ(one.name, "block 0 threads 1 dx 0");
  for (const StripRun& run : runs) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(XorBeyondRounding(run.resized[k], one.resized[k]), 0)
          << run.name << " DoResize " << kSizes[k];
      EXPECT_EQ(XorBeyondRounding(Sized(run.united, kSizes[k]), Sized(one.united, kSizes[k])), 0)
          << run.name << " OR shrunk by " << -kSizes[k];
    }
    EXPECT_EQ(XorBeyondRounding(run.united, one.united), 0) << run.name << " OR";
  }
}

// The same results against klayout: its merge of the strips, and its
// sized(s, 3); XOR sized by -1 empty away from the strips' sharp corners.
TEST(AnyAngleBlocks, CrossedStripsAgainstKlayout) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::vector<StripRun>& runs = StripRuns();
  const std::string dir = test::MakeTempDir("any_angle_blocks_peer");
  const std::string jobs = dir + "/jobs.txt";
  std::vector<std::string> names;
  {
    std::ofstream out(jobs);
    for (const Ring& strip : {kStripA, kStripB, kStripC}) {
      out << 'S';
      for (const Point<int>& p : strip) out << ' ' << p.x << ' ' << p.y;
      out << "\n";
    }
    const auto job = [&](const std::string& name, int size, const PolygonSet& set) {
      names.push_back(name + " size " + std::to_string(size));
      out << "J " << size << "\n";
      for (const auto& polygon : set) {
        for (size_t i = 0; i < polygon.size(); ++i) {
          out << (i == 0 ? 'P' : 'H');
          for (const Point<int>& p : polygon[i]) out << ' ' << p.x << ' ' << p.y;
          out << "\n";
        }
      }
    };
    for (const StripRun& run : runs) {
      job(run.name + " OR", 0, run.united);
      for (int k = 0; k < 2; ++k) job(run.name + " DoResize", kSizes[k], run.resized[k]);
    }
  }
  const auto run = test::RunMergedAndSizedJobs(dir, jobs);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (size_t n = 0; n < names.size(); ++n) {
    EXPECT_TRUE(test::JobMatched(run.output, n)) << names[n] << "\n" << run.output;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// Four bars of a real cell turned by 38.3 degrees, forming a frame: as
// drawn (the bars and the short ones between them share corners and part by
// less than a unit, so the frame stays open at those seams, as klayout
// keeps it), and a frame of the same size whose bars overlap at the corners,
// closed around a hole. The OR of the bars (the long
// ones on 1/0, the short ones on 2/0) gives simple rings at every block
// size: where a block border cuts the frame, the hole's bridge may run to the
// border and across it, and the joined ring must not cross itself.
TEST(AnyAngleBlocks, FrameRingsAreSimpleAtEveryBlockSize) {
  const std::vector<Ring> long_bars = {
      {{-2220, 3013}, {-4079, 5367}, {38464, 38965}, {40323, 36611}},
      {{64, 121}, {-209, 466}, {42334, 34064}, {42607, 33719}}};
  const std::vector<Ring> short_bars = {
      {{42091, 33872}, {40080, 36419}, {40323, 36611}, {42334, 34064}},
      {{-209, 466}, {-2220, 3013}, {-1796, 3347}, {215, 801}}};
  // A frame of the same size whose bars overlap at the corners, turned the
  // same way: closed around a hole.
  const auto turned = [](double x, double y) {
    const double c = std::cos(38.3 * M_PI / 180), s = std::sin(38.3 * M_PI / 180);
    return Point<int>(static_cast<int>(std::lround(c * x - s * y)),
                      static_cast<int>(std::lround(s * x + c * y)));
  };
  const auto bar = [&turned](double x0, double y0, double x1, double y1) {
    return Clockwise({turned(x0, y0), turned(x0, y1), turned(x1, y1), turned(x1, y0)});
  };
  const std::vector<Ring> closed_long = {bar(0, 0, 54000, 400), bar(0, 2600, 54000, 3000)};
  const std::vector<Ring> pushed = {bar(0, 0, 350, 3000), bar(53650, 0, 54000, 3000)};
  const struct {
    const std::vector<Ring>* longs;
    const std::vector<Ring>* shorts;
    const char* name;
  } frames[] = {{&long_bars, &short_bars, "as drawn"}, {&closed_long, &pushed, "closed"}};
  for (const auto& [longs, shorts, name] : frames) {
    PolygonSet one;
    for (const uint32_t block : {0u, 1000u, 5000u, 20000u, 3000u, 7000u, 11000u}) {
      for (const uint32_t threads : {1u, 2u}) {
        const std::string at = std::string(name) + " block " + std::to_string(block) + " threads " +
                               std::to_string(threads);
        Layout layout;
        FillLayers(layout, {*longs, *shorts}, threads, block);
        ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}),
                  kSuccess)
            << at;
        EXPECT_EQ(FirstNotSimple(layout, Layer{3, 0}), "") << at;
        const PolygonSet united = LayerPolygons(layout, Layer{3, 0});
        if (block == 0 && threads == 1) {
          one = united;
          size_t holes = 0;
          for (const auto& polygon : united) holes += polygon.size() - 1;
          EXPECT_EQ(holes, name == std::string("closed") ? 1u : 0u) << at;
        }
        EXPECT_EQ(XorBeyondRounding(united, one), 0) << at;
      }
    }
  }
}

// A turned plate with holes of several sizes, given as one ring (its holes
// bridged in), merged through LayerBinning at block sizes where some holes
// lie within a block that the plate covers whole (their bridges would leave
// the block), some are cut by block borders and some lie near the plate's
// edge: every block size gives the plate back exactly, as one polygon whose
// ring is simple, on one thread and on three.
TEST(AnyAngleBlocks, HolesJoinTheirOutlineAfterTheBlocksAre) {
  const auto turned = [](const std::vector<std::pair<int, int>>& points) {
    const double c = std::cos(27.5 * M_PI / 180), s = std::sin(27.5 * M_PI / 180);
    Ring ring;
    for (const auto& [x, y] : points) {
      ring.emplace_back(static_cast<int>(std::lround(c * x - s * y)),
                        static_cast<int>(std::lround(s * x + c * y)));
    }
    return Clockwise(ring);
  };
  const auto square = [&turned](int x, int y, int side) {
    return turned({{x, y}, {x, y + side}, {x + side, y + side}, {x + side, y}});
  };
  AnyAngleSegmentData<int> plate, holes;
  const Ring outline = turned({{0, 0}, {0, 8000}, {12000, 8000}, {12000, 0}});
  plate.AddRing(outline.data(), outline.size());
  for (const auto& [x, y, side] : std::vector<std::tuple<int, int, int>>{
           {5100, 3100, 300}, {1500, 1500, 1700}, {8000, 2000, 900}, {300, 6500, 1000},
           {10300, 5600, 250}, {3300, 5200, 2100}, {7400, 6100, 120}}) {
    const Ring hole = square(x, y, side);
    holes.AddRing(hole.data(), hole.size());
  }
  plate.Boolean(plate, holes, kBooleanDifference);
  AnyAngleRings<int> bridged;
  plate.GetRings(bridged);
  ASSERT_EQ(bridged.size(), 1u);
  const std::vector<Ring> input = {Ring(bridged[0].begin(), bridged[0].end())};
  for (const uint32_t block : {0u, 700u, 1300u, 2000u, 2900u, 4100u}) {
    for (const uint32_t threads : {1u, 3u}) {
      const std::string at = "block " + std::to_string(block) + " threads " +
                             std::to_string(threads);
      Layout layout;
      FillLayers(layout, {input}, threads, block);
      ASSERT_EQ(layout.LayerBinning(Layer{1, 0}, Layer{2, 0}), kSuccess) << at;
      EXPECT_TRUE(SameRegion(layout, Layer{1, 0}, Layer{2, 0})) << at;
      EXPECT_EQ(StoredRings(layout, Layer{2, 0}).size(), 1u) << at;
      EXPECT_EQ(FirstNotSimple(layout, Layer{2, 0}), "") << at;
    }
  }
}

// Random rotated layouts of abutting shapes (the seam tests' generator) on
// random block sizes: the OR of the boxes (1/0) and the rest (2/0) and
// DoResize by +-13 and +-50 of all of them equal the one-block results
// within a unit, every ring written is simple, and a second merge of the OR
// gives it back exactly.
TEST(AnyAngleBlocks, RotatedAbuttingLayoutsAtRandomBlockSizes) {
  std::mt19937 rng(68);
  for (int round = 0; round < 6; ++round) {
    const test::AbuttingLayout layout(rng);
    std::vector<Ring> boxes, others, all;
    for (const auto& polygon : layout.boxes()) boxes.push_back(polygon[0]);
    for (const auto& polygon : layout.others()) others.push_back(polygon[0]);
    all = boxes;
    all.insert(all.end(), others.begin(), others.end());
    std::vector<uint32_t> blocks = {0};
    for (int k = 0; k < 3; ++k)
      blocks.push_back(std::uniform_int_distribution<uint32_t>(300, 9000)(rng));
    PolygonSet one_union;
    std::vector<PolygonSet> one_sized;
    for (const uint32_t block : blocks) {
      const uint32_t threads = block % 2 == 0 ? 2 : 1;
      const std::string at = "round " + std::to_string(round) + " block " + std::to_string(block);
      Layout engine;
      FillLayers(engine, {boxes, others}, threads, block);
      ASSERT_EQ(engine.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}), kSuccess)
          << at;
      EXPECT_EQ(FirstNotSimple(engine, Layer{3, 0}), "") << at << " OR";
      ASSERT_EQ(engine.LayerBinning(Layer{3, 0}, Layer{4, 0}), kSuccess) << at;
      EXPECT_TRUE(SameRegion(engine, Layer{3, 0}, Layer{4, 0})) << at << " second merge";
      const PolygonSet united = LayerPolygons(engine, Layer{3, 0});
      if (block == 0) one_union = united;
      EXPECT_EQ(XorBeyondRounding(united, one_union), 0) << at << " OR";
      size_t k = 0;
      for (const int size : {-13, -50, 13, 50}) {
        Layout sized;
        FillLayers(sized, {all}, threads, block);
        ASSERT_EQ(sized.DoResize(Layer{1, 0}, Layer{2, 0}, size), kSuccess) << at;
        EXPECT_EQ(FirstNotSimple(sized, Layer{2, 0}), "") << at << " size " << size;
        const PolygonSet result = LayerPolygons(sized, Layer{2, 0});
        if (block == 0) one_sized.push_back(result);
        EXPECT_EQ(XorBeyondRounding(result, one_sized[k]), 0) << at << " size " << size;
        ++k;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
