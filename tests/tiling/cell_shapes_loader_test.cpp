// The on-demand cell loader: predicted request counts, loads and releases.

#include "io/oasis/cell_shapes_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/oasis/frame_layout.h"
#include "model/layout.h"
#include "model/tile_walk.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::kL1;
using test::Place;
using test::Translation;

using test::Captured;

// T places: X once over three windows of row 0; Y as a 2 x 2 array, one
// copy per window; Z, which has no shapes. V is a second root, never placed.
// The grid: 2 rows and 3 columns of 100 x 100 windows from the origin.
class CellShapesLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = test::MakeTempDir("cell_loader") + "/t.oas";
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    Cell* t = layout.GetOrCreateCell("T", true);
    Cell* x = layout.GetOrCreateCell("X", true);
    Cell* y = layout.GetOrCreateCell("Y", true);
    Cell* z = layout.GetOrCreateCell("Z", true);
    Cell* v = layout.GetOrCreateCell("V", true);
    // X's 250-wide box, placed at x 10, spans 10..260 and so meets columns 0, 1 and 2 of row 0.
    AddBox(*x, kL1, Box<int>(0, 0, 250, 50));
    AddBox(*y, kL1, Box<int>(0, 0, 20, 20));
    AddBox(*v, kL1, Box<int>(0, 0, 20, 20));
    Place(*t, *x, Translation(10, 0));
    // The copies start at (40, 40) and are 100 apart on each axis, so each of the four windows of
    // columns 0-1 in rows 0-1 gets one 20 x 20 copy.
    Place(*t, *y, test::TranslatedArray(40, 40, ArrayInfo{2, 2, {0, 100}, {100, 0}}));
    // Z is placed although it has no shapes, so the window count and the copy count treat it
    // differently.
    Place(*t, *z, Translation(0, 0));
    layout.SetTopCell("T");
    test::WriteStrictOasis(layout, path_);
    frame_ = test::ReadFrame(path_);
    ASSERT_NE(frame_, nullptr);
    ASSERT_EQ(frame_->SetTopCell("T"), 0);
    // Steps and window sizes are all 100, so neighbouring windows abut without overlap.
    grid_.step_x = grid_.step_y = grid_.width = grid_.height = 100;
    grid_.rows = 2;
    grid_.columns = 3;
  }
  CellShapesLoader::CountTable Count() {
    CellShapesLoader::CountTable counts;
    // The root is walked as one copy under the identity transformation. StatRefCount adds, for
    // each cell, the number of windows each placed copy of it meets.
    const FrameInstance top(frame_->TopCell(), tile_walk::SingleCopy(SimpleTransformation()));
    CellShapesLoader::StatRefCount(top, SimpleTransformation(), grid_, counts);
    return counts;
  }
  CellShapesLoader& loader() { return *frame_->GetCellShapesLoader(); }

  std::string path_;
  std::unique_ptr<FrameLayout> frame_;
  CacheGridParam grid_;
};

TEST_F(CellShapesLoaderTest, CountsAreTheWindowsEachPlacedCopyMeets) {
  CellShapesLoader::CountTable counts = Count();
  // T's bounding box, x 10..260 by y 0..160, meets all 2 x 3 windows.
  EXPECT_EQ(counts["T"], 6u);
  EXPECT_EQ(counts["X"], 3u);
  EXPECT_EQ(counts["Y"], 4u);
  // A cell with no shapes and a root that is never placed get no entry.
  EXPECT_EQ(counts.count("Z"), 0u);
  EXPECT_EQ(counts.count("V"), 0u);

  CellShapesLoader::CountTable copies;
  const FrameInstance top(frame_->TopCell(), tile_walk::SingleCopy(SimpleTransformation()));
  // This overload counts placed copies rather than windows, so Z, though it has no shapes, now
  // counts once.
  CellShapesLoader::StatRefCount(top, 1, copies);
  EXPECT_EQ(copies["Y"], 4u);
  EXPECT_EQ(copies["Z"], 1u);
}

TEST_F(CellShapesLoaderTest, ShapesAreKeptUntilTheLastPredictedRequest) {
  // Each cell's remaining requests come from the table; X gets 3.
  loader().SetQueryCountInfo(Count());
  auto first = loader().QueryCellShapes("X");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->count(kL1), 1u);
  EXPECT_EQ(first->at(kL1).Raw<Box<int>>().size(), 1u);
  // The second and third requests share the one read. The third brings remaining to 0 and the
  // loader drops its pointer, while first still owns the shapes.
  EXPECT_EQ(loader().QueryCellShapes("X"), first);
  EXPECT_EQ(loader().QueryCellShapes("X"), first);
  EXPECT_EQ(loader().LoadCount("X"), 1u);
  EXPECT_EQ(loader().Find("X")->shapes, nullptr);  // the loader let go
  // A fourth request reads the cell again.
  auto fourth = loader().QueryCellShapes("X");
  ASSERT_NE(fourth, nullptr);
  // With no count left, the fourth request makes a new read and the load counter goes to 2.
  EXPECT_NE(fourth, first);
  EXPECT_EQ(loader().LoadCount("X"), 2u);

  // Never counted: read at every request, never kept.
  EXPECT_NE(loader().QueryCellShapes("V"), nullptr);
  EXPECT_NE(loader().QueryCellShapes("V"), nullptr);
  // V has no entry in the table, so nothing holds its shapes and each request reads the cell
  // again.
  EXPECT_EQ(loader().LoadCount("V"), 2u);
}

TEST_F(CellShapesLoaderTest, UnknownNamesAndCellsWithoutRecord) {
  loader().SetQueryCountInfo(Count());
  // An unknown name answers null and logs nothing.
  std::string log = Captured([&] { EXPECT_EQ(loader().QueryCellShapes("nothing"), nullptr); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(loader().Find("nothing"), nullptr);
  // An entry without a record answers null and still counts down.
  FrameCell* extra = frame_->GetOrCreateCell("W", true);
  // The five names already fill the frame's cell vector, so W gets a loader entry directly below
  // instead.
  ASSERT_EQ(extra, nullptr);  // the cell vector is full: all five names have cells
  // operator[] creates the entry with remaining 2 but with no record to read.
  loader().cells()["W"].remaining = 2;
  bool failed = true;
  // The overload with failed reports false here: null for a missing record is not a failure, and
  // the count still drops to 1.
  EXPECT_EQ(loader().QueryCellShapes("W", failed), nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(loader().Find("W")->remaining, 1);

  CellShapesLoader::CountTable big;
  // remaining holds the count modulo 2^32, so (1 << 32) + 5 becomes 5.
  big["X"] = (uint64_t{1} << 32) + 5;
  big["unknown"] = 3;
  loader().SetQueryCountInfo(big);
  EXPECT_EQ(loader().Find("X")->remaining, 5);
  // A table name with no entry is ignored rather than added.
  EXPECT_EQ(loader().Find("unknown"), nullptr);

  CellShapesLoader fresh;
  // A loader on which Init never ran answers null and logs that it is not initialized.
  log = Captured([&] { EXPECT_EQ(fresh.QueryCellShapes("X"), nullptr); });
  EXPECT_NE(log.find("oasis cell loader has not been initialized."), std::string::npos);
}

TEST_F(CellShapesLoaderTest, ConcurrentFirstRequestsReadTheFileOnce) {
  // Twenty rounds give the two threads varied interleavings of the first request.
  for (int round = 0; round < 20; ++round) {
    CellShapesLoader::CountTable counts;
    counts["Y"] = 2;
    loader().SetQueryCountInfo(counts);
    // Loads from earlier rounds are read first, so each round checks for exactly one new load.
    const uint64_t loads = loader().LoadCount("Y");
    CellShapesLoader::ShapesPtr got[2];
    std::thread a([&] { got[0] = loader().QueryCellShapes("Y"); });
    std::thread b([&] { got[1] = loader().QueryCellShapes("Y"); });
    a.join();
    b.join();
    ASSERT_NE(got[0], nullptr);
    // Both threads share the single read; after the second request the count is 0 and the loader
    // drops its pointer.
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(loader().LoadCount("Y"), loads + 1);
    EXPECT_EQ(loader().Find("Y")->shapes, nullptr);
  }
}

TEST(CellShapesLoaderInitTest, FilesWithoutOffsetsOrCellsAreRefused) {
  const std::string dir = test::MakeTempDir("cell_loader_init");
  CellShapesLoader loader;
  // A path with no file fails with the offsets message, and the loader stays uninitialized.
  std::string log = Captured([&] { EXPECT_FALSE(loader.Init(dir + "/missing.oas", {})); });
  EXPECT_NE(log.find("oasis cell loader init failed. this oas do not support get cell offsets."),
            std::string::npos);
  EXPECT_FALSE(loader.IsInitialized());

  Layout empty;
  empty.SetDatabaseUnit(0.001);
  test::WriteStrictOasis(empty, dir + "/empty.oas");
  CellShapesLoader none;
  // A file with no cells also fails Init, with the shorter message.
  log = Captured([&] { EXPECT_FALSE(none.Init(dir + "/empty.oas", {})); });
  EXPECT_NE(log.find("oasis cell loader init failed."), std::string::npos);
  EXPECT_FALSE(none.IsInitialized());
}

}  // namespace
}  // namespace zoru2
