// Worker parsers sharing the main parser's name tables: the cells of a strict
// file split over several threads give the same records as one reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/parser/oasis/oasis_real_files_support.h"
#include "tests/support/test_env.h"

namespace parser::oasis::test {
namespace {

// Records of the cells only (names, offsets and END differ between the paths).
std::vector<std::string> CellRecords(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // A CELL line switches collection on; a CELLNAME, END or PROPERTY line switches it off until the
  // next CELL.
  bool in_cell = false;
  for (const std::string& l : lines) {
    // The trailing space keeps CELLNAME lines from starting a cell span.
    if (l.rfind("CELL ", 0) == 0) in_cell = true;
    if (l.rfind("CELLNAME", 0) == 0 || l.rfind("END", 0) == 0 || l.rfind("PROPERTY", 0) == 0)
      in_cell = false;
    // CBLOCK lines are dropped even inside a cell.
    if (in_cell && l.rfind("CBLOCK", 0) != 0) out.push_back(l);
  }
  return out;
}

TEST(OasisWorkers, SplitCellsMatchOneReader) {
  SKIP_WITHOUT_SHARED_DATA();
  std::ifstream in(zoru2::test::SharedDataDir() + "/converted/vexriscv_strict_cblock.oas",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());

  ReadResult one = ReadImage(bytes);
  ASSERT_TRUE(one.ok) << Join(one.log);
  std::vector<std::string> want = CellRecords(one.lines);
  // Sorted so the comparison ignores which thread read which cell.
  std::sort(want.begin(), want.end());

  for (int threads : {1, 4, 16}) {
    CapturingParser main;
    RecordingProcess main_rec;
    main.SetProcess(&main_rec);
    main.SetBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(main.Open());
    double unit;
    bool flag;
    uint32_t pos;
    ASSERT_TRUE(main.ReadHeader(unit, flag, pos));
    // A set flag means the table offsets are in END, so they must be read before strict mode can
    // be checked.
    if (flag) {
      ASSERT_TRUE(main.SeekToEndRecord() && main.ReadTableOffsets());
    }
    ASSERT_TRUE(main.IsStrictMode());
    std::vector<std::pair<std::string, uint64_t>> cells;
    ASSERT_TRUE(main.ReadTablesForThreads(&cells)) << Join(main.log);
    std::vector<uint64_t> offsets;
    for (const auto& c : cells) offsets.push_back(c.second);
    // Sorting by offset puts the cells in file order, so each span is one contiguous run.
    std::sort(offsets.begin(), offsets.end());

    // Contiguous spans of cells in file order, one per thread.
    std::vector<std::vector<std::string>> lines(threads);
    // int rather than bool: vector<bool> packs bits, and threads writing neighbouring flags would
    // race.
    std::vector<int> ok(threads, 0);
    std::vector<std::thread> pool;
    // Ceiling division: 10 cells on 4 threads gives spans of 3, 3, 3 and 1. With more threads than
    // cells the loop breaks early, so pool can be shorter than threads.
    size_t per = (offsets.size() + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
      size_t first = t * per;
      if (first >= offsets.size()) break;
      size_t count = std::min(per, offsets.size() - first);
      pool.emplace_back([&, t, first, count] {
        CapturingParser worker(true);
        RecordingProcess rec;
        worker.SetProcess(&rec);
        worker.SetBuffer(bytes.data(), bytes.size());
        // The worker uses main's name tables. It detaches before main goes out of scope at the end
        // of this iteration.
        worker.ShareNameTables(&main);
        if (worker.Open()) {
          worker.SetReadByCellOffsets(true);
          // Reads `count` cells in sequence, starting at this span's first offset.
          ok[t] = worker.ReadCellRun(offsets[first], static_cast<int32_t>(count));
        }
        worker.DetachNameTables();
        lines[t] = rec.lines;
      });
    }
    // All threads are joined before lines and ok are read.
    for (std::thread& th : pool) th.join();
    std::vector<std::string> got;
    // Iterates over pool, not threads, because spans past the last cell started no thread.
    for (size_t t = 0; t < pool.size(); ++t) {
      EXPECT_TRUE(ok[t]) << threads << " threads, span " << t;
      for (const std::string& l : CellRecords(lines[t])) got.push_back(l);
    }
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(got == want) << threads << " threads: " << got.size() << " vs " << want.size();
  }
}

}  // namespace
}  // namespace parser::oasis::test
