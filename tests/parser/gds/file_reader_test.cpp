// The file check and the splitting of large files into byte ranges, on
// files built here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "parser/gds/parser.h"
#include "tests/parser/gds/counting_process.h"
#include "tests/parser/gds/gds_builder.h"
#include "tests/parser/gds/recording_process.h"
#include "tests/support/test_env.h"

namespace parser::gds::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

TEST(GdsFileCheckTest, HeadAndEndLibRule) {
  const std::string complete = GdsBuilder().Library().EndLib().str();
  // A library of about 300 bytes: shorter than the 2052-byte tail, so the
  // whole file is examined.
  GdsBuilder mid;
  mid.Library().BgnStr("A");
  while (mid.size() < 270) mid.Rectangle(1, 0, 0, 0, 5, 5);
  mid.EndStr().EndLib();
  struct Case {
    const char* name;
    std::string bytes;
    bool expected;
    bool incomplete_message;
  };
  const Case cases[] = {
      {"ends_with_endlib", complete, true, false},
      {"padding_2048", complete + std::string(2048, '\0'), true, false},
      {"padding_2049", complete + std::string(2049, '\0'), false, true},
      {"nonzero_after_endlib", complete + std::string("\0\0\x01\0", 4), false, true},
      {"no_endlib", GdsBuilder().Library().BgnStr("A").EndStr().str(), false, true},
      {"short_file_with_padding", mid.str() + std::string(10, '\0'), true, false},
      {"version_6", GdsBuilder().HeaderAndBgnLib(6).Ascii(kWordLibName, "L").Units().EndLib().str(),
       false, false},
      {"version_0", GdsBuilder().HeaderAndBgnLib(0).Ascii(kWordLibName, "L").Units().EndLib().str(),
       true, false},
      {"version_3", GdsBuilder().HeaderAndBgnLib(3).Ascii(kWordLibName, "L").Units().EndLib().str(),
       true, false},
      {"bgnlib_length_26", std::string("\0\x06\0\x02\x02\x58\0\x1A", 8) + complete.substr(8), false,
       false},
      {"empty", "", false, false},
      {"seven_bytes", complete.substr(0, 7), false, false},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTempFile(std::string(c.name) + ".gds", c.bytes);
    RecordingParser parser(nullptr);
    EXPECT_EQ(parser.IsGdsFile(path), c.expected) << c.name;
    if (c.incomplete_message) {
      EXPECT_THAT(parser.logs,
                  ElementsAre("ERROR: This GDS file '" + path + "' is not a complete file."))
          << c.name;
    } else {
      EXPECT_TRUE(parser.logs.empty()) << c.name;
    }
  }
  RecordingParser parser(nullptr);
  EXPECT_FALSE(parser.IsGdsFile("/nonexistent/x.gds"));
  EXPECT_THAT(parser.logs, ElementsAre("ERROR: Opening file '/nonexistent/x.gds' failed."));
}

TEST(GdsFileCheckTest, GzipPassesOnItsHeadAlone) {
  // An incomplete library, compressed: only the head is looked at.
  const std::string path =
      WriteTempFile("incomplete.gds", GdsBuilder().Library().BgnStr("A").EndStr().str());
  ASSERT_EQ(zoru2::test::RunCommand("gzip -kf '" + path + "'").exit_code, 0);
  RecordingParser parser(nullptr);
  EXPECT_TRUE(parser.IsGdsFile(path + ".gz"));
  const std::string bad = WriteTempFile("version6.gds", GdsBuilder().HeaderAndBgnLib(6).str());
  ASSERT_EQ(zoru2::test::RunCommand("gzip -kf '" + bad + "'").exit_code, 0);
  EXPECT_FALSE(parser.IsGdsFile(bad + ".gz"));
  EXPECT_TRUE(parser.logs.empty());
}

// ---- ranges --------------------------------------------------------------

struct RangeRead {
  bool ok = false;
  std::vector<std::string> logs;
  std::vector<uint64_t> starts;
  std::vector<std::unique_ptr<CountingProcess>> processes;
  std::vector<uint64_t> Joined() const {
    std::vector<uint64_t> all;
    for (const auto& p : processes) all.insert(all.end(), p->digests.begin(), p->digests.end());
    return all;
  }
};

RangeRead ReadRanges(const std::string& path, size_t threads) {
  RangeRead r;
  for (size_t i = 0; i < threads; ++i) r.processes.push_back(std::make_unique<CountingProcess>());
  RecordingParser main_reader(r.processes[0].get());
  std::vector<std::unique_ptr<RecordingParser>> workers;
  main_reader.Readers().push_back(&main_reader);
  for (size_t i = 1; i < threads; ++i) {
    workers.push_back(std::make_unique<RecordingParser>(r.processes[i].get()));
    main_reader.Readers().push_back(workers.back().get());
  }
  main_reader.SetThreadCount(threads);
  main_reader.SetPath(path);
  r.ok = main_reader.Read();
  r.logs = main_reader.logs;
  for (const auto& w : workers) r.logs.insert(r.logs.end(), w->logs.begin(), w->logs.end());
  r.starts = main_reader.RangeStarts();
  return r;
}

// Structures of rectangles (64 bytes each) up to about size bytes, with a
// structure boundary now and then so that cuts fall after ENDEL and ENDSTR.
std::string RectangleLibrary(size_t size) {
  GdsBuilder b;
  b.Library();
  int structure = 0;
  while (b.size() < size) {
    b.BgnStr("S" + std::to_string(structure++));
    for (int i = 0; i < 997 && b.size() < size; ++i) b.Rectangle(1, i % 3, i, i, i + 10, i + 7);
    b.EndStr();
  }
  return b.EndLib().str();
}

TEST(GdsRangeTest, CutsFollowEndElOrEndStrAndRangesJoinToTheWholeFile) {
  const std::string bytes = RectangleLibrary(2 << 20);
  const std::string path = WriteTempFile("rectangles.gds", bytes);
  const RangeRead one = ReadRanges(path, 1);
  ASSERT_TRUE(one.ok);
  for (size_t threads : {2u, 4u, 7u}) {
    const RangeRead r = ReadRanges(path, threads);
    ASSERT_TRUE(r.ok) << threads;
    ASSERT_EQ(r.starts.size(), threads + 1) << threads;
    EXPECT_EQ(r.starts.back(), bytes.size());
    EXPECT_EQ(bytes.substr(r.starts[0], 4), std::string("\0\x1c\x05\x02", 4));  // first BGNSTR
    for (size_t i = 1; i < threads; ++i) {
      const std::string before = bytes.substr(r.starts[i] - 4, 4);
      EXPECT_TRUE(before == std::string("\0\x04\x11\0", 4) ||
                  before == std::string("\0\x04\x07\0", 4))
          << threads << " cut " << i << " at " << r.starts[i];
      EXPECT_LT(r.starts[i - 1], r.starts[i]);
    }
    EXPECT_THAT(r.logs, Contains("INFO: Start to parser GDS with " + std::to_string(threads) +
                                 " threads."));
    EXPECT_TRUE(r.Joined() == one.Joined()) << threads;
  }
}

// Elements of 8191 points (64 KiB) are longer than the ranges of 32 threads,
// so several targets lead to the same cut and some ranges are empty.
TEST(GdsRangeTest, EmptyRangesBetweenCutsInsideOneLongElement) {
  GdsBuilder b;
  b.Library().BgnStr("BIG");
  std::string xy;
  for (int i = 0; i < 8191; ++i) xy += std::string("\0\0\0\x01\0\0\0\x02", 8);
  while (b.size() < (1 << 20) + 4096) {
    b.NoData(kWordBoundary).Int16(kWordLayer, {1}).Int16(kWordDataType, {0});
    b.Raw(static_cast<uint16_t>(4 + xy.size()), kWordXy, xy).EndEl();
  }
  b.EndStr().EndLib();
  const std::string path = WriteTempFile("long_elements.gds", b.str());
  const RangeRead one = ReadRanges(path, 1);
  const RangeRead r = ReadRanges(path, 32);
  ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.logs);
  ASSERT_EQ(r.starts.size(), 33u);
  EXPECT_NE(std::adjacent_find(r.starts.begin(), r.starts.end()), r.starts.end());
  EXPECT_TRUE(r.Joined() == one.Joined());
}

TEST(GdsRangeTest, SmallFileIsNeverSplit) {
  const std::string path = WriteTempFile("small.gds", RectangleLibrary(900 << 10));
  const RangeRead r = ReadRanges(path, 16);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.starts.size(), 1u);
  EXPECT_TRUE(r.logs.empty()) << ::testing::PrintToString(r.logs);
}

TEST(GdsRangeTest, NoAcceptableCutFallsBackToOneThread) {
  // One structure of NODE elements: NODE may not follow a cut.
  GdsBuilder b;
  b.Library().BgnStr("NODES");
  while (b.size() < (2 << 20)) {
    b.NoData(kWordNode).Int16(kWordLayer, {1}).Int16(kWordNodeType, {0}).Xy({{1, 2}}).EndEl();
  }
  b.EndStr().EndLib();
  const std::string path = WriteTempFile("nodes.gds", b.str());
  RecordingProcess process;
  RecordingParser parser(&process);
  Parser w1(&process), w2(&process), w3(&process);
  parser.Readers() = {&parser, &w1, &w2, &w3};
  parser.SetThreadCount(4);
  parser.SetPath(path);
  ASSERT_TRUE(parser.Read());
  EXPECT_THAT(parser.logs,
              ElementsAre("INFO: Fast split failed after try to read three times, unable to "
                          "execute multi thread, so execute single thread."));
  // The header was read once for the split and once more by the one reader.
  EXPECT_EQ(std::count(process.calls.begin(), process.calls.end(), "Header 600"), 2);
  EXPECT_EQ(std::count(process.calls.begin(), process.calls.end(), "EndLib"), 1);
  EXPECT_EQ(parser.RangeStarts().size(), 0u);
}

TEST(GdsRangeTest, FailureInsideOneRangeFailsTheRead) {
  std::string bytes = RectangleLibrary(2 << 20);
  // Break the DATATYPE record of the rectangle at about 60% of the file (in
  // range 2 of 4): its word becomes that of TEXTTYPE.
  size_t at = bytes.size() * 6 / 10;
  while (bytes.compare(at, 4, std::string("\0\x06\x0e\x02", 4)) != 0) ++at;
  bytes[at + 2] = 0x16;
  const std::string path = WriteTempFile("broken_range.gds", bytes);
  const RangeRead r = ReadRanges(path, 4);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.starts.size(), 5u);
  EXPECT_THAT(r.logs, Contains("ERROR: Format error while reading DataType record, expect record "
                               "type (record length): 3586 (6), but got 5634 (6)."));
  EXPECT_THAT(r.logs, Contains("ERROR: Failed to read file " + path + " with multiple threads."));
  EXPECT_THAT(r.logs, Not(Contains(::testing::HasSubstr("Fast split failed"))));
}

// Coordinates can spell an ENDEL followed by a plausible element. A cut there
// passes the check of the following records, but the range before it runs
// past the cut: the read must fail rather than deliver the phantom element.
TEST(GdsRangeTest, CutInsideCoordinatesIsDetected) {
  // XY data: zeros, then ENDEL | BOUNDARY | LAYER 1 | DATATYPE 0 | XY (1 point)
  // | ENDEL, all as coordinate bytes; the real ENDEL follows the record.
  const std::string phantom =
      std::string("\0\x04\x11\0", 4) + std::string("\0\x04\x08\0", 4) +
      std::string("\0\x06\x0d\x02\0\x01", 6) + std::string("\0\x06\x0e\x02\0\0", 6) +
      std::string("\0\x0c\x10\x03\0\0\0\x05\0\0\0\x06", 12) + std::string("\0\x04\x11\0", 4);
  std::string xy = std::string(60000 - phantom.size(), '\0') + phantom;
  ASSERT_EQ(xy.size() % 8, 0u);
  GdsBuilder prefix;
  prefix.Library().BgnStr("A");
  const uint64_t b = prefix.size();  // the structure part starts here (+4 is read)
  while (prefix.size() < (1 << 20)) prefix.Rectangle(1, 0, 0, 0, 5, 5);
  GdsBuilder trap;
  trap.NoData(kWordBoundary).Int16(kWordLayer, {1}).Int16(kWordDataType, {0});
  trap.Raw(static_cast<uint16_t>(4 + xy.size()), kWordXy, xy).EndEl();
  // Choose the file size so that the middle target lands in the zeros.
  const uint64_t target = prefix.size() + 1000;
  const uint64_t size = 2 * (target - (b + 4)) + (b + 4);
  GdsBuilder suffix;
  while (prefix.size() + trap.size() + suffix.size() + 8 < size) suffix.Rectangle(1, 0, 0, 0, 5, 5);
  suffix.EndStr().EndLib();
  const std::string path = WriteTempFile("phantom.gds", prefix.str() + trap.str() + suffix.str());
  const RangeRead r = ReadRanges(path, 2);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.starts.size(), 3u);
  EXPECT_GT(r.starts[1], prefix.size());
  EXPECT_LT(r.starts[1], prefix.size() + trap.size());
  EXPECT_THAT(r.logs, Contains(::testing::HasSubstr("Byte range 0 ended at offset")));
  // One reader reads it correctly.
  const RangeRead one = ReadRanges(path, 1);
  EXPECT_TRUE(one.ok);
}

TEST(GdsRangeTest, MissingWorkerReadersLimitTheRanges) {
  // Four threads asked for, but only two readers supplied: two ranges.
  const std::string path = WriteTempFile("two_readers.gds", RectangleLibrary(2 << 20));
  CountingProcess p0, p1;
  RecordingParser parser(&p0);
  Parser worker(&p1);
  parser.Readers() = {&parser, &worker};
  parser.SetThreadCount(4);
  parser.SetPath(path);
  ASSERT_TRUE(parser.Read());
  EXPECT_EQ(parser.RangeStarts().size(), 3u);
}

}  // namespace
}  // namespace parser::gds::test
