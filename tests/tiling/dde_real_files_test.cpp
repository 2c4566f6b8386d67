// Tile preprocessing of real files end to end: the frame path against
// klayout, frame against full path, worker counts, formats, and the loader's
// reads.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis.h"
#include "model/cache_grid_param.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"
#include "tiling/dde_preprocess.h"
#include "tiling/gdsii_dde_preprocess.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

// The strict RAM32 conversion with CBLOCKs, from shared data.
std::string Ram32() { return test::SharedDataDir() + "/converted/RAM32_1RW1R_strict_cblock.oas"; }

DdeOption Input(const std::string& path, test::TileSink& sink, double tile, double halo,
                int threads) {
  DdeOption option;
  option.inputs.push_back(DdeInput{path, {}, ""});
  // The tile, halo and worker count go to the sink's option in that order.
  option.impl = sink.Option(tile, halo, threads);
  return option;
}

using LayerCounts = std::map<Layer, uint64_t>;

// Shapes per layer of the one cell of a tile image as oasis::Read reads it,
// repeated shapes counted per copy.
LayerCounts ImageCounts(const std::string& image) {
  // The image is parsed from memory. A parse failure leaves the map empty, which cannot equal a
  // non-empty oracle.
  std::unique_ptr<Layout> layout(oasis::Read(image.data(), image.size(), oasis::OasisReadOption()));
  LayerCounts out;
  if (layout == nullptr) return out;
  for (const Cell& cell : layout->GetCellList()) {
    for (const auto& [layer, shapes] : cell.GetShapeMap()) {
      // Layers with no shapes are left out, as in FlatCounts, so the two maps can compare equal.
      if (shapes.Size(false) != 0) out[layer] += shapes.Size(false);
    }
  }
  return out;
}

// Shapes per layer of the flattened source whose boxes strictly overlap the
// window: the brute-force oracle of the tile walk.
LayerCounts FlatCounts(const Cell& flat, const Box<int>& window) {
  LayerCounts out;
  for (const auto& [layer, shapes] : flat.GetShapeMap()) {
    uint64_t n = 0;
    // Each box adds 1 if it strictly meets the window.
    for (const Box<int>& b : shapes.Raw<Box<int>>()) n += StrictlyMeets(window, b);
    for (const Polygon<int>& p : shapes.Raw<Polygon<int>>())
      n += StrictlyMeets(window, p.BoundingBox());
    for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) {
      for (unsigned long i = 0; i < r.Size(); ++i) {
        const Point<int> o = r.repetition.Offset(i);
        // Each copy of a repetition is the shape moved by Offset(i) and tested on its own.
        n += StrictlyMeets(window, r.shape.Transformed(SimpleTransformation{o.x, o.y}));
      }
    }
    for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
      for (unsigned long i = 0; i < r.Size(); ++i) {
        const Point<int> o = r.repetition.Offset(i);
        n += StrictlyMeets(window,
                           r.shape.BoundingBox().Transformed(SimpleTransformation{o.x, o.y}));
      }
    }
    if (n != 0) out[layer] = n;
  }
  return out;
}

TEST(DdeRam32Test, FramePathTilesMatchKlayoutWindows) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TileSink sink;
  // Tiles of 100 with a halo of 1, on four workers.
  ASSERT_EQ(oasis::TryDdePreprocess<FrameLayout>(Input(Ram32(), sink, 100, 1, 4)), kDdeSuccess);
  ASSERT_EQ(sink.calls, 24);  // 12 columns x 2 rows
  oasis::OasisReadOption read;
  read.skip_text = true;
  // Paths become polygons so that FlatCounts, which reads only boxes, polygons and their
  // repetitions, counts them; texts are dropped.
  read.path_to_polygon = true;
  std::unique_ptr<Layout> flat(oasis::Read(Ram32(), read));
  ASSERT_NE(flat, nullptr);
  // Flattening puts every shape into the top cell for the oracle.
  ASSERT_EQ(flat->FlattenTopCell(), kSuccess);
  const std::string dir = test::MakeTempDir("dde_ram32");
  // tiles.txt pairs each tile file, by tab, with its window as low.x,low.y,high.x,high.y for the
  // klayout script.
  std::ofstream list(dir + "/tiles.txt");
  int k = 0;
  for (const auto& [window, images] : sink.tiles) {
    ASSERT_EQ(images.size(), 1u);
    ASSERT_NE(test::DumpImage(images[0]), "<unreadable>");
    ASSERT_NE(images[0], "<missing>");
    const std::string path = dir + "/tile" + std::to_string(k++) + ".oas";
    std::ofstream(path, std::ios::binary) << images[0];
    EXPECT_EQ(ImageCounts(images[0]), FlatCounts(*flat->TopCell(), window)) << window;
    list << path << '\t' << window.low.x << ',' << window.low.y << ',' << window.high.x << ','
         << window.high.y << '\n';
  }
  list.close();
  // The counts above are checked even without klayout; only the comparison is skipped.
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const test::CommandResult r =
      test::RunCommand("klayout -b -r " + test::SourceDir() +
                       "/tests/tiling/tile_window_compare.py -rd src_path=" + Ram32() +
                       " -rd tile_list=" + dir + "/tiles.txt 2>&1");
  // The script prints OK 24 when all 24 tiles match their windows.
  EXPECT_NE(r.output.find("OK 24"), std::string::npos) << r.output;
}

TEST(DdeRam32Test, FrameAndFullPathsGiveTheSameTiles) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TileSink full, frame;
  // The full path on two workers is checked against DdePreprocess on one.
  ASSERT_EQ(oasis::TryDdePreprocess<Layout>(Input(Ram32(), full, 100, 1, 2)), kDdeSuccess);
  ASSERT_EQ(oasis::DdePreprocess(Input(Ram32(), frame, 100, 1, 1)), kDdeSuccess);
  const auto expected = test::DumpTiles(full);
  ASSERT_EQ(expected.size(), 24u);
  EXPECT_EQ(test::DumpTiles(frame), expected);
}

TEST(DdeRam32Test, WorkerCountsGiveTheSameTiles) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TileSink two, eight;
  ASSERT_EQ(oasis::DdePreprocess(Input(Ram32(), two, 100, 1, 2)), kDdeSuccess);
  ASSERT_EQ(oasis::DdePreprocess(Input(Ram32(), eight, 100, 1, 8)), kDdeSuccess);
  ASSERT_EQ(two.calls, 24);
  EXPECT_EQ(test::DumpTiles(two), test::DumpTiles(eight));
}

TEST(DdeRam32Test, EveryPredictedCellIsReadOnce) {
  SKIP_WITHOUT_SHARED_DATA();
  std::shared_ptr<FrameLayout> frame = test::ReadFrame(Ram32(), 4);
  ASSERT_NE(frame, nullptr);
  test::TileSink sink;
  ASSERT_EQ(
      DdePreprocessImpl(std::vector<std::shared_ptr<FrameLayout>>{frame}, sink.Option(100, 1, 8)),
      kDdeSuccess);
  ASSERT_EQ(sink.calls, 24);
  int loaded = 0;
  for (auto& [name, info] : frame->GetCellShapesLoader()->cells()) {
    SCOPED_TRACE(name);
    // loads of at most 1 means every predicted count was high enough.
    EXPECT_LE(info.loads, 1u);        // a count too low would read a cell again
    EXPECT_EQ(info.shapes, nullptr);  // one too high would keep its shapes
    if (info.loads == 1) {
      ++loaded;
      EXPECT_EQ(info.remaining, 0);
    }
  }
  // More than one cell must actually be read, so the checks above are not vacuous.
  EXPECT_GT(loaded, 1);
}

TEST(DdeVexriscvTest, GdsiiAndOasisGiveTheSameTiles) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string dir = test::SharedDataDir() + "/converted/";
  test::TileSink gds, oas;
  // Tiles of 500 with a halo of 5 on eight workers, from the gzipped GDSII and from its strict
  // OASIS conversion.
  ASSERT_EQ(gdsii::DdePreprocess(Input(dir + "vexriscv.gds.gz", gds, 500, 5, 8)), kDdeSuccess);
  ASSERT_EQ(oasis::DdePreprocess(Input(dir + "vexriscv_strict_cblock.oas", oas, 500, 5, 8)),
            kDdeSuccess);
  // 81 tiles from the GDSII run, and the dumps must match the OASIS run window by window.
  EXPECT_EQ(gds.calls, 81);
  EXPECT_EQ(test::DumpTiles(gds), test::DumpTiles(oas));
}

TEST(DdeVexriscvTest, NonStrictFileTilesThroughTheFullPathOnce) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path =
      test::SharedDataDir() + "/klayout/testdata/algo/vexriscv_clocked_r.oas.gz";
  test::TileSink sink;
  // The frame attempt cannot load cells of this file; the full path tiles
  // it, and the sink refuses any tile seen twice.
  ASSERT_EQ(oasis::DdePreprocess(Input(path, sink, 500, 5, 8)), kDdeSuccess);
  EXPECT_GT(sink.calls, 0);
  for (const auto& [window, images] : sink.tiles) {
    ASSERT_EQ(images.size(), 1u);
    // Each tile carries one image, and that image must be readable.
    EXPECT_NE(test::DumpImage(images[0]), "<unreadable>");
  }
}

}  // namespace
}  // namespace zoru2
