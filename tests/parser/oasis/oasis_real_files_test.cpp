// Every OASIS file of the shared data: each parses (or, for the files meant to
// be broken, fails with an ERROR), and the per-cell element counts equal what
// klayout reports for the same file (tests/data/oasis/klayout_counts.txt,
// made by klayout_counts.py beside it).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "tests/parser/oasis/oasis_real_files_support.h"
#include "tests/support/test_env.h"

namespace parser::oasis::test {
namespace {

struct KlayoutView {
  std::map<std::string, std::map<std::string, CellCounts>> counts;  // file -> cell -> counts
  std::set<std::string> refused;
};

KlayoutView LoadKlayoutCounts() {
  KlayoutView v;
  std::ifstream in(zoru2::test::SourceDir() + "/tests/data/oasis/klayout_counts.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t')) f.push_back(field);
    if (f.size() == 3 && f[1] == "!") {
      v.refused.insert(f[0]);
    } else if (f.size() == 5) {
      CellCounts& c = v.counts[f[0]][f[1]];
      c.shapes = std::stoull(f[2]);
      c.texts = c.distinct_texts = std::stoull(f[3]);
      c.instances = std::stoull(f[4]);
    }
  }
  return v;
}

TEST(OasisRealFiles, CountsMatchKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string data = zoru2::test::SharedDataDir();
  KlayoutView kl = LoadKlayoutCounts();
  ASSERT_FALSE(kl.counts.empty());
  std::vector<std::string> files = OasisFilesUnder(data);
  ASSERT_GT(files.size(), 100u);
  for (const std::string& rel : files) {
    CapturingParser p;
    CountingProcess counter;
    p.SetProcess(&counter);
    p.SetFileName(data + "/" + rel);
    bool ok = p.Read();
    if (kl.refused.count(rel)) {
      // Meant to be broken: either refused with an ERROR, or (a duplicate
      // cell, which only the layout builder can see) read without a crash.
      if (!ok) {
        EXPECT_TRUE(p.HasError()) << rel;
      }
      continue;
    }
    ASSERT_TRUE(ok) << rel << "\n" << Join(p.log);
    EXPECT_FALSE(p.HasError()) << rel << "\n" << Join(p.log);
    std::map<std::string, CellCounts> ours = counter.Counts();
    const std::map<std::string, CellCounts>& theirs = kl.counts[rel];
    std::set<std::string> names;
    for (const auto& [n, c] : ours) names.insert(n);
    for (const auto& [n, c] : theirs) names.insert(n);
    int shown = 0;
    for (const std::string& n : names) {
      auto a = ours.find(n);
      auto b = theirs.find(n);
      CellCounts ca = a == ours.end() ? CellCounts{} : a->second;
      CellCounts cb = b == theirs.end() ? CellCounts{} : b->second;
      if (!ca.Matches(cb) && shown++ < 3)
        ADD_FAILURE() << rel << " cell " << n << ": ours " << ca << ", klayout " << cb;
    }
  }
}

// The file check accepts every file that reads; on the strict files the cell
// offsets of the CELLNAME table each start one cell, and there are as many as
// the sequential read finds cells.
TEST(OasisRealFiles, QueriesAgreeWithTheRead) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string data = zoru2::test::SharedDataDir();
  KlayoutView kl = LoadKlayoutCounts();
  int strict_files = 0;
  for (const std::string& rel : OasisFilesUnder(data)) {
    if (kl.refused.count(rel)) continue;
    const std::string path = data + "/" + rel;
    CapturingParser check;
    EXPECT_TRUE(check.CheckOasisFile(path)) << rel << "\n" << Join(check.log);
    // The gzip files here have no cell offsets; inflating them again costs time.
    if (rel.ends_with(".gz")) continue;

    CapturingParser query;
    std::vector<std::pair<std::string, uint64_t>> cells;
    if (!query.GetCellNameOffset(path, cells)) continue;
    ++strict_files;
    CapturingParser reader;
    CountingProcess all;
    reader.SetProcess(&all);
    reader.SetFileName(path);
    ASSERT_TRUE(reader.Read()) << rel;
    if (cells.empty()) continue;  // a strict table without S_CELL_OFFSET
    EXPECT_EQ(cells.size(), all.cells()) << rel;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Up to 25 cells spread over the table, each read alone from its offset.
    size_t step = std::max<size_t>(1, cells.size() / 25);
    for (size_t i = 0; i < cells.size(); i += step) {
      exchange::oasis::OasisReadOption one;
      one.cell_offsets = {cells[i].second};
      ReadResult r = ReadImage(bytes, one);
      ASSERT_TRUE(r.ok) << rel << " " << cells[i].first << "\n" << Join(r.log);
      int cell_records = 0;
      for (const std::string& l : r.lines) cell_records += l.rfind("CELL ", 0) == 0;
      EXPECT_EQ(cell_records, 1) << rel << " " << cells[i].first;
    }

    CapturingParser meta;
    Process plain;
    meta.SetProcess(&plain);
    meta.SetFileName(path);
    double unit = 0;
    EXPECT_TRUE(meta.ReadMetaData(unit)) << rel << "\n" << Join(meta.log);
    EXPECT_GT(unit, 0) << rel;
  }
  EXPECT_GE(strict_files, 5);
}

}  // namespace
}  // namespace parser::oasis::test
