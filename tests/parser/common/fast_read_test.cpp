#include "parser/common/fast_read.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace parser::common {
namespace {

// Bytes that differ from their neighbours and do not repeat with any small
// period, so a dropped, doubled or shifted chunk shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// The test files: one below the 20 MiB buffer, one spanning two top-ups,
// each plain and gzip. Made once for the whole suite.
class FastReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = zoru2::test::MakeTempDir("fast_read");
    small_ = Pattern(1000003);
    large_ = Pattern(size_t{FastRead::kCapacity} + 1234567);
    for (const auto& [name, bytes] : {std::pair{"small", &small_}, std::pair{"large", &large_}}) {
      std::ofstream(dir_ + "/" + name, std::ios::binary) << *bytes;
      gzFile gz = gzopen((dir_ + "/" + name + ".gz").c_str(), "wb1");
      gzwrite(gz, bytes->data(), static_cast<unsigned>(bytes->size()));
      gzclose(gz);
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // Reads the whole file in chunks of the given sizes (cycled).
  static std::string ReadAll(FastRead& reader, const std::vector<unsigned>& sizes) {
    std::string out;
    std::vector<char> chunk;
    for (size_t k = 0;; ++k) {
      const unsigned want = sizes[k % sizes.size()];
      chunk.resize(want);
      const unsigned got = reader.Read(chunk.data(), want);
      out.append(chunk.data(), got);
      if (got < want) return out;
    }
  }

  static std::string dir_, small_, large_;
};
std::string FastReadTest::dir_, FastReadTest::small_, FastReadTest::large_;

TEST_F(FastReadTest, ReturnsExactlyTheFileForManyReadSizes) {
  struct Case {
    const char* name;
    std::vector<unsigned> sizes;
  };
  const Case cases[] = {
      {"odd sizes", {1, 7, 4093, 65537}},
      {"spanning top-ups", {FastRead::kCapacity - 1, 3}},
      {"one call larger than the file", {3u * FastRead::kCapacity}},
  };
  for (const char* name : {"small", "large"}) {
    const std::string& expected = std::string(name) == "small" ? small_ : large_;
    for (const bool gz : {false, true}) {
      for (const Case& c : cases) {
        FastRead reader;
        const std::string path = dir_ + "/" + name + (gz ? ".gz" : "");
        ASSERT_TRUE(reader.Open(path, "rb", gz ? FastRead::kGzip : 0)) << path;
        const std::string got = ReadAll(reader, c.sizes);
        EXPECT_TRUE(got == expected)
            << path << " " << c.name << ": " << got.size() << " of " << expected.size() << " bytes";
        EXPECT_EQ(reader.Error(), 0);
        EXPECT_EQ(reader.Close(), 0);
      }
    }
  }
}

TEST_F(FastReadTest, KindOneIsPlainInput) {
  FastRead reader;
  ASSERT_TRUE(reader.Open(dir_ + "/small", "rb", 1));
  std::string head(10, '\0');
  ASSERT_EQ(reader.Read(head.data(), 10), 10u);
  EXPECT_EQ(head, small_.substr(0, 10));
}

TEST_F(FastReadTest, SeekRestartsAfterTheEnd) {
  for (const bool gz : {false, true}) {
    FastRead reader;
    ASSERT_TRUE(reader.Open(dir_ + "/large" + (gz ? ".gz" : ""), "rb", gz ? FastRead::kGzip : 0));
    EXPECT_EQ(ReadAll(reader, {1 << 20}).size(), large_.size());
    ASSERT_EQ(reader.Seek(0, SEEK_SET), 0);
    EXPECT_TRUE(ReadAll(reader, {999983}) == large_) << gz;
    // A seek into the middle reads on from there.
    ASSERT_EQ(reader.Seek(12345, SEEK_SET), 0);
    std::string piece(100, '\0');
    ASSERT_EQ(reader.Read(piece.data(), 100), 100u);
    EXPECT_EQ(piece, large_.substr(12345, 100)) << gz;
  }
}

TEST_F(FastReadTest, OpenFailuresAndCloseInTheMiddle) {
  FastRead reader;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(reader.Open(dir_ + "/missing", "rb", 0));
  ASSERT_TRUE(reader.Open(dir_ + "/large", "rb", 0));
  // A second Open while the first file is read is refused, naming both.
  EXPECT_FALSE(reader.Open(dir_ + "/small", "rb", 0));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[ERROR] Failed to open file: \"" + dir_ + "/missing\"."), std::string::npos)
      << log;
  EXPECT_NE(log.find("\"" + dir_ + "/small\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + dir_ + "/large\" is still open"), std::string::npos) << log;

  std::string head(5, '\0');
  ASSERT_EQ(reader.Read(head.data(), 5), 5u);
  EXPECT_EQ(head, large_.substr(0, 5));
  // Close while the reader thread is topping up, then open the other file.
  EXPECT_EQ(reader.Close(), 0);
  ASSERT_TRUE(reader.Open(dir_ + "/small", "rb", 0));
  EXPECT_TRUE(ReadAll(reader, {4096}) == small_);
}

TEST_F(FastReadTest, NullDestinationStopsWithoutHanging) {
  FastRead reader;
  ASSERT_TRUE(reader.Open(dir_ + "/large", "rb", 0));
  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.Read(nullptr, 10), 0u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "[ERROR] Invalid dest buffer pointer 'buffer' is null."),
            std::string::npos);
  // No top-up comes any more: what was buffered, then the end.
  const std::string rest = ReadAll(reader, {1 << 20});
  EXPECT_LE(rest.size(), size_t{FastRead::kCapacity});
  EXPECT_TRUE(rest == large_.substr(0, rest.size()));
}

TEST_F(FastReadTest, DestructorJoinsAnOpenReader) {
  // Left open on purpose: the destructor must stop the thread and close.
  auto reader = std::make_unique<FastRead>();
  ASSERT_TRUE(reader->Open(dir_ + "/large.gz", "rb", FastRead::kGzip));
  reader.reset();
  SUCCEED();
}

}  // namespace
}  // namespace parser::common
