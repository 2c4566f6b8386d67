// The flattened geometry of real OASIS files as this reader sees it, written
// out as GDSII, against klayout's reading of the source: the XOR of every
// layer must be empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "tests/io/oasis/oasis_read_support.h"
#include "tests/io/oasis/oasis_klayout_files.h"
#include "tests/parser/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis::test {
namespace {

namespace fs = std::filesystem;

// Files whose geometry this reader stores differently by design, so an XOR
// against klayout cannot be empty: circles become 64-gons (klayout picks its
// own vertex count), and placements at angles that are no multiple of 90
// degrees are read at 0 (with a warning in the read's log).
bool DiffersByDesign(const std::string& path, const std::string& log) {
  if (log.find("Only multiples of 90 degrees is valid.") != std::string::npos) return true;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const parser::oasis::test::ReadResult records = parser::oasis::test::ReadImage(bytes);
  for (const std::string& line : records.lines) {
    if (line.rfind("CIRCLE", 0) == 0) return true;
  }
  return false;
}

TEST(OasisReadXor, FlattenedGeometryMatchesKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!zoru2::test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  const std::string data = zoru2::test::SharedDataDir();
  const std::string dir = zoru2::test::MakeTempDir("oasis_read_xor");
  std::ofstream pairs(dir + "/pairs.txt");
  std::vector<std::string> written;
  int index = 0;
  for (const std::string& source : KlayoutComparableOasisFiles(data)) {
    OasisReadOption option;
    option.thread_count = 4;
    option.read_zero_area_shapes = true;  // klayout keeps degenerate shapes
    ReadOutcome r = ReadPath(source, option);
    if (r.layout == nullptr || DiffersByDesign(source, r.log)) continue;
    const std::string out = dir + "/r" + std::to_string(index++) + ".gds";
    gdsii::GdsiiWriteOption write_option;
    write_option.thread_count = 4;
    testing::internal::CaptureStdout();
    const bool ok = gdsii::Write(r.layout.get(), out, write_option);
    const std::string write_log = testing::internal::GetCapturedStdout();
    // Content that GDSII cannot carry (names or polygons beyond its limits)
    // has no GDSII image to compare.
    if (!ok) continue;
    pairs << source << '\t' << out << '\n';
    written.push_back(out);
  }
  pairs.close();
  ASSERT_GT(written.size(), 20u);
  const zoru2::test::CommandResult result = zoru2::test::RunCommand(
      "klayout -b -r '" + zoru2::test::SourceDir() + "/tests/io/gdsii/klayout_xor.py' -rd list='" +
      dir + "/pairs.txt' 2>/dev/null");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  ASSERT_NE(result.output.find("\ndone"), std::string::npos) << result.output;
  size_t compared = 0;
  for (const std::string& out : written) {
    if (result.output.find("pair " + out + " source_") != std::string::npos) continue;
    ++compared;
    // Texts are not held to equal counts: klayout keeps coincident copies of
    // a repeated OASIS text only once (the per-cell comparison with klayout
    // checks text counts as a range).
    EXPECT_NE(result.output.find("pair " + out + " xor_total=0 "), std::string::npos)
        << out << "\n"
        << result.output;
  }
  EXPECT_GT(compared, written.size() / 2) << result.output;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::oasis::test
