// Whole OASIS files through oasis::Read: names given by number before their
// name records, layer names, properties, cells the file names but never
// defines, cycles, reads of listed cells, and the entry points' failures.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/oasis/oasis_read_support.h"
#include "tests/model/layout_builders.h"
#include "tests/support/test_env.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2::oasis::test {
namespace {

using parser::oasis::test::BuildStrict;
using parser::oasis::test::WriteTempFile;
using zoru2::test::AddBox;
using zoru2::test::At;
using zoru2::test::kL1;

// The cell body is given by reference number 0 and placed by that number before any CELLNAME
// exists. The read must still give the body and the placement the name that arrives last.
TEST(OasisReadNames, CellNamedByNumberTakesItsNameLater) {
  OasisBytes b;
  b.Header();
  b.Byte(13).U(0).Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0);  // cell #0
  b.Byte(14).Str("P").Byte(17).Byte(0xF0).U(0).S(5).S(5);               // P places #0
  b.Byte(4).Str("LEAF").U(0);                                           // CELLNAME at the end
  b.End();
  ReadOutcome r = ReadBytes(b.str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(
      DumpsEqual("cell LEAF\n  layer 1/0\n    box (0,0;10,10)\ncell P\n  instance LEAF (5,5)\n",
                 DumpLayout(*r.layout, {.layout_header = false})));
  // P is the top cell because it is the only cell no other cell places.
  EXPECT_EQ(r.layout->TopCell()->GetName(), "P");
}

TEST(OasisReadNames, PlaceholderCellMergesIntoTheCellOfItsName) {
  // P places cell number 7 before anything says what 7 is; X is defined by
  // name; CELLNAME 7 = X then makes the two one cell.
  OasisBytes b;
  b.Header();
  b.Byte(14).Str("P").Byte(17).Byte(0xF0).U(7).S(1).S(2);
  b.Byte(14).Str("X").Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0);
  b.Byte(4).Str("X").U(7);
  b.End();
  ReadOutcome r = ReadBytes(b.str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(DumpsEqual("cell P\n  instance X (1,2)\ncell X\n  layer 1/0\n    box (0,0;10,10)\n",
                         DumpLayout(*r.layout, {.layout_header = false})));
  // Two cells, not three: the placeholder for number 7 became X.
  EXPECT_EQ(r.layout->CellCount(), 2u);
  const Cell* x = r.layout->GetOrCreateCell("X", false);
  ASSERT_NE(x, nullptr);
  // X's single parent is P, reached through the merged placement.
  EXPECT_EQ(x->GetParents().size(), 1u);
}

TEST(OasisReadNames, TextStringsAndPropertyNamesByNumberResolveLater) {
  OasisBytes b;
  b.Header();
  b.Byte(28).Byte(0x16).U(2).U(9).S(-5);         // PROPERTY name #2, one signed value
  b.Byte(28).Byte(0x16).U(3).U(8).U(1);          // PROPERTY name #3 (a standard name)
  b.Byte(28).Byte(0x14).Str("PLAIN").U(9).S(4);  // by string
  b.Byte(14).Str("TOP").Byte(19).Byte(0x7B).U(3).U(1).U(0).S(0).S(0);  // text #3
  b.Byte(6).Str("late").U(3);
  b.Byte(8).Str("MYPROP").U(2);
  b.Byte(8).Str("S_TOP_CELL").U(3);
  b.End();
  ReadOutcome r = ReadBytes(b.str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(
      DumpsEqual("cell TOP\n  layer 1/0\n    text \"late\" (0,0) m=1 r=0 font=-1 "
                 "align=(-1,-1)\n",
                 DumpLayout(*r.layout, {.layout_header = false})));
  const Properties& props = r.layout->LayoutProperties();
  // Only MYPROP and PLAIN are kept, so the property named S_TOP_CELL is not among the layout
  // properties.
  EXPECT_EQ(props.size(), 2u);
  ASSERT_EQ(props.count("MYPROP"), 1u);
  EXPECT_EQ(props.at("MYPROP"), std::vector<long>{-5});
  EXPECT_EQ(props.at("PLAIN"), std::vector<long>{4});
}

TEST(OasisReadNames, StandardPropertiesAndLayerNames) {
  OasisBytes b;
  b.Header();
  b.Byte(28).Byte(0x14).Str("MY_PROPS_X").U(9).S(1);      // "S_" inside: ignored
  b.Byte(28).Byte(0x14).Str("ONLY_TEXT").U(10).Str("a");  // no integer: empty
  b.Byte(11).Str("metal").U(3).U(1).U(3).U(0);
  b.Byte(12).Str("labels").U(4).U(5).U(9).U(0);  // interval 5..9: its lower bound
  b.Byte(14).Str("TOP");
  b.End();
  ReadOutcome r = ReadBytes(b.str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  // The test expects "metal" at layer 1/0 and "labels" at 5/0.
  EXPECT_EQ(r.layout->GetLayerName(Layer{1, 0}), "metal");
  EXPECT_EQ(r.layout->GetLayerName(Layer{5, 0}), "labels");
  const Properties& props = r.layout->LayoutProperties();
  EXPECT_EQ(props.count("MY_PROPS_X"), 0u);
  ASSERT_EQ(props.count("ONLY_TEXT"), 1u);
  EXPECT_TRUE(props.at("ONLY_TEXT").empty());
  // The header's unit is expected to come through as 0.001.
  EXPECT_DOUBLE_EQ(r.layout->GetDatabaseUnit(), 0.001);
}

// GHOST is named and placed but never given a body, and UNUSED is only named. The placement of
// GHOST is dropped, and neither case is an error.
TEST(OasisReadNames, CellsNamedButNeverDefinedAreLeftOut) {
  OasisBytes b;
  b.Header();
  b.Byte(3).Str("GHOST").Byte(3).Str("TOP").Byte(3).Str("UNUSED");
  b.Byte(13).U(1).Byte(17).Byte(0xF0).U(0).S(0).S(0);  // TOP places GHOST
  b.Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0);
  b.End();
  ReadOutcome r = ReadBytes(b.str());
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_TRUE(DumpsEqual("cell TOP\n  layer 1/0\n    box (0,0;10,10)\n",
                         DumpLayout(*r.layout, {.layout_header = false})));
  EXPECT_EQ(CountOf(r.log, "[ERROR]"), 0) << r.log;
}

// A places B and B places A. No top cell can exist, so the read yields no layout.
TEST(OasisReadNames, PlacementsFormingACycleFailTheRead) {
  OasisBytes b;
  b.Header();
  b.Byte(14).Str("A").Byte(17).Byte(0xB0).Str("B").S(0).S(0);
  b.Byte(14).Str("B").Byte(17).Byte(0xB0).Str("A").S(0).S(0);
  b.End();
  ReadOutcome r = ReadBytes(b.str());
  EXPECT_EQ(r.layout, nullptr);
  EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << r.log;
}

// BuildStrict gives each cell's offset, and cell_offsets selects C's alone. The result must be the
// same with one thread and with four.
TEST(OasisReadNames, ListedCellsOnly) {
  parser::oasis::test::StrictFile f = BuildStrict({
      {"A", OasisBytes().Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0).str()},
      {"B", OasisBytes().Byte(17).Byte(0xB0).Str("A").S(3).S(3).str()},
      {"C", OasisBytes().Byte(17).Byte(0xB0).Str("B").S(0).S(0).str()},
  });
  for (uint32_t threads : {1u, 4u}) {
    OasisReadOption option;
    option.cell_offsets = {f.offsets[2]};
    option.thread_count = threads;
    ReadOutcome r = ReadBytes(f.bytes, option);
    ASSERT_NE(r.layout, nullptr) << r.log;
    // B is not read, so C's placement of it is left out.
    EXPECT_EQ(DumpLayout(*r.layout, {.layout_header = false}), "cell C\n") << threads;
  }
}

// Two CELL records for one name: the read fails with an ERROR naming the
// cell rather than joining both bodies into one cell that neither describes,
// whether the names are known before the bodies, arrive after them, or the
// bodies are given by name.
TEST(OasisReadNames, ACellDefinedTwiceFailsTheRead) {
  // The two bodies differ in layer, size and position, so joining them would show in the cell.
  const std::string box = OasisBytes().Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0).str();
  const std::string other = OasisBytes().Byte(20).Byte(0x7B).U(2).U(0).U(5).U(5).S(9).S(9).str();
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"names_first", OasisBytes().Byte(4).Str("A").U(0).Byte(4).Str("A").U(1).Byte(13).U(0).str() +
                          box + OasisBytes().Byte(13).U(1).str() + other},
      {"names_after_the_bodies",
       OasisBytes().Byte(13).U(0).str() + box + OasisBytes().Byte(13).U(1).str() + other +
           OasisBytes().Byte(4).Str("A").U(0).Byte(4).Str("A").U(1).str()},
      {"bodies_by_name",
       OasisBytes().Byte(14).Str("A").str() + box + OasisBytes().Byte(14).Str("A").str() + other},
      {"by_name_and_by_number", OasisBytes().Byte(14).Str("A").str() + box +
                                    OasisBytes().Byte(13).U(4).str() + other +
                                    OasisBytes().Byte(4).Str("A").U(4).str()},
  };
  // Each case body is wrapped in a header and an end. The message must appear exactly once, not
  // once per record.
  for (const auto& c : cases) {
    OasisBytes b;
    b.Header();
    b.Raw(c.body);
    b.End();
    ReadOutcome r = ReadBytes(b.str());
    EXPECT_EQ(r.layout, nullptr) << c.name << "\n" << r.log;
    EXPECT_EQ(CountOf(r.log, "Cell A is defined twice: two CELL records carry its name."), 1)
        << c.name << "\n"
        << r.log;
  }
}

// Our own strict file with CELLNAME of C patched to B: both bodies now carry
// B. The whole read and tile preprocessing, which falls back to the whole
// read when the cells cannot be loaded one by one, fail with the ERROR.
TEST(OasisReadNames, ACellDefinedTwiceFailsTilePreprocessing) {
  // A places B and C. Writing without cblock keeps the cell names as plain bytes in the file, so
  // one of them can be patched.
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  AddBox(*b, kL1, Box<int>(0, 0, 100, 100));
  AddBox(*c, kL1, Box<int>(0, 0, 50, 70));
  a->InsertInstance(At(b, 0, 0));
  a->InsertInstance(At(c, 500, 0));
  layout.Update(8 | 4 | 1);
  const std::string dir = zoru2::test::MakeTempDir("oasis_defined_twice");
  const std::string good = dir + "/good.oas";
  OasisWriteOption write;
  write.use_cblock = false;
  ASSERT_TRUE(Write(&layout, good, write));
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = std::string::npos;
  // Scans from the end, starting at size - 3 so that i + 2 stays in range, for byte 3 or 4
  // followed by length 1 and 'C'. The last match in the file is the one taken.
  for (size_t i = bytes.size() - 3; i > 0 && at == std::string::npos; --i) {
    if ((bytes[i] == 3 || bytes[i] == 4) && bytes[i + 1] == 1 && bytes[i + 2] == 'C') at = i + 2;
  }
  ASSERT_NE(at, std::string::npos);
  // After this, both bodies carry the name B.
  bytes[at] = 'B';
  const std::string twice = dir + "/twice.oas";
  { std::ofstream(twice, std::ios::binary) << bytes; }

  ReadOutcome r = ReadPath(twice);
  EXPECT_EQ(r.layout, nullptr) << r.log;
  EXPECT_EQ(CountOf(r.log, "Cell B is defined twice"), 1) << r.log;

  // The tile size is small so that the good file yields tiles. The callback counts tiles through
  // user_data, and on failure it must never run.
  DdeOption option;
  option.inputs.push_back(DdeInput{twice, {}, ""});
  option.impl.tile_width = option.impl.tile_height = 0.2;
  option.impl.thread_count = 2;
  std::atomic<int> tiles{0};
  option.impl.user_data = &tiles;
  // A lambda without captures converts to the callback's function pointer. The counter reaches it
  // through the void pointer.
  option.impl.tile_callback = [](void* data, TileOasData*) {
    ++*static_cast<std::atomic<int>*>(data);
  };
  ::testing::internal::CaptureStdout();
  const unsigned long result = DdePreprocess(option);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, kDdeFailure) << log;
  EXPECT_EQ(tiles.load(), 0);
  EXPECT_EQ(CountOf(log, "Cell B is defined twice"), 1) << log;
  // The good file tiles.
  option.inputs[0].path = good;
  ::testing::internal::CaptureStdout();
  // The unpatched file succeeds and yields tiles, which ties the failure to the duplicate name.
  EXPECT_EQ(DdePreprocess(option), kDdeSuccess);
  ::testing::internal::GetCapturedStdout();
  EXPECT_GT(tiles.load(), 0);

  std::filesystem::remove_all(dir);
}

// Covers the file entry points on a strict file, then the ways they fail on a loose, a foreign and
// a cut input.
TEST(OasisReadNames, EntryPointsOnFilesAndFailures) {
  parser::oasis::test::StrictFile f = BuildStrict({
      {"A", OasisBytes().Byte(20).Byte(0x7B).U(1).U(0).U(10).U(10).S(0).S(0).str()},
      {"B", OasisBytes().Byte(17).Byte(0xB0).Str("A").S(3).S(3).str()},
  });
  const std::string path = WriteTempFile("strict.oas", f.bytes);
  EXPECT_TRUE(IsOasisFile(path));
  ReadOutcome r = ReadPath(path);
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_NE(r.log.find("Start to read oasis file " + path + "."), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Read file " + path + " successfully."), std::string::npos) << r.log;

  std::vector<std::pair<std::string, unsigned long>> out;
  ::testing::internal::CaptureStdout();
  // Fills out with each cell's name and offset in file order.
  EXPECT_TRUE(GetCellNameCellOffset(path, out));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, (std::vector<std::pair<std::string, unsigned long>>{{"A", f.offsets[0]},
                                                                     {"B", f.offsets[1]}}));
  ::testing::internal::CaptureStdout();
  // The second call refuses a non-empty out and leaves its two entries untouched.
  EXPECT_FALSE(GetCellNameCellOffset(path, out));  // out not empty
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), 2u);
  EXPECT_NE(log.find("[ERROR]"), std::string::npos);

  ::testing::internal::CaptureStdout();
  // Meta data carries the unit but no cells.
  std::unique_ptr<Layout> meta(GetMetaData(path));
  log = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(meta, nullptr) << log;
  EXPECT_EQ(meta->CellCount(), 0u);
  EXPECT_DOUBLE_EQ(meta->GetDatabaseUnit(), 0.001);
  EXPECT_NE(log.find("Read file '" + path + "' successfully."), std::string::npos) << log;

  // Meta data needs the strict tables.
  const std::string loose = WriteTempFile(
      "loose.oas", parser::oasis::test::InCell(
                       OasisBytes().Byte(20).Byte(0x7B).U(1).U(0).U(1).U(1).S(0).S(0).str()));
  ::testing::internal::CaptureStdout();
  // A file without the strict tables gives no meta data and logs an ERROR.
  EXPECT_EQ(GetMetaData(loose), nullptr);
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;

  // IsOasisFile, ReadPath and GetMetaData must all reject these bytes.
  const std::string bad = WriteTempFile("bad.oas", "not an oasis file at all");
  EXPECT_FALSE(IsOasisFile(bad));
  ReadOutcome nope = ReadPath(bad);
  EXPECT_EQ(nope.layout, nullptr);
  EXPECT_NE(nope.log.find("This file is not OASIS file, please check '" + bad + "'."),
            std::string::npos)
      << nope.log;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(GetMetaData(bad), nullptr);
  ::testing::internal::GetCapturedStdout();

  // A memory image names its size in both lines.
  ReadOutcome mem = ReadBytes(f.bytes);
  ASSERT_NE(mem.layout, nullptr);
  const std::string size = std::to_string(f.bytes.size());
  EXPECT_NE(mem.log.find("Start to read oasis from memory with size = " + size + "\n"),
            std::string::npos)
      << mem.log;
  EXPECT_NE(mem.log.find("Read oasis from memory with size = " + size + " successfully."),
            std::string::npos)
      << mem.log;
  EXPECT_EQ(DumpLayout(*mem.layout), DumpLayout(*r.layout));

  // A cut image fails with an ERROR and no layout.
  ReadOutcome cut = ReadBytes(f.bytes.substr(0, f.bytes.size() / 2));
  // Half the bytes give no layout and an ERROR.
  EXPECT_EQ(cut.layout, nullptr);
  EXPECT_NE(cut.log.find("[ERROR]"), std::string::npos) << cut.log;
}

}  // namespace
}  // namespace zoru2::oasis::test
