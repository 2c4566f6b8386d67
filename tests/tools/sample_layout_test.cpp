// The sample layout under examples/ that `make run` reports on is made by
// tests/programs/make_sample_layout; it must stay what that program writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "io/gdsii/gdsii.h"
#include "model/layout.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

// A single reader thread; a failed read becomes an empty pointer, which the ASSERT_TRUE below
// catches.
std::unique_ptr<Layout> ReadGds(const std::string& path) {
  gdsii::GdsiiReadOption option;
  option.thread_count = 1;
  return std::unique_ptr<Layout>(gdsii::Read(path, option));
}

TEST(SampleLayout, CommittedFileMatchesItsGenerator) {
  const std::string dir = test::MakeTempDir("sample_layout");
  const std::string fresh = dir + "/sample.gds";
  // The generator writes into the temporary directory and its own output is discarded; only its
  // exit status and file matter.
  test::CommandResult r = test::RunCommand("'" + test::TestProgram("make_sample_layout") + "' '" +
                                           fresh + "' >/dev/null 2>&1");
  ASSERT_EQ(r.exit_code, 0);
  std::unique_ptr<Layout> committed = ReadGds(test::SourceDir() + "/examples/sample.gds");
  std::unique_ptr<Layout> generated = ReadGds(fresh);
  ASSERT_TRUE(committed && generated);
  // The files are compared through their dumps, not byte for byte, and a mismatch prints the
  // command that regenerates the committed sample.
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*generated), test::DumpLayout(*committed)))
      << "regenerate with: " << test::TestProgram("make_sample_layout") << " " << test::SourceDir()
      << "/examples/sample.gds";
  // The committed sample holds exactly three cells.
  EXPECT_EQ(committed->GetAllCells().size(), 3u);
  // Reached only when no ASSERT failed, so a failed run leaves the directory in place.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2
