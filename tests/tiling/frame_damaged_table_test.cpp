// Frame reads of files whose CELLNAME table does not match their cells: the
// loader refuses a record that is not the cell it was asked for, and a table
// naming one cell twice fails the frame read; the full read is unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/oasis/cell_shapes_loader.h"
#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"
#include "tiling/dde_preprocess.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::Captured;
using test::kL1;
using test::Place;
using test::Translation;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A places B and C; B and C hold boxes of the same count, so that their
// offsets take equally many bytes. Plain records, cells by name: the table
// can be patched in place.
std::unique_ptr<Layout> MakeLayout() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* a = layout->GetOrCreateCell("A", true);
  Cell* b = layout->GetOrCreateCell("B", true);
  Cell* c = layout->GetOrCreateCell("C", true);
  for (int i = 0; i < 20; ++i) {
    AddBox(*a, kL1, Box<int>(i * 37, 0, i * 37 + 20, 3000 + i));
    AddBox(*b, kL1, Box<int>(0, i * 41, 2500 + i, i * 41 + 20));
    AddBox(*c, kL1, Box<int>(i * 13, i * 17, i * 13 + 7, i * 17 + 9));
  }
  Place(*a, *b, Translation(100, 200));
  Place(*a, *c, Translation(4000, 100));
  layout->SetTopCell("A");
  return layout;
}

std::string Write(Layout& layout, const std::string& path) {
  oasis::OasisWriteOption option;
  option.write_cell_by_name = true;
  option.use_cblock = false;
  option.compress_mode = 0;
  EXPECT_TRUE(oasis::Write(&layout, path, option));
  return ReadAll(path);
}

std::string Varint(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v != 0);
  return out;
}

// Where the CELLNAME record of a one-letter name starts in the table (its
// last occurrence: the table follows the cells).
size_t TableRecord(const std::string& bytes, char name) {
  for (size_t i = bytes.size() - 3; i > 0; --i) {
    if ((bytes[i] == 3 || bytes[i] == 4) && bytes[i + 1] == 1 && bytes[i + 2] == name) return i;
  }
  ADD_FAILURE() << "no CELLNAME record of " << name;
  return 0;
}

uint64_t OffsetOf(const std::string& path, const std::string& name) {
  std::vector<std::pair<std::string, unsigned long>> pairs;
  EXPECT_TRUE(oasis::GetCellNameCellOffset(path, pairs));
  for (const auto& [n, offset] : pairs) {
    if (n == name) return offset;
  }
  ADD_FAILURE() << "no offset of " << name;
  return 0;
}

// The table's S_CELL_OFFSET of `name` becomes `offset` (same byte count).
void SetOffset(std::string& bytes, char name, uint64_t old_offset, uint64_t offset) {
  const std::string from = "\x08" + Varint(old_offset);
  const std::string to = "\x08" + Varint(offset);
  ASSERT_EQ(from.size(), to.size());
  const size_t at = bytes.find(from, TableRecord(bytes, name));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, to.size(), to);
}

std::string FullDump(const std::string& path) {
  oasis::OasisReadOption option;
  std::unique_ptr<Layout> layout(oasis::Read(path, option));
  if (layout == nullptr) return "<unreadable>";
  test::DumpOptions dump;
  dump.layout_header = false;
  return test::DumpLayout(*layout, dump);
}

DdeOption Input(const std::string& path, test::TileSink& sink) {
  DdeOption option;
  option.inputs.push_back(DdeInput{path, {}, ""});
  option.impl = sink.Option(1, 0.01, 2);
  return option;
}

class FrameDamagedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("frame_damaged_table");
    layout_ = MakeLayout();
    good_ = Write(*layout_, dir_ + "/good.oas");
    b_ = OffsetOf(dir_ + "/good.oas", "B");
    c_ = OffsetOf(dir_ + "/good.oas", "C");
    ASSERT_EQ(Varint(b_).size(), Varint(c_).size());
  }
  std::string dir_;
  std::unique_ptr<Layout> layout_;
  std::string good_;
  uint64_t b_ = 0;
  uint64_t c_ = 0;
};

// Offsets that land on the wrong record: the frame still reads (its cells come
// from the records), every load of a misplaced cell fails with its ERROR, and
// so does the tiling on the frame path.
TEST_F(FrameDamagedTableTest, MisplacedOffsetsFailTheLoadNotTheFullRead) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string cell;     // a cell whose load must fail
    std::string message;  // in its ERROR line
  };
  std::vector<Case> cases;
  {
    // The two names swapped in the table: each offset leads to the other.
    std::string swapped = good_;
    std::swap(swapped[TableRecord(swapped, 'B') + 2], swapped[TableRecord(swapped, 'C') + 2]);
    cases.push_back({"swapped offsets", swapped, "B", "is cell C, not cell B"});
  }
  {
    std::string onto_b = good_;
    SetOffset(onto_b, 'C', c_, b_);
    cases.push_back({"offset of another cell's record", onto_b, "C", "is cell B, not cell C"});
  }
  {
    // One byte into B's CELL record: its name length byte, not a record.
    std::string inside = good_;
    SetOffset(inside, 'C', c_, b_ + 1);
    cases.push_back({"offset inside another cell", inside, "C", "load oas failed."});
  }
  const std::string reference = FullDump(dir_ + "/good.oas");
  test::TileSink good_sink;
  ASSERT_EQ(oasis::TryDdePreprocess<Layout>(Input(dir_ + "/good.oas", good_sink)), kDdeSuccess);
  const auto good_tiles = test::DumpTiles(good_sink);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/damaged.oas";
    WriteAll(path, c.bytes);
    EXPECT_EQ(FullDump(path), reference);

    std::unique_ptr<FrameLayout> frame = test::ReadFrame(path);
    ASSERT_NE(frame, nullptr);
    bool failed = false;
    CellShapesLoader::ShapesPtr shapes;
    std::string log =
        Captured([&] { shapes = frame->GetCellShapesLoader()->QueryCellShapes(c.cell, failed); });
    EXPECT_TRUE(failed);
    EXPECT_EQ(shapes, nullptr);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;

    test::TileSink sink;
    unsigned long result = kDdeSuccess;
    log = Captured([&] { result = oasis::TryDdePreprocess<FrameLayout>(Input(path, sink)); });
    EXPECT_EQ(result, kDdeFailure);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // No tile carries another cell's shapes in place of the misplaced one:
    // a tile is left out or right.
    size_t missing = 0;
    for (const auto& [window, dumps] : test::DumpTiles(sink)) {
      ASSERT_EQ(dumps.size(), 1u);
      if (dumps[0] == "<missing>") {
        ++missing;
      } else {
        EXPECT_EQ(dumps[0], good_tiles.at(window)[0]) << window;
      }
    }
    EXPECT_GT(missing, 0u);
  }
}

// A name listed twice leaves no way to tell which record is the cell: the
// frame read fails, and the tiling falls back to the full read.
TEST_F(FrameDamagedTableTest, NameListedTwiceFailsTheFrameRead) {
  std::string twice = good_;
  twice[TableRecord(twice, 'C') + 2] = 'B';
  const std::string path = dir_ + "/twice.oas";
  WriteAll(path, twice);
  std::unique_ptr<FrameLayout> frame;
  const std::string log = Captured([&] { frame = test::ReadFrame(path); });
  EXPECT_EQ(frame, nullptr);
  EXPECT_NE(log.find("Cell name B occurs twice in the CELLNAME table of " + path),
            std::string::npos)
      << log;
  test::TileSink sink;
  testing::internal::CaptureStdout();
  EXPECT_EQ(oasis::TryDdePreprocess<FrameLayout>(Input(path, sink)), kDdeFailure);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sink.calls, 0);
}

// The well-formed file tiles alike on both paths (the checks refuse nothing),
// also gzip-compressed.
TEST_F(FrameDamagedTableTest, WellFormedFileTilesAlikeOnBothPaths) {
  const std::string path = dir_ + "/good.oas";
  test::TileSink frame_sink;
  test::TileSink full_sink;
  ASSERT_EQ(oasis::TryDdePreprocess<FrameLayout>(Input(path, frame_sink)), kDdeSuccess);
  ASSERT_EQ(oasis::TryDdePreprocess<Layout>(Input(path, full_sink)), kDdeSuccess);
  EXPECT_GT(frame_sink.calls, 0);
  EXPECT_EQ(test::DumpTiles(frame_sink), test::DumpTiles(full_sink));
  // A gzip file: its cells load from the image inflated once.
  const test::CommandResult gz = test::RunCommand("gzip -c " + path + " > " + path + ".gz");
  ASSERT_EQ(gz.exit_code, 0) << gz.output;
  test::TileSink gz_sink;
  ASSERT_EQ(oasis::TryDdePreprocess<FrameLayout>(Input(path + ".gz", gz_sink)), kDdeSuccess);
  EXPECT_EQ(test::DumpTiles(gz_sink), test::DumpTiles(full_sink));
}

}  // namespace
}  // namespace zoru2
