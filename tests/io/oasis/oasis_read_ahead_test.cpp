// Long runs of compressed blocks are inflated ahead on a spare thread while
// the records of the current block are read: the layout read must not depend
// on it, a damaged block in the middle fails the read cleanly (no hang, every
// thread ended), and its buffers stay within the read's block budget.

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/cell.h"
#include "model/shapes.h"
#include "tests/io/oasis/oasis_read_support.h"

namespace zoru2::oasis::test {
namespace {

using parser::oasis::test::BuildStrict;
using parser::oasis::test::WriteTempFile;

constexpr uint64_t kBlockPayload = 64 * 1024;
constexpr int kBlocks = 40;

// A rectangle with every field: layer 1, datatype 0, w, h, x, y.
std::string Rect(uint64_t w, uint64_t h, int64_t x, int64_t y) {
  OasisBytes b;
  b.Byte(20).Byte(0x7B).U(1).U(0).U(w).U(h).S(x).S(y);
  return b.str();
}

// `blocks` CBLOCKs of 100 rectangles each, padded to kBlockPayload bytes;
// `between` goes between every two blocks. starts receives the offset of
// each block within the result.
std::string Blocks(int first, int blocks, const std::string& between,
                   std::vector<size_t>* starts = nullptr) {
  OasisBytes b;
  for (int k = first; k < first + blocks; ++k) {
    if (k != first) b.Raw(between);
    std::string payload;
    for (int i = 0; i < 100; ++i) payload += Rect(1 + i % 7, 2 + k % 5, i * 10, k * 10);
    payload.resize(kBlockPayload, '\0');  // PAD records
    if (starts != nullptr) starts->push_back(b.size());
    b.CBlock(payload);
  }
  return b.str();
}

struct Input {
  const char* name;
  std::string bytes;
};

std::vector<Input> Inputs() {
  const std::string half = Blocks(kBlocks / 2, kBlocks / 2, "");
  return {
      {"one strict cell", BuildStrict({{"TOP", Blocks(0, kBlocks, "")}}).bytes},
      {"two strict cells", BuildStrict({{"A", Blocks(0, kBlocks / 2, "")}, {"B", half}}).bytes},
      {"cells without offsets, read sequentially",
       BuildStrict({{"A", Blocks(0, kBlocks / 2, "")}, {"B", half}}, 1).bytes},
      // The next record is not always a block: the guess ahead misses.
      {"a rectangle and PADs between the blocks",
       BuildStrict({{"TOP", Blocks(0, kBlocks, Rect(3, 3, -7, -7) + std::string(3, '\0'))}}).bytes},
  };
}

std::string Dump(const ReadOutcome& r) {
  zoru2::test::DumpOptions options;
  options.layout_header = false;
  return r.layout == nullptr ? "<no layout>\n" + r.log : DumpLayout(*r.layout, options);
}

// Threads of this process now (the read's threads must all have ended).
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

ReadOutcome ReadVia(bool from_file, const std::string& bytes, const OasisReadOption& option) {
  if (!from_file) return ReadBytes(bytes, option);
  return ReadPath(WriteTempFile("blocks.oas", bytes), option);
}

TEST(OasisReadAhead, SameLayoutOnAnyThreadCountFromImageAndFile) {
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(input.name);
    OasisReadOption option;
    option.thread_count = 1;
    const ReadOutcome one = ReadBytes(input.bytes, option);
    ASSERT_NE(one.layout, nullptr) << one.log;
    size_t boxes = 0;
    for (const Cell* cell : one.layout->GetAllCells())
      boxes += cell->GetShapes(Layer{1, 0}).Raw<Box<int>>().size();
    EXPECT_GE(boxes, 100u * kBlocks);
    const std::string reference = Dump(one);
    for (const bool from_file : {false, true}) {
      for (const uint32_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE((from_file ? "file, threads " : "image, threads ") + std::to_string(threads));
        option.thread_count = threads;
        const ReadOutcome r = ReadVia(from_file, input.bytes, option);
        ASSERT_NE(r.layout, nullptr) << r.log;
        EXPECT_EQ(Dump(r), reference);
        EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("would pass"), std::string::npos) << r.log;
      }
    }
  }
}

// A block whose compressed data is invalid, in the middle of the run: the
// read fails with the ERROR of that block whoever inflated it, and returns
// with every thread it started ended.
TEST(OasisReadAhead, DamagedBlockInTheMiddleFailsTheRead) {
  std::vector<size_t> starts;
  const std::string body = Blocks(0, kBlocks, "", &starts);
  std::string bytes = BuildStrict({{"TOP", body}}).bytes;
  const size_t at = bytes.find(body);
  ASSERT_NE(at, std::string::npos);
  // Past the id, type and the two sizes: the first byte of DEFLATE data.
  // Block type 3 does not exist.
  size_t p = at + starts[kBlocks / 2] + 2;
  while (static_cast<uint8_t>(bytes[p]) & 0x80) ++p;
  ++p;
  while (static_cast<uint8_t>(bytes[p]) & 0x80) ++p;
  ++p;
  bytes[p] = static_cast<char>(0xFF);
  for (const bool from_file : {false, true}) {
    for (const uint32_t threads : {1u, 2u, 8u}) {
      SCOPED_TRACE((from_file ? "file, threads " : "image, threads ") + std::to_string(threads));
      OasisReadOption option;
      option.thread_count = threads;
      const int before = ThreadCount();
      const ReadOutcome r = ReadVia(from_file, bytes, option);
      EXPECT_EQ(ThreadCount(), before);
      EXPECT_EQ(r.layout, nullptr);
      EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << r.log;
      EXPECT_NE(r.log.find("Decompression failed because the compressed data was invalid."),
                std::string::npos)
          << r.log;
    }
  }
}

// The blocks held ahead come from the read's budget: room for little more
// than one block still reads the same layout (the parser's own block comes
// first), and a block larger than the budget fails as without read-ahead.
TEST(OasisReadAhead, BlockBudgetHoldsForTheBlocksAhead) {
  const std::string bytes = BuildStrict({{"TOP", Blocks(0, kBlocks, "")}}).bytes;
  OasisReadOption option;
  option.thread_count = 1;
  const std::string reference = Dump(ReadBytes(bytes, option));
  struct Case {
    uint64_t budget;
    bool reads;
  };
  for (const Case c : {Case{kBlockPayload + 1, true}, Case{kBlockPayload * 3 / 2, true},
                       Case{kBlockPayload * 5, true}, Case{kBlockPayload / 2, false}}) {
    for (const uint32_t threads : {2u, 8u}) {
      SCOPED_TRACE("budget " + std::to_string(c.budget) + ", threads " + std::to_string(threads));
      option.thread_count = threads;
      option.max_block_memory = c.budget;
      const int before = ThreadCount();
      const ReadOutcome r = ReadBytes(bytes, option);
      EXPECT_EQ(ThreadCount(), before);
      if (!c.reads) {
        EXPECT_EQ(r.layout, nullptr);
        EXPECT_NE(r.log.find("bytes of the option max_block_memory."), std::string::npos) << r.log;
        continue;
      }
      ASSERT_NE(r.layout, nullptr) << r.log;
      EXPECT_EQ(Dump(r), reference);
      EXPECT_EQ(r.log.find("would pass"), std::string::npos) << r.log;
    }
  }
}

}  // namespace
}  // namespace zoru2::oasis::test
