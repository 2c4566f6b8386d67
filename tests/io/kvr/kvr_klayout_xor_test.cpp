// Real designs through KVR and back out as GDSII and OASIS: klayout reads
// the source and what we wrote, and the XOR of every layer under every top
// cell must be empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "io/kvr/kvr.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/support/test_env.h"

namespace zoru2::kvr::test {
namespace {

namespace zt = ::zoru2::test;

// The source files are converted in a fixed order, and each one found on disk is written to KVR,
// read back, and then written again as both GDSII and OASIS. A single klayout run then compares
// every source with its two outputs.
TEST(KvrKlayoutXor, WrittenBackAsGdsiiAndOasis) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string data = zt::SharedDataDir();
  const std::string dir = zt::MakeTempDir("kvr_xor");
  std::string pairs;
  int expected = 0;
  const char* files[] = {"converted/sky130_fd_sc_hd_strict.oas", "klayout/testdata/gds/arefs.gds",
                         "klayout/testdata/oasis/t10.1.oas", "klayout/testdata/bool/xor1.oas",
                         "orfs/flow/platforms/nangate45/gds/NangateOpenCellLibrary.gds"};
  // k counts only the files that exist. It selects the compression (k % 3) and alternates writer
  // threads between 1 and 8, so the configurations rotate over the files actually present.
  int k = 0;
  for (const char* f : files) {
    const std::string source_path = data + "/" + f;
    if (!std::filesystem::exists(source_path)) continue;
    std::unique_ptr<Layout> source = LoadSource(source_path);
    ASSERT_NE(source, nullptr) << f;
    KvrWriteOption w;
    // For example, the third file found (k = 2) is written with compression 2 on one thread.
    w.compression = static_cast<uint8_t>(k % 3);
    w.thread_count = k % 2 == 0 ? 1 : 8;
    const std::string kvr_path = dir + "/" + std::to_string(k) + ".kvr";
    ::testing::internal::CaptureStdout();
    const bool written = Write(source.get(), kvr_path, w);
    KvrReadOption r;
    r.thread_count = 8;
    r.keep_zero_area = true;
    // The read is skipped when the write failed, and back stays null.
    std::unique_ptr<Layout> back(written ? Read(kvr_path, r) : nullptr);
    const std::string gds = dir + "/" + std::to_string(k) + ".gds";
    const std::string oas = dir + "/" + std::to_string(k) + ".oas";
    bool out = back != nullptr;
    if (out) {
      gdsii::GdsiiWriteOption g;
      oasis::OasisWriteOption o;
      // The && makes the OASIS write run only after a successful GDSII write.
      out = gdsii::Write(back.get(), gds, g) && oasis::Write(back.get(), oas, o);
    }
    // The capture ends here, before the assertion, so that a failing ASSERT does not return with
    // stdout still captured.
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out) << f << "\n" << log;
    // Each source is listed twice, once with its GDSII copy and once with its OASIS copy,
    // tab-separated. This is why expected grows by two.
    pairs += source_path + "\t" + gds + "\n" + source_path + "\t" + oas + "\n";
    expected += 2;
    ++k;
  }
  const std::string list = dir + "/pairs.txt";
  std::ofstream(list) << pairs;
  const std::string script = zt::SourceDir() + "/tests/io/oasis/oasis_write_xor.py";
  // -rd passes the list path to the script as the variable pairs. The 2>&1 merges stderr so that
  // its lines are scanned too.
  const zt::CommandResult result =
      zt::RunCommand("klayout -b -r '" + script + "' -rd pairs='" + list + "' 2>&1");
  int ok = 0;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with "OK " count as passes, and any line starting with FAIL fails the
    // test on its own.
    if (line.rfind("OK ", 0) == 0) ++ok;
    EXPECT_EQ(line.rfind("FAIL", 0), std::string::npos) << line;
  }
  // Requiring exactly one OK per pair also catches pairs the script skipped without printing FAIL.
  EXPECT_EQ(ok, expected) << result.output;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::kvr::test
