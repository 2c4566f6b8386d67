// Every LEF file of the shared data reads through the global API with status
// 0 and no ERROR; gzip files read the same as their plain twins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compat/lef/lef_api.h"
#include "parser/common/gz_file.h"
#include "tests/compat/lef/lef_dump_helper.h"
#include "tests/support/test_env.h"

namespace zoru2::lef {
namespace {

namespace fs = std::filesystem;

// Files that only stand in for a LEF by path (no LEF content).
bool IsStandIn(const fs::path& p) {
  return p.generic_string().find("odb/test/data/sky130hd/sky130_fd_sc_hd_merged.lef") !=
         std::string::npos;
}

std::vector<std::string> SharedLefFiles(const std::string& sub) {
  std::vector<std::string> files;
  const fs::path root = fs::path(test::SharedDataDir()) / sub;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.find(".lef") == std::string::npos) continue;
    if (IsStandIn(e.path())) continue;
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct ApiResult {
  int status = -1;
  std::string dump;
  std::string log;
};

// Reads one file the way the importer does: init, open (gzip or stdio),
// callbacks, relax mode, read, close, clear.
ApiResult ReadThroughApi(const std::string& path) {
  ApiResult r;
  testing::internal::CaptureStdout();
  lefrInit();
  test::InstallLefDumpCallbacksGlobally();
  lefrSetRelaxMode();
  if (parser::common::IsGzFile(path)) {
    lefGZFile gz = lefGZipOpen(path.c_str(), "r");
    if (gz) {
      r.status = lefrRead(reinterpret_cast<FILE*>(gz), path.c_str(), &r.dump);
      lefGZipClose(gz);
    }
  } else if (FILE* f = std::fopen(path.c_str(), "r")) {
    r.status = lefrRead(f, path.c_str(), &r.dump);
    std::fclose(f);
  }
  lefrClear();
  r.log = testing::internal::GetCapturedStdout();
  return r;
}

void ExpectAllRead(const std::string& sub) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = SharedLefFiles(sub);
  ASSERT_FALSE(files.empty()) << sub;
  for (const std::string& path : files) {
    const ApiResult r = ReadThroughApi(path);
    EXPECT_EQ(r.status, 0) << path << "\n" << r.log;
    EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << path << "\n" << r.log;
    EXPECT_FALSE(r.dump.empty()) << path << " reported nothing";
  }
}

TEST(LefRealFiles, KlayoutTestdata) { ExpectAllRead("klayout/testdata/lefdef"); }
TEST(LefRealFiles, Caravel) { ExpectAllRead("caravel"); }
TEST(LefRealFiles, OpenroadOdb) { ExpectAllRead("openroad/src"); }
TEST(LefRealFiles, OpenroadNangateAsap7) { ExpectAllRead("openroad/test/Nangate45"); }
TEST(LefRealFiles, OpenroadAsap7) { ExpectAllRead("openroad/test/asap7"); }
TEST(LefRealFiles, OpenroadSky130) { ExpectAllRead("openroad/test/sky130hd"); }
TEST(LefRealFiles, OpenroadSky130hs) { ExpectAllRead("openroad/test/sky130hs"); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Si2 parser's own test library, dumped and reviewed against the file
// once, then pinned: every callback with every accessor value.
TEST(LefRealFiles, CompleteLibraryDumpIsPinned) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path =
      test::SharedDataDir() + "/openroad/src/odb/src/lef/TEST/complete.5.8.lef";
  const std::string golden_path = test::SourceDir() + "/tests/compat/lef/complete_5_8.dump";
  testing::internal::CaptureStdout();
  const std::string dump = test::DumpLefText(ReadText(path), path);
  const std::string log = testing::internal::GetCapturedStdout();
  const std::string golden = ReadText(golden_path);
  if (dump != golden) {
    const std::string actual = test::MakeTempDir("lef_complete") + "/complete_5_8.dump";
    std::ofstream(actual) << dump;
    ADD_FAILURE() << "dump differs; to accept: cp " << actual << " " << golden_path;
  }
  // Its one oddity: NONDEFAULTRULE clock2 ends with a bare END.
  EXPECT_NE(log.find("line 953: END of NONDEFAULTRULE 'clock2' without its name"),
            std::string::npos)
      << log;
}

// Prefixes and bit-flipped copies of a real library give a status, never a
// crash, a hang or a leak.
TEST(LefRealFiles, TruncatedAndBitFlippedLibrary) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string text =
      ReadText(test::SharedDataDir() + "/openroad/src/odb/src/lef/TEST/complete.5.8.lef");
  ASSERT_GT(text.size(), 1000u);
  testing::internal::CaptureStdout();
  int failed = 0;
  const size_t stride = text.size() / 400;
  for (size_t n = 0; n < text.size(); n += stride) {
    const std::string dump = test::DumpLefText(std::string_view(text).substr(0, n));
    failed += dump.substr(dump.rfind("status")) != "status 0\n";
  }
  std::mt19937 rng(777);
  for (int round = 0; round < 200; ++round) {
    const std::string dump = test::DumpLefText(test::FlipRandomBits(text, rng, 8));
    ASSERT_NE(dump.rfind("status"), std::string::npos);
  }
  testing::internal::GetCapturedStdout();
  // Most cuts land inside a block and must fail.
  EXPECT_GT(failed, 300);
}

// A gzip file read through lefGZipOpen reports exactly what its
// decompressed text reports.
TEST(LefRealFiles, GzipMatchesDecompressedText) {
  SKIP_WITHOUT_SHARED_DATA();
  for (const char* sub : {"/openroad/src/odb/test/data/gscl45nm.lef.gz",
                          "/klayout/testdata/lefdef/issue-1472/tech.lef.gz"}) {
    const std::string path = test::SharedDataDir() + sub;
    const ApiResult gz = ReadThroughApi(path);
    ASSERT_EQ(gz.status, 0) << gz.log;
    std::string plain_path;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(parser::common::DecompressGzFile(path, plain_path));
    testing::internal::GetCapturedStdout();
    const std::string text = ReadText(plain_path);
    std::remove(plain_path.c_str());
    std::string expected = test::DumpLefText(text, path);
    ASSERT_EQ(expected.substr(expected.rfind("status")), "status 0\n");
    expected.erase(expected.rfind("status"));
    EXPECT_EQ(gz.dump, expected) << path;
    EXPECT_NE(gz.dump.find("LAYER"), std::string::npos);
  }
}

}  // namespace
}  // namespace zoru2::lef
