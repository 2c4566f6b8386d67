// LEF+DEF imports of real designs: they import, keep their design, and their
// flattened geometry equals klayout's import of the same files layer by
// layer.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/lef_def/lef_def.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

using RealImport = test_support::CapturedImport;
using test_support::CountOf;

// The log lines that hold every one of the texts.
size_t LinesWith(const std::string& log, const std::vector<std::string>& texts) {
  size_t n = 0;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(begin, end - begin);
    bool all = true;
    for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
    n += all;
    begin = end + 1;
  }
  return n;
}

// The WARNINGs of missing macros in a log: how many, the macros they name
// and the instances they count.
struct MissingMacros {
  size_t warnings = 0;
  std::set<std::string> macros;
  size_t instances = 0;
};

MissingMacros MissingMacroWarnings(const std::string& log, const std::string& file) {
  const std::string located = "In file \"" + file + "\" at line ";
  const std::string text = "occurred 'Failed to find macro cell '";
  MissingMacros out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(text);
    if (line.find("[WARNING]") == std::string::npos || line.find(located) == std::string::npos ||
        at == std::string::npos)
      continue;
    // ... cell 'NAME' for N instance(s), the first 'INST'.'
    const size_t name = at + text.size();
    const size_t name_end = line.find('\'', name);
    const std::string count = " for ";
    if (name_end == std::string::npos || line.compare(name_end + 1, count.size(), count) != 0 ||
        line.find(" instance(s), the first '", name_end) == std::string::npos)
      continue;
    ++out.warnings;
    out.macros.insert(line.substr(name, name_end - name));
    out.instances += std::stoul(line.substr(name_end + 1 + count.size()));
  }
  return out;
}

RealImport ImportShared(const std::vector<const char*>& lefs, const char* def) {
  std::vector<std::string> paths;
  for (const char* lef : lefs) paths.push_back(test::SharedDataDir() + "/" + lef);
  return test_support::ImportCaptured(paths, test::SharedDataDir() + "/" + def);
}

// caravel_clocking.lef is the block's own abstract, a macro named like the
// design (a flow that passes every LEF of a project passes it too). The
// design cell is the design's own: with the abstract among the LEF files
// the import gives the same cells as without it (only the layer table names
// the abstract's OBS layers, which keep no shape). Every macro that
// components name but no LEF defines is named in one WARNING.
TEST(DefImportRealFiles, CaravelClockingIsTheSameWithItsAbstract) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<const char*> library = {"openroad/test/sky130hd/sky130hd.tlef",
                                            "openroad/test/sky130hd/sky130_fd_sc_hd_merged.lef"};
  std::vector<const char*> with_abstract = library;
  with_abstract.push_back("caravel/lef/caravel_clocking.lef");
  const char* def = "caravel/def/caravel_clocking.def";
  RealImport plain = ImportShared(library, def);
  RealImport r = ImportShared(with_abstract, def);
  ASSERT_NE(plain.layout, nullptr) << plain.log;
  ASSERT_NE(r.layout, nullptr) << r.log;
  ASSERT_NE(r.layout->TopCell(), nullptr);
  EXPECT_EQ(r.layout->TopCell()->GetName(), "caravel_clocking");
  EXPECT_FALSE(r.layout->TopCell()->GetInstances().empty());
  EXPECT_TRUE(test::DumpsEqual(test::DumpCell(*plain.layout->TopCell()),
                               test::DumpCell(*r.layout->TopCell())));
  test::DumpOptions cells_only;
  cells_only.layout_header = false;
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*plain.layout, cells_only),
                               test::DumpLayout(*r.layout, cells_only)));
  // The sky130_ef macros are missing: one located WARNING each, and no
  // other.
  const std::string text = test_support::ReadText(test::SharedDataDir() + "/" + def);
  const MissingMacros missing = MissingMacroWarnings(r.log, "caravel_clocking.def");
  EXPECT_EQ(missing.warnings, CountOf(r.log, "Failed to find macro cell '"));
  EXPECT_EQ(missing.instances, CountOf(text, " sky130_ef_"));
  EXPECT_GT(missing.macros.size(), 0u);
  for (const std::string& macro : missing.macros) EXPECT_EQ(macro.rfind("sky130_ef_", 0), 0u);
}

// gcd read with the technology LEF alone: its cell library is missing, and
// one located WARNING per macro says so with the number of its instances;
// the numbers add up to the placed components, and each macro is named
// once.
TEST(DefImportRealFiles, DesignWithoutItsCellLibraryWarnsOncePerMacro) {
  SKIP_WITHOUT_SHARED_DATA();
  const char* def = "openroad/src/fin/test/gcd_prefill.def";
  RealImport r = ImportShared({"openroad/test/sky130hd/sky130hd.tlef"}, def);
  ASSERT_NE(r.layout, nullptr) << r.log.substr(0, 4000);
  const std::string text = test_support::ReadText(test::SharedDataDir() + "/" + def);
  const MissingMacros missing = MissingMacroWarnings(r.log, "gcd_prefill.def");
  EXPECT_EQ(missing.warnings, CountOf(r.log, "[WARNING]"));
  EXPECT_EQ(missing.warnings, missing.macros.size());
  EXPECT_GT(missing.macros.size(), 10u);
  const size_t begin = text.find("\nCOMPONENTS ");
  const std::string components = text.substr(begin, text.find("\nEND COMPONENTS", begin) - begin);
  EXPECT_EQ(missing.instances, CountOf(components, " + PLACED ") + CountOf(components, " + FIXED "));
}

// The routed gcd design cut inside each of its sections, at the end of a
// line and in the middle of one (the copies are made here, in a temporary
// folder): every cut fails the import with an ERROR naming the file, the
// section and its line. Cut right after a complete section, the file
// imports what it holds, with a WARNING naming the file.
TEST(DefImportRealFiles, RoutedDesignCutInsideASectionFails) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string lef = test::SharedDataDir() + "/openroad/test/Nangate45/Nangate45.lef";
  const std::string text = test_support::ReadText(
      test::SharedDataDir() + "/openroad/src/odb/test/data/gcd/gcd_nangate45_route.def");
  ASSERT_FALSE(text.empty());
  const std::string dir = test::MakeTempDir("def_cut_gcd");
  auto line_of = [&](size_t offset) { return 1 + CountOf(text.substr(0, offset), "\n"); };
  struct Cut {
    const char* section;
    bool mid_line;
  };
  const Cut cuts[] = {{"VIAS", false},      {"VIAS", true},         {"COMPONENTS", false},
                      {"COMPONENTS", true}, {"SPECIALNETS", false}, {"SPECIALNETS", true},
                      {"NETS", false},      {"NETS", true}};
  for (const Cut& c : cuts) {
    const std::string section = c.section;
    const size_t begin = text.find("\n" + section + " ") + 1;
    const size_t end = text.find("\nEND " + section + "\n", begin);
    ASSERT_NE(end, std::string::npos) << section;
    // A line in the middle of the section: cut after it, or inside it.
    const size_t middle = begin + (end - begin) / 2;
    const size_t line_begin = text.rfind('\n', middle) + 1;
    const size_t line_end = text.find('\n', middle);
    const size_t at = c.mid_line ? (line_begin + line_end) / 2 : line_end + 1;
    const std::string name =
        std::string("gcd_") + c.section + (c.mid_line ? "_mid_line" : "_line_end") + ".def";
    const std::string path = test_support::WriteText(dir, name, text.substr(0, at));
    RealImport r = test_support::ImportCaptured({lef}, path);
    EXPECT_EQ(r.layout, nullptr) << name;
    const std::string expected = "Unexpected end of file in section " + section +
                                 " begun at line " + std::to_string(line_of(begin));
    EXPECT_EQ(LinesWith(r.log, {"[ERROR]", "In file \"" + name + "\" at line ", expected}), 1u)
        << name << "\n"
        << r.log.substr(0, 4000);
    EXPECT_EQ(CountOf(r.log, "Unexpected end of file"), 1u) << name;
  }
  // Right after END COMPONENTS: the placement is all there.
  const size_t complete = text.find("\nEND COMPONENTS\n") + 16;
  const std::string path =
      test_support::WriteText(dir, "gcd_after_components.def", text.substr(0, complete));
  RealImport r = test_support::ImportCaptured({lef}, path);
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
  EXPECT_EQ(LinesWith(r.log, {"[WARNING]", "In file \"gcd_after_components.def\" at line " +
                                               std::to_string(line_of(complete)) +
                                               " occurred 'The file ends without END DESIGN'"}),
            1u)
      << r.log;
  ASSERT_NE(r.layout->TopCell(), nullptr);
  EXPECT_EQ(r.layout->TopCell()->GetName(), "gcd");
  // Every component of the section is placed.
  const size_t count = text.find("\nCOMPONENTS ") + 12;
  EXPECT_EQ(r.layout->TopCell()->GetInstances().size(),
            std::stoul(text.substr(count, text.find(' ', count) - count)));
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
