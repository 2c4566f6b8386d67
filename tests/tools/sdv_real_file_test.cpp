// zoru_sdv on real layouts against klayout: each operation's output layer is
// XORed in klayout with klayout's own result of the same operation, and the
// XOR must be empty. caravel_clocking is a Manhattan hierarchy of 69 cells;
// the sky130_fd_io corner holds 45-degree edges on 71/20 and 72/20.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/test_env.h"
#include "tests/tools/sdv_program.h"

namespace zoru2::test {
namespace {

namespace fs = std::filesystem;

const char kClocking[] = "caravel/gds/caravel_clocking.gds.gz";
const char kCorner[] = "sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds";

struct RealCase {
  std::string name;
  std::string file;  // below ../shared/data
  // The command line after the program name; {in} and {out} stand for the
  // input and the output file.
  std::string args;
  std::string job;     // of klayout_sdv_check.py
  std::string layers;  // the operation's input layers
  std::string out;     // its output layer
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs the klayout check and returns its lines: layer, klayout's polygon
// count, XOR polygon count.
std::string KlayoutCheck(const std::string& args) {
  CommandResult k = RunCommand("klayout -b -r '" + SourceDir() +
                               "/tests/tools/klayout_sdv_check.py' " + args + " 2>&1");
  EXPECT_EQ(k.exit_code, 0) << k.output;
  return k.output;
}

// Every line of a check has an empty XOR, and klayout's result is not empty
// on at least one layer (so the case checks something).
void ExpectEmptyXor(const std::string& report, const std::string& name) {
  std::istringstream lines(report);
  std::string line;
  size_t layers = 0, shapes = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string layer;
    size_t expected = 0, xored = 0;
    if (!(fields >> layer >> expected)) continue;
    if (layer == "instances") {
      EXPECT_EQ(expected, 0u) << name << ": instances left in the top cell";
      continue;
    }
    ASSERT_TRUE(fields >> xored) << name << ": " << line;
    EXPECT_EQ(xored, 0u) << name << ": XOR not empty on " << layer;
    ++layers;
    shapes += expected;
  }
  EXPECT_GT(layers, 0u) << name << "\n" << report;
  EXPECT_GT(shapes, 0u) << name << ": klayout's result is empty\n" << report;
}

class SdvRealFile : public testing::TestWithParam<RealCase> {};

TEST_P(SdvRealFile, OutputAgreesWithKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const RealCase& c = GetParam();
  const std::string in = SharedDataDir() + "/" + c.file;
  if (!fs::exists(in)) GTEST_SKIP() << in << " not present";
  const std::string dir = MakeTempDir("sdv_real_" + c.name);
  const std::string out = dir + "/out.gds";
  const std::string args = Replace(Replace(c.args, "{in}", "'" + in + "'"), "{out}", "out.gds");
  SdvRun r = RunSdv(dir, args);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::exists(out));
  ExpectEmptyXor(KlayoutCheck("-rd job=" + c.job + " -rd input='" + in + "' -rd result='" + out +
                              "' -rd layers=" + c.layers + " -rd out=" + c.out),
                 c.name);
  fs::remove_all(dir);
}

std::string CaseName(const testing::TestParamInfo<RealCase>& info) { return info.param.name; }

// "--doboolean" of layers a and b into 1000/0.
RealCase Boolean(const char* name, const char* file, const std::string& op, const std::string& a,
                 const std::string& b) {
  return {name,
          file,
          "layout --input -i {in} --doboolean -operation " + op + " -layer_a " + a + " -layer_b " +
              b + " -outlayer 1000/0 --exportdata -o {out}",
          op,
          a + "," + b,
          "1000/0"};
}

const RealCase kCases[] = {
    Boolean("clocking_and", kClocking, "and", "68/20", "67/20"),
    // The union of met1 with li1 (or met2) is one polygon of some 60000
    // vertices, more than a GDSII boundary holds: the union is taken with
    // via1, whose result stays within the format.
    Boolean("clocking_or", kClocking, "or", "68/20", "68/44"),
    Boolean("clocking_sub", kClocking, "sub", "68/20", "67/20"),
    Boolean("clocking_xor", kClocking, "xor", "68/20", "67/20"),
    Boolean("corner_and", kCorner, "and", "71/20", "72/20"),
    Boolean("corner_or", kCorner, "or", "71/20", "72/20"),
    Boolean("corner_sub", kCorner, "sub", "71/20", "72/20"),
    Boolean("corner_xor", kCorner, "xor", "71/20", "72/20"),
    {"clocking_dobooleans_sub", kClocking,
     "layout --input -i {in} --dobooleans -operation sub -inlayers 68/20,67/44,68/44 "
     "-outlayer 1000/0 --exportdata -o {out}",
     "sub", "68/20,67/44,68/44", "1000/0"},
    {"clocking_layermerge", kClocking,
     "layout --input -i {in} --layermerge -inlayers 68/44,67/44,68/20 -outlayer 1001/0 "
     "--exportdata -o {out}",
     "merge", "68/44,67/44,68/20", "1001/0"},
    {"corner_layermerge", kCorner,
     "layout --input -i {in} --layermerge -inlayers 71/20,72/20,71/16 -outlayer 1001/0 "
     "--exportdata -o {out}",
     "merge", "71/20,72/20,71/16", "1001/0"},
    {"clocking_layerbinning", kClocking,
     "layout --input -i {in} --layerbinning -in 68/20 -out 1002/0 --exportdata -o {out}", "bin",
     "68/20", "1002/0"},
    {"corner_layerbinning", kCorner,
     "layout --input -i {in} --layerbinning -in 72/20 -out 1002/0 --exportdata -o {out}", "bin",
     "72/20", "1002/0"},
    {"clocking_flattencell", kClocking,
     "layout --input -i {in} --flattencell --exportdata -o {out}", "flatten", "", ""},
    {"clocking_clone", kClocking, "clone -i {in} -o {out} -layer 68/20,67/20", "clone",
     "68/20,67/20", "500/0"},
    {"corner_clone", kCorner, "clone -i {in} -o {out} -layer 71/20,72/20", "clone", "71/20,72/20",
     "500/0"},
};

INSTANTIATE_TEST_SUITE_P(Files, SdvRealFile, testing::ValuesIn(kCases), CaseName);

// "compare" and "diff" against a flat copy of the file (made by klayout)
// whose metal 1 and local interconnect moved by (130, 70): compare writes
// klayout's XOR of each layer, diff says "1" only for the file against
// itself.
TEST(SdvRealFileCompare, CompareAndDiffAgreeWithKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string in = SharedDataDir() + "/" + kClocking;
  if (!fs::exists(in)) GTEST_SKIP() << in << " not present";
  const std::string dir = MakeTempDir("sdv_real_compare");
  const std::string other = dir + "/shifted.gds";
  KlayoutCheck("-rd job=shift -rd input='" + in + "' -rd result='" + other +
               "' -rd layers=68/20,67/20");
  ASSERT_TRUE(fs::exists(other));

  SdvRun r = RunSdv(dir, "compare -i '" + in + "' shifted.gds -o out.gds -layer 68/20,67/20,66/20");
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectEmptyXor(KlayoutCheck("-rd job=compare -rd input='" + in + "' -rd other='" + other +
                              "' -rd result='" + dir + "/out.gds' -rd layers=68/20,67/20,66/20"),
                 "compare");

  for (const auto& [second, verdict] :
       {std::pair<std::string, std::string>{"'" + in + "'", "1"}, {"shifted.gds", "0"}}) {
    r = RunSdv(dir, "diff x '" + in + "' " + second + " diff.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadWholeFile(dir + "/diff.txt"), verdict) << second;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::test
