// gdsii::Read on several threads over generated files of more than 1 MiB:
// structures spanning the cuts between ranges, ranges that lie wholly inside
// one structure, a cut that lands on data looking like a record end, and a
// recursive reference that only shows when the ranges are joined.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_processor.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/gdsii/gdsii_read_fixture.h"
#include "tests/io/gdsii/gdsii_read_support.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t kMiB = 1 << 20;

std::string SaveFile(const GdsWriter& w, const std::string& name) {
  static const std::string dir = zoru2::test::MakeTempDir("gdsii_threads");
  return w.Save(dir + "/" + name);
}

// TOP places BIG and an array of SMALL. BIG holds `rects` rectangles on
// three layers, texts, paths and references to LATE, which is defined only
// after BIG, and to SMALL; it is most of the file, so several ranges lie
// wholly inside it. SMALL and LATE are short.
GdsWriter SpanningFile(int rects) {
  GdsWriter w;
  w.Library();
  w.BgnStr("TOP").SRef("BIG", 0, 0).ARef("SMALL", 4, 3, {{0, 0}, {400, 0}, {0, 300}}).EndStr();
  w.BgnStr("BIG");
  for (int i = 0; i < rects; ++i) {
    const int x = (i % 100) * 20;
    const int y = (i / 100) * 20;
    w.Rect(1 + i % 3, 0, x, y, x + 10, y + 10);
    if (i % 997 == 0) w.Text(5, 0, "T" + std::to_string(i), x, y);
    if (i % 1499 == 0) w.Path(6, 0, 4, 0, {{x, y}, {x + 50, y}, {x + 50, y + 50}});
    if (i % 1777 == 0) w.SRef("LATE", x, y, false, 1.0, 90.0);
    if (i % 2503 == 0) w.SRef("SMALL", x, y);
  }
  w.EndStr();
  w.BgnStr("SMALL").Rect(7, 0, 0, 0, 5, 5).EndStr();
  w.BgnStr("LATE").Boundary(8, 0, {{0, 0}, {10, 0}, {0, 10}, {0, 0}}).EndStr();
  return w.EndLib();
}

TEST(GdsiiReadThreadsTest, StructuresSpanningCutsStayWhole) {
  const GdsWriter w = SpanningFile(30000);
  ASSERT_GT(w.size(), kMiB);
  const std::string path = SaveFile(w, "spanning.gds");
  const Reading one = ReadCaptured(path, {});
  ASSERT_NE(one.layout, nullptr) << one.log;
  const std::string expected = zoru2::test::DumpLayout(*one.layout);
  for (uint32_t threads : {2u, 3u, 4u, 8u}) {
    GdsiiReadOption option;
    option.thread_count = threads;
    const Reading many = ReadCaptured(path, option);
    ASSERT_NE(many.layout, nullptr) << threads << "\n" << many.log;
    EXPECT_THAT(many.log, HasSubstr("Start to parser GDS with " + std::to_string(threads)));
    EXPECT_THAT(many.log, Not(HasSubstr("[ERROR]"))) << threads;
    EXPECT_TRUE(zoru2::test::DumpsEqual(expected, zoru2::test::DumpLayout(*many.layout)))
        << threads;
    EXPECT_EQ(many.layout->CellCount(), 4u) << threads;
    ASSERT_NE(many.layout->TopCell(), nullptr);
    EXPECT_EQ(many.layout->TopCell()->GetName(), "TOP");
  }
}

// Filters apply in every range alike.
TEST(GdsiiReadThreadsTest, LayerFilterAndSkipTextOnThreads) {
  const std::string path = SaveFile(SpanningFile(30000), "filtered.gds");
  GdsiiReadOption option;
  option.layer_filter = {{2, {0}}, {5, {0}}, {6, {0}}};
  option.skip_text = true;
  const Reading one = ReadCaptured(path, option);
  ASSERT_NE(one.layout, nullptr) << one.log;
  option.thread_count = 4;
  const Reading many = ReadCaptured(path, option);
  ASSERT_NE(many.layout, nullptr) << many.log;
  const std::string dump = zoru2::test::DumpLayout(*many.layout);
  EXPECT_TRUE(zoru2::test::DumpsEqual(zoru2::test::DumpLayout(*one.layout), dump));
  EXPECT_THAT(dump, Not(HasSubstr("layer 1/0")));
  EXPECT_THAT(dump, Not(HasSubstr("text ")));
  EXPECT_THAT(dump, HasSubstr("layer 2/0"));
  EXPECT_THAT(dump, HasSubstr("layer 6/0"));
}

// 0x00041100 is the record header of ENDEL. Boundaries whose points repeat
// (266496, 266496) are mostly that pattern, so every cut lands inside point
// data that passes the cut check; the ranges then end off their cuts and the
// read is repeated on one thread.
TEST(GdsiiReadThreadsTest, FalseCutIsReadAgainOnOneThread) {
  constexpr int64_t kEndElWord = 0x00041100;
  GdsWriter w;
  w.Library().BgnStr("TOP");
  for (int i = 0; i < 20; ++i) {
    XyList points{{0, 0}};
    points.insert(points.end(), 8180, {kEndElWord, kEndElWord});
    points.push_back({0, kEndElWord});
    points.push_back({0, 0});
    w.Boundary(1, i, points);
  }
  w.EndStr().EndLib();
  ASSERT_GT(w.size(), kMiB);
  const std::string path = SaveFile(w, "false_cut.gds");
  const Reading one = ReadCaptured(path, {});
  ASSERT_NE(one.layout, nullptr) << one.log;
  ProgressLog::Take();
  GdsiiReadOption option;
  option.thread_count = 4;
  option.progress_callback = &ProgressLog::Record;
  const Reading many = ReadCaptured(path, option);
  ASSERT_NE(many.layout, nullptr) << many.log;
  EXPECT_THAT(many.log, HasSubstr("Reading file " + path +
                                  " on 4 threads failed; reading it again on one thread."));
  // The false cut's messages are not the file's: no ERROR beside the layout,
  // and the one retry is said once.
  EXPECT_THAT(many.log, Not(HasSubstr("[ERROR]")));
  size_t warnings = 0;
  for (size_t at = many.log.find("[WARNING]"); at != std::string::npos;
       at = many.log.find("[WARNING]", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << many.log;
  EXPECT_TRUE(zoru2::test::DumpsEqual(zoru2::test::DumpLayout(*one.layout),
                                      zoru2::test::DumpLayout(*many.layout)));
  // The repeated read does not start the percents over.
  EXPECT_TRUE(IsProgressSequence(ProgressLog::Take()));
}

// BIG references itself near its end: on one thread the hierarchy update
// finds the cycle; on several the reference sits in a later range's
// place-holder cell and is found when that cell is folded into BIG.
TEST(GdsiiReadThreadsTest, RecursiveReferenceAcrossCutsFails) {
  GdsWriter w;
  w.Library().BgnStr("TOP").SRef("BIG", 0, 0).EndStr().BgnStr("BIG");
  for (int i = 0; i < 25000; ++i) w.Rect(1, 0, i, 0, i + 1, 1);
  w.SRef("BIG", 100, 100);
  for (int i = 0; i < 10; ++i) w.Rect(1, 0, i, 0, i + 1, 1);
  w.EndStr().EndLib();
  ASSERT_GT(w.size(), kMiB);
  const std::string path = SaveFile(w, "recursive.gds");
  for (uint32_t threads : {1u, 2u, 4u, 8u}) {
    GdsiiReadOption option;
    option.thread_count = threads;
    const Reading r = ReadCaptured(path, option);
    EXPECT_EQ(r.layout, nullptr) << threads;
    EXPECT_THAT(r.log, HasSubstr("[ERROR]")) << threads;
    EXPECT_THAT(r.log, HasSubstr("Failed to read file " + path + ": ")) << threads;
    EXPECT_THAT(r.log, Not(HasSubstr("reading it again on one thread"))) << threads;
  }
}

// A structure that is never closed, with the damage in a later range than
// the BGNSTR: one thread and several must refuse it alike.
TEST(GdsiiReadThreadsTest, StructureWithoutEndStrFailsOnEveryThreadCount) {
  struct Case {
    const char* name;
    bool second_structure;  // BGNSTR B follows; else ENDLIB follows
  };
  for (const Case& c :
       {Case{"library ends inside BIG", false}, Case{"B begins inside BIG", true}}) {
    GdsWriter w;
    w.Library().BgnStr("BIG");
    for (int i = 0; i < 25000; ++i) w.Rect(1, 0, i, 0, i + 1, 1);
    if (c.second_structure) w.BgnStr("B").Rect(1, 0, 0, 0, 1, 1).EndStr();
    w.EndLib();
    ASSERT_GT(w.size(), kMiB);
    const std::string path = SaveFile(w, "unclosed.gds");
    for (uint32_t threads : {1u, 4u}) {
      GdsiiReadOption option;
      option.thread_count = threads;
      const Reading r = ReadCaptured(path, option);
      EXPECT_EQ(r.layout, nullptr) << c.name << ", " << threads;
      EXPECT_THAT(r.log, HasSubstr(std::string("Format error: record type ") +
                                   (c.second_structure ? "1282" : "1024")))
          << c.name << ", " << threads;
      EXPECT_THAT(r.log, HasSubstr("inside an open structure (ENDSTR missing)."))
          << c.name << ", " << threads;
    }
  }
}

// More threads than there is sense in: the count is capped (by
// kMaxReadThreads and by the processors of the machine) and the file read
// all the same.
TEST(GdsiiReadThreadsTest, HugeThreadCountIsCapped) {
  const std::string path = SaveFile(SpanningFile(20000), "capped.gds");
  GdsiiReadOption option;
  option.thread_count = 100000;
  const Reading r = ReadCaptured(path, option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  const std::string head = "Start to parser GDS with ";
  const size_t at = r.log.find(head);
  ASSERT_NE(at, std::string::npos) << r.log;
  const unsigned long used = std::stoul(r.log.substr(at + head.size()));
  EXPECT_GE(used, 1u);
  EXPECT_LE(used, kMaxReadThreads);
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors != 0) {
    EXPECT_LE(used, processors);
  }
}

}  // namespace
}  // namespace zoru2::gdsii::test
