// Compressed blocks draw on one memory budget per read. A block states its
// raw size before its data, so a small image can announce gigabytes: these
// "bombs" are built here from hand-made Zstandard frames of run-length
// blocks, and read in a child program that reports how far the peak
// resident memory rose (the test binary's own heap would hide it).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/io/kvr/kvr_test_support.h"
#include "tests/support/test_env.h"

namespace zoru2::kvr::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A Zstandard frame of `raw` bytes: a raw block holding one text record
// with its position and string, then run-length blocks of the byte 0x14,
// which read three at a time as a text record repeating the last one (tips
// 0x14: a new y of 20, everything else reused). With texts skipped, the
// content decodes in full and stores nothing. `raw` - 6 must be a
// multiple of 3.
std::string TextBombFrame(uint64_t raw) {
  Bytes f;
  f.U32(0xFD2FB528).Byte(0x00).Byte(0x38);  // no content size, 128 KiB window
  auto block_head = [&f](bool last, unsigned type, uint64_t size) {
    const uint32_t h = (last ? 1u : 0u) | (type << 1) | static_cast<uint32_t>(size << 3);
    f.Byte(h & 0xFF).Byte((h >> 8) & 0xFF).Byte((h >> 16) & 0xFF);
  };
  const std::string first = Bytes().Raw({0x14, 0x0E, 0x00, 0x00, 0x01, 'a'}).str();
  uint64_t left = raw - first.size();
  block_head(left == 0, 0, first.size());
  f.Append(first);
  constexpr uint64_t kRun = 3 * 43690;  // whole records, within 128 KiB
  while (left != 0) {
    const uint64_t n = std::min(left, kRun);
    left -= n;
    block_head(left == 0, 1, n);
    f.Byte(0x14);
  }
  return f.str();
}

// `cells` cells, each with one layer whose shape set is one Zstandard block
// stating `raw` bytes.
std::string BombImage(int cells, uint64_t raw) {
  const std::string frame = TextBombFrame(raw);
  const std::string block = Bytes().Byte(1).U(raw).Append(frame).str();
  ImageParts p;
  std::vector<uint64_t> offsets;
  std::vector<std::string> names;
  for (int i = 0; i < cells; ++i) {
    offsets.push_back(kRecordsStart + p.records.size());
    names.push_back("C" + std::to_string(i));
    p.records +=
        Bytes().Byte(0x44).S(0).S(0).U(0).U(0).U(1).U(0).U(block.size()).Append(block).str();
  }
  p.cell_table = CellTable(0, offsets, names);
  return BuildImage(p);
}

struct Probe {
  std::string log;
  bool ok = false;
  int cells = 0;
  long peak_growth_kib = -1;
};

Probe RunProbe(const std::string& file, int threads, uint64_t budget) {
  // Without a quarantine the sanitizer hands freed blocks back at once, as
  // the plain allocator does.
  const std::string command =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" " +
      ::zoru2::test::TestProgram("kvr_block_memory_probe") + " " + file + " " +
      std::to_string(threads) + " " + std::to_string(budget);
  const ::zoru2::test::CommandResult r = ::zoru2::test::RunCommand(command);
  Probe p;
  p.log = r.output;
  const size_t at = r.output.rfind("result=");
  if (r.exit_code != 0 || at == std::string::npos) return p;
  p.ok = r.output.compare(at, 9, "result=ok") == 0;
  const size_t cells = r.output.find("cells=", at);
  const size_t peak = r.output.find("peak_growth_kib=", at);
  if (cells != std::string::npos) p.cells = std::stoi(r.output.substr(cells + 6));
  if (peak != std::string::npos) p.peak_growth_kib = std::stol(r.output.substr(peak + 16));
  return p;
}

struct BombCase {
  const char* name;
  uint64_t raw;     // stated raw size of each of the 8 blocks
  uint64_t budget;  // max_block_memory
  bool reads;       // true: the read succeeds; false: it fails with the ERROR
};

TEST(KvrBlockBudget, BombsStayWithinTheBudget) {
  const std::string dir = ::zoru2::test::MakeTempDir("kvr_block_budget");
  const std::vector<BombCase> cases = {
      // 8 x 1 GiB announced in a 270 KB image: refused before any buffer.
      {"blocks larger than the budget", (uint64_t{1} << 30) + 2, 16 * kMiB, false},
      // 8 x 9 MiB against 24 MiB: two fit at once, so eight threads run
      // short and the read goes again on one thread.
      {"blocks that fit one at a time", 9 * kMiB, 24 * kMiB, true},
  };
  for (const BombCase& c : cases) {
    const std::string file = dir + "/bomb.kvr";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      const std::string image = BombImage(8, c.raw);
      out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const Probe p = RunProbe(file, threads, c.budget);
      ASSERT_GE(p.peak_growth_kib, 0) << p.log;
      RecordProperty(std::string(c.name) + ", " + std::to_string(threads) + " threads, peak KiB",
                     std::to_string(p.peak_growth_kib));
      EXPECT_LE(static_cast<uint64_t>(p.peak_growth_kib) * 1024, 2 * c.budget + 16 * kMiB) << p.log;
      EXPECT_EQ(p.ok, c.reads) << p.log;
      if (c.reads) {
        EXPECT_EQ(p.cells, 8);
        EXPECT_THAT(p.log, Not(HasSubstr("[ERROR]")));
        if (threads > 1) {
          EXPECT_THAT(p.log, HasSubstr("bytes of the option max_block_memory on 8 threads, it is "
                                       "read again on one thread."));
        }
      } else {
        EXPECT_THAT(p.log,
                    HasSubstr(" of " + std::to_string(c.raw) + " bytes does not fit in the " +
                              std::to_string(c.budget) + " bytes of the option max_block_memory."));
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::kvr::test
