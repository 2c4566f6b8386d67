// Every DEF file of the shared data reads; flow-written designs give no
// message above INFO and one entry callback per entry the section announces.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "parser/common/gz_file.h"
#include "tests/parser/def/def_recording.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

std::string Data(const std::string& relative) { return SharedDataDir() + "/" + relative; }

std::vector<std::string> AllDefFiles() {
  std::vector<std::string> out;
  const std::string root = SharedDataDir();
  if (root.empty()) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && (p.ends_with(".def") || p.ends_with(".def.gz"))) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Name(const std::string& line) { return line.substr(0, line.find(' ')); }

std::vector<std::string> Problems(const DefRun& run) {
  std::vector<std::string> out;
  for (const std::string& m : run.messages) {
    if (m[0] != 'I') out.push_back(m);
  }
  return out;
}

// Count announced by a section start line ("Nets 12") against the entry
// callbacks of that section.
void ExpectSectionCounts(const std::vector<std::string>& lines, const std::string& path) {
  static const std::map<std::string, std::string> kEntries = {{"Components", "Component"},
                                                              {"Nets", "Net"},
                                                              {"SNets", "SNet"},
                                                              {"Pins", "Pin"},
                                                              {"Vias", "Via"},
                                                              {"Blockages", "Blockage"},
                                                              {"Fills", "Fill"},
                                                              {"Regions", "Region"},
                                                              {"Groups", "Group"},
                                                              {"NonDefaultRules", "NonDefaultRule"},
                                                              {"ScanChains", "ScanChain"},
                                                              {"Styles", "Style"},
                                                              {"Slots", "Slot"},
                                                              {"PinProperties", "PinProperty"}};
  std::map<std::string, size_t> count;
  for (const std::string& l : lines) ++count[Name(l)];
  size_t sections = 0;
  for (const std::string& l : lines) {
    const auto it = kEntries.find(Name(l));
    if (it == kEntries.end()) continue;
    ++sections;
    const size_t announced = std::stoul(l.substr(l.find(' ') + 1));
    EXPECT_EQ(count[it->second], announced) << path << ": " << l;
  }
  EXPECT_GT(sections, 0u) << path;
}

TEST(DefRealFiles, EverySmallDefReads) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = AllDefFiles();
  ASSERT_GT(files.size(), 50u);
  for (const std::string& path : files) {
    if (std::filesystem::file_size(path) > 300000) continue;  // the large ones run apart
    const DefRun run = RunDef(path);
    if (std::filesystem::file_size(path) < 8) {
      // The 3-byte stand-ins of the klayout test data.
      EXPECT_FALSE(run.ok) << path;
      ASSERT_FALSE(run.messages.empty());
      EXPECT_EQ(run.messages.back(), "E: This file is not DEF file type.") << path;
      continue;
    }
    EXPECT_TRUE(run.ok) << path;
    EXPECT_FALSE(run.lines.empty()) << path;
  }
}

// Designs written by place-and-route flows: clean, and complete.
class DefFlowFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DefFlowFile, ReadsCleanWithAllEntries) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = Data(GetParam());
  const DefRun run = RunDef(path);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(Problems(run), std::vector<std::string>());
  ExpectSectionCounts(run.lines, path);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "EndDesign");
}

INSTANTIATE_TEST_SUITE_P(
    Designs, DefFlowFile,
    ::testing::Values("openroad/src/odb/test/data/gcd/gcd_nangate45_route.def",
                      "openroad/src/fin/test/gcd_prefill.def", "openroad/src/rcx/test/gcd.def",
                      "openroad/src/psm/test/Nangate45_data/aes_bterms.def",
                      "openroad/src/odb/test/data/ICEWall/octilinear.def",
                      "openroad/src/gpl/test/testcases/ispd-test/ispd18_test1.input.def",
                      "caravel/def/caravel_clocking.def", "caravel/def/chip_io.def",
                      "caravel/def/digital_pll.def", "openroad/test/gcd_nangate45.def",
                      "openroad/src/grt/test/gcd_sky130.def"));

// The syntax coverage file reads without a message above INFO, also its
// options in forms of earlier DEF versions: the records carry what those
// statements give (I1's placement beside GENERATE and FOREIGN, the vias
// beside PATTERNNAME, SN1 with its wires beside + WIDTH, the groups beside
// SOFT and REGION pt pt).
TEST(DefRealFiles, CompleteSyntaxReadsClean) {
  SKIP_WITHOUT_SHARED_DATA();
  const DefRun run = RunDef(Data("openroad/src/odb/src/def/TEST/complete.5.8.def"));
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(Problems(run), std::vector<std::string>());
  auto has = [&run](const std::string& prefix) {
    for (const std::string& l : run.lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(
      has("Component #0 I1 B eeq=A source=NETLIST status=3 at=100,100 orient=N "
          "maskshift=1102 halo=5,6,7,8 routehalo=100,METAL1,M3 weight=100 region=region1 "))
      << run.lines[0];
  for (const char* via : {"Via VIAGEN12_0 ", "Via VIAGEN12_2 ", "Via VIAGEN12_3 "})
    EXPECT_TRUE(has(via)) << via;
  EXPECT_TRUE(has("SNet s0 SN1 original=VDD "));
  size_t sn1_wires = 0;
  for (const std::string& l : run.lines) sn1_wires += l.rfind("RoutingWire s0 1 ", 0) == 0;
  // ROUTED M1 120 ... with its 18 NEW wires, then COVER, FIXED, ROUTED ...
  // DRCFILL and SHIELD.
  EXPECT_EQ(sn1_wires, 23u);
  EXPECT_TRUE(has("Group group1 comps={I3,I2} region=1region1 "));
  EXPECT_TRUE(has("Group group2 comps={I4} region=0 "));
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "EndDesign");
}

// The decompressed text of a gzip file, as a file of the test tree.
std::string Gunzip(const std::string& path, const std::string& name) {
  std::string temporary;
  if (!parser::common::DecompressGzFile(path, temporary)) return "";
  const std::string out = WriteDefFile(name, "");
  std::filesystem::copy_file(temporary, out, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(temporary);
  return out;
}

// A gzip file reads like its decompressed text, on one thread whatever the
// thread number asks.
TEST(DefRealFiles, GzipReadsLikeItsText) {
  SKIP_WITHOUT_SHARED_DATA();
  for (const char* file : {"openroad/src/odb/test/data/design.def.gz",
                           "openroad/src/grt/test/gcd_asap7_placed.def.gz"}) {
    const std::string gz = Data(file);
    const std::string plain = Gunzip(gz, std::filesystem::path(file).stem().string());
    const DefRun a = RunDef(gz, 8);
    const DefRun b = RunDef(plain);
    EXPECT_TRUE(a.ok) << file;
    EXPECT_EQ(a.lines, b.lines) << file;
    EXPECT_EQ(Problems(a), Problems(b)) << file;
    for (const std::string& m : a.messages) EXPECT_EQ(m.find("thread(s)"), std::string::npos);
  }
}

}  // namespace
}  // namespace zoru2::test
