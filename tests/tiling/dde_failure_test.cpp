// Tile preprocessing of broken inputs: cycles, truncated files, cells that
// cannot be loaded any more.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"
#include "tiling/dde_preprocess.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::kL1;
using test::Place;
using test::Translation;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  // Truncates the file and writes exactly bytes; the temporary stream closes at the end of the
  // statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A places B, B places C; every cell holds boxes. Written without compressed
// blocks, cells by name, so that records can be patched.
std::string WriteChain(const std::string& path) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  for (int i = 0; i < 40; ++i) {
    AddBox(*a, kL1, Box<int>(i * 37, 0, i * 37 + 20, 3000 + i));
    AddBox(*b, kL1, Box<int>(0, i * 41, 2500 + i, i * 41 + 20));
    AddBox(*c, kL1, Box<int>(i * 13, i * 17, i * 13 + 7, i * 17 + 9));
  }
  Place(*a, *b, Translation(100, 200));
  Place(*b, *c, Translation(300, 100));
  // With no CBLOCKs and no compression, the names stay as plain bytes the scan below can find.
  // Writing cells by name puts the string C into B's placement.
  oasis::OasisWriteOption option;
  option.write_cell_by_name = true;
  option.use_cblock = false;
  option.compress_mode = 0;
  EXPECT_TRUE(oasis::Write(&layout, path, option));
  return ReadAll(path);
}

DdeOption Input(const std::string& path, test::TileSink& sink) {
  DdeOption option;
  option.inputs.push_back(DdeInput{path, {}, ""});
  // Tiles of 1 with a halo of 0.01 on two workers.
  option.impl = sink.Option(1, 0.01, 2);
  return option;
}

TEST(DdeFailureTest, PlacementCyclesAreRefusedByBothPaths) {
  const std::string dir = test::MakeTempDir("dde_cycle");
  std::string bytes = WriteChain(dir + "/chain.oas");
  // The PLACEMENT in B names C by string: make it name A.
  size_t at = std::string::npos;
  // The scan starts at 2 so that bytes[i - 2] stays in range. It takes the first C that follows a
  // byte of 1 and has 17 or 18 two bytes before that byte.
  for (size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\x01' && bytes[i + 1] == 'C' && (bytes[i - 2] == 17 || bytes[i - 2] == 18)) {
      at = i + 1;
      break;
    }
  }
  ASSERT_NE(at, std::string::npos);
  // B now places A, which closes the cycle A, B, A.
  bytes[at] = 'A';
  WriteAll(dir + "/cycle.oas", bytes);
  // Both frame reads, with and without the extra argument, refuse the cycle.
  EXPECT_EQ(test::ReadFrame(dir + "/cycle.oas"), nullptr);
  EXPECT_EQ(test::ReadFrame(dir + "/cycle.oas", 4), nullptr);
  test::TileSink sink;
  EXPECT_EQ(oasis::DdePreprocess(Input(dir + "/cycle.oas", sink)), kDdeFailure);
  EXPECT_EQ(sink.calls, 0);
}

TEST(DdeFailureTest, TruncatedFilesFailWithoutTiles) {
  const std::string dir = test::MakeTempDir("dde_truncated");
  const std::string bytes = WriteChain(dir + "/chain.oas");
  test::TileSink whole;
  // The intact file must tile, so each failure below comes from the cut alone.
  ASSERT_EQ(oasis::DdePreprocess(Input(dir + "/chain.oas", whole)), kDdeSuccess);
  ASSERT_GT(whole.calls, 0);
  // Every cut before the END record.
  ASSERT_GT(bytes.size(), 300u);
  // Cuts step by 7 bytes and stop 256 short of the end; the size check above keeps the loop from
  // being empty.
  for (size_t cut = 0; cut + 256 < bytes.size(); cut += 7) {
    SCOPED_TRACE(cut);
    WriteAll(dir + "/cut.oas", bytes.substr(0, cut));
    test::TileSink sink;
    // The parser's output is captured and dropped.
    testing::internal::CaptureStdout();
    const unsigned long result = oasis::DdePreprocess(Input(dir + "/cut.oas", sink));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(result, kDdeSuccess);
    EXPECT_EQ(sink.calls, 0);
  }
}

TEST(DdeFailureTest, CellsThatCannotBeLoadedLeaveEmptyImageSlots) {
  const std::string dir = test::MakeTempDir("dde_unloadable");
  const std::string path = dir + "/chain.oas";
  WriteChain(path);
  std::shared_ptr<FrameLayout> frame = test::ReadFrame(path);
  ASSERT_NE(frame, nullptr);
  // The frame has already read the file's index; overwriting the file makes every later cell load
  // fail.
  WriteAll(path, "not an OASIS file any more");
  test::TileSink sink;
  std::vector<std::shared_ptr<FrameLayout>> layouts{frame};
  // The run reports failure, yet it still delivers every tile to the sink.
  EXPECT_EQ(DdePreprocessImpl(layouts, sink.Option(1, 0.01, 3)), kDdeFailure);
  ASSERT_GT(sink.calls, 0);
  for (const auto& [window, images] : sink.tiles) {
    ASSERT_EQ(images.size(), 1u);
    // Each tile's single image slot holds the sink's missing marker.
    EXPECT_EQ(images[0], "<missing>");
  }
}

}  // namespace
}  // namespace zoru2
