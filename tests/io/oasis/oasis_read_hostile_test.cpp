// Small generated OASIS files that are valid (or nearly so) but built to
// hurt the reader: a strict read by cell offsets that stops part-way must
// not store cells twice, and values that overflow their field fail the read.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/replacing_file.h"
#include "model/cell.h"
#include "model/path.h"
#include "model/shapes.h"
#include "model/text.h"
#include "tests/io/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis::test {
namespace {

using parser::oasis::test::BuildStrict;
using parser::oasis::test::StrictFile;
using parser::oasis::test::WriteTempFile;

namespace zt = ::zoru2::test;

// A rectangle with every field: layer, datatype 0, w, h, x, y.
std::string Rect(uint32_t layer, uint64_t w, uint64_t h, int64_t x, int64_t y) {
  OasisBytes b;
  b.Byte(20).Byte(0x7B).U(layer).U(0).U(w).U(h).S(x).S(y);
  return b.str();
}

std::vector<std::pair<std::string, std::string>> ThreeCells(const std::string& after_first) {
  return {{"A", Rect(1, 10, 20, 0, 0) + Rect(1, 5, 5, 100, 0) + after_first},
          {"B", Rect(2, 7, 7, -50, 3)},
          {"C", Rect(1, 1, 2, 3, 4)}};
}

// Replaces the S_CELL_OFFSET value `from` by `to` (both one-byte values).
std::string MoveListedOffset(std::string bytes, uint64_t from, uint64_t to) {
  const std::string name = "S_CELL_OFFSET";
  const std::string key = std::string(1, char(name.size())) + name + "\x08" + char(from);
  const size_t at = bytes.find(key);
  if (at != std::string::npos) bytes[at + key.size() - 1] = char(to);
  return bytes;
}

std::string ExpandedDump(const ReadOutcome& r) {
  zt::DumpOptions options;
  options.layout_header = false;
  return r.layout == nullptr ? "<no layout>\n" + r.log : DumpLayout(*r.layout, options);
}

TEST(OasisReadHostile, StrictReadThatStopsPartWayStoresEveryCellOnce) {
  const std::string reference = ExpandedDump(ReadBytes(BuildStrict(ThreeCells("")).bytes));
  OasisBytes layer_name;
  layer_name.Byte(11).Str("M1").U(3).U(1).U(3).U(0);
  const StrictFile with_name = BuildStrict(ThreeCells(layer_name.str()));
  const StrictFile plain = BuildStrict(ThreeCells(""));
  ASSERT_LT(plain.offsets[2], 120u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"LAYERNAME record between two cells", with_name.bytes},
      {"listed offset of the second cell off by one",
       MoveListedOffset(plain.bytes, plain.offsets[1], plain.offsets[1] + 1)},
      {"listed offset of the last cell inside the second",
       MoveListedOffset(plain.bytes, plain.offsets[2], plain.offsets[1] + 2)},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTempFile("stops.oas", c.bytes);
    for (const uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      OasisReadOption option;
      option.thread_count = threads;
      const ReadOutcome r = ReadPath(path, option);
      ASSERT_NE(r.layout, nullptr) << r.log;
      EXPECT_TRUE(DumpsEqual(reference, ExpandedDump(r)));
    }
    if (!zt::HaveKlayout()) continue;
    // klayout reads the same number of shapes per cell and layer.
    const zt::CommandResult k =
        zt::RunCommand("klayout -b -r '" + zt::SourceDir() +
                       "/tests/tools/klayout_cell_layer_counts.py' -rd file='" + path + "' 2>&1");
    ASSERT_EQ(k.exit_code, 0) << k.output;
    EXPECT_NE(k.output.find("A\t1/0\t2\t0\t0"), std::string::npos) << c.name << "\n" << k.output;
    EXPECT_NE(k.output.find("B\t2/0\t1\t0\t0"), std::string::npos) << c.name << "\n" << k.output;
    EXPECT_NE(k.output.find("C\t1/0\t1\t0\t0"), std::string::npos) << c.name << "\n" << k.output;
  }
}

// A strict file whose END record holds a PROPSTRING table flag of 2: the
// flags before it are sound, so the tables look strict; every thread count
// must still refuse the record.
TEST(OasisReadHostile, DamagedTableFlagInEndFailsOnEveryThreadCount) {
  std::string bytes = BuildStrict(ThreeCells("")).bytes;
  // After the END record's id: (flag, offset) for CELLNAME, TEXTSTRING,
  // PROPNAME, then the PROPSTRING flag.
  size_t at = bytes.size() - 255;
  for (int varints = 0; varints < 6; ++varints) {
    while (static_cast<unsigned char>(bytes[at]) & 0x80) ++at;
    ++at;
  }
  ASSERT_LE(static_cast<unsigned char>(bytes[at]), 1);
  bytes[at] = 2;
  const std::string path = WriteTempFile("end_flag.oas", bytes);
  for (const uint32_t threads : {1u, 4u}) {
    OasisReadOption option;
    option.thread_count = threads;
    const ReadOutcome r = ReadPath(path, option);
    EXPECT_EQ(r.layout, nullptr) << threads;
    EXPECT_NE(r.log.find("PROPSTRING offset table has unexpected strict mode."), std::string::npos)
        << threads << "\n"
        << r.log;
  }
}

// A plain file with one cell TOP holding body.
std::string FileWithCell(const std::string& body) {
  OasisBytes b;
  b.Header().Byte(14).Str("TOP").Raw(body).End();
  return b.str();
}

TEST(OasisReadHostile, ValuesThatOverflowTheirFieldFailTheRead) {
  const std::string ten_ff(10, '\xFF');  // an unsigned-integer past 64 bits
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"rectangle x of 3e9", Rect(1, 10, 10, 3000000000, 0), "value overflows."},
      {"rectangle y of -3e9", Rect(1, 10, 10, 0, -3000000000), "value overflows."},
      {"rectangle width of 3e9", Rect(1, 3000000000, 10, 0, 0), "value overflows."},
      {"layer number past 32 bits",
       OasisBytes().Byte(20).Byte(0x7B).U(5000000000).U(0).U(5).U(5).S(0).S(0).str(),
       "uint32_t value overflows."},
      {"width past 64 bits",
       OasisBytes().Byte(20).Byte(0x7B).U(1).U(0).Raw(ten_ff + "\x01").U(5).S(0).S(0).str(),
       "uint64_t value overflows."},
      {"placement x of 3e9", OasisBytes().Byte(17).Byte(0xB0).Str("TOP").S(3000000000).S(0).str(),
       "value overflows."},
      {"polygon g-delta of 3e9",
       [] {
         OasisBytes b;
         b.Byte(21).Byte(0x3B).U(1).U(0);
         PointList(b, {{3000000000, 0}, {0, 10}});
         b.S(0).S(0);
         return b.str();
       }(),
       "value overflows."},
      {"path 2-delta of 3e9",
       OasisBytes()
           .Byte(22)
           .Byte(0xFB)
           .U(1)
           .U(0)
           .U(2)
           .Byte(0x05)  // extensions flush
           .U(0)        // point list type 0: 1-deltas
           .U(1)
           .S(3000000000)
           .S(0)
           .S(0)
           .str(),
       "value overflows."},
  };
  for (const Case& c : cases) {
    const std::string bytes = FileWithCell(c.body);
    for (const uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      OasisReadOption option;
      option.thread_count = threads;
      const ReadOutcome r = ReadBytes(bytes, option);
      EXPECT_EQ(r.layout, nullptr) << ExpandedDump(r);
      EXPECT_NE(r.log.find(c.error), std::string::npos) << r.log;
      EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << r.log;
    }
  }
  // The largest values that fit still read.
  const ReadOutcome fits = ReadBytes(FileWithCell(Rect(1, 10, 10, 2147483637, -2147483648)));
  ASSERT_NE(fits.layout, nullptr) << fits.log;
}

// A text and a path, each repeated `copies` times along x.
std::string RepeatedTextAndPath(uint64_t copies) {
  OasisBytes b;
  b.Byte(19).Byte(0x5F).Str("t").U(1).U(0).S(0).S(0).U(2).U(copies - 2).U(10);
  b.Byte(22).Byte(0xFF).U(2).U(0).U(2).Byte(0x05).U(0).U(1).S(10).S(0).S(0);
  b.U(2).U(copies - 2).U(20);
  return b.str();
}

// Texts and paths are stored copy by copy, so their expansion is limited
// per read, over every record and every thread, not per record.
TEST(OasisReadHostile, ExpandedCopiesHaveOneBudgetPerRead) {
  struct Case {
    const char* name;
    uint64_t budget;
    bool reads;
  };
  // Four cells, each with a text and a path of 150 copies: 1200 in all.
  std::vector<std::pair<std::string, std::string>> cells;
  for (int i = 0; i < 4; ++i) cells.emplace_back("C" + std::to_string(i), RepeatedTextAndPath(150));
  const std::string bytes = BuildStrict(cells).bytes;
  const std::vector<Case> cases = {
      {"budget of exactly the copies", 1200, true},
      {"budget one short", 1199, false},
      {"budget of one record's copies", 150, false},
  };
  for (const Case& c : cases) {
    for (const uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      OasisReadOption option;
      option.thread_count = threads;
      option.max_expanded_copies = c.budget;
      const ReadOutcome r = ReadBytes(bytes, option);
      if (!c.reads) {
        EXPECT_EQ(r.layout, nullptr);
        EXPECT_NE(r.log.find("expanded copies allowed per read."), std::string::npos) << r.log;
        continue;
      }
      ASSERT_NE(r.layout, nullptr) << r.log;
      for (const Cell* cell : r.layout->GetAllCells()) {
        EXPECT_EQ(cell->GetShapes(Layer{1, 0}).Raw<Text>().size(), 150u);
        EXPECT_EQ(cell->GetShapes(Layer{2, 0}).Raw<Path<int>>().size(), 150u);
      }
    }
  }
  // The default lets a record of 2^24 + 1 copies through (the old limit per
  // record refused it).
  EXPECT_GE(OasisReadOption().max_expanded_copies, (uint64_t{1} << 24) + 1);
}

// A CBLOCK may not inflate past 1 GiB: the message names that limit, not
// the compression ratio, when the ratio alone would allow the size.
TEST(OasisReadHostile, OversizedCBlockNamesTheBlockLimit) {
  const uint64_t declared = (uint64_t{1} << 30) + 1;
  const std::string payload(2 << 20, '\x55');  // enough bytes for the ratio test
  OasisBytes b;
  b.Header().Byte(34).U(0).U(declared).U(payload.size()).Raw(payload).End();
  const ReadOutcome r = ReadBytes(b.str());
  EXPECT_EQ(r.layout, nullptr);
  EXPECT_NE(r.log.find("CBLOCK uncompressed size 1073741825 exceeds the limit of 1073741824 "
                       "bytes for one block."),
            std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("is not possible from"), std::string::npos) << r.log;
}

// VmHWM or VmRSS of this process in KiB (0 where /proc is missing).
uint64_t StatusKib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  }
  return 0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool ResetPeakRss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A gzip OASIS file read on 8 threads is inflated once: the peak memory of
// the read stays near one image, not one per thread.
TEST(OasisReadHostile, GzipFileIsInflatedOnceForAllThreads) {
  std::vector<std::pair<std::string, std::string>> cells;
  for (int i = 0; i < 8; ++i) cells.emplace_back("C" + std::to_string(i), Rect(1, 5, 5, i, 0));
  // 64 MiB of PAD records between the cells and the CELLNAME table: a large
  // image from a small file, and almost nothing for the layout.
  constexpr uint64_t kImage = uint64_t{64} << 20;
  const StrictFile f = BuildStrict(cells, -1, false, std::string(kImage, '\0'));
  const std::string path = zt::MakeTempDir("oasis_gz_once") + "/padded.oas.gz";
  {
    ReplacingFile out;
    ASSERT_TRUE(out.Open(path, ReplacingFile::Compression::kGzip));
    ASSERT_TRUE(out.Write(f.bytes.data(), f.bytes.size()));
    ASSERT_TRUE(out.Commit());
  }
  if (!ResetPeakRss() || StatusKib("VmHWM") == 0) GTEST_SKIP() << "no peak RSS reset here";
  const uint64_t before = StatusKib("VmRSS");
  OasisReadOption option;
  option.thread_count = 8;
  const ReadOutcome r = ReadPath(path, option);
  const uint64_t peak = StatusKib("VmHWM");
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_NE(r.log.find("Read oasis file in 8 threads."), std::string::npos) << r.log;
  EXPECT_EQ(r.layout->CellCount(), 8u);
  // One image and the buffers around it; nine images would be 576 MiB.
  EXPECT_LT((peak - before) * 1024, 3 * kImage) << "peak " << peak << " KiB, before " << before;
}

// Strict cells of one rectangle each (at x = the cell's number) and `pad`
// bytes of PAD records, all in one CBLOCK per cell.
std::string CellsOfBlocks(int count, uint64_t pad) {
  std::vector<std::pair<std::string, std::string>> cells;
  for (int i = 0; i < count; ++i) {
    OasisBytes block;
    block.CBlock(Rect(1, 5, 5, i, 0) + std::string(pad, '\0'));
    cells.emplace_back("C" + std::to_string(i), block.str());
  }
  return BuildStrict(cells).bytes;
}

constexpr uint64_t kMib = uint64_t{1} << 20;

// Compressed blocks take their buffers from one budget per read: a block
// larger than what is left stops the read, a finished large block gives its
// buffer back, and the threaded read of honest blocks is not affected.
TEST(OasisReadHostile, BlockBuffersHaveOneBudgetPerRead) {
  const std::string bytes = CellsOfBlocks(8, 24 * kMib);
  const std::string block_size = std::to_string(Rect(1, 5, 5, 0, 0).size() + 24 * kMib);
  struct Case {
    const char* name;
    uint32_t threads;
    uint64_t budget;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"one thread, room for one block at a time", 1, 30 * kMib, true},
      {"one thread, a block larger than the budget", 1, 20 * kMib, false},
      {"eight threads, a block larger than the budget", 8, 20 * kMib, false},
      {"eight threads, default budget", 8, OasisReadOption().max_block_memory, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OasisReadOption option;
    option.thread_count = c.threads;
    option.max_block_memory = c.budget;
    const ReadOutcome r = ReadBytes(bytes, option);
    if (!c.reads) {
      // The cause is an ERROR; one thread does not try the file again, as
      // no way of reading it helps.
      EXPECT_EQ(r.layout, nullptr);
      const int errors =
          CountOf(r.log, "] The CBLOCK of " + block_size + " bytes does not fit in the " +
                             std::to_string(c.budget) + " bytes of the option max_block_memory.");
      EXPECT_GE(errors, 1) << r.log;
      if (c.threads == 1) {
        EXPECT_EQ(errors, 1) << r.log;
      }
      continue;
    }
    ASSERT_NE(r.layout, nullptr) << r.log;
    EXPECT_EQ(r.log.find("would pass"), std::string::npos) << r.log;
    EXPECT_EQ(r.layout->CellCount(), 8u);
    for (const Cell* cell : r.layout->GetAllCells()) {
      EXPECT_EQ(cell->GetShapes(Layer{1, 0}).Raw<Box<int>>().size(), 1u) << cell->GetName();
    }
  }
}

// A threaded read whose threads together would pass the block budget goes
// on one thread and reads the same layout, within the budget.
struct BlockBudgetCase {
  const char* name;
  int cells;
  uint64_t pad;
  uint64_t budget;
  bool falls_back;  // whatever the timing of the threads
};

class OasisReadBlockBudget : public ::testing::TestWithParam<BlockBudgetCase> {};

TEST_P(OasisReadBlockBudget, ThreadsPastTheBudgetReadOnOneThread) {
  const BlockBudgetCase& c = GetParam();
  const std::string bytes = CellsOfBlocks(c.cells, c.pad);
  OasisReadOption option;
  option.thread_count = 1;
  const std::string reference = ExpandedDump(ReadBytes(bytes, option));
  option.thread_count = 8;
  option.max_block_memory = c.budget;
  const bool measured = ResetPeakRss() && StatusKib("VmHWM") != 0;
  const uint64_t before = StatusKib("VmRSS");
  const ReadOutcome r = ReadBytes(bytes, option);
  const uint64_t peak = StatusKib("VmHWM");
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(ExpandedDump(r), reference);
  if (c.falls_back) {
    EXPECT_NE(r.log.find("The CBLOCK buffers of this read would pass " + std::to_string(c.budget) +
                         " bytes."),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("Start to use single thread to read."), std::string::npos) << r.log;
  }
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
  if (measured) {
    // Twice the budget (a sanitizer may hold freed blocks a while) and
    // 16 MiB for the threads themselves; eight threads each holding a block
    // pass it.
    EXPECT_LT((peak - before) * 1024, 2 * c.budget + 16 * kMib)
        << "peak " << peak << " KiB, before " << before << " KiB";
  }
}

// Blocks of up to 16 MiB stay with their thread until the read ends, so
// eight threads holding 14 MiB each pass a 30 MiB budget whatever the
// timing. Larger blocks are given back after use: threads may or may not
// meet.
INSTANTIATE_TEST_SUITE_P(
    OasisReadHostile, OasisReadBlockBudget,
    ::testing::Values(BlockBudgetCase{"KeptBlocks", 8, 14 * kMib, 30 * kMib, true},
                      BlockBudgetCase{"ReleasedBlocks", 6, 24 * kMib, 36 * kMib, false}),
    [](const ::testing::TestParamInfo<BlockBudgetCase>& info) { return info.param.name; });

// Texts that name their string by a reference number whose TEXTSTRING
// record only follows the cell: every text gets its string, in one pass
// (renaming per record was quadratic: tens of seconds for 100,000 texts).
TEST(OasisReadHostile, TextStringsDefinedAfterTheirTexts) {
  constexpr uint64_t kTexts = 30000;
  OasisBytes b;
  b.Header().Byte(14).Str("TOP");
  for (uint64_t i = 0; i < kTexts; ++i) {
    // TEXT with C N X Y T L: string reference i, layer 1, type 0.
    b.Byte(19).Byte(0x7B).U(i).U(1).U(0).S(static_cast<int64_t>(i)).S(0);
  }
  for (uint64_t i = 0; i < kTexts; ++i) b.Byte(6).Str("s" + std::to_string(i)).U(i);
  b.End();
  const ReadOutcome r = ReadBytes(b.str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  const Cell* top = r.layout->GetOrCreateCell("TOP", false);
  ASSERT_NE(top, nullptr);
  const auto& texts = top->GetShapes(Layer{1, 0}).Raw<Text>();
  ASSERT_EQ(texts.size(), kTexts);
  for (const Text& t : texts) {
    ASSERT_EQ(t.string, "s" + std::to_string(static_cast<int64_t>(t.transformation.dx)));
  }
}

}  // namespace
}  // namespace zoru2::oasis::test
