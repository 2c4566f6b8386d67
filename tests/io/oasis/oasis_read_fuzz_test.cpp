// Damaged copies of real OASIS files through oasis::Read, on one thread and
// on four (strict files take the threaded path): truncated at many lengths
// and with bits flipped. Each copy loads or fails with an ERROR; none may
// crash, hang or leak (the sanitizer build checks those).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/io/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis::test {
namespace {

// Small files: strict tables with cell offsets, CBLOCKs, forward
// references, repetitions, every element kind.
const char* const kFiles[] = {
    "klayout/testdata/oasis/t14.1.oas",  "klayout/testdata/oasis/issue_1799.oas",
    "klayout/testdata/oasis/t11.5.oas",  "klayout/testdata/oasis/t3.12.oas",
    "klayout/testdata/oasis/t13.4.oas",  "klayout/testdata/oasis/t10.1.oas",
    "klayout/testdata/bool/and1_tz.oas", "klayout/testdata/oasis/t12.1.oas",
};

std::string Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReadDamaged(const std::string& bytes, uint32_t threads, const std::string& what) {
  OasisReadOption option;
  option.thread_count = threads;
  ReadOutcome r = ReadBytes(bytes, option);
  if (r.layout == nullptr) {
    EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << what;
  }
}

// A strict file with cell offsets, made here, so the threaded path is taken.
std::string StrictFixture() {
  std::vector<std::pair<std::string, std::string>> cells;
  for (int i = 0; i < 6; ++i) {
    OasisBytes b;
    b.Byte(20).Byte(0x7F).U(1).U(0).U(10).U(10).S(i).S(0).U(2).U(1).U(50);
    b.Byte(19).Byte(0x5B).Str("t").U(2).U(0).S(0).S(0);
    if (i + 1 < 6) b.Byte(17).Byte(0xB0).Str("C" + std::to_string(i + 1)).S(5).S(5);
    cells.emplace_back("C" + std::to_string(i), b.str());
  }
  return parser::oasis::test::BuildStrict(cells).bytes;
}

TEST(OasisReadFuzz, TruncatedCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  std::vector<std::pair<std::string, std::string>> inputs = {{"strict fixture", StrictFixture()}};
  for (const char* rel : kFiles)
    inputs.emplace_back(rel, Load(zoru2::test::SharedDataDir() + "/" + rel));
  for (const auto& [name, bytes] : inputs) {
    ASSERT_FALSE(bytes.empty()) << name;
    const size_t step = std::max<size_t>(1, bytes.size() / 150);
    for (size_t n = 0; n < bytes.size(); n += step) {
      for (uint32_t threads : {1u, 4u})
        ReadDamaged(bytes.substr(0, n), threads, name + " cut at " + std::to_string(n));
    }
  }
}

TEST(OasisReadFuzz, BitFlippedCopies) {
  SKIP_WITHOUT_SHARED_DATA();
  std::mt19937_64 rng(20261212);
  std::vector<std::pair<std::string, std::string>> inputs = {{"strict fixture", StrictFixture()}};
  for (const char* rel : kFiles)
    inputs.emplace_back(rel, Load(zoru2::test::SharedDataDir() + "/" + rel));
  for (const auto& [name, bytes] : inputs) {
    ASSERT_FALSE(bytes.empty()) << name;
    for (int round = 0; round < 120; ++round) {
      std::string copy = bytes;
      std::string what = name + " flips";
      for (int i = 0, flips = 1 + static_cast<int>(rng() % 3); i < flips; ++i) {
        const size_t at = rng() % copy.size();
        const int bit = static_cast<int>(rng() % 8);
        copy[at] = static_cast<char>(copy[at] ^ (1 << bit));
        what += " " + std::to_string(at) + ":" + std::to_string(bit);
      }
      ReadDamaged(copy, round % 2 == 0 ? 1u : 4u, what);
    }
  }
}

}  // namespace
}  // namespace zoru2::oasis::test
