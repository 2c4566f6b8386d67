// End-to-end runs of the layoutstat program: exit status, messages, and the
// report of real files checked against the counts klayout reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using zoru2::test::CommandResult;
using zoru2::test::RunCommand;

// The tests run the built program from the binary directory.
std::string Program() { return zoru2::test::BinaryDir() + "/bin/layoutstat"; }

// Runs layoutstat in `dir` with the given argument text (already quoted).
CommandResult RunIn(const std::string& dir, const std::string& args) {
  // Running from `dir` puts layout_info.csv there; ZORU_DEBUG is unset so the caller's environment
  // does not change the run, and 2>&1 lets every message be checked in one string.
  return RunCommand("cd '" + dir + "' && env -u ZORU_DEBUG '" + Program() + "' " + args + " 2>&1");
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits one CSV line; fields may be quoted with doubled quotes inside.
std::vector<std::string> SplitCsv(const std::string& line) {
  // Starting with one empty field means "" gives one field and every comma outside quotes opens
  // the next, so "a,,b" gives three fields.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote yields one literal quote and skips its twin, a lone quote
      // ends the quoting, and no quote character is kept otherwise: "x""y",z gives x"y and z.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

struct FailureCase {
  const char* name;
  std::string args;
  std::vector<const char*> messages;
};

// Each case must exit with 1, print every listed message and leave no report behind.
TEST(LayoutstatProgram, FailuresExitWithOneAndWriteNoReport) {
  const std::string dir = zoru2::test::MakeTempDir("layoutstat_fail");
  { std::ofstream(dir + "/notes.txt") << "not a layout\n"; }
  const FailureCase cases[] = {
      {"no_argument", "", {"[ERROR]", "No input file given."}},
      {"text_file",
       "notes.txt",
       {"notes.txt is neither a GDSII nor an OASIS file.", "Open layout file failed."}},
      {"missing_file", "absent.gds", {"No such file: absent.gds", "Open layout file failed."}},
  };
  for (const FailureCase& c : cases) {
    CommandResult r = RunIn(dir, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.output;
    for (const char* m : c.messages)
      EXPECT_NE(r.output.find(m), std::string::npos) << c.name << ": " << m << "\n" << r.output;
    EXPECT_FALSE(fs::exists(dir + "/layout_info.csv")) << c.name;
  }
  fs::remove_all(dir);
}

// Real files: every cell/layer row agrees with what klayout reads, and the
// summary adds up. A directory in place of the report makes the write fail.
class LayoutstatRealFile : public testing::TestWithParam<const char*> {};

TEST_P(LayoutstatRealFile, ReportAgreesWithKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string file = zoru2::test::SharedDataDir() + "/" + GetParam();
  if (!fs::exists(file)) GTEST_SKIP() << file << " not present";
  const std::string dir = zoru2::test::MakeTempDir("layoutstat_real");
  CommandResult r = RunIn(dir, "'" + file + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("File 'layout_info.csv' has been written."), std::string::npos);
  std::istringstream report(ReadFile(dir + "/layout_info.csv"));
  std::string line;
  std::map<std::string, std::string> summary;
  // The first 15 lines are the summary, each a name,value pair stored by name; a line with any
  // other field count fails the test.
  for (int i = 0; i < 15 && std::getline(report, line); ++i) {
    std::vector<std::string> f = SplitCsv(line);
    ASSERT_EQ(f.size(), 2u) << line;
    summary[f[0]] = f[1];
  }
  // The summary names the input by its base name only, without the directory.
  EXPECT_EQ(summary["File name"], fs::path(file).filename().string());
  // The whole report of the first file is kept as a golden copy; its counts
  // were checked against klayout by this same test.
  const std::string golden = zoru2::test::SourceDir() + "/tests/data/layoutstat/" +
                             fs::path(file).filename().string() + ".csv";
  // The golden copy is compared only when it exists; a mismatch prints the cp command that accepts
  // the new report.
  if (fs::exists(golden)) {
    EXPECT_EQ(ReadFile(dir + "/layout_info.csv"), ReadFile(golden))
        << "accept with: cp " << dir << "/layout_info.csv " << golden;
  }
  // After the summary comes the table header, which starts with the first two column names and
  // ends with a trailing comma.
  ASSERT_TRUE(std::getline(report, line));
  EXPECT_EQ(line.rfind("Cell name,Layer,", 0), 0u) << line;
  EXPECT_EQ(line.back(), ',');

  // (cell, layer) -> (polygons + boxes, paths), ours and klayout's.
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::pair<uint64_t, uint64_t>> ours;
  uint64_t rows = 0, polygons = 0, boxes = 0, paths = 0;
  while (std::getline(report, line)) {
    std::vector<std::string> f = SplitCsv(line);
    ASSERT_EQ(f.size(), 18u) << line;
    ++rows;
    // Columns 3, 6 and 7 are the polygon, box and path counts of the header's 18 columns.
    const uint64_t p = std::stoull(f[3]), b = std::stoull(f[6]), t = std::stoull(f[7]);
    polygons += p;
    boxes += b;
    paths += t;
    // The layer text is quoted as '1/0', so its first and last characters are cut; only pairs with
    // shapes are kept, and polygons plus boxes form one count to match klayout's area count.
    if (p + b + t != 0) ours[{f[0], f[1].substr(1, f[1].size() - 2)}] = {p + b, t};
  }
  // Every cell/layer pair gets a row, so the row count is cells times layers.
  EXPECT_EQ(rows, std::stoull(summary["Cell count"]) * std::stoull(summary["Layer count"]));
  EXPECT_EQ(polygons, std::stoull(summary["Polygon count in file"]));
  EXPECT_EQ(boxes, std::stoull(summary["Box count in file"]));
  EXPECT_EQ(paths, std::stoull(summary["Path count in file"]));

  // The report's own sums are already checked, so a machine without klayout still tests them
  // before skipping.
  if (!zoru2::test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  CommandResult k =
      RunCommand("klayout -b -r '" + zoru2::test::SourceDir() +
                 "/tests/tools/klayout_cell_layer_counts.py' -rd file='" + file + "' 2>/dev/null");
  ASSERT_EQ(k.exit_code, 0);
  std::map<Key, std::pair<uint64_t, uint64_t>> theirs;
  std::istringstream kl(k.output);
  while (std::getline(kl, line)) {
    std::istringstream fields(line);
    std::string cell, layer;
    uint64_t area, path, text;
    std::getline(fields, cell, '\t');
    // The cell name runs to a tab so names with spaces survive; the text count is read and not
    // compared.
    fields >> layer >> area >> path >> text;
    // The context cell and pairs with neither areas nor paths are dropped, as the rows without
    // shapes were on our side.
    if (cell == "$$$CONTEXT_INFO$$$" || area + path == 0) continue;
    theirs[{cell, layer}] = {area, path};
  }
  EXPECT_EQ(ours, theirs);

  fs::remove(dir + "/layout_info.csv");
  // A directory where the report goes makes opening the report fail, which must exit with 1.
  fs::create_directory(dir + "/layout_info.csv");
  CommandResult blocked = RunIn(dir, "'" + file + "'");
  EXPECT_EQ(blocked.exit_code, 1) << blocked.output;
  EXPECT_NE(blocked.output.find("Unable to open file 'layout_info.csv'."), std::string::npos)
      << blocked.output;
  fs::remove_all(dir);
}

// Three files from the shared data, one of them gzip-compressed; each is skipped when absent.
INSTANTIATE_TEST_SUITE_P(
    Files, LayoutstatRealFile,
    testing::Values("openroad/src/odb/test/data/sky130_fd_sc_hd__inv_1.gds",
                    "caravel/gds/simple_por.gds.gz",
                    "orfs/flow/platforms/nangate45/gds/NangateOpenCellLibrary.gds"));

}  // namespace
