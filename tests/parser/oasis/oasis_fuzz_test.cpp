// Damaged copies of real OASIS files: truncated at many lengths and with
// single bits flipped. Every copy either reads or fails with an ERROR line;
// none may crash, hang, leak or allocate by a damaged field (the sanitizer
// build checks the first three).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tests/parser/oasis/oasis_real_files_support.h"
#include "tests/support/test_env.h"

namespace parser::oasis::test {
namespace {

// Small files covering CBLOCKs, strict tables with cell offsets, forward
// references, properties, every repetition and point-list type.
const char* const kFiles[] = {
    "klayout/testdata/oasis/t14.1.oas",        "klayout/testdata/oasis/issue_1799.oas",
    "klayout/testdata/oasis/blend_crash1.oas", "klayout/testdata/oasis/duplicate_cellname_au.oas",
    "klayout/testdata/oasis/t11.5.oas",        "klayout/testdata/oasis/t3.12.oas",
    "klayout/testdata/oasis/t5.1.oas",         "klayout/testdata/oasis/t13.4.oas",
    "klayout/testdata/bool/and1_tz.oas",       "klayout/testdata/oasis/t10.1.oas",
};

std::string Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a damaged image; a failure must have said why.
void ReadDamaged(const std::string& bytes, const std::string& what) {
  CapturingParser p;
  CountingProcess counter;
  p.SetProcess(&counter);
  p.SetBuffer(bytes.data(), bytes.size());
  if (!p.Read()) {
    EXPECT_TRUE(p.HasError()) << what;
  }
}

TEST(OasisFuzz, TruncatedCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  for (const char* rel : kFiles) {
    std::string bytes = Load(zoru2::test::SharedDataDir() + "/" + rel);
    ASSERT_FALSE(bytes.empty()) << rel;
    size_t step = std::max<size_t>(1, bytes.size() / 600);
    for (size_t n = 0; n < bytes.size(); n += step)
      ReadDamaged(bytes.substr(0, n), std::string(rel) + " cut at " + std::to_string(n));
  }
}

TEST(OasisFuzz, BitFlippedCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  std::mt19937_64 rng(20261212);
  for (const char* rel : kFiles) {
    const std::string bytes = Load(zoru2::test::SharedDataDir() + "/" + rel);
    ASSERT_FALSE(bytes.empty()) << rel;
    for (int round = 0; round < 400; ++round) {
      std::string copy = bytes;
      int flips = 1 + static_cast<int>(rng() % 3);
      std::string what = std::string(rel) + " flips";
      for (int i = 0; i < flips; ++i) {
        size_t at = rng() % copy.size();
        int bit = static_cast<int>(rng() % 8);
        copy[at] = static_cast<char>(copy[at] ^ (1 << bit));
        what += " " + std::to_string(at) + ":" + std::to_string(bit);
      }
      ReadDamaged(copy, what);
    }
  }
}

TEST(OasisFuzz, TruncatedFilesOnDisk) {
  SKIP_WITHOUT_SHARED_DATA();
  // The file path goes through the shared file buffer instead of an image.
  std::string bytes =
      Load(zoru2::test::SharedDataDir() + "/klayout/testdata/oasis/blend_crash1.oas");
  for (size_t n : {size_t{0}, size_t{13}, size_t{40}, bytes.size() / 2, bytes.size() - 1}) {
    std::string path = WriteTempFile("cut.oas", bytes.substr(0, n));
    CapturingParser p;
    CountingProcess counter;
    p.SetProcess(&counter);
    p.SetFileName(path);
    EXPECT_FALSE(p.Read()) << n;
    EXPECT_TRUE(p.HasError()) << n;
  }
}

}  // namespace
}  // namespace parser::oasis::test
