// The reader over the GDSII files of ../shared/data: element counts against
// klayout, byte ranges on several threads against one reader, progress, and
// damaged copies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "parser/common/gz_file.h"
#include "parser/gds/parser.h"
#include "tests/parser/gds/counting_process.h"
#include "tests/parser/gds/recording_process.h"
#include "tests/support/test_env.h"

namespace parser::gds::test {
namespace {

namespace fs = std::filesystem;

// Walks the shared data folder recursively and keeps regular files whose paths end in ".gds",
// ".gds.gz" or ".GDS". Sorting makes the order independent of directory iteration, so the klayout
// list and the failure output repeat from run to run.
std::vector<std::string> GdsFiles() {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(zoru2::test::SharedDataDir())) {
    const std::string p = e.path().string();
    if (e.is_regular_file() &&
        (p.ends_with(".gds") || p.ends_with(".gds.gz") || p.ends_with(".GDS"))) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Gives the uncompressed byte count. For gzip input it pipes the file through "gzip -dc | wc -c"
// and parses the printed number. std::stoull throws if the command prints nothing numeric.
uint64_t ContentSize(const std::string& path) {
  if (!common::IsGzFile(path)) return fs::file_size(path);
  const auto r = zoru2::test::RunCommand("gzip -dc '" + path + "' | wc -c");
  return std::stoull(r.output);
}

// Per file and cell: polygons and boxes, paths, texts, instances (an array
// counts once), as klayout reads them.
constexpr char kKlayoutCount[] = R"(
import pya
for path in file.split(","):
    ly = pya.Layout()
    try:
        ly.read(path)
    except Exception:
        print("%s\tERROR" % path)
        continue
    for c in ly.each_cell():
        n = [0, 0, 0]
        for li in ly.layer_indexes():
            for s in c.shapes(li).each():
                if s.is_box() or s.is_polygon() or s.is_simple_polygon(): n[0] += 1
                elif s.is_path(): n[1] += 1
                elif s.is_text(): n[2] += 1
        print("%s\t%s\t%d\t%d\t%d\t%d" % (path, c.name, n[0], n[1], n[2], c.child_instances()))
)";

// Outcome of one read: ok is the value Read() returned, and logs is a copy of the
// RecordingParser's log lines.
struct Reading {
  bool ok = false;
  std::vector<std::string> logs;
};

// Reads path with n threads; processes[i] receives range i.
Reading ReadWithProcesses(const std::string& path, std::vector<std::unique_ptr<Process>>& processes,
                          std::vector<uint64_t>* range_starts = nullptr,
                          common::ProgressCallback progress = nullptr) {
  // processes must not be empty, since entry 0 is used at once. The worker Parsers are owned by
  // the local vector and die on return, so they are only used during Read().
  const size_t n = processes.size();
  RecordingParser main_reader(processes[0].get());
  std::vector<std::unique_ptr<Parser>> workers;
  // The main reader goes first in its own Readers list and worker i follows at position i. That
  // keeps reader order equal to process order, which is how range i reaches processes[i].
  main_reader.Readers().push_back(&main_reader);
  for (size_t i = 1; i < n; ++i) {
    workers.push_back(std::make_unique<Parser>(processes[i].get()));
    main_reader.Readers().push_back(workers.back().get());
  }
  main_reader.SetThreadCount(n);
  main_reader.SetPath(path);
  main_reader.SetProgressCallback(progress);
  Reading r;
  r.ok = main_reader.Read();
  r.logs = main_reader.logs;
  // The range starts are copied only after Read(), once the reader has chosen them.
  if (range_starts != nullptr) *range_starts = main_reader.RangeStarts();
  return r;
}

// n fresh CountingProcess objects held as base-class pointers, ready for ReadWithProcesses.
std::vector<std::unique_ptr<Process>> CountingProcesses(size_t n) {
  std::vector<std::unique_ptr<Process>> v;
  for (size_t i = 0; i < n; ++i) v.push_back(std::make_unique<CountingProcess>());
  return v;
}

// The static_cast holds only for processes made by CountingProcesses; any other Process type here
// would be undefined behaviour.
CountingProcess& Counting(std::unique_ptr<Process>& p) { return static_cast<CountingProcess&>(*p); }

// klayout runs once in batch mode over every file, joined with commas that the script splits on.
// Each output line is tab-separated: file, cell, then four counts, or file and "ERROR" when
// klayout could not read it.
TEST(GdsRealFilesTest, CountsMatchKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!zoru2::test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::vector<std::string> files = GdsFiles();
  ASSERT_FALSE(files.empty());
  const std::string dir = zoru2::test::MakeTempDir("klayout_count");
  std::ofstream(dir + "/count.py") << kKlayoutCount;
  std::string list;
  for (const auto& f : files) list += (list.empty() ? "" : ",") + f;
  const auto run = zoru2::test::RunCommand("klayout -b -r '" + dir + "/count.py' -rd file='" +
                                           list + "' 2>/dev/null");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Maps file to cell to klayout's counts; peer_failed holds the files klayout rejected.
  std::map<std::string, std::map<std::string, StructureCounts>> peer;
  std::set<std::string> peer_failed;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string file, cell;
    std::getline(f, file, '\t');
    std::getline(f, cell, '\t');
    if (cell == "ERROR") {
      peer_failed.insert(file);
      continue;
    }
    StructureCounts c;
    // After the two tab-delimited getline calls, operator>> skips the remaining tabs and reads the
    // four numbers in the script's print order.
    f >> c.shapes >> c.paths >> c.texts >> c.instances;
    peer[file][cell] = c;
  }
  int compared = 0;
  for (const std::string& file : files) {
    // A probe with no process checks format detection on every file, apart from the read itself.
    RecordingParser probe(nullptr);
    EXPECT_TRUE(probe.IsGdsFile(file)) << file;
    auto processes = CountingProcesses(1);
    const Reading r = ReadWithProcesses(file, processes);
    ASSERT_TRUE(r.ok) << file << "\n" << ::testing::PrintToString(r.logs);
    // A file klayout rejected must still read with our reader, because the assertion above runs
    // first. Only the count comparison is skipped.
    if (peer_failed.count(file) != 0) continue;  // klayout refuses its own context cells here
    const auto& ours = Counting(processes[0]).counts;
    const auto& theirs = peer[file];
    // Checks klayout's cells against ours. A cell klayout lists that we lack must have all-zero
    // counts there.
    for (const auto& [cell, counts] : theirs) {
      const auto it = ours.find(cell);
      if (it == ours.end()) {
        // klayout makes an empty cell for a structure referenced but not defined.
        EXPECT_EQ(counts, StructureCounts{}) << file << " " << cell;
        continue;
      }
      EXPECT_EQ(it->second.shapes, counts.shapes) << file << " " << cell;
      EXPECT_EQ(it->second.paths, counts.paths) << file << " " << cell;
      EXPECT_EQ(it->second.texts, counts.texts) << file << " " << cell;
      EXPECT_EQ(it->second.instances, counts.instances) << file << " " << cell;
    }
    // The reverse direction: every cell we report must exist in klayout's output, except klayout's
    // context structure.
    for (const auto& [cell, counts] : ours) {
      // klayout keeps its own meta-data structure out of the layout.
      if (cell != "$$$CONTEXT_INFO$$$") {
        EXPECT_EQ(theirs.count(cell), 1u) << file << " " << cell;
      }
    }
    ++compared;
  }
  // Guards against a data set that was mostly skipped or rejected still passing.
  EXPECT_GT(compared, 50);
}

// The records of the ranges read on separate threads, concatenated in range
// order, are exactly the records one reader sees.
TEST(GdsRealFilesTest, RangesOnThreadsGiveTheSameCallsAsOneReader) {
  SKIP_WITHOUT_SHARED_DATA();
  int split_files = 0;
  for (const std::string& file : GdsFiles()) {
    // Only files with at least 0x100000 bytes (1 MiB) of content are tried. A read without threads
    // + 1 range starts is reported below as a fall back to one thread.
    if (ContentSize(file) < 0x100000) continue;
    auto one = CountingProcesses(1);
    ASSERT_TRUE(ReadWithProcesses(file, one).ok) << file;
    // The reference digest sequence from the one-thread run. The reference stays valid while `one`
    // lives, which covers the whole loop body.
    const std::vector<uint64_t>& expected = Counting(one[0]).digests;
    for (size_t threads : {2u, 3u, 8u}) {
      auto many = CountingProcesses(threads);
      std::vector<uint64_t> starts;
      const Reading r = ReadWithProcesses(file, many, &starts);
      ASSERT_TRUE(r.ok) << file << " " << threads << "\n" << ::testing::PrintToString(r.logs);
      ASSERT_EQ(starts.size(), threads + 1) << file << " fell back to one thread";
      EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << file;
      std::vector<uint64_t> joined;
      // Process order equals range order, so appending each process's digests in turn gives the
      // concatenation in range order.
      for (auto& p : many) {
        const auto& d = Counting(p).digests;
        joined.insert(joined.end(), d.begin(), d.end());
      }
      EXPECT_EQ(joined.size(), expected.size()) << file << " " << threads;
      // The size check above gives a readable mismatch first; the equality check also catches
      // reordered or altered records.
      EXPECT_TRUE(joined == expected) << file << " " << threads;
      // Only the first range sees the library header.
      EXPECT_EQ(Counting(many[0]).header_calls, 1) << file;
      for (size_t i = 1; i < threads; ++i) EXPECT_EQ(Counting(many[i]).header_calls, 0) << file;
    }
    ++split_files;
  }
  EXPECT_GE(split_files, 3);
}

// The lock lets RecordProgress run on any reader thread. The test reads g_progress only after
// Read() has returned.
std::mutex g_progress_mutex;
std::vector<int> g_progress;
void RecordProgress(int percent) {
  std::lock_guard<std::mutex> lock(g_progress_mutex);
  g_progress.push_back(percent);
}

// For each thread count the reports must start at 0, end at 100, reach 100 exactly once and rise
// strictly. Ranges on several threads therefore may not repeat or go back on a percentage.
TEST(GdsRealFilesTest, ProgressRisesStrictlyToHundredOnAnyThreadCount) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string file =
      zoru2::test::SharedDataDir() + "/orfs/flow/platforms/sky130hd/gds/sky130_fd_sc_hd.gds";
  for (size_t threads : {1u, 2u, 4u, 8u}) {
    // g_progress is global and outlives each run, so it is emptied before each one.
    g_progress.clear();
    auto processes = CountingProcesses(threads);
    ASSERT_TRUE(ReadWithProcesses(file, processes, nullptr, RecordProgress).ok);
    ASSERT_GE(g_progress.size(), 3u) << threads;
    EXPECT_EQ(g_progress.front(), 0) << threads;
    EXPECT_EQ(g_progress.back(), 100) << threads;
    EXPECT_EQ(std::count(g_progress.begin(), g_progress.end(), 100), 1) << threads;
    for (size_t i = 1; i < g_progress.size(); ++i) {
      EXPECT_LT(g_progress[i - 1], g_progress[i]) << threads << " at " << i;
    }
  }
  // Compressed input reports only its start and end.
  g_progress.clear();
  // Only the first and last reports are checked for the gzip file.
  auto processes = CountingProcesses(1);
  ASSERT_TRUE(ReadWithProcesses(zoru2::test::SharedDataDir() + "/caravel/gds/simple_por.gds.gz",
                                processes, nullptr, RecordProgress)
                  .ok);
  EXPECT_EQ(g_progress.front(), 0);
  EXPECT_EQ(g_progress.back(), 100);
}

// Reads the whole file in binary. An unreadable file gives an empty string, which the size
// assertion on the small file catches.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every call overwrites the same temporary "damaged.gds". The IsGdsFile result is ignored, so only
// running detection on damaged bytes matters here. A successful read passes unchecked; a failed
// one needs at least one log line with the "ERROR: " prefix that RecordingParser adds.
void ExpectReadsOrFailsWithError(const std::string& bytes, const std::string& what,
                                 size_t threads = 1) {
  const std::string path = WriteTempFile("damaged.gds", bytes);
  RecordingParser probe(nullptr);
  probe.IsGdsFile(path);
  auto processes = CountingProcesses(threads);
  const Reading r = ReadWithProcesses(path, processes);
  if (!r.ok) {
    EXPECT_TRUE(std::any_of(r.logs.begin(), r.logs.end(), [](const std::string& l) {
      // rfind with position 0 matches only at the start, so this is a prefix test.
      return l.rfind("ERROR: ", 0) == 0;
    })) << what;
  }
}

// Truncated and bit-flipped copies of real files: each reads or fails with an
// ERROR, never crashes or hangs (the sanitizers watch the rest).
TEST(GdsRealFilesTest, DamagedCopiesReadOrFailCleanly) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string data = zoru2::test::SharedDataDir();
  const std::string small = ReadFileBytes(data + "/klayout/testdata/gds/basic_instances.gds");
  ASSERT_GT(small.size(), 1000u);
  // A fixed seed makes the flipped positions and bits the same on every run.
  std::mt19937 random(20261212);
  // The step is 1 + cut / 16, so cuts run 0, 1, …, 16, then 18, 20, … and later 32, 35. Near the
  // start every length is tried; further on the gaps grow by about 6%. Cut 0 is an empty file.
  for (size_t cut = 0; cut < small.size(); cut += 1 + cut / 16) {
    ExpectReadsOrFailsWithError(small.substr(0, cut), "cut at " + std::to_string(cut));
  }
  for (int i = 0; i < 400; ++i) {
    std::string flipped = small;
    const size_t at = random() % flipped.size();
    // XOR with 1 shifted by 0 to 7 flips exactly one bit of the chosen byte.
    flipped[at] = static_cast<char>(flipped[at] ^ (1u << (random() % 8)));
    ExpectReadsOrFailsWithError(flipped, "flip at " + std::to_string(at));
  }
  // A large file cut into ranges: damage near the cuts and in the header.
  const std::string large =
      ReadFileBytes(data + "/orfs/flow/platforms/sky130hd/gds/sky130_fd_sc_hd.gds");
  for (int i = 0; i < 8; ++i) {
    std::string flipped = large;
    // The first flip is at the fixed offset 13, inside the library header; the other seven are
    // random.
    const size_t at = i == 0 ? 13 : random() % flipped.size();
    flipped[at] = static_cast<char>(flipped[at] ^ (1u << (random() % 8)));
    ExpectReadsOrFailsWithError(flipped, "large flip at " + std::to_string(at), 4);
  }
  // Keeps a little over half the large file and reads it on four threads.
  ExpectReadsOrFailsWithError(large.substr(0, large.size() / 2 + 1), "large cut", 4);
}

}  // namespace
}  // namespace parser::gds::test
