// A hierarchy 100,000 cells deep tiles on the frame, full and GDSII paths:
// the walk over placed copies keeps its own stack.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "io/oasis/oasis_write.h"
#include "model/cache_grid_param.h"
#include "model/layout.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"
#include "tiling/gdsii_dde_preprocess.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::kL1;
using test::Place;
using test::Translation;

constexpr int kDepth = 100000;
constexpr int kPitch = 10;
const Box<int> kCellBox(0, 0, 8, 8);
// The tile pitch in database units (600 um): two tiles across the chain.
constexpr int kTile = 600000;

// c0 places c1 at (kPitch, 0), c1 places c2, and so on: flattened, cell i
// is the box kCellBox moved by (i * kPitch, 0). Built from the bottom up, so
// that no insertion has ancestors to check.
std::unique_ptr<Layout> MakeChain() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* below = nullptr;
  for (int i = kDepth - 1; i >= 0; --i) {
    Cell* cell = layout->GetOrCreateCell("c" + std::to_string(i), true);
    AddBox(*cell, kL1, kCellBox);
    if (below != nullptr) Place(*cell, *below, Translation(kPitch, 0));
    below = cell;
  }
  layout->SetTopCell("c0");
  return layout;
}

// The dump of the tile cell that holds every flattened box meeting the window.
std::string ExpectedTile(const Box<int>& window, const std::string& name) {
  Layout tile;
  tile.SetDatabaseUnit(0.001);
  Cell* cell = tile.GetOrCreateCell(name, true);
  for (int i = 0; i < kDepth; ++i) {
    const Box<int> b = kCellBox.Transformed(SimpleTransformation{i * kPitch, 0});
    if (StrictlyMeets(window, b)) AddBox(*cell, kL1, b);
  }
  test::DumpOptions dump;
  dump.expand_repetitions = true;
  dump.layout_header = false;
  return test::DumpLayout(tile, dump);
}

DdeOption Input(const std::string& path, test::TileSink& sink) {
  DdeOption option;
  option.inputs.push_back(DdeInput{path, {}, "c0"});
  option.impl = sink.Option(kTile * 0.001, 0, 2);
  return option;
}

class DeepChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(test::MakeTempDir("deep_chain"));
    std::unique_ptr<Layout> chain = MakeChain();
    oasis::OasisWriteOption oasis_option;
    oasis_option.write_cell_by_name = true;
    ASSERT_TRUE(oasis::Write(chain.get(), *dir_ + "/chain.oas", oasis_option));
    ASSERT_TRUE(gdsii::Write(chain.get(), *dir_ + "/chain.gds", gdsii::GdsiiWriteOption()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static void ExpectChainTiles(const test::TileSink& sink) {
    ASSERT_EQ(sink.tiles.size(), 2u);
    for (const auto& [window, dumps] : test::DumpTiles(sink)) {
      ASSERT_EQ(dumps.size(), 1u);
      const uint32_t column = static_cast<uint32_t>(window.low.x / kTile);
      EXPECT_EQ(dumps[0], ExpectedTile(window, CacheGridParam::TileName(0, column))) << window;
    }
  }
  static std::string* dir_;
};

std::string* DeepChainTest::dir_ = nullptr;

TEST_F(DeepChainTest, FramePath) {
  test::TileSink sink;
  ASSERT_EQ(oasis::TryDdePreprocess<FrameLayout>(Input(*dir_ + "/chain.oas", sink)), kDdeSuccess);
  ExpectChainTiles(sink);
}

TEST_F(DeepChainTest, FullOasisPath) {
  test::TileSink sink;
  ASSERT_EQ(oasis::TryDdePreprocess<Layout>(Input(*dir_ + "/chain.oas", sink)), kDdeSuccess);
  ExpectChainTiles(sink);
}

TEST_F(DeepChainTest, GdsiiPath) {
  test::TileSink sink;
  ASSERT_EQ(gdsii::DdePreprocess(Input(*dir_ + "/chain.gds", sink)), kDdeSuccess);
  ExpectChainTiles(sink);
}

}  // namespace
}  // namespace zoru2
