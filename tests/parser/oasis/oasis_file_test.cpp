// Compressed blocks, reads from files (plain and gzip) against reads from
// memory, and the file-level queries: cell names with offsets, meta-data and
// the file check.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/parser/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace parser::oasis::test {
namespace {

// path + ".gz", made with the gzip program (the fixed command is the test's own).
std::string GzipCopy(const std::string& path) {
  // The command's exit status is not checked. A missing gzip program shows up later as a failed
  // read of the .gz path.
  zoru2::test::RunCommand("gzip -c '" + path + "' > '" + path + ".gz'");
  return path + ".gz";
}

// A layer 1, 5 by 5 rectangle at the modal origin. It is reused as a cell body and as block
// content.
const std::string kRect = OasisBytes().Byte(20).Byte(0x61).U(1).U(5).U(5).str();

// Record 20 with info 0x00 after the block repeats the second rectangle, so the 7 by 9 size shows
// the modal width and height set across the block boundary.
TEST(OasisCBlock, CellBodyInsideABlock) {
  // The block ends in the middle of the second RECTANGLE: its last field (H)
  // follows the CBLOCK record in the plain data.
  std::string payload = kRect + OasisBytes().Byte(20).Byte(0x61).U(2).U(7).str();
  OasisBytes b;
  b.Header().Byte(14).Str("TOP").CBlock(payload).U(9).Byte(20).Byte(0x00).End();
  ReadResult r = ReadImage(b.str());
  EXPECT_TRUE(r.ok) << Join(r.log);
  std::vector<std::string> lines = ElementLines(r);
  ASSERT_EQ(lines.size(), 4u);
  // rfind from position 0 tests only the prefix. The rest of the CBLOCK line is not pinned down.
  EXPECT_EQ(lines[0].rfind("CBLOCK 0 " + std::to_string(payload.size()) + " ", 0), 0u);
  EXPECT_EQ(lines[1], "RECTANGLE 1/0 0,0;5,5");
  EXPECT_EQ(lines[2], "RECTANGLE 2/0 0,0;7,9");
  EXPECT_EQ(lines[3], "RECTANGLE 2/0 0,0;7,9");
}

TEST(OasisCBlock, Failures) {
  struct Case {
    const char* name;
    std::function<void(OasisBytes&)> block;
    bool ok;
    std::string error;
  };
  std::vector<char> packed;
  // The parser's own compressor makes a valid deflate payload of kRect. The size cases below then
  // wrap it with wrong declared sizes.
  CapturingParser().CompressData(kRect.data(), kRect.size(), packed);
  const std::string data(packed.begin(), packed.end());
  const Case cases[] = {
      {"uncompressed size 0 skips the bytes",
       [](OasisBytes& b) { b.Byte(34).U(0).U(0).U(3).Raw("xyz"); }, true, ""},
      {"compression type 1", [](OasisBytes& b) { b.Byte(34).U(1).U(1).U(1).Raw("x"); }, false,
       "Invalid CBLOCK compression type 1."},
      {"compressed size beyond the input", [](OasisBytes& b) { b.Byte(34).U(0).U(10).U(100000); },
       false, "CBLOCK compressed size 100000 exceeds the "},
      {"uncompressed size impossible for the compressed size",
       [&](OasisBytes& b) { b.Byte(34).U(0).U(uint64_t{1} << 40).U(data.size()).Raw(data); }, false,
       "CBLOCK uncompressed size 1099511627776 is not possible from "},
      {"payload larger than declared",
       [&](OasisBytes& b) { b.Byte(34).U(0).U(kRect.size() - 1).U(data.size()).Raw(data); }, false,
       "FileBuffer [ERROR]: The compressed data would have decompressed to more than '" +
           std::to_string(kRect.size() - 1) + "' bytes."},
      {"invalid data",
       [](OasisBytes& b) {
         b.Byte(34).U(0).U(10).U(4).Bytes({0xFF, 0xFF, 0xFF, 0xFF});
       },
       false, "FileBuffer [ERROR]: Decompression failed because the compressed data was invalid."},
  };
  for (const Case& c : cases) {
    OasisBytes b;
    b.Header().Byte(14).Str("TOP");
    c.block(b);
    b.End();
    ReadResult r = ReadImage(b.str());
    EXPECT_EQ(r.ok, c.ok) << c.name << "\n" << Join(r.log);
    if (!c.ok) {
      ASSERT_FALSE(r.log.empty()) << c.name;
      // Messages are matched by prefix, because several end in sizes or wording the cases do not
      // spell out.
      EXPECT_EQ(r.log[0].rfind("E: " + c.error, 0), 0u) << c.name << ": " << r.log[0];
    }
  }
}

// Many records, so a file read crosses several window refills and a CBLOCK
// lies across a refill boundary.
std::string LargeFile() {
  // Sixty thousand rectangles with a changing X, a block of twenty thousand circles, then sixty
  // thousand texts. The test that uses it checks that the result is over 1 MiB.
  OasisBytes b;
  b.Header().Byte(14).Str("TOP");
  for (int i = 0; i < 60000; ++i) b.Byte(20).Byte(0x7B).U(1).U(2).U(10).U(20).S(i).S(-i);
  std::string payload;
  for (int i = 0; i < 20000; ++i) payload += OasisBytes().Byte(27).Byte(0x31).U(3).U(i).S(i).str();
  b.CBlock(payload);
  for (int i = 0; i < 60000; ++i) b.Byte(19).Byte(0x59).Str("label").U(1).S(i).S(i);
  b.End();
  return b.str();
}

ReadResult ReadPath(const std::string& path) {
  CapturingParser p;
  RecordingProcess rec;
  p.SetProcess(&rec);
  p.SetFileName(path);
  ReadResult r;
  // Read is called twice on one parser. The second call must give the same status and line count,
  // so Read starts again from the beginning of the file.
  r.ok = p.Read();
  r.lines = rec.lines;
  r.log = p.log;
  // The input is rewound: a second read gives the same records.
  rec.lines.clear();
  EXPECT_EQ(p.Read(), r.ok);
  EXPECT_EQ(rec.lines.size(), r.lines.size());
  return r;
}

TEST(OasisFileRead, FileAndGzipAgreeWithMemoryImage) {
  const std::string bytes = LargeFile();
  ASSERT_GT(bytes.size(), 1u << 20);
  ReadResult mem = ReadImage(bytes);
  ASSERT_TRUE(mem.ok) << Join(mem.log);
  ReadResult file = ReadPath(WriteTempFile("large.oas", bytes));
  EXPECT_TRUE(file.ok) << Join(file.log);
  // Whole line vectors are compared, so every record read from disk or gzip must match the memory
  // read in content and order.
  EXPECT_TRUE(file.lines == mem.lines);

  std::string gz_path = GzipCopy(WriteTempFile("large.oas", bytes));
  ReadResult gz = ReadPath(gz_path);
  EXPECT_TRUE(gz.ok) << Join(gz.log);
  EXPECT_TRUE(gz.lines == mem.lines);
}

// The progress callback is a plain function, so the percentages it receives are collected in a
// global that the test clears first.
std::vector<int> g_percents;
void RecordPercent(int p) { g_percents.push_back(p); }

TEST(OasisFileRead, ProgressOfAFileRead) {
  const std::string path = WriteTempFile("progress.oas", LargeFile());
  CapturingParser p;
  RecordingProcess rec;
  p.SetProcess(&rec);
  p.SetFileName(path);
  parser::common::ProgressSlots slots(2);
  p.SetProgressCallback(&RecordPercent);
  p.SetSharedProgress(&slots);
  g_percents.clear();
  ASSERT_TRUE(p.Read());
  p.EndProgress();
  // Reports must start at 0, end at 100 after EndProgress, never decrease, and be at least three
  // in number.
  ASSERT_GE(g_percents.size(), 3u);
  EXPECT_EQ(g_percents.front(), 0);
  EXPECT_EQ(g_percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
}

TEST(OasisFileRead, MissingFile) {
  CapturingParser p;
  RecordingProcess rec;
  p.SetProcess(&rec);
  p.SetFileName("/nonexistent/x.oas");
  EXPECT_FALSE(p.Read());
  EXPECT_EQ(Join(p.log), Join({"E: Opening file /nonexistent/x.oas failed."}));
  // This parser has a file name but no process, and Read fails on the missing process alone.
  CapturingParser q;
  q.SetFileName("a.oas");
  EXPECT_FALSE(q.Read());
  EXPECT_EQ(Join(q.log), Join({"E: Process is null."}));
}

const std::vector<std::pair<std::string, std::string>> kCells = {
    {"A", kRect}, {"B", kRect}, {"C", OasisBytes().Byte(17).Byte(0xC0).U(1).str()}};

TEST(OasisQueries, CellNameOffsets) {
  StrictFile f = BuildStrict(kCells);
  std::string path = WriteTempFile("strict.oas", f.bytes);
  CapturingParser p;
  std::vector<std::pair<std::string, uint64_t>> out;
  EXPECT_TRUE(p.GetCellNameOffset(path, out)) << Join(p.log);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (std::pair<std::string, uint64_t>{"A", f.offsets[0]}));
  EXPECT_EQ(out[2], (std::pair<std::string, uint64_t>{"C", f.offsets[2]}));
  EXPECT_EQ(p.log.back(), "I: Get OASIS cell name and cell offset successfully.");

  // Every listed offset reads its cell alone.
  for (size_t i = 0; i < out.size(); ++i) {
    exchange::oasis::OasisReadOption opt;
    opt.cell_offsets = {out[i].second};
    ReadResult r = ReadImage(f.bytes, opt);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines[2], "CELL 13 " + std::to_string(i) + " #\\t" + std::to_string(i));
  }

  CapturingParser q;
  // The vector still holds three entries from the first call. A non-empty output is refused and
  // left as it was.
  EXPECT_FALSE(q.GetCellNameOffset(path, out));
  EXPECT_EQ(q.log.back(),
            "E: Cell name cell offset array is not empty, should provide an empty "
            "cell name cell offset array.");
  EXPECT_EQ(out.size(), 3u);
}

TEST(OasisQueries, CellNameOffsetsOfNonStrictFileFail) {
  OasisBytes b;
  b.Header().Byte(14).Str("A").Raw(kRect).End();
  std::string path = WriteTempFile("plain.oas", b.str());
  CapturingParser p;
  std::vector<std::pair<std::string, uint64_t>> out;
  EXPECT_FALSE(p.GetCellNameOffset(path, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Join(p.log), Join({"E: Failed to GetCellNameOffset " + path + ".",
                               "E: Parser OASIS file failed, so can not get cell name cell "
                               "offset."}));
}

TEST(OasisQueries, TablesForThreadsRequireEveryOffset) {
  // The warning names cell 'B', the second of kCells, as having no S_CELL_OFFSET property. Open,
  // ReadHeader, SeekToEndRecord and ReadTableOffsets run in that order before the tables are read.
  StrictFile f = BuildStrict(kCells, 1);
  CapturingParser p;
  RecordingProcess rec;
  p.SetProcess(&rec);
  p.SetBuffer(f.bytes.data(), f.bytes.size());
  ASSERT_TRUE(p.Open());
  double unit;
  bool flag;
  uint32_t pos;
  ASSERT_TRUE(p.ReadHeader(unit, flag, pos));
  ASSERT_TRUE(p.SeekToEndRecord() && p.ReadTableOffsets());
  std::vector<std::pair<std::string, uint64_t>> out;
  EXPECT_FALSE(p.ReadTablesForThreads(&out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Join(p.log), Join({"W: This cell 'B' has no S_CELL_OFFSET property."}));
}

TEST(OasisQueries, MetaData) {
  // A strict file with two file-level properties right after START.
  OasisBytes head;
  head.Header(1000, true);
  TableOffset t;
  t.strict[kCellName] = 1;
  OasisBytes body;
  body.Byte(28).Byte(0x15).Str("V").U(8).U(3).Byte(28).Byte(0x15).Str("W").U(10).Str("s");
  // cell_at is the offset of CELL A. The CELLNAME record's S_CELL_OFFSET property must give it,
  // and the table offset marks where CELLNAME starts.
  uint64_t cell_at = head.size() + body.size();
  body.Byte(14).Str("A").Raw(kRect);
  t.offset[kCellName] = head.size() + body.size();
  body.Byte(3).Str("A").Byte(28).Byte(0x15).Str("S_CELL_OFFSET").U(8).U(cell_at);
  OasisBytes all = head;
  all.Raw(body.str()).End(true, t);
  CapturingParser p;
  RecordingProcess rec;
  p.SetProcess(&rec);
  p.SetBuffer(all.str().data(), all.size());
  double unit = 0;
  std::string bytes = all.str();
  p.SetBuffer(bytes.data(), bytes.size());
  // Only the magic line and the two file-level properties are reported, not the cell. The unit of
  // 1000 comes from the START record.
  EXPECT_TRUE(p.ReadMetaData(unit)) << Join(p.log);
  EXPECT_EQ(unit, 1000);
  EXPECT_EQ(Join(rec.lines),
            Join({"MAGIC", "PROPERTY 28 ref=0 V [8:3]", "PROPERTY 28 ref=0 W [10:s]"}));
}

TEST(OasisQueries, CheckOasisFile) {
  OasisBytes b;
  b.Header().Byte(14).Str("A").Raw(kRect).End();
  std::string good = b.str();
  std::string bad_padding = good;
  // The END record fills the last 256 bytes, so this byte lands in its padding. The check then
  // reports an incomplete file.
  bad_padding[bad_padding.size() - 256 + 100] = 0x41;
  CapturingParser p;
  EXPECT_TRUE(p.CheckOasisFile(WriteTempFile("good.oas", good)));
  std::string bad_path = WriteTempFile("bad.oas", bad_padding);
  EXPECT_FALSE(p.CheckOasisFile(bad_path));
  EXPECT_EQ(p.log.back(), "E: This OASIS file '" + bad_path + "' is not a complete file.");
  EXPECT_FALSE(p.CheckOasisFile(WriteTempFile("text.oas", "hello")));
  std::string gz_path = GzipCopy(WriteTempFile("c.oas", good));
  EXPECT_TRUE(p.CheckOasisFile(gz_path));
  EXPECT_FALSE(p.CheckOasisFile("/nonexistent.oas"));
  EXPECT_EQ(p.log.back(), "E: Opening file '/nonexistent.oas' failed.");
}

}  // namespace
}  // namespace parser::oasis::test
