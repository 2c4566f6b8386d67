// The bucket index of large stores: a tile filled through it equals a tile
// filled by scanning the whole store, under every kind of placement.

#include "model/shapes_grid_index.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/layout.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/support/layout_dump.h"
#include "tiling/tile_shapes_processor.h"

namespace zoru2 {
namespace {

// Builds 6000 boxes within ±50000 with sides from 0 to 300, so empty boxes occur. It also adds a
// triangle every 4th step, a 3 x 4 box repetition every 50th and a 2000-long path of width 40
// every 97th, so every shape kind the index buckets is present.
Shapes RandomStore(std::mt19937& rng) {
  Shapes s;
  std::uniform_int_distribution<int> pos(-50000, 50000);
  std::uniform_int_distribution<int> size(0, 300);
  for (int i = 0; i < 6000; ++i) {
    const int x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
    s.Mutable<Box<int>>().push_back(Box<int>(x, y, x + w, y + h));
    if (i % 4 == 0) {
      const Point<int> pts[3] = {{x, y}, {x + w + 1, y}, {x, y + h + 1}};
      s.Mutable<Polygon<int>>().push_back(Polygon<int>(pts, 3));
    }
    if (i % 50 == 0) {
      s.Mutable<ShapeRepetition<Box<int>>>().emplace_back(
          Box<int>(x, y, x + 10, y + 10), Repetition(ArrayInfo{3, 4, {0, 700}, {900, 0}}));
    }
    if (i % 97 == 0) {
      Point<int>* p = AllocatePoints(2);
      p[0] = Point<int>(x, y);
      p[1] = Point<int>(x + 2000, y);
      Path<int> path;
      path.Init(p, 2, 40, 0, 0);
      s.Mutable<Path<int>>().push_back(std::move(path));
    }
  }
  return s;
}

TEST(ShapesGridIndexTest, CandidatesFillTilesLikeAFullScan) {
  // The fixed seed makes the store, the windows and any failure reproducible.
  std::mt19937 rng(5);
  const Shapes store = RandomStore(rng);
  // Asserted first so that the comparison below runs on a store the index accepts.
  ASSERT_TRUE(ShapesGridIndex::Worthwhile(store));
  const ShapesGridIndex index(store);
  const TransformationVariant placements[] = {
      SimpleTransformation{0, 0},        SimpleTransformation{12345, -999},
      Transformation{100, 200, 1, 1},    Transformation{-7, 3, -1, 2},
      Transformation{0.5, 0, 2.5, 3},    Transformation{1000, -1000, -0.5, 1},
      Transformation{30000, 0, 0.25, 0},
  };
  // Windows reach ±120000, beyond the store's ±50300, so some miss every shape and others cover
  // only part. The placements include rotations, mirroring and fractional magnifications.
  std::uniform_int_distribution<int> pos(-120000, 120000);
  std::uniform_int_distribution<int> size(1, 20000);
  std::vector<ShapesGridIndex::Entry> candidates;
  for (const TransformationVariant& t : placements) {
    for (int k = 0; k < 40; ++k) {
      const int x = pos(rng), y = pos(rng);
      const Box<int> window(x, y, x + size(rng), y + size(rng));
      Layout a, b;
      Cell* scanned = a.GetOrCreateCell("T", true);
      Cell* indexed = b.GetOrCreateCell("T", true);
      TileShapesProcessor scan(store, Layer{1, 0}, window, *scanned);
      std::visit([&](const auto& tt) { scan.ProcessAll(tt); }, t);
      // The same candidate vector is reused for every window. The indexed tile must match the full
      // scan shape for shape, which is checked on the dumped layouts.
      index.Candidates(window, t, candidates);
      TileShapesProcessor through(store, Layer{1, 0}, window, *indexed);
      std::visit([&](const auto& tt) { through.ProcessCandidates(tt, candidates); }, t);
      test::DumpOptions dump;
      dump.layout_header = false;
      ASSERT_TRUE(test::DumpsEqual(test::DumpLayout(a, dump), test::DumpLayout(b, dump)))
          << t << " " << window;
    }
  }
}

}  // namespace
}  // namespace zoru2
