// kvr::Write and kvr::Read as callers use them: refusals, the replaced
// target file, the queries on a written file, selection by layers, regions,
// cell offsets and the layer filter, and one thread against many.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/kvr/kvr.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/kvr/kvr_fixture.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::kvr::test {
namespace {

namespace zt = ::zoru2::test;
using ::testing::HasSubstr;
using zt::AddBox;
using zt::AddPath;
using zt::AddText;
using zt::B;

// TOP places A twice and B once; A holds 1/0 and 2/0, B holds 2/0 and 3/0,
// TOP holds 1/0; C is a second root with 1/0.
std::unique_ptr<Layout> Sample() {
  // Every call builds a new layout, so a test can alter one or hand it to a writer without
  // affecting another.
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* a = layout->GetOrCreateCell("A", true);
  Cell* b = layout->GetOrCreateCell("B", true);
  Cell* c = layout->GetOrCreateCell("C", true);
  AddBox(*top, {1, 0}, B(0, 0, 1000, 1000));
  AddBox(*a, {1, 0}, B(0, 0, 100, 100));
  AddPath(*a, {2, 0}, {{0, 0}, {100, 0}, {100, 80}}, 10);
  AddBox(*b, {2, 0}, B(10, 10, 50, 60));
  AddText(*b, {3, 0}, "label", 20, 20);
  AddBox(*c, {1, 0}, B(-50, -50, 0, 0));
  top->InsertInstance(zt::At(a, 100, 100));
  // The second placement of A is an array, which gives the selection and dump tests a repetition
  // to expand.
  top->InsertInstance(zt::ArrayAt(a, 300, 100, zt::Array(2, 3, {0, 200}, {150, 0})));
  top->InsertInstance(zt::With(b, zt::Trans(600, 600, 1, 1)));
  layout->SetTopCell("TOP");
  for (const Layer& l : {Layer{1, 0}, Layer{2, 0}, Layer{3, 0}}) layout->CreateLayer(l);
  layout->SetLayerName({2, 0}, "poly");
  // The negative value checks signed property values; QueriesOnAWrittenFile reads them back.
  layout->LayoutProperties()["REV"] = {3, -4};
  return layout;
}

std::string WriteImage(Layout& layout, const KvrWriteOption& option) {
  std::stringstream out;
  // The writer's log is captured and dropped; the result is still checked inside the lambda.
  std::string log = Captured([&] { EXPECT_TRUE(Write(&layout, out, option)); });
  return out.str();
}

std::string Expanded(const Layout& layout) { return zt::DumpLayout(layout, ExpandedDump()); }

TEST(KvrWriteRead, EntriesRefuseBadInput) {
  std::unique_ptr<Layout> layout = Sample();
  struct Case {
    const char* name;
    Layout* layout;
    KvrWriteOption option;
    const char* message;
  };
  std::vector<Case> cases(3);
  cases[0] = {"null layout", nullptr, {}, "layout is nullptr!"};
  cases[1] = {
      "empty region", layout.get(), {}, "There's empty region in regions of KvrWriteOption!"};
  // The second region runs from x 5 to x 5, so it has no width and counts as empty.
  cases[1].option.regions = {B(0, 0, 10, 10), Box<int>(Point<int>(5, 0), Point<int>(5, 10))};
  cases[2] = {"compression 3", layout.get(), {}, "Invalid compression type 3"};
  cases[2].option.compression = 3;
  const std::string dir = zt::MakeTempDir("kvr_refuse");
  // Each case goes through both the path and the stream entry; neither may create the file or put
  // any byte in the stream.
  for (const Case& c : cases) {
    const std::string path = dir + "/out.kvr";
    std::stringstream out;
    std::string log = Captured([&] {
      EXPECT_FALSE(Write(c.layout, path, c.option)) << c.name;
      EXPECT_FALSE(Write(c.layout, out, c.option)) << c.name;
    });
    EXPECT_THAT(log, HasSubstr(c.message)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    EXPECT_TRUE(out.str().empty()) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(KvrWriteRead, FailedWriteKeepsTheOldFile) {
  const std::string dir = zt::MakeTempDir("kvr_replace");
  const std::string path = dir + "/out.kvr";
  std::ofstream(path) << "old content";
  std::unique_ptr<Layout> layout = Sample();
  // An instance without placement cannot be encoded.
  Cell* top = layout->GetOrCreateCell("TOP", false);
  // Only the cell is set, so the instance has no placement for the writer to encode.
  Instance broken;
  broken.cell = layout->GetOrCreateCell("C", false);
  top->GetInstancesForWrite().push_back(std::move(broken));
  KvrWriteOption option;
  for (uint32_t threads : {1u, 4u}) {
    option.thread_count = threads;
    std::string log = Captured([&] { EXPECT_FALSE(Write(layout.get(), path, option)); });
    EXPECT_THAT(log, HasSubstr("Invalid Instance."));
    EXPECT_THAT(log, HasSubstr("Write kvr file " + path + " failed!"));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old content");
    // Exactly one entry in the directory: the failed write leaves no other file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
  }
  // With the broken instance gone, the same write succeeds and replaces the old content.
  top->GetInstancesForWrite().pop_back();
  std::string log = Captured([&] { EXPECT_TRUE(Write(layout.get(), path, option)); });
  EXPECT_THAT(log, HasSubstr("Write kvr file " + path + " successfully."));
  EXPECT_TRUE(IsKvrFile(path));
  std::filesystem::remove_all(dir);
}

TEST(KvrWriteRead, QueriesOnAWrittenFile) {
  const std::string dir = zt::MakeTempDir("kvr_queries");
  const std::string path = dir + "/s.kvr";
  std::unique_ptr<Layout> layout = Sample();
  KvrWriteOption option;
  Captured([&] { ASSERT_TRUE(Write(layout.get(), path, option)); });
  EXPECT_TRUE(IsKvrFile(path));
  {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The first 75 bytes plus the last 5 keep the head and the closing magic but lose everything
    // between, and IsKvrFile must still reject the file.
    std::ofstream(dir + "/short.kvr", std::ios::binary)
        << bytes.substr(0, 75) << bytes.substr(bytes.size() - 5);
    EXPECT_FALSE(IsKvrFile(dir + "/short.kvr"));
  }
  std::unique_ptr<Layout> meta(GetMetaData(path));
  ASSERT_NE(meta, nullptr);
  EXPECT_DOUBLE_EQ(meta->GetDatabaseUnit(), 0.001);
  EXPECT_EQ(meta->CellCount(), 0u);
  EXPECT_EQ(meta->GetLayerName({2, 0}), "poly");
  EXPECT_EQ(meta->GetLayerTable().size(), 3u);
  EXPECT_EQ(meta->LayoutProperties().at("REV"), (std::vector<long>{3, -4}));

  std::vector<std::pair<std::string, unsigned long>> offsets = {{"x", 1}};
  // The vector must come in empty; a filled one is refused with a log message.
  std::string log = Captured([&] { EXPECT_FALSE(GetCellNameCellOffset(path, offsets)); });
  EXPECT_THAT(log, HasSubstr("Cell name cell offset array is not empty"));
  offsets.clear();
  ASSERT_TRUE(GetCellNameCellOffset(path, offsets));
  ASSERT_EQ(offsets.size(), 4u);
  // TOP's record is the first one, right after the 19-byte head.
  EXPECT_EQ(offsets[0], std::make_pair(std::string("TOP"), 19ul));

  // Only A and B (their records by offset): TOP's instances are not read.
  KvrReadOption some;
  // Offsets of A and B only; they go into cell_offsets to pick the records to read.
  for (const auto& [name, offset] : offsets) {
    if (name == "A" || name == "B") some.cell_offsets.push_back(offset);
  }
  for (uint32_t threads : {1u, 8u}) {
    some.thread_count = threads;
    std::unique_ptr<Layout> part;
    Captured([&] { part.reset(Read(path, some)); });
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->CellCount(), 2u);
    EXPECT_NE(part->GetOrCreateCell("A", false), nullptr);
    EXPECT_NE(part->GetOrCreateCell("B", false), nullptr);
    // The top record was not read: the top cell is the first root.
    ASSERT_NE(part->TopCell(), nullptr);
    EXPECT_EQ(part->TopCell()->GetName(), "A");
  }
  std::filesystem::remove_all(dir);
}

TEST(KvrWriteRead, WriteSelectionByLayersAndRegionsMatchesOasis) {
  struct Case {
    const char* name;
    std::unordered_set<Layer> layers;
    std::vector<Box<int>> regions;
  };
  const std::vector<Case> cases = {
      {"layer 2/0", {{2, 0}}, {}},
      {"layers 1/0 and 3/0", {{1, 0}, {3, 0}}, {}},
      {"one region", {}, {B(0, 0, 420, 420)}},
      {"two regions and a layer", {{1, 0}}, {B(0, 0, 420, 420), B(500, 500, 700, 700)}},
  };
  for (const Case& c : cases) {
    for (uint32_t threads : {1u, 4u}) {
      // Both writers get a fresh Sample so neither run sees a layout the other has touched.
      std::unique_ptr<Layout> kvr_source = Sample();
      KvrWriteOption k;
      k.layers = c.layers;
      k.regions = c.regions;
      k.thread_count = threads;
      const std::string image = WriteImage(*kvr_source, k);
      ReadResult back = ReadImage(image);
      ASSERT_NE(back.layout, nullptr) << c.name << back.log;

      std::unique_ptr<Layout> oasis_source = Sample();
      oasis::OasisWriteOption o;
      o.layers = c.layers;
      o.regions = c.regions;
      o.thread_count = threads;
      std::stringstream oasis_image;
      Captured([&] { ASSERT_TRUE(oasis::Write(oasis_source.get(), oasis_image, o)); });
      const std::string bytes = oasis_image.str();
      oasis::OasisReadOption r;
      std::unique_ptr<Layout> expected;
      Captured([&] { expected.reset(oasis::Read(bytes.data(), bytes.size(), r)); });
      ASSERT_NE(expected, nullptr) << c.name;
      // The OASIS round trip keeps what KVR drops, so the losses are applied to it: the text is
      // cut to string and anchor, and the width-10 path is left as it is.
      ApplyKvrLosses(*expected);
      EXPECT_TRUE(zt::DumpsEqual(zt::DumpLayout(*expected, ExpandedDump()),
                                 zt::DumpLayout(*back.layout, ExpandedDump())))
          << c.name << " threads " << threads;
      EXPECT_EQ(back.layout->TopCell()->GetName(), expected->TopCell()->GetName()) << c.name;
    }
  }
}

TEST(KvrWriteRead, ReadLayerFilterAndTextsAndPaths) {
  std::unique_ptr<Layout> layout = Sample();
  const std::string image = WriteImage(*layout, KvrWriteOption());
  KvrReadOption option;
  // Datatype 0 of layer 2 is kept; layer 3 has an empty set and layer 1 no entry, and after the
  // read only 2/0 is expected.
  option.layers[2] = {0};
  option.layers[3] = {};
  option.skip_text = true;
  // Paths become polygons, so A's path on 2/0 is read as one polygon and no path is left anywhere.
  option.path_to_polygon = true;
  ReadResult r = ReadImage(image, option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  for (const Cell& cell : r.layout->GetCellList()) {
    for (const auto& entry : cell.GetShapeMap()) {
      EXPECT_EQ(entry.first, (Layer{2, 0})) << cell.GetName();
      EXPECT_TRUE(entry.second.Raw<Path<int>>().empty());
    }
  }
  EXPECT_EQ(r.layout->GetOrCreateCell("A", false)->GetShapes({2, 0}).Raw<Polygon<int>>().size(),
            1u);
  // Instances are always read.
  EXPECT_EQ(r.layout->GetOrCreateCell("TOP", false)->GetInstances().size(), 3u);
}

// A layout large enough that its image spans several file windows, written
// and read on one and on several threads: all give the same layout.
TEST(KvrWriteRead, OneThreadAndManyGiveTheSameLayout) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  // A fixed seed keeps the layout, and so the expected dump, the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-100000, 100000);
  std::uniform_int_distribution<int> size(1, 500);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  for (int c = 0; c < 40; ++c) {
    Cell* cell = layout->GetOrCreateCell("C" + std::to_string(c), true);
    for (int i = 0; i < 6000; ++i) {
      const int x = coord(rng), y = coord(rng);
      AddBox(*cell, {static_cast<uint32_t>(i % 3), 0}, B(x, y, x + size(rng), y + size(rng)));
    }
    top->InsertInstance(zt::At(cell, coord(rng), coord(rng)));
  }
  layout->SetTopCell("TOP");
  const std::string expected = Expanded(*layout);
  const std::string dir = zt::MakeTempDir("kvr_threads");
  for (uint8_t compression : {0, 2}) {
    for (uint32_t write_threads : {1u, 8u}) {
      const std::string path = dir + "/big.kvr";
      KvrWriteOption w;
      w.compression = compression;
      w.thread_count = write_threads;
      Captured([&] { ASSERT_TRUE(Write(layout.get(), path, w)); });
      // The size check is made only for compression 0; a compressed file need not reach two
      // windows.
      if (compression == 0) {
        ASSERT_GT(std::filesystem::file_size(path), 2 * StreamReader::kWindowSize);
      }
      for (uint32_t read_threads : {0u, 8u}) {
        KvrReadOption r;
        r.thread_count = read_threads;
        std::unique_ptr<Layout> back;
        Captured([&] { back.reset(Read(path, r)); });
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(zt::DumpsEqual(expected, Expanded(*back)))
            << int(compression) << " " << write_threads << " " << read_threads;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// Cells of very different sizes, so that the writer threads finish out of
// order: the image is the same bytes on one thread and on eight, on every
// run, with every compression.
TEST(KvrWriteRead, EightThreadsWriteTheBytesOfOne) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  for (int c = 0; c < 64; ++c) {
    Cell* cell = layout->GetOrCreateCell("C" + std::to_string(c), true);
    // (c * 53) % 700 + 1 spreads the box counts unevenly: cell 13 gets 690 boxes and cell 14 only
    // 43.
    for (int i = 0; i < (c * 53) % 700 + 1; ++i) {
      AddBox(*cell, {static_cast<uint32_t>(i % 3), 0}, B(i * 7, c, i * 7 + 5, c + 3 + i % 4));
    }
    // c % 9 makes cells share the strings t0 to t8, so the bytes depend on string numbering being
    // the same whichever thread reaches a string first.
    AddText(*cell, {5, 0}, "t" + std::to_string(c % 9), c, 0);
    top->InsertInstance(zt::At(cell, c * 1000, 0));
  }
  layout->SetTopCell("TOP");
  for (uint8_t compression : {0, 1, 2}) {
    KvrWriteOption option;
    option.compression = compression;
    option.thread_count = 1;
    const std::string one = WriteImage(*layout, option);
    ASSERT_FALSE(one.empty());
    option.thread_count = 8;
    // Three runs at eight threads, since thread timing can differ from one run to the next.
    for (int run = 0; run < 3; ++run) {
      EXPECT_TRUE(WriteImage(*layout, option) == one) << int(compression) << " run " << run;
    }
  }
}

// Two cell-table entries with one name share a cell: the read falls back to
// one thread, so no two threads fill that cell.
TEST(KvrWriteRead, DuplicateNamesReadOnOneThread) {
  Bytes a;
  a.Byte(0x44).S(0).S(0).U(0).U(0).U(1).U(0).U(3).Byte(0).Raw({0x00, 0x05}).U(0);
  // Single-layer cell records on 1/0 that differ only in their last byte.
  const std::string box1 =
      Bytes().Byte(0x44).S(0).S(0).U(0).U(0).U(1).U(0).U(4).Byte(0).Raw({0x00, 0x05, 0x0A}).str();
  const std::string box2 =
      Bytes().Byte(0x44).S(0).S(0).U(0).U(0).U(1).U(0).U(4).Byte(0).Raw({0x00, 0x05, 0x14}).str();
  ImageParts p;
  p.records = box1 + box2;
  // Both entries carry the name X; the second offset points just past box1.
  p.cell_table = CellTable(0, {kRecordsStart, kRecordsStart + box1.size()}, {"X", "X"});
  KvrReadOption option;
  option.thread_count = 8;
  ReadResult r = ReadImage(BuildImage(p), option);
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_THAT(r.log, HasSubstr("share one name"));
  EXPECT_EQ(r.layout->CellCount(), 1u);
  EXPECT_EQ(r.layout->GetOrCreateCell("X", false)->GetShapes({1, 0}).Size(true), 2u);
}

TEST(KvrWriteRead, EmptyLayoutAndEmptyLayers) {
  Layout empty;
  empty.SetDatabaseUnit(0.001);
  for (uint8_t compression : {0, 1, 2}) {
    KvrWriteOption w;
    w.compression = compression;
    const std::string image = WriteImage(empty, w);
    // 97 bytes is the size BuildImage gives for default parts: 19 head, 33 of empty tables, 40 of
    // offsets and the 5-byte magic; each of the three compressions must give it.
    EXPECT_EQ(image.size(), 97u);
    ReadResult r = ReadImage(image);
    ASSERT_NE(r.layout, nullptr) << r.log;
    EXPECT_EQ(r.layout->CellCount(), 0u);
  }
  // A layout without a usable unit is written with the resolution 1000.
  Layout no_unit;
  std::stringstream out;
  const std::string log = Captured([&] { EXPECT_TRUE(Write(&no_unit, out, KvrWriteOption())); });
  EXPECT_THAT(log,
              HasSubstr("The layout unit '0' is invalid, it will be set to default unit: 0.001"));
  ReadResult unit = ReadImage(out.str());
  ASSERT_NE(unit.layout, nullptr) << unit.log;
  EXPECT_DOUBLE_EQ(unit.layout->GetDatabaseUnit(), 0.001);
  // A layer entry without shapes is written as an empty set and leaves no
  // layer behind.
  std::unique_ptr<Layout> layout = Sample();
  // Getting the shapes for write adds an empty 9/9 entry to C with no shape in it.
  layout->GetOrCreateCell("C", false)->GetShapesForWrite({9, 9});
  for (uint8_t compression : {0, 1, 2}) {
    KvrWriteOption w;
    w.compression = compression;
    ReadResult r = ReadImage(WriteImage(*layout, w));
    ASSERT_NE(r.layout, nullptr) << r.log;
    EXPECT_EQ(r.layout->GetOrCreateCell("C", false)->GetShapeMap().count({9, 9}), 0u);
    // Neither an error nor a warning may appear while the empty set is read back.
    EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("[WARNING]"), std::string::npos) << r.log;
  }
}

}  // namespace
}  // namespace zoru2::kvr::test
