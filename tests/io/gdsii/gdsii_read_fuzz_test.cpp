// Damaged copies of real and generated GDSII files: truncated (with and
// without a new ENDLIB), bit-flipped, on one thread and on several. Each read
// either gives a layout or fails with an ERROR; the sanitizers watch for
// crashes, undefined behaviour and leaks, and the test timeout for hangs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "model/layout.h"
#include "tests/io/gdsii/gdsii_read_fixture.h"
#include "tests/io/gdsii/gdsii_read_support.h"
#include "tests/support/gds_damage.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DamagedCopies {
 public:
  DamagedCopies() : dir_(zoru2::test::MakeTempDir("gdsii_fuzz")) {}

  // Reads bytes as a file; counts loads and failures and checks that every
  // failure logged an ERROR and no load did.
  // True when the copy was read.
  bool Check(const std::string& bytes, const std::string& what, uint32_t threads = 1) {
    const std::string path = dir_ + "/copy.gds";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    GdsiiReadOption option;
    option.thread_count = threads;
    const Reading r = ReadCaptured(path, option);
    if (r.layout != nullptr) {
      ++loaded;
      // An ERROR never comes with a layout.
      EXPECT_THAT(r.log, Not(HasSubstr("[ERROR]"))) << what;
    } else {
      ++failed;
      EXPECT_THAT(r.log, HasSubstr("[ERROR]")) << what;
    }
    return r.layout != nullptr;
  }

  int loaded = 0;
  int failed = 0;

 private:
  std::string dir_;
};

const std::string kEndLib = GdsWriter().EndLib().str();

// A small real file with boundaries, paths, references and texts.
std::string SmallRealFile() {
  const std::string dir = zoru2::test::SharedDataDir();
  if (dir.empty()) return "";
  return ReadAll(dir + "/klayout/testdata/gds/t10.gds");
}

TEST(GdsiiReadFuzzTest, TruncatedCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string file = SmallRealFile();
  ASSERT_GT(file.size(), 100u);
  DamagedCopies copies;
  // Every third even offset: record boundaries fall on all even offsets, so
  // this meets every record kind at its start and inside.
  for (size_t n = 0; n < file.size(); n += 6) {
    // Without ENDLIB the file check refuses it; with one the reader meets
    // the cut structure.
    copies.Check(file.substr(0, n), "truncated at " + std::to_string(n));
    copies.Check(file.substr(0, n) + kEndLib, "truncated at " + std::to_string(n) + " + ENDLIB");
  }
  EXPECT_GT(copies.failed, 0);
}

// Record-level damage to the sample layout: one record of every kind and
// every 16th record, each with the wrong type, a wrong length or a flipped
// data bit. A copy reads without a word only when the damage left a valid
// file (a changed coordinate, say); a wrong record in place of ENDEL, or
// anywhere else, fails the read with its ERROR.
TEST(GdsiiReadFuzzTest, RecordDamageToTheSample) {
  std::ifstream in(zoru2::test::SourceDir() + "/examples/sample.gds", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<zoru2::test::GdsRecordSpan> records = zoru2::test::GdsRecordsOf(file);
  ASSERT_GT(records.size(), 100u);
  std::set<uint8_t> kinds;
  DamagedCopies copies;
  size_t endel_damage = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const zoru2::test::GdsRecordSpan& r = records[i];
    if (!kinds.insert(r.type).second && i % 16 != 0) continue;
    for (zoru2::test::GdsDamage how :
         {zoru2::test::GdsDamage::kType, zoru2::test::GdsDamage::kLength,
          zoru2::test::GdsDamage::kData}) {
      const std::string copy = zoru2::test::DamageGdsRecord(file, r, how);
      if (copy.empty()) continue;
      const std::string what = "record " + std::to_string(i) + " type " + std::to_string(r.type) +
                               " damage " + std::to_string(static_cast<int>(how));
      const bool read = copies.Check(copy, what);
      if (r.type == 0x11 && how != zoru2::test::GdsDamage::kData) {
        ++endel_damage;
        EXPECT_FALSE(read) << what;
      }
    }
  }
  EXPECT_GT(endel_damage, 0u);
  EXPECT_GT(copies.loaded, 0);
  EXPECT_GT(copies.failed, 100);
  EXPECT_FALSE(copies.Check(zoru2::test::SampleWithDamagedEndEl(), "ENDEL as LAYER"));
}

TEST(GdsiiReadFuzzTest, BitFlippedCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  std::vector<std::string> files = {SmallRealFile()};
  const std::string dir = zoru2::test::SharedDataDir();
  files.push_back(ReadAll(dir + "/openroad/src/odb/test/data/sky130_fd_sc_hd__inv_1.gds"));
  files.push_back(ReadAll(dir + "/klayout/testdata/gds/arefs.gds"));
  std::mt19937 random(20240607);
  DamagedCopies copies;
  for (const std::string& file : files) {
    ASSERT_GT(file.size(), 100u);
    for (int i = 0; i < 150; ++i) {
      std::string copy = file;
      const int flips = 1 + static_cast<int>(random() % 4);
      std::string what = "flips";
      for (int f = 0; f < flips; ++f) {
        // Keep the last four bytes (ENDLIB) so most copies get past the
        // file check.
        const size_t at = random() % (copy.size() - 4);
        const int bit = static_cast<int>(random() % 8);
        copy[at] = static_cast<char>(copy[at] ^ (1 << bit));
        what += " " + std::to_string(at) + ":" + std::to_string(bit);
      }
      copies.Check(copy, what);
    }
  }
  EXPECT_GT(copies.loaded, 0);
  EXPECT_GT(copies.failed, 0);
}

// A generated file above 1 MiB, damaged, read in ranges on four threads.
TEST(GdsiiReadFuzzTest, BitFlippedCopiesOnThreads) {
  GdsWriter w;
  w.Library().BgnStr("TOP").SRef("A", 0, 0).EndStr().BgnStr("A");
  for (int i = 0; i < 17000; ++i) {
    w.Rect(1, 0, i, 0, i + 3, 3);
    if (i % 500 == 0) w.SRef("B", i, 0);
  }
  w.EndStr().BgnStr("B").Path(2, 0, 4, 0, {{0, 0}, {9, 0}}).EndStr().EndLib();
  const std::string file = w.str();
  ASSERT_GT(file.size(), size_t{1} << 20);
  std::mt19937 random(7);
  DamagedCopies copies;
  for (int i = 0; i < 24; ++i) {
    std::string copy = file;
    std::string what = "flips";
    for (int f = 0; f < 8; ++f) {
      const size_t at = random() % (copy.size() - 4);
      copy[at] = static_cast<char>(copy[at] ^ (1 << (random() % 8)));
      what += " " + std::to_string(at);
    }
    copies.Check(copy, what, 4);
  }
  // Truncated inside A with a new ENDLIB: the last range ends without ENDSTR.
  copies.Check(file.substr(0, (file.size() / 2) & ~size_t{1}) + kEndLib, "half", 4);
  EXPECT_GT(copies.failed, 0);
}

TEST(GdsiiReadFuzzTest, DamagedGzipCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string file =
      ReadAll(zoru2::test::SharedDataDir() + "/caravel/gds/caravel_logo.gds.gz");
  ASSERT_GT(file.size(), 100u);
  std::mt19937 random(99);
  DamagedCopies copies;
  for (size_t n : {size_t{10}, file.size() / 3, file.size() - 9}) {
    copies.Check(file.substr(0, n), "gzip truncated at " + std::to_string(n));
  }
  for (int i = 0; i < 20; ++i) {
    std::string copy = file;
    const size_t at = 10 + random() % (copy.size() - 10);
    copy[at] = static_cast<char>(copy[at] ^ (1 << (random() % 8)));
    copies.Check(copy, "gzip flip at " + std::to_string(at));
  }
  EXPECT_GT(copies.failed, 0);
  // No decompressed temporary of these copies is left behind in the working
  // directory (other tests running at the same time may own other ones).
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.starts_with(".tmp_id") && name.ends_with(".copy.gds")) << e.path();
  }
}

}  // namespace
}  // namespace zoru2::gdsii::test
