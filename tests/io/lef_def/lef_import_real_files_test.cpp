// LEF-only imports of the shared LEF files: each imports without ERROR, and
// macro by macro the flattened geometry equals klayout's reading of the same
// LEF (written through our OASIS writer with the layer names).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/lef_def/lef_def.h"
#include "model/layout.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

namespace fs = std::filesystem;

// Files that only stand in for a LEF by path (no LEF content).
bool IsStandIn(const std::string& p) {
  // A substring of the path, so it matches under any shared-data root.
  return p.find("odb/test/data/sky130hd/sky130_fd_sc_hd_merged.lef") != std::string::npos;
}

std::vector<std::string> LefFiles(const std::string& sub) {
  std::vector<std::string> files;
  const fs::path root = fs::path(test::SharedDataDir()) / sub;
  // A missing folder gives an empty list, which ExpectAllImport then fails on.
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    // Any regular file whose name contains ".lef" anywhere is taken.
    if (e.is_regular_file() && e.path().filename().string().find(".lef") != std::string::npos &&
        !IsStandIn(p))
      files.push_back(p);
  }
  // Sorting fixes the order of imports and of failure messages, whatever order the directory walk
  // yields.
  std::sort(files.begin(), files.end());
  return files;
}

void ExpectAllImport(const std::string& sub) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = LefFiles(sub);
  ASSERT_FALSE(files.empty()) << sub;
  for (const std::string& path : files) {
    // Each file is imported alone with no DEF, and capture runs per file so a failure prints that
    // file's log only.
    testing::internal::CaptureStdout();
    std::unique_ptr<Layout> layout(Read({path}, ""));
    const std::string log = testing::internal::GetCapturedStdout();
    // EXPECT rather than ASSERT, so one bad file does not hide the results of the rest.
    EXPECT_NE(layout, nullptr) << path << "\n" << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << path << "\n" << log;
  }
}

// One test per shared-data folder; each file found under it is imported on its own.
TEST(LefImportRealFiles, Klayout) { ExpectAllImport("klayout/testdata/lefdef"); }
TEST(LefImportRealFiles, Caravel) { ExpectAllImport("caravel"); }
TEST(LefImportRealFiles, OpenroadSrc) { ExpectAllImport("openroad/src"); }
TEST(LefImportRealFiles, Nangate45) { ExpectAllImport("openroad/test/Nangate45"); }
TEST(LefImportRealFiles, Asap7) { ExpectAllImport("openroad/test/asap7"); }
TEST(LefImportRealFiles, Sky130) {
  ExpectAllImport("openroad/test/sky130hd");
  ExpectAllImport("openroad/test/sky130hs");
}

// name labels both the test and its temporary folder; lefs are paths under the shared data,
// imported together in the listed order.
struct PeerCase {
  const char* name;
  std::vector<const char*> lefs;
};

// An empty fixture that only carries the PeerCase parameter.
class LefImportKlayout : public testing::TestWithParam<PeerCase> {};

TEST_P(LefImportKlayout, MacrosMatch) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  std::vector<std::string> lefs;
  for (const char* lef : GetParam().lefs) lefs.push_back(test::SharedDataDir() + "/" + lef);
  const std::string report = test_support::CompareLefWithKlayout(GetParam().name, lefs);
  EXPECT_NE(report.find("differences=0\ndone"), std::string::npos) << report;
  // A report with no macro compared would still hold "differences=0", so this also requires that
  // something was compared.
  EXPECT_EQ(report.find("compared=0 "), std::string::npos) << report;
}

// The name generator uses PeerCase::name, giving test names such as MacrosMatch/Nangate45; asap7
// and Fakeram pass a tech LEF before the cell LEF.
INSTANTIATE_TEST_SUITE_P(
    Files, LefImportKlayout,
    testing::Values(PeerCase{"Nangate45", {"openroad/test/Nangate45/Nangate45.lef"}},
                    PeerCase{"Sky130hd", {"openroad/test/sky130hd/sky130_fd_sc_hd_merged.lef"}},
                    PeerCase{"Asap7TechAndCells",
                             {"openroad/test/asap7/asap7_tech_1x_201209.lef",
                              "openroad/test/asap7/asap7sc7p5t_28_R_1x_220121a.lef"}},
                    PeerCase{"Fakeram",
                             {"openroad/test/Nangate45/Nangate45_tech.lef",
                              "openroad/test/Nangate45/fakeram45_512x64.lef"}}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zoru2::lef_def
