// The example program converts the sample layout to OASIS and back; our
// readers and klayout agree that nothing changed on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"
#include "tests/support/gds_damage.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

namespace fs = std::filesystem;
namespace zt = ::zoru2::test;

// Runs the built example with ZORU_DEBUG removed from its environment, both paths single-quoted
// for the shell, and stderr merged into the output so that tests can search for its messages.
zt::CommandResult Convert(const std::string& input, const std::string& output) {
  return zt::RunCommand("env -u ZORU_DEBUG '" + zt::BinaryDir() + "/bin/layout_convert' '" + input +
                        "' '" + output + "' 2>&1");
}

// Repetitions are expanded and the layout header is left out, so that one layout read from GDSII
// and from OASIS can give equal dumps.
const zt::DumpOptions kExpanded = [] {
  zt::DumpOptions o;
  o.expand_repetitions = true;
  o.layout_header = false;
  return o;
}();

TEST(LayoutConvertExample, ConvertsTheSampleToOasisAndBack) {
  const std::string sample = zt::SourceDir() + "/examples/sample.gds";
  const std::string dir = zt::MakeTempDir("layout_convert");
  const std::string oas = dir + "/sample.oas";
  // The second conversion writes to a name ending in .gz, and gdsii::Read below must read that
  // file back.
  const std::string gds = dir + "/sample_back.gds.gz";

  zt::CommandResult r = Convert(sample, oas);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The program prints counts per cell and per layer; the sample should give 1 instance in BLOCK
  // and 8 shapes on layer 10/0.
  EXPECT_NE(r.output.find("cell BLOCK: 1 instances"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("layer 10/0: 8 shapes"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("wrote " + oas), std::string::npos) << r.output;
  // Checks the file's content really is OASIS, not only that it is named .oas.
  ASSERT_TRUE(oasis::IsOasisFile(oas));
  r = Convert(oas, gds);
  ASSERT_EQ(r.exit_code, 0) << r.output;

  std::unique_ptr<Layout> source(gdsii::Read(sample, {}));
  std::unique_ptr<Layout> as_oasis(oasis::Read(oas, {}));
  std::unique_ptr<Layout> back(gdsii::Read(gds, {}));
  ASSERT_TRUE(source && as_oasis && back);
  // Both converted layouts are compared against the same source dump, so a difference at either
  // step fails.
  const std::string expected = zt::DumpLayout(*source, kExpanded);
  EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*as_oasis, kExpanded)));
  EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*back, kExpanded)));

  // The klayout check runs only where klayout is installed.
  if (zt::HaveKlayout()) {
    const std::string list = dir + "/pairs.txt";
    // Each line pairs the sample with one converted file, separated by a tab; the script must
    // report no FAIL and an OK line for the .gz file.
    std::ofstream(list) << sample << '\t' << oas << '\n' << sample << '\t' << gds << '\n';
    r = zt::RunCommand("klayout -b -r '" + zt::SourceDir() +
                       "/tests/io/oasis/oasis_write_xor.py' -rd pairs='" + list + "' 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("OK " + gds), std::string::npos) << r.output;
  }
  // On any failure the temporary directory is kept for inspection.
  if (!HasFailure()) fs::remove_all(dir);
}

TEST(LayoutConvertExample, FailsWithStatusOneAndLeavesNoOutput) {
  const std::string dir = zt::MakeTempDir("layout_convert_fail");
  const std::string not_layout = dir + "/notes.txt";
  std::ofstream(not_layout) << "not a layout";
  zt::CommandResult r = Convert(not_layout, dir + "/out.oas");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("neither a GDSII nor an OASIS file"), std::string::npos) << r.output;
  // Writing into a directory that does not exist must also end with status 1.
  r = Convert(zt::SourceDir() + "/examples/sample.gds", dir + "/no/such/dir/out.oas");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // Neither failed run may leave out.oas behind.
  EXPECT_FALSE(fs::exists(dir + "/out.oas"));
  // With no arguments the program prints its usage and exits with 1.
  r = zt::RunCommand("'" + zt::BinaryDir() + "/bin/layout_convert' 2>&1");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
  if (!HasFailure()) fs::remove_all(dir);
}

// Input the program cannot convert: a GDSII file with a damaged ENDEL (the
// read fails, nothing is half converted), a missing file and a directory,
// each named in the message.
TEST(LayoutConvertExample, RefusesDamagedMissingAndDirectoryInput) {
  const std::string dir = zt::MakeTempDir("layout_convert_input");
  // Binary mode writes the damaged sample's bytes unchanged.
  std::ofstream(dir + "/damaged.gds", std::ios::binary) << zt::SampleWithDamagedEndEl();
  // The directory carries a .gds name, so the input is refused for being a directory and not for
  // its suffix.
  fs::create_directory(dir + "/folder.gds");
  const struct {
    const char* name;
    std::string input;
    std::string message;
  } cases[] = {
      {"damaged", dir + "/damaged.gds", "Format error while reading EndEl record"},
      {"missing", dir + "/absent.gds", "No such file: " + dir + "/absent.gds"},
      {"directory", dir + "/folder.gds", dir + "/folder.gds is a directory"},
  };
  for (const auto& c : cases) {
    const zt::CommandResult r = Convert(c.input, dir + "/out.oas");
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    // All cases share one output path; checking after each run shows that no case leaves a file.
    EXPECT_FALSE(fs::exists(dir + "/out.oas")) << c.name;
  }
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace zoru2
