/*
 * Tests a gzip helper that checks a file's leading magic bytes and inflates a gzip input into a
 * new owner-only temporary in the working directory. Each temporary is named ".tmp_id" plus a
 * number plus "." and the input's base name. The fixture gives each case its own working and input
 * directories, writes a 20000-line text file and compresses it with the gzip command, so every
 * case starts from the same plain/gz pair. The cases cover plain, missing and damaged inputs, a
 * name created in advance, a caller check on the first decompressed block, and a free-space
 * margin. Most of them count leftover temporaries afterwards to confirm that a failed call removes
 * what it made.
 */
#include "parser/common/gz_file.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "io/gdsii/gdsii.h"
#include "model/layout.h"
#include "tests/support/test_env.h"

namespace parser::common {
namespace {

namespace fs = std::filesystem;

// Reads in binary so decompressed bytes compare exactly with the original, including every
// newline.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// rfind with position 0 is a prefix test, so only names starting with ".tmp_id", the
// decompressor's temporary prefix, are counted.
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
    // Decompression writes into the current directory, so each case switches to a fresh one;
    // TearDown switches back so later tests see the old directory.
    fs::current_path(work_);
    plain_ = input_ + "/a.gds";
    std::string text;
    // The modulo scrambles the numbers, e.g. i=2 gives 15838 % 10007 = 5831, so the text is not
    // one repeated line.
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
  // A file holding only the first of the two gzip magic bytes is too short to match.
  WriteAll(input_ + "/one", "\x1f");
  EXPECT_FALSE(IsGzFile(input_ + "/one"));
}

TEST_F(GzFileTest, DecompressesIntoWorkingDirectoryUnderBaseName) {
  std::string out;
  ASSERT_TRUE(DecompressGzFile(gz_, out));
  // The result is "./" plus the temporary name; finding no '/' after index 2 shows the input's
  // directory was dropped and only its base name kept.
  EXPECT_EQ(out.rfind("./.tmp_id", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 6), ".a.gds") << out;
  EXPECT_EQ(out.find('/', 2), std::string::npos) << out;  // no directory of the input
  EXPECT_EQ(ReadAll(out), ReadAll(plain_));
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ::unlink(out.c_str());
}

TEST_F(GzFileTest, PlainInputIsNotDecompressed) {
  // out starts non-empty to show that a non-gzip input overwrites it with the input path itself.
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
  // XOR with 0x40 flips one bit in the middle of the compressed body; size - 6 lands in the first
  // four of the eight trailer bytes.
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
    // On a failed decompression out is expected to be cleared to "", unlike the plain-input case.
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
  // Drawing once and then reseeding puts the generator back where it started, so predicted is the
  // first value a later rand() call returns.
  std::srand(12345);
  const int predicted = std::rand();
  std::srand(12345);
  const std::string planted = ".tmp_id" + std::to_string(predicted) + ".a.gds";
  // The planted name is a symbolic link to victim; the case passes only if the link is neither
  // written through nor returned as the result.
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
  // wc -c prints the byte count followed by a newline, hence the "\n" added on the left.
  const auto r = zoru2::test::RunCommand("gzip -dc '" + path + "' | wc -c");
  EXPECT_EQ(std::to_string(fs::file_size(out)) + "\n", r.output);
  ::unlink(out.c_str());
  EXPECT_EQ(CountTemporaries(work_), 0);
}

}  // namespace
}  // namespace parser::common

namespace parser::common {
namespace {

// A gzip file of `mib` MiB of zero bytes, made by the test with gzip.
std::string ZeroGz(const std::string& dir, int mib, const std::string& name) {
  // head -c with an "M" suffix yields mib MiB of zeros, which gzip -1 shrinks to a small file; an
  // empty return lets the caller ASSERT.
  const std::string path = dir + "/" + name;
  const zoru2::test::CommandResult r = zoru2::test::RunCommand(
      "head -c " + std::to_string(mib) + "M /dev/zero | gzip -1 > '" + path + "'");
  return r.exit_code == 0 ? path : "";
}

TEST_F(GzFileTest, HeadCheckStopsBeforeAnythingIsWritten) {
  const std::string big = ZeroGz(input_, 64, "zeros.gds.gz");
  ASSERT_FALSE(big.empty());
  int calls = 0;
  std::string out;
  // The check is called with the first decompressed block, expected to be 1 MiB (1 << 20);
  // returning false refuses the file before any temporary is made.
  EXPECT_FALSE(DecompressGzFile(big, out, [&](const char*, size_t size) {
    ++calls;
    EXPECT_EQ(size, size_t{1} << 20);
    return false;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(CountTemporaries(work_), 0);

  // The GDSII reader refuses such a file at its head, before inflating it.
  testing::internal::CaptureStdout();
  // The reader must fail and log an ERROR without ever printing its "Start to decompress" message.
  std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(big, {}));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(layout, nullptr);
  EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
  EXPECT_EQ(log.find("Start to decompress"), std::string::npos) << log;
  EXPECT_EQ(CountTemporaries(work_), 0);
}

// The disk is not filled: with a margin that leaves room for only about
// 32 MiB of the 256 MiB, the copy stops with an ERROR and leaves nothing.
TEST_F(GzFileTest, StopsWhileAMarginOfFreeSpaceIsLeft) {
  const std::string big = ZeroGz(input_, 256, "zeros.bin.gz");
  ASSERT_FALSE(big.empty());
  struct statvfs info {};
  ASSERT_EQ(statvfs(work_.c_str(), &info), 0);
  // f_bavail counts the blocks free to unprivileged users and f_frsize is the block size, so their
  // product is the usable free bytes.
  const uint64_t free_bytes = uint64_t{info.f_bavail} * info.f_frsize;
  if (free_bytes < (uint64_t{512} << 20)) GTEST_SKIP() << "too little free space to measure";
  std::string out;
  testing::internal::CaptureStdout();
  // The margin is free space minus 32 MiB, so writing must stop after roughly 32 MiB of the 256
  // MiB; with 10 GiB free the margin is 10 GiB - 32 MiB.
  const bool ok = DecompressGzFile(big, out, nullptr, free_bytes - (uint64_t{32} << 20));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(out.empty());
  EXPECT_NE(log.find("Stopped decompressing gz file " + big), std::string::npos) << log;
  EXPECT_EQ(CountTemporaries(work_), 0);
  // With the default margin the same file inflates.
  ASSERT_TRUE(DecompressGzFile(big, out));
  // 256 << 20 is 268435456 bytes, the full inflated size.
  EXPECT_EQ(fs::file_size(out), uint64_t{256} << 20);
  fs::remove(out);
}

}  // namespace
}  // namespace parser::common
