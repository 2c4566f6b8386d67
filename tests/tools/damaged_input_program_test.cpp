// The programs on input they cannot use: a damaged GDSII file, a missing
// file and a directory. Each exits with its failure status after an ERROR
// naming the problem, and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/gds_damage.h"
#include "tests/support/test_env.h"
#include "tests/tools/sdv_program.h"

namespace zoru2::test {
namespace {

namespace fs = std::filesystem;

struct InputCase {
  const char* name;
  std::string file;     // as given on the command line, relative to the run's directory
  std::string message;  // in the output
};

class DamagedInput : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("damaged_input");
    const std::string damaged = SampleWithDamagedEndEl();
    ASSERT_FALSE(damaged.empty());
    std::ofstream(dir_ + "/damaged.gds", std::ios::binary) << damaged;
    // A second kind of damage: the first XY record two bytes longer, so the
    // records after it are framed wrong.
    std::ifstream in(SourceDir() + "/examples/sample.gds", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    for (const GdsRecordSpan& r : GdsRecordsOf(sample)) {
      if (r.type != 0x10) continue;
      std::ofstream(dir_ + "/misframed.gds", std::ios::binary)
          << DamageGdsRecord(sample, r, GdsDamage::kLength);
      break;
    }
    fs::create_directory(dir_ + "/folder.gds");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  std::string dir_;
};

const InputCase kCases[] = {
    {"damaged_endel", "damaged.gds", "Format error while reading EndEl record"},
    {"misframed", "misframed.gds", "[ERROR]"},
    {"missing_file", "absent.gds", "No such file: absent.gds"},
    {"directory", "folder.gds", "folder.gds is a directory"},
};

TEST_F(DamagedInput, LayoutstatFailsAndWritesNoReport) {
  for (const InputCase& c : kCases) {
    const CommandResult r = RunCommand("cd '" + dir_ + "' && env -u ZORU_DEBUG '" + BinaryDir() +
                                       "/bin/layoutstat' " + c.file + " 2>&1");
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_FALSE(fs::exists(dir_ + "/layout_info.csv")) << c.name;
  }
}

// A missing file and a directory are in the tables of sdv_program_test.
TEST_F(DamagedInput, SdvCommandsFailAndWriteNothing) {
  for (const InputCase& c : {kCases[0], kCases[1]}) {
    for (const std::string& args : {"import x out.gds y " + c.file,
                                    "layout --input -i " + c.file + " --exportdata -o out.gds",
                                    "clone -i " + c.file + " -o out.gds -layer 1/0"}) {
      const SdvRun r = RunSdv(dir_, args);
      EXPECT_EQ(r.status, 255) << c.name << ": " << args << "\n" << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
      EXPECT_FALSE(fs::exists(dir_ + "/out.gds")) << c.name << ": " << args;
    }
  }
}

// The usage of layoutstat: one path, nothing more.
TEST(LayoutstatArguments, OnePathOnly) {
  const std::string dir = MakeTempDir("layoutstat_arguments");
  const std::string sample = SourceDir() + "/examples/sample.gds";
  for (const std::string& args : {std::string(), "'" + sample + "' extra"}) {
    const CommandResult r = RunCommand("cd '" + dir + "' && env -u ZORU_DEBUG '" + BinaryDir() +
                                       "/bin/layoutstat' " + args + " 2>&1");
    EXPECT_EQ(r.exit_code, 1) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("Usage: layoutstat <layout.gds|layout.oas>"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir + "/layout_info.csv")) << args;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::test
