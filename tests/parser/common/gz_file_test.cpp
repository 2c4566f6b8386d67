#include "parser/common/gz_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_env.h"

namespace parser::common {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int CountTemporaries(const std::string& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".tmp_id", 0) == 0) ++n;
  }
  return n;
}

// Runs each case in its own working directory, where the temporary files go.
class GzFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path().string();
    work_ = zoru2::test::MakeTempDir("gz_work");
    input_ = zoru2::test::MakeTempDir("gz_input");
    fs::current_path(work_);
    plain_ = input_ + "/a.gds";
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    WriteAll(plain_, text);
    // Test-built command over our own temporary names only.
    ASSERT_EQ(zoru2::test::RunCommand("gzip -c '" + plain_ + "' > '" + plain_ + ".gz'").exit_code,
              0);
    gz_ = plain_ + ".gz";
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  std::string old_cwd_, work_, input_, plain_, gz_;
};

TEST_F(GzFileTest, RecognisesMagic) {
  EXPECT_TRUE(IsGzFile(gz_));
  EXPECT_FALSE(IsGzFile(plain_));
  EXPECT_FALSE(IsGzFile(input_ + "/missing"));
  WriteAll(input_ + "/one", "\x1f");
  EXPECT_FALSE(IsGzFile(input_ + "/one"));
}

TEST_F(GzFileTest, DecompressesIntoWorkingDirectoryUnderBaseName) {
  std::string out;
  ASSERT_TRUE(DecompressGzFile(gz_, out));
  EXPECT_EQ(out.rfind("./.tmp_id", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 6), ".a.gds") << out;
  EXPECT_EQ(out.find('/', 2), std::string::npos) << out;  // no directory of the input
  EXPECT_EQ(ReadAll(out), ReadAll(plain_));
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ::unlink(out.c_str());
}

TEST_F(GzFileTest, PlainInputIsNotDecompressed) {
  std::string out = "junk";
  EXPECT_FALSE(DecompressGzFile(plain_, out));
  EXPECT_EQ(out, plain_);
  EXPECT_EQ(CountTemporaries(work_), 0);
}

TEST_F(GzFileTest, DamagedInputFailsAndLeavesNoTemporary) {
  const std::string good = ReadAll(gz_);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  std::string bad_crc = good;
  bad_crc[good.size() - 6] ^= 0x01;  // inside the CRC-32 of the trailer
  const Case cases[] = {
      {"truncated_half", good.substr(0, good.size() / 2)},
      {"truncated_trailer", good.substr(0, good.size() - 3)},
      {"magic_only", good.substr(0, 2)},
      {"flipped_body", flipped},
      {"bad_checksum", bad_crc},
  };
  for (const Case& c : cases) {
    const std::string path = input_ + "/" + c.name + ".gds.gz";
    WriteAll(path, c.bytes);
    std::string out = "junk";
    EXPECT_FALSE(DecompressGzFile(path, out)) << c.name;
    EXPECT_EQ(out, "") << c.name;
    EXPECT_EQ(CountTemporaries(work_), 0) << c.name;
  }
}

// A name planted in advance (here a symbolic link to a file the attacker
// wants overwritten) must never be followed or reused.
TEST_F(GzFileTest, NeverWritesThroughAnExistingName) {
  const std::string victim = input_ + "/victim";
  WriteAll(victim, "keep me");
  std::srand(12345);
  const int predicted = std::rand();
  std::srand(12345);
  const std::string planted = ".tmp_id" + std::to_string(predicted) + ".a.gds";
  fs::create_symlink(victim, work_ + "/" + planted);
  std::string out;
  ASSERT_TRUE(DecompressGzFile(gz_, out));
  EXPECT_NE(out, "./" + planted);
  EXPECT_EQ(ReadAll(victim), "keep me");
  EXPECT_EQ(ReadAll(out), ReadAll(plain_));
  ::unlink(out.c_str());
}

TEST_F(GzFileTest, RealGzipFileMatchesItsSize) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = zoru2::test::SharedDataDir() + "/caravel/gds/simple_por.gds.gz";
  std::string out;
  ASSERT_TRUE(DecompressGzFile(path, out));
  const auto r = zoru2::test::RunCommand("gzip -dc '" + path + "' | wc -c");
  EXPECT_EQ(std::to_string(fs::file_size(out)) + "\n", r.output);
  ::unlink(out.c_str());
  EXPECT_EQ(CountTemporaries(work_), 0);
}

}  // namespace
}  // namespace parser::common
