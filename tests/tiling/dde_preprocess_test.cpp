// The tile preprocessing core and the GDSII and OASIS entries: refusals and
// results on small layouts.

#include "tiling/dde_preprocess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "io/oasis/frame_layout.h"
#include "model/layout.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"
#include "tiling/gdsii_dde_preprocess.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::kL1;
using test::kL2;

using test::Captured;

// A single root TOP with one size x size box on kL1, at database unit dbu.
std::shared_ptr<Layout> Square(double dbu, int size) {
  auto layout = std::make_shared<Layout>();
  layout->SetDatabaseUnit(dbu);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  AddBox(*top, kL1, Box<int>(0, 0, size, size));
  layout->ResetTopCell(top);
  return layout;
}

TEST(DdePreprocessImplTest, RefusalsComeInTheirOrder) {
  struct Case {
    const char* name;
    bool with_layout;
    double width, height;
    bool with_callback;
    unsigned long result;
    const char* message;
  };
  const char* kSize = "Tile size is invalid in DDE preprocessing.";
  const char* kCallback = "Tile oas callback is not set in DDE preprocessing.";
  // The checks run in order: layout first, then tile size, then the callback. The first row breaks
  // all three and still gets the layout message and kDdeFailure. At a unit of 0.001 a size must
  // reach half a unit, 0.0005, so 0.0004 and 1e-9 are refused.
  const Case cases[] = {
      {"no layout, whatever else", false, 0, 0, false, kDdeFailure,
       "No layout found in DDE preprocessing."},
      {"width 1e-9", true, 1e-9, 1, true, kDdeInvalidParameter, kSize},
      {"height 0", true, 1, 0, true, kDdeInvalidParameter, kSize},
      {"negative width", true, -1, 1, true, kDdeInvalidParameter, kSize},
      {"below half a unit", true, 0.0004, 1, true, kDdeInvalidParameter, kSize},
      {"size before callback", true, 0, 1, false, kDdeInvalidParameter, kSize},
      {"no callback", true, 1, 1, false, kDdeInvalidParameter, kCallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TileSink sink;
    // Halo 0 and one worker; the height is then set for each case.
    DdeImplOption option = sink.Option(c.width, 0, 1);
    option.tile_height = c.height;
    if (!c.with_callback) option.tile_callback = nullptr;
    std::vector<std::shared_ptr<Layout>> layouts;
    if (c.with_layout) layouts.push_back(Square(0.001, 1000));
    unsigned long result = 0;
    const std::string log = Captured([&] { result = DdePreprocessImpl(layouts, option); });
    EXPECT_EQ(result, c.result);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // A size refusal stops before the callback check, so the callback message never appears.
    if (std::string(c.message) == kSize) {
      EXPECT_EQ(log.find(kCallback), std::string::npos);
    }
    EXPECT_EQ(sink.calls, 0);
  }
  std::vector<std::shared_ptr<FrameLayout>> frames;
  test::TileSink sink;
  // An empty list of frames is refused as well.
  EXPECT_EQ(DdePreprocessImpl(frames, sink.Option(1, 0, 1)), kDdeFailure);
}

TEST(DdePreprocessImplTest, TinyTilesAndSharedLayouts) {
  // A unit just above the smallest allowed: tiles of 2e-9 are one unit.
  std::vector<std::shared_ptr<Layout>> layouts{Square(1.5e-9, 3)};
  test::TileSink sink;
  // 2e-9 over a unit of 1.5e-9 is about 1.33 units, which comes to one unit, so the 3-unit square
  // splits into 3 x 3 = 9 tiles.
  EXPECT_EQ(DdePreprocessImpl(layouts, sink.Option(2e-9, 0, 2)), kDdeSuccess);
  EXPECT_EQ(sink.calls, 9);
  // The run keeps no copy of the layout pointer after it returns.
  EXPECT_EQ(layouts[0].use_count(), 1);
  // A negative thread count still tiles, on one worker.
  test::TileSink negative;
  // 4.5e-9 is exactly 3 units, so one tile covers the whole square, even with a negative halo and
  // a negative worker count.
  EXPECT_EQ(DdePreprocessImpl(layouts, negative.Option(4.5e-9, -1, -4)), kDdeSuccess);
  EXPECT_EQ(negative.calls, 1);
  // A split that fails (no top cell) answers all ones.
  auto no_top = std::make_shared<Layout>();
  no_top->SetDatabaseUnit(0.001);
  // A layout with no top cell cannot be split.
  EXPECT_EQ(DdePreprocessImpl(std::vector<std::shared_ptr<Layout>>{no_top}, sink.Option(1, 0, 1)),
            kDdeFailure);
}

// Two roots, TOP and OTHER, on layers 1/0, 1/5 and 2/0; written as GDSII and
// as strict OASIS.
class DdeEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("dde_entry");
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    Cell* top = layout.GetOrCreateCell("TOP", true);
    Cell* other = layout.GetOrCreateCell("OTHER", true);
    // TOP is 1000 units square; tiles of 0.5 at a unit of 0.001 are 500 units, so they cut it 2 x
    // 2.
    AddBox(*top, kL1, Box<int>(0, 0, 1000, 1000));
    AddBox(*top, Layer{1, 5}, Box<int>(0, 0, 100, 100));
    AddBox(*top, kL2, Box<int>(0, 0, 200, 200));
    AddBox(*other, kL1, Box<int>(0, 0, 5000, 5000));
    gds_ = dir_ + "/two.gds";
    oas_ = dir_ + "/two.oas";
    gdsii::GdsiiWriteOption gds_option;
    ASSERT_TRUE(gdsii::Write(&layout, gds_, gds_option));
    test::WriteStrictOasis(layout, oas_);
  }
  DdeOption Option(const std::string& path, test::TileSink& sink, const char* top = "TOP") {
    DdeOption option;
    // Only layers 1/0 and 1/5 are asked for, under the named top cell.
    option.inputs.push_back(DdeInput{path, {{1, 0}, {1, 5}}, top});
    // Tiles of 0.5, no halo and a worker count of 0.
    option.impl = sink.Option(0.5, 0, 0);
    return option;
  }
  std::string dir_, gds_, oas_;
};

TEST_F(DdeEntryTest, LayerPairsAndTopCellChoose) {
  for (const std::string& path : {gds_, oas_}) {
    SCOPED_TRACE(path);
    test::TileSink sink;
    const bool gds = path == gds_;
    const DdeOption option = Option(path, sink);
    EXPECT_EQ(gds ? gdsii::DdePreprocess(option) : oasis::DdePreprocess(option), kDdeSuccess);
    // Four tiles: only TOP is tiled, although OTHER spans 5000 units.
    ASSERT_EQ(sink.calls, 4);
    const auto dumps = test::DumpTiles(sink);
    const std::string& first = dumps.at(Box<int>(0, 0, 500, 500))[0];
    EXPECT_NE(first.find("layer 1/5"), std::string::npos) << first;
    // 2/0 is not among the asked-for layers, so the tile has 1/5 but not 2/0.
    EXPECT_EQ(first.find("layer 2/0"), std::string::npos) << first;

    test::TileSink bad;
    const DdeOption missing_top = Option(path, bad, "NOPE");
    // An absent top cell is a parameter refusal rather than a failure.
    EXPECT_EQ(gds ? gdsii::DdePreprocess(missing_top) : oasis::DdePreprocess(missing_top),
              kDdeInvalidParameter);
    EXPECT_EQ(bad.calls, 0);

    // A second input that does not exist: all ones, and no tile.
    test::TileSink two;
    DdeOption second_missing = Option(path, two);
    // A missing second input fails the whole run before any tile of the first input is sent.
    second_missing.inputs.push_back(DdeInput{dir_ + "/missing", {}, ""});
    EXPECT_EQ(gds ? gdsii::DdePreprocess(second_missing) : oasis::DdePreprocess(second_missing),
              kDdeFailure);
    EXPECT_EQ(two.calls, 0);

    test::TileSink none;
    DdeOption empty;
    empty.impl = none.Option(1, 0, 1);
    // Options with no inputs fail.
    EXPECT_EQ(gds ? gdsii::DdePreprocess(empty) : oasis::DdePreprocess(empty), kDdeFailure);
  }
}

size_t Count(const std::string& log, const std::string& what) {
  size_t n = 0;
  // The search restarts one character past each hit, so overlapping hits are counted too.
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

// The frame path refuses a parameter once, and the full read is not made to
// refuse it again.
TEST_F(DdeEntryTest, RefusedParametersAreRefusedOnce) {
  struct Case {
    const char* name;
    double tile;
    const char* top;
    const char* message;
  };
  const Case cases[] = {
      {"tile size 0", 0, "TOP", "Tile size is invalid in DDE preprocessing."},
      {"missing top cell", 0.5, "NOPE", "The top cell NOPE of "},
  };
  for (const Case& c : cases) {
    test::TileSink sink;
    DdeOption option = Option(oas_, sink, c.top);
    option.impl.tile_width = option.impl.tile_height = c.tile;
    testing::internal::CaptureStdout();
    EXPECT_EQ(oasis::DdePreprocess(option), kDdeInvalidParameter) << c.name;
    const std::string log = testing::internal::GetCapturedStdout();
    // Each case must log its message once and exactly one ERROR line.
    EXPECT_EQ(Count(log, c.message), 1u) << c.name << "\n" << log;
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << c.name << "\n" << log;
    EXPECT_EQ(sink.calls, 0) << c.name;
  }
}

// A file that lists no cell offsets cannot have its cells loaded on demand:
// it is read whole with a WARNING, and a run that succeeds logs no ERROR.
TEST(DdeFallbackTest, FileWithoutCellOffsetsIsReadWholeWithAWarning) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = test::SharedDataDir() + "/klayout/testdata/oasis/t10.1.oas";
  test::TileSink sink;
  DdeOption option;
  option.inputs.push_back(DdeInput{path, {}, ""});
  option.impl = sink.Option(10, 0, 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(oasis::DdePreprocess(option), kDdeSuccess);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_GT(sink.calls, 0);
  EXPECT_EQ(Count(log, "[ERROR]"), 0u) << log;
  // One WARNING reports the missing offsets and one reports the whole read.
  EXPECT_EQ(Count(log, "[WARNING]"), 2u) << log;
  EXPECT_EQ(Count(log, "this oas do not support get cell offsets. oas file is " + path), 1u) << log;
  EXPECT_EQ(Count(log, "the inputs are read whole."), 1u) << log;
}

TEST_F(DdeEntryTest, FrameAndFullAttemptsGiveTheSameTiles) {
  test::TileSink frame, full;
  // The template argument picks which layout type the run reads into.
  EXPECT_EQ(oasis::TryDdePreprocess<FrameLayout>(Option(oas_, frame)), kDdeSuccess);
  EXPECT_EQ(oasis::TryDdePreprocess<Layout>(Option(oas_, full)), kDdeSuccess);
  EXPECT_EQ(frame.calls, 4);
  // Both runs must give identical dumps for every window.
  EXPECT_EQ(test::DumpTiles(frame), test::DumpTiles(full));
}

}  // namespace
}  // namespace zoru2
