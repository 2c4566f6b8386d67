// LEF+DEF imports of real designs: they import, keep their design, and their
// flattened geometry equals klayout's import of the same files layer by
// layer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/lef_def/lef_def.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

using RealImport = test_support::CapturedImport;
using test_support::CountOf;

RealImport ImportShared(const std::vector<const char*>& lefs, const char* def) {
  std::vector<std::string> paths;
  for (const char* lef : lefs) paths.push_back(test::SharedDataDir() + "/" + lef);
  return test_support::ImportCaptured(paths, test::SharedDataDir() + "/" + def);
}

// caravel_clocking.lef holds a macro named like the design: the design cell
// continues it and must survive the removal of unplaced library cells.
TEST(DefImportRealFiles, CaravelClockingKeepsItsDesign) {
  SKIP_WITHOUT_SHARED_DATA();
  RealImport r = ImportShared(
      {"openroad/test/sky130hd/sky130hd.tlef", "openroad/test/sky130hd/sky130_fd_sc_hd_merged.lef",
       "caravel/lef/caravel_clocking.lef"},
      "caravel/def/caravel_clocking.def");
  ASSERT_NE(r.layout, nullptr) << r.log;
  ASSERT_NE(r.layout->TopCell(), nullptr);
  EXPECT_EQ(r.layout->TopCell()->GetName(), "caravel_clocking");
  EXPECT_FALSE(r.layout->TopCell()->GetInstances().empty());
  // One warning per component whose sky130_ef macro is missing (each placed
  // on a line of its own in the file), and no other.
  const std::string text =
      test_support::ReadText(test::SharedDataDir() + "/caravel/def/caravel_clocking.def");
  const size_t components = CountOf(text, " sky130_ef_");
  EXPECT_GT(components, 0u);
  EXPECT_EQ(CountOf(r.log, "Failed to find macro cell 'sky130_ef_"), components);
  EXPECT_EQ(CountOf(r.log, "Failed to find macro cell '"), components);
}

TEST(DefImportRealFiles, OctilinearImports) {
  SKIP_WITHOUT_SHARED_DATA();
  RealImport r = ImportShared({"openroad/src/odb/test/data/ICEWall/dummy_pads.lef"},
                              "openroad/src/odb/test/data/ICEWall/octilinear.def");
  ASSERT_NE(r.layout, nullptr) << r.log;
  ASSERT_NE(r.layout->TopCell(), nullptr);
  EXPECT_FALSE(r.layout->TopCell()->GetInstances().empty());
}

struct PeerCase {
  const char* name;
  std::vector<const char*> lefs;
  const char* def;
};

class DefImportKlayout : public testing::TestWithParam<PeerCase> {};

TEST_P(DefImportKlayout, FlatGeometryMatches) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  RealImport r = ImportShared(GetParam().lefs, GetParam().def);
  ASSERT_NE(r.layout, nullptr) << r.log;
  const std::string out = test::MakeTempDir(GetParam().name) + "/ours.oas";
  oasis::OasisWriteOption option;
  ASSERT_TRUE(oasis::Write(r.layout.get(), out, option));
  std::string list;
  for (const char* lef : GetParam().lefs)
    list += (list.empty() ? "" : ",") + test::SharedDataDir() + "/" + lef;
  const std::string report =
      test::RunCommand("klayout -b -r '" + test::SourceDir() +
                       "/tests/io/lef_def/klayout_lef_def_xor.py' -rd lefs='" + list +
                       "' -rd defpath='" + test::SharedDataDir() + "/" + GetParam().def +
                       "' -rd ours='" + out + "' 2>/dev/null")
          .output;
  EXPECT_NE(report.find("differences=0\ndone"), std::string::npos) << report;
  EXPECT_NE(report.find("compared=1 "), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DefImportKlayout,
    testing::Values(PeerCase{"GcdNangate45Route",
                             {"openroad/test/Nangate45/Nangate45.lef"},
                             "openroad/src/odb/test/data/gcd/gcd_nangate45_route.def"},
                    PeerCase{"AesBterms",
                             {"openroad/test/Nangate45/Nangate45.lef"},
                             "openroad/src/psm/test/Nangate45_data/aes_bterms.def"},
                    PeerCase{"GcdPrefill",
                             {"openroad/test/sky130hd/sky130hd.tlef",
                              "openroad/test/sky130hd/sky130_fd_sc_hd_merged.lef"},
                             "openroad/src/fin/test/gcd_prefill.def"},
                    PeerCase{"RcxGcdSky130hs",
                             {"openroad/test/sky130hs/sky130hs.tlef",
                              "openroad/test/sky130hs/sky130_fd_sc_hs_merged.lef"},
                             "openroad/src/rcx/test/gcd.def"},
                    PeerCase{"Ispd18Test1",
                             {"openroad/src/gpl/test/testcases/ispd-test/ispd18_test1.input.lef"},
                             "openroad/src/gpl/test/testcases/ispd-test/ispd18_test1.input.def"},
                    PeerCase{"Issue1499",
                             {"klayout/testdata/lefdef/issue-1499/tech.lef",
                              "klayout/testdata/lefdef/issue-1499/blocks.lef"},
                             "klayout/testdata/lefdef/issue-1499/top.def"}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zoru2::lef_def
