// The threaded read of strict OASIS files: 1, 4, 16 and 64 threads give the
// same layout as one thread, from a file and from memory; files the threads
// cannot read alone (not strict, a cell missing from the table, a name listed
// twice, a cell without offset) fall back to one thread with the same result.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/io/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis::test {
namespace {

using parser::oasis::test::BuildStrict;
using parser::oasis::test::StrictFile;
using parser::oasis::test::WriteTempFile;

std::string Name(size_t i) { return "C" + std::to_string(i); }

// Cells with boxes, polygons, texts and placements of later cells (by name
// and by reference number), some repeated; `extra` is appended to cell 0.
std::vector<std::pair<std::string, std::string>> RandomCells(size_t n, uint64_t seed,
                                                             const std::string& extra = "") {
  std::mt19937_64 rng(seed);
  std::vector<std::pair<std::string, std::string>> cells;
  for (size_t i = 0; i < n; ++i) {
    OasisBytes b;
    for (int k = 0, shapes = 1 + static_cast<int>(rng() % 5); k < shapes; ++k) {
      const uint32_t layer = static_cast<uint32_t>(rng() % 4);
      if (rng() % 3 == 0) {
        b.Byte(21).Byte(0x3B).U(layer).U(0);
        PointList(b, {{int64_t(rng() % 50) + 1, 0}, {-7, int64_t(rng() % 40) + 1}});
        b.S(int64_t(rng() % 1000)).S(int64_t(rng() % 1000));
      } else {
        b.Byte(20).Byte(0x7F).U(layer).U(0).U(1 + rng() % 90).U(1 + rng() % 90);
        b.S(int64_t(rng() % 1000) - 500).S(int64_t(rng() % 1000)).U(2).U(rng() % 3).U(200);
      }
    }
    b.Byte(19).Byte(0x5B).Str("t" + std::to_string(i)).U(9).U(0).S(1).S(2);
    for (int k = 0; k < 3 && i + 1 < n; ++k) {
      const size_t child = i + 1 + rng() % (n - i - 1);
      if (k % 2 == 0) {
        b.Byte(17).Byte(0xB0).Str(Name(child)).S(int64_t(rng() % 5000)).S(0);
      } else {
        b.Byte(17).Byte(0xF2).U(child).S(0).S(int64_t(rng() % 5000));
      }
    }
    if (i == 0) b.Raw(extra);
    cells.emplace_back(Name(i), b.str());
  }
  return cells;
}

std::string Dump(const ReadOutcome& r) {
  return r.layout == nullptr ? "<no layout>\n" + r.log : DumpLayout(*r.layout);
}

TEST(OasisReadThreads, StrictFileSameOnEveryThreadCount) {
  const StrictFile f = BuildStrict(RandomCells(120, 7));
  const std::string path = WriteTempFile("cells.oas", f.bytes);
  OasisReadOption one;
  one.thread_count = 1;
  ReadOutcome base = ReadBytes(f.bytes, one);
  ASSERT_NE(base.layout, nullptr) << base.log;
  EXPECT_NE(base.log.find("Start to use single thread to read."), std::string::npos);
  EXPECT_EQ(base.layout->CellCount(), 120u);
  const std::string want = Dump(base);
  for (uint32_t threads : {4u, 16u, 64u, 100u}) {
    OasisReadOption option;
    option.thread_count = threads;
    // The image for every count; the file (one handle per thread) for one.
    for (bool from_file : {false, true}) {
      if (from_file && threads != 16) continue;
      ReadOutcome r = from_file ? ReadPath(path, option) : ReadBytes(f.bytes, option);
      const std::string what =
          std::to_string(threads) + (from_file ? " threads, file" : " threads");
      EXPECT_TRUE(DumpsEqual(want, Dump(r))) << what;
      const uint32_t used = std::min(threads, kMaxReadThreads);
      EXPECT_NE(r.log.find("Read oasis file in " + std::to_string(used) + " threads."),
                std::string::npos)
          << what << "\n"
          << r.log;
      EXPECT_EQ(r.log.find("single thread"), std::string::npos) << what << "\n" << r.log;
      EXPECT_EQ(CountOf(r.log, "Max thread number supported is 64 ."), threads > 64 ? 1 : 0)
          << what;
      if (r.layout != nullptr) {
        EXPECT_EQ(r.layout->GetThreadCount(), threads);
      }
    }
  }
}

struct FallbackCase {
  const char* name;
  std::string bytes;
  const char* reason;  // an information line of the threaded attempt
};

TEST(OasisReadThreads, FilesTheThreadsCannotReadFallBackToOneThread) {
  // Cell 0 places Z, which the CELLNAME table does not list.
  const std::string place_z = OasisBytes().Byte(17).Byte(0xB0).Str("Z").S(0).S(0).str();
  const std::string box = OasisBytes().Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0).str();
  const std::vector<std::pair<std::string, std::string>> dup = {{"A", box}, {"B", box}, {"A", box}};
  std::vector<FallbackCase> cases = {
      {"not strict", parser::oasis::test::InCell(RandomCells(1, 5)[0].second),
       "This file is not supported to read in multi-threads, it isn't strict mode."},
      {"placed cell missing from the table", BuildStrict(RandomCells(8, 4, place_z)).bytes,
       "The placed cell Z is not in the CELLNAME table."},
      {"cell without offset", BuildStrict(RandomCells(8, 6), 3).bytes,
       "has no S_CELL_OFFSET property."},
  };
  for (const FallbackCase& c : cases) {
    OasisReadOption one;
    one.thread_count = 1;
    ReadOutcome base = ReadBytes(c.bytes, one);
    ASSERT_NE(base.layout, nullptr) << c.name << "\n" << base.log;
    OasisReadOption four;
    four.thread_count = 4;
    ReadOutcome r = ReadBytes(c.bytes, four);
    EXPECT_TRUE(DumpsEqual(Dump(base), Dump(r))) << c.name;
    const size_t reason = r.log.find(c.reason);
    const size_t fallback = r.log.find("Start to use single thread to read.");
    EXPECT_NE(reason, std::string::npos) << c.name << "\n" << r.log;
    EXPECT_NE(fallback, std::string::npos) << c.name << "\n" << r.log;
    EXPECT_LT(reason, fallback) << c.name << "\n" << r.log;
  }
  // Two cells named A: the threads refuse the table, and the read on one
  // thread refuses the second body rather than join it to the first.
  for (uint32_t threads : {1u, 4u}) {
    OasisReadOption option;
    option.thread_count = threads;
    ReadOutcome r = ReadBytes(BuildStrict(dup).bytes, option);
    EXPECT_EQ(r.layout, nullptr) << threads << "\n" << r.log;
    EXPECT_EQ(CountOf(r.log, "Cell A is defined twice"), 1) << threads << "\n" << r.log;
    if (threads > 1) {
      EXPECT_NE(r.log.find("is not unique in the CELLNAME table."), std::string::npos) << r.log;
    }
  }
}

TEST(OasisReadThreads, RealStrictFilesSameOnEveryThreadCount) {
  SKIP_WITHOUT_SHARED_DATA();
  const char* const kFiles[] = {
      "converted/sky130_fd_sc_hd_strict.oas",
      "converted/RAM32_1RW1R_strict_cblock.oas",
  };
  for (const char* rel : kFiles) {
    const std::string path = zoru2::test::SharedDataDir() + "/" + rel;
    OasisReadOption one;
    one.thread_count = 1;
    ReadOutcome base = ReadPath(path, one);
    ASSERT_NE(base.layout, nullptr) << rel << "\n" << base.log;
    const std::string want = Dump(base);
    for (uint32_t threads : {4u, 64u}) {
      OasisReadOption option;
      option.thread_count = threads;
      ReadOutcome r = ReadPath(path, option);
      EXPECT_TRUE(DumpsEqual(want, Dump(r))) << rel << " on " << threads;
      EXPECT_NE(r.log.find(" threads."), std::string::npos) << rel << "\n" << r.log;
      EXPECT_EQ(r.log.find("single thread"), std::string::npos) << rel << "\n" << r.log;
    }
  }
}

}  // namespace
}  // namespace zoru2::oasis::test
