// The OASIS merger: exact bytes of the tables it writes, numbering across
// inputs, refused inputs, and real tile images merged and read back.

#include "io/oasis/oasis_merger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"
#include "tiling/dde_option.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

namespace zt = test;
using test::DumpCell;
using test::DumpLayout;
using test::DumpOptions;
using Bytes = std::vector<uint8_t>;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file; the temporary stream is closed at the end of the statement.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs f with standard output captured and returns what it printed, so message checks can wrap any
// group of calls.
template <typename F>
std::string Captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// A cell with one box per entry, and placements (by name) of other cells.
struct CellSpec {
  std::string name;
  std::vector<Box<int>> boxes;
  std::vector<std::string> children;
};

// Builds the layout in two passes: the first makes every cell with its boxes on layer 1/0, and the
// second places children by name, so a child may be listed after its parent. dx grows by 1000
// before each use, so a cell's first child sits at (1000, 0) and its second at (2000, 0).
std::unique_ptr<Layout> MakeLayout(const std::vector<CellSpec>& cells, double dbu = 0.001) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(dbu);
  for (const CellSpec& spec : cells) {
    Cell* cell = layout->GetOrCreateCell(spec.name, true);
    for (const Box<int>& b : spec.boxes) {
      cell->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(b);
    }
  }
  for (const CellSpec& spec : cells) {
    Cell* cell = layout->GetOrCreateCell(spec.name, false);
    int dx = 0;
    for (const std::string& child : spec.children) {
      cell->InsertInstance(Instance(layout->GetOrCreateCell(child, false),
                                    MakePlacement<SinglePlacement<SimpleTransformation>>(
                                        SimpleTransformation{dx += 1000, 0})));
    }
  }
  return layout;
}

// The layout as an OASIS image that names cells by string.
std::string ByName(Layout& layout, bool by_name = true) {
  oasis::OasisWriteOption option;
  option.write_cell_by_name = by_name;
  std::stringstream out;
  EXPECT_TRUE(oasis::Write(&layout, out, option));
  return out.str();
}

std::string Dump(const Layout& layout) {
  DumpOptions options;
  options.layout_header = false;
  return DumpLayout(layout, options);
}

// Returns null when the read fails; callers assert on that.
std::unique_ptr<Layout> ReadImage(const std::string& path, uint32_t threads = 1) {
  oasis::OasisReadOption option;
  option.thread_count = threads;
  return std::unique_ptr<Layout>(oasis::Read(path, option));
}

// Returns name and offset pairs in CELLNAME table order, as GetCellNameCellOffset reports them.
std::vector<std::pair<std::string, unsigned long>> CellTable(const std::string& path) {
  std::vector<std::pair<std::string, unsigned long>> out;
  EXPECT_TRUE(oasis::GetCellNameCellOffset(path, out)) << path;
  return out;
}

// These are the 22 bytes an empty merge's output starts with; FilePropertiesCarryTheirValueCount
// and the refused klayout file's size check count the same 22.
const Bytes kHeader = {0x25, 0x53, 0x45, 0x4D, 0x49, 0x2D, 0x4F, 0x41, 0x53, 0x49, 0x53,
                       0x0D, 0x0A, 0x01, 0x03, 0x31, 0x2E, 0x30, 0x00, 0xE8, 0x07, 0x01};

// Each test gets a fresh directory, and merger_ may run several Start and End cycles, each of
// which rewrites merged.oas.
class MergerTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = zt::MakeTempDir("oasis_merger"); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  bool Start(const std::string& parent = "TOP",
             std::unordered_map<std::string, std::vector<long>> properties = {}) {
    oasis::StartMergeOption option;
    option.output_path = Path("merged.oas");
    option.parent_cell_name = parent;
    option.file_properties = std::move(properties);
    return merger_.StartMergeFiles(option);
  }
  bool Add(const std::string& image) { return merger_.AddMergeFile(image.data(), image.size()); }
  bool End() { return merger_.EndMergeFiles(oasis::EndMergeOption()); }

  std::string dir_;
  oasis::OasisMerger merger_;
};

// The offsets follow from the sizes: the header is 22 bytes, the parent cell is 2 bytes at 22,
// CELLNAME is 10 bytes at 24, PROPNAME is 2 + 13 bytes at 34, and END starts at 49.
TEST_F(MergerTest, EmptyMergeWritesHeaderParentAndTables) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(End());
  Bytes expected = kHeader;
  // The parent cell, number 0, with no placement.
  expected.insert(expected.end(), {0x0D, 0x00});
  // CELLNAME "TOP" with S_CELL_OFFSET (property name 0) = 22, at offset 24.
  expected.insert(expected.end(), {0x03, 0x03, 'T', 'O', 'P', 0x1C, 0x17, 0x00, 0x08, 22});
  // PROPNAME "S_CELL_OFFSET" at offset 34.
  expected.insert(expected.end(), {0x07, 13});
  for (char c : std::string("S_CELL_OFFSET")) expected.push_back(static_cast<uint8_t>(c));
  // END: strict tables CELLNAME 24 and PROPNAME 34, the rest 0, padded to 256.
  const size_t end = expected.size();
  expected.insert(expected.end(), {0x02, 1, 24, 1, 0, 1, 34, 1, 0, 1, 0, 1, 0});
  while (expected.size() < end + 254) expected.push_back(0x80);
  // The END record fills 256 bytes: 13 table bytes, 241 pad bytes up to end + 254, and these 2.
  expected.insert(expected.end(), {0x00, 0x00});
  const std::string got = ReadFile(Path("merged.oas"));
  EXPECT_EQ(Bytes(got.begin(), got.end()), expected);
  std::unique_ptr<Layout> layout = ReadImage(Path("merged.oas"));
  ASSERT_NE(layout, nullptr);
  // The byte-exact image must also read back with the parent cell present.
  EXPECT_NE(layout->GetOrCreateCell("TOP", false), nullptr);
}

TEST_F(MergerTest, DisjointInputsAreNumberedInOrderUnderTheParent) {
  // A1 places A2, while B1 stands alone; b is added from a file and a from memory.
  auto a = MakeLayout({{"A1", {{0, 0, 10, 10}}, {"A2"}}, {"A2", {{5, 5, 20, 30}}, {}}});
  auto b = MakeLayout({{"B1", {{-4, -4, 4, 4}, {100, 0, 120, 7}}, {}}});
  const std::string b_path = Path("b.oas");
  WriteFile(b_path, ByName(*b));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Add(ByName(*a)));
  ASSERT_TRUE(merger_.AddMergeFile(b_path));
  ASSERT_TRUE(End());

  const auto table = CellTable(Path("merged.oas"));
  // The table holds the three merged cells plus the parent, and the parent's entry comes last.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[2].first, "B1");
  EXPECT_EQ(table[3].first, "TOP");
  // The offsets rise strictly, so here the table order is also the order of the cell records in
  // the file.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].second, table[i].second);

  std::unique_ptr<Layout> merged = ReadImage(Path("merged.oas"));
  ASSERT_NE(merged, nullptr);
  for (const auto* source : {a.get(), b.get()}) {
    for (const Cell& cell : source->GetCellList()) {
      const Cell* copy = merged->GetOrCreateCell(cell.GetName(), false);
      ASSERT_NE(copy, nullptr) << cell.GetName();
      EXPECT_EQ(DumpCell(*copy), DumpCell(cell));
    }
  }
  const Cell* top = merged->GetOrCreateCell("TOP", false);
  ASSERT_NE(top, nullptr);
  // Three instances match the merged cells A1, A2 and B1, even though A1 also places A2.
  EXPECT_EQ(top->GetInstances().size(), 3u);
}

// Cells written on several threads land in completion order while the
// CELLNAME table keeps list order: both merge forms must still cut every
// cell at the next offset.
TEST_F(MergerTest, TableOrderNeedNotFollowTheOffsets) {
  std::vector<CellSpec> specs;
  // Sixty cells with two boxes each give the four writer threads enough work to finish out of list
  // order.
  for (int i = 0; i < 60; ++i) {
    specs.push_back({"C" + std::to_string(i), {{0, 0, 10 + i, 10 + 2 * i}, {i, i, 90, 90}}, {}});
  }
  auto layout = MakeLayout(specs);
  oasis::OasisWriteOption option;
  option.write_cell_by_name = true;
  option.thread_count = 4;
  const std::string path = Path("threads.oas");
  ASSERT_TRUE(oasis::Write(layout.get(), path, option));
  const std::string image = ReadFile(path);
  // The file form and the memory form of AddMergeFile must split the same image into the same
  // cells.
  for (bool from_file : {false, true}) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(from_file ? merger_.AddMergeFile(path) : Add(image));
    ASSERT_TRUE(End());
    std::unique_ptr<Layout> merged = ReadImage(Path("merged.oas"));
    ASSERT_NE(merged, nullptr);
    for (const Cell& cell : layout->GetCellList()) {
      const Cell* copy = merged->GetOrCreateCell(cell.GetName(), false);
      ASSERT_NE(copy, nullptr) << cell.GetName();
      EXPECT_EQ(DumpCell(*copy), DumpCell(cell)) << from_file;
    }
  }
}

TEST_F(MergerTest, DuplicateNameIsRefusedOrSkipped) {
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}}, {}}, {"Y", {{0, 0, 1, 1}}, {"X"}}});
  auto c = MakeLayout({{"X", {{0, 0, 99, 99}}, {}}, {"Z", {{2, 2, 3, 3}}, {"X"}}});
  const std::string c_path = Path("c.oas");
  WriteFile(c_path, ByName(*c));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Add(ByName(*a)));
  // X is already merged from a, so c's X is refused and the whole of c fails.
  const std::string log = Captured([&] { EXPECT_FALSE(merger_.AddMergeFile(c_path)); });
  EXPECT_NE(log.find("Cells and offsets are wrong."), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to merge file."), std::string::npos) << log;
  // The refused input left nothing behind: the same input, X skipped, merges.
  ASSERT_TRUE(merger_.AddMergeFile(c_path, {"X"}));
  ASSERT_TRUE(End());
  const auto table = CellTable(Path("merged.oas"));
  std::vector<std::string> names;
  for (const auto& [name, offset] : table) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"X", "Y", "Z", "TOP"}));
  std::unique_ptr<Layout> merged = ReadImage(Path("merged.oas"));
  ASSERT_NE(merged, nullptr);
  // X is the first input's; Z's placement of X now reaches it.
  EXPECT_EQ(DumpCell(*merged->GetOrCreateCell("X", false)),
            DumpCell(*a->GetOrCreateCell("X", false)));
  EXPECT_EQ(merged->GetOrCreateCell("Z", false)->GetInstances().size(), 1u);
}

TEST_F(MergerTest, ParentNamedLikeAMergedCellAddsNoCell) {
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}}, {}}, {"Y", {{0, 0, 1, 1}}, {"X"}}});
  // The parent is named Y, which is a merged cell, so no extra cell is written and the table holds
  // only X and Y.
  ASSERT_TRUE(Start("Y"));
  ASSERT_TRUE(Add(ByName(*a)));
  ASSERT_TRUE(End());
  EXPECT_EQ(CellTable(Path("merged.oas")).size(), 2u);
  std::unique_ptr<Layout> merged = ReadImage(Path("merged.oas"));
  ASSERT_NE(merged, nullptr);
  // With no new cell added, the merged layout dumps as the source does.
  EXPECT_EQ(Dump(*merged), Dump(*a));
}

TEST_F(MergerTest, AddedParentCellsPlaceMergedCells) {
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}}, {}}});
  const oasis::OasisMerger::Instances place = {{"X", SimpleTransformation{7, -3}},
                                               {"X", Transformation{0, 50, 1, 1}}};
  ASSERT_TRUE(Start());
  // A parent cell is refused until at least one file has been merged.
  std::string log = Captured([&] { EXPECT_FALSE(merger_.AddParentCell("P", place)); });
  EXPECT_NE(log.find("before a file has been merged"), std::string::npos) << log;
  ASSERT_TRUE(Add(ByName(*a)));
  log = Captured([&] {
    // Each of these fails: an empty name, no instances, a child that was never merged, and a name
    // already taken by a merged cell.
    EXPECT_FALSE(merger_.AddParentCell("", place));
    EXPECT_FALSE(merger_.AddParentCell("P", {}));
    EXPECT_FALSE(merger_.AddParentCell("P", {{"nope", SimpleTransformation{}}}));
    EXPECT_FALSE(merger_.AddParentCell("X", place));
  });
  EXPECT_NE(log.find("Can not add a parent cell with empty cell name."), std::string::npos);
  EXPECT_NE(log.find("Can not add a parent cell with empty instances info."), std::string::npos);
  // P places X twice, once with a simple and once with a general transformation.
  ASSERT_TRUE(merger_.AddParentCell("P", place));
  ASSERT_TRUE(End());
  std::unique_ptr<Layout> merged = ReadImage(Path("merged.oas"));
  ASSERT_NE(merged, nullptr);
  const Cell* p = merged->GetOrCreateCell("P", false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetInstances().size(), 2u);
  const auto table = CellTable(Path("merged.oas"));
  // P is written between the merged X and the parent TOP.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].first, "P");
  EXPECT_EQ(table[2].first, "TOP");
}

TEST_F(MergerTest, FilePropertiesCarryTheirValueCount) {
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}}, {}}});
  const std::string image = ByName(*a);
  std::vector<long> sixteen(16), fifteen(15), two = {-1, 300};
  for (int i = 0; i < 16; ++i) sixteen[i] = i;
  for (int i = 0; i < 15; ++i) fifteen[i] = -i;
  ASSERT_TRUE(Start(
      "TOP", {{"a_custom", two}, {"b_custom", sixteen}, {"S_MAX_SIGNED_INTEGER_WIDTH", fifteen}}));
  ASSERT_TRUE(Add(image));
  ASSERT_TRUE(End());
  const std::string got = ReadFile(Path("merged.oas"));
  // Properties follow the input's header (magic and START, 22 bytes), in
  // name order; reference numbers count from 1 (0 is S_CELL_OFFSET).
  Bytes expected = {0x1C, 0xF7, 1, 15};  // a standard name: S set
  // The fifteen values trace from 0 to 0 and from -i to 2i + 1, so -1 becomes 3 and -14 becomes
  // 29.
  for (int i = 0; i < 15; ++i)
    expected.insert(expected.end(), {9, static_cast<uint8_t>(i == 0 ? 0 : 2 * i + 1)});
  expected.insert(expected.end(), {0x1C, 0x26, 2, 9, 3, 9, 0xD8, 0x04});  // -1, 300
  expected.insert(expected.end(), {0x1C, 0xF6, 3, 16});
  // The sixteen values 0 to 15 trace to 2i, so 15 becomes 30.
  for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {9, static_cast<uint8_t>(2 * i)});
  ASSERT_GT(got.size(), 22 + expected.size());
  // The comparison starts right after the input's 22-byte header, where the properties begin.
  EXPECT_EQ(Bytes(got.begin() + 22, got.begin() + 22 + expected.size()), expected);
  std::unique_ptr<Layout> merged = ReadImage(Path("merged.oas"));
  ASSERT_NE(merged, nullptr);
}

// Inputs whose cells would not survive a byte copy, or that are not whole.
TEST_F(MergerTest, RefusedInputsWriteNothing) {
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}}, {}}, {"Y", {{0, 0, 1, 1}}, {"X"}}});
  auto fine = MakeLayout({{"F", {{0, 0, 10, 10}}, {}}});
  const std::string good = ByName(*a);
  std::string flag0 = good;
  // Byte 21 is the last byte of the 22-byte header and is 1 in a good image; setting it to 0 gives
  // the case the merger reports as offset flag 0.
  ASSERT_EQ(flag0[21], 1);
  flag0[21] = 0;
  // This image's unit is 0.0005, against the 0.001 of fine.
  std::string other_unit = ByName(*MakeLayout({{"U", {{0, 0, 1, 1}}, {}}}, 0.0005));
  struct Case {
    std::string name;
    std::string image;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"offset flag 0", flag0, "offset flag 0"},
      {"numbered by reference", ByName(*a, false), "PROPNAME table"},
      {"not OASIS", "hello", "is not an OASIS image"},
      {"no END", good.substr(0, good.size() - 1), "Record Type isn't END."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    const std::string log = Captured([&] { EXPECT_FALSE(Add(c.image)); });
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // Each refused memory image logs the general failure line after its own reason.
    EXPECT_NE(log.find("Failed to analyze file from memory."), std::string::npos) << log;
    // End still succeeds after a refused input and writes an empty merge.
    ASSERT_TRUE(End());
    EXPECT_EQ(CellTable(Path("merged.oas")).size(), 1u);  // the parent only
  }
  // A unit other than the first input's.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Add(ByName(*fine)));
  // The first input fixes the unit, so a later image with another unit is refused while F stays
  // merged.
  const std::string log = Captured([&] { EXPECT_FALSE(Add(other_unit)); });
  EXPECT_NE(log.find("differs from the first input"), std::string::npos) << log;
  ASSERT_TRUE(End());
  EXPECT_EQ(CellTable(Path("merged.oas")).size(), 2u);
  const std::string log2 = Captured([&] {
    // After End, no input is accepted until the next Start.
    EXPECT_FALSE(Add(good));
    EXPECT_FALSE(merger_.AddMergeFile(Path("missing.oas")));
    EXPECT_FALSE(merger_.AddMergeFile(nullptr, 5));
  });
  EXPECT_NE(log2.find("No merge has been started."), std::string::npos) << log2;
  EXPECT_NE(log2.find("Failed to analyze file:" + Path("missing.oas")), std::string::npos);
  EXPECT_NE(log2.find("Failed to analyze file from memory."), std::string::npos);
}

// Where the CELLNAME record of a one-letter name starts in the table (its
// last occurrence: the table follows the cells).
size_t TableRecord(const std::string& image, char name) {
  // Scans backward from the third-to-last byte so that the last matching record wins. A match is a
  // record type of 3 or 4, then a length of 1, then the name.
  for (size_t i = image.size() - 3; i > 0; --i) {
    if ((image[i] == 3 || image[i] == 4) && image[i + 1] == 1 && image[i + 2] == name) return i;
  }
  ADD_FAILURE() << "no CELLNAME record of " << name;
  return 0;
}

// The bodies are copied under the table's names, so the record at each
// offset must be the table's cell, by name string or by the reference number
// the table gives it; a table that places a cell at another cell's record is
// refused before a byte is written.
TEST_F(MergerTest, CellRecordsMustBeTheCellsTheTablePlaces) {
  auto a = MakeLayout(
      {{"X", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {}}, {"Y", {{0, 0, 5, 5}, {7, 7, 9, 9}}, {"X"}}});
  const std::string good = ByName(*a);
  const size_t x_table = TableRecord(good, 'X');
  const size_t y_table = TableRecord(good, 'Y');
  // The reference numbers of the table: explicit after the name, or counted
  // from 0 in table order.
  auto ref_of = [&](size_t at, size_t other) -> char {
    if (good[at] == 4) return good[at + 3];
    return at < other ? 0 : 1;
  };
  const char x_ref = ref_of(x_table, y_table);
  const char y_ref = ref_of(y_table, x_table);
  // The first occurrence of these three bytes is X's CELL record by name, which must come before
  // the table.
  const size_t x_record = good.find(std::string("\x0E\x01X", 3));
  ASSERT_NE(x_record, std::string::npos);
  ASSERT_LT(x_record, x_table);
  // X's CELL record by number: record 13, the number, and a PAD record in
  // place of the name's third byte.
  auto by_number = [&](char ref) {
    // The rewritten record keeps the same three-byte length, so every offset in the table stays
    // valid.
    std::string image = good;
    image[x_record] = 13;
    image[x_record + 1] = ref;
    image[x_record + 2] = 0;
    return image;
  };
  std::string swapped = good;
  // Swapping the name bytes in the table makes each offset point at the other cell's record.
  std::swap(swapped[x_table + 2], swapped[y_table + 2]);
  struct Case {
    std::string name;
    std::string image;
    std::string message;
  };
  // Both cases must be caught before anything is written, so afterwards the output holds only the
  // parent.
  const std::vector<Case> refused = {
      {"names swapped in the table", swapped, "that the CELLNAME table places there."},
      {"record by another cell's number", by_number(y_ref),
       "refers to cell number " + std::to_string(y_ref) + ", not to cell X"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    const std::string log = Captured([&] { EXPECT_FALSE(Add(c.image)); });
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
    ASSERT_TRUE(End());
    EXPECT_EQ(CellTable(Path("merged.oas")).size(), 1u);  // the parent only
  }
  // The same record by its own number merges as the record by name does.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Add(good));
  ASSERT_TRUE(End());
  std::unique_ptr<Layout> by_name = ReadImage(Path("merged.oas"));
  ASSERT_TRUE(Start());
  // X's record given by its own number must produce the same layout as the record given by name.
  ASSERT_TRUE(Add(by_number(x_ref)));
  ASSERT_TRUE(End());
  std::unique_ptr<Layout> numbered = ReadImage(Path("merged.oas"));
  ASSERT_NE(by_name, nullptr);
  ASSERT_NE(numbered, nullptr);
  EXPECT_EQ(Dump(*numbered), Dump(*by_name));
}

TEST_F(MergerTest, TruncatedAndFlippedImagesFailCleanly) {
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}, {3, 3, 40, 40}}, {}}, {"Y", {{0, 0, 1, 1}}, {"X"}}});
  const std::string good = ByName(*a);
  testing::internal::CaptureStdout();
  // Every prefix shorter than the full image is refused, down to the empty one.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_TRUE(Start());
    const std::string cut = good.substr(0, n);
    EXPECT_FALSE(Add(cut)) << n;
  }
  size_t failed = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    // Bits 0, 3 and 6 of each byte are flipped, one at a time.
    for (int bit = 0; bit < 8; bit += 3) {
      std::string flipped = good;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      ASSERT_TRUE(Start());
      // Some flips still give a valid image, so only the count of failures is checked; End closes
      // each merge before the next Start.
      if (!Add(flipped)) ++failed;
      End();
    }
  }
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_GT(failed, 0u);
  EXPECT_NE(log.find("[ERROR]"), std::string::npos);
}

TEST(MergerOutputTest, FullDiskFailsTheMerge) {
  // The test runs only where /dev/full exists, since writes to it fail as if the disk were full.
  std::ifstream probe("/dev/full");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  auto a = MakeLayout({{"X", {{0, 0, 10, 10}}, {}}});
  const std::string image = ByName(*a);
  oasis::OasisMerger merger;
  oasis::StartMergeOption option;
  option.output_path = "/dev/full";
  option.parent_cell_name = "TOP";
  ASSERT_TRUE(merger.StartMergeFiles(option));
  const std::string log = Captured([&] {
    // Only EndMergeFiles's result is checked, so the write failure may surface there.
    merger.AddMergeFile(image.data(), image.size());
    EXPECT_FALSE(merger.EndMergeFiles(oasis::EndMergeOption()));
  });
  EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
}

TEST(MergerKlayoutFiles, StrictKlayoutFileIsRefused) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string dir = zt::MakeTempDir("oasis_merger_kl");
  oasis::OasisMerger merger;
  oasis::StartMergeOption option;
  option.output_path = dir + "/merged.oas";
  option.parent_cell_name = "TOP";
  ASSERT_TRUE(merger.StartMergeFiles(option));
  const std::string log = Captured([&] {
    EXPECT_FALSE(
        merger.AddMergeFile(zt::SharedDataDir() + "/converted/RAM32_1RW1R_strict_cblock.oas"));
  });
  EXPECT_NE(log.find("Failed to analyze file:"), std::string::npos) << log;
  ASSERT_TRUE(merger.EndMergeFiles(oasis::EndMergeOption()));
  // The refused file leaves the same output as an empty merge: 22 + 2 + 10 + 15 + 256 = 305 bytes.
  EXPECT_EQ(ReadFile(dir + "/merged.oas").size(), 22u + 2 + 10 + 15 + 256);
}

// ---- Tile images of a real layout ----

std::string Ram32() { return zt::SharedDataDir() + "/converted/RAM32_1RW1R_strict_cblock.oas"; }

struct Tiles {
  std::mutex mutex;
  std::map<Box<int>, std::string> images;
  // The callback runs from the preprocessing threads, hence the lock; each tile window keeps the
  // last non-null buffer its tile reports.
  static void Callback(void* user, TileOasData* tile) {
    auto* self = static_cast<Tiles*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (const auto& [data, size] : tile->oas_buffers) {
      if (data != nullptr) self->images[tile->window] = std::string(data, size);
    }
  }
};

// The 12 x 2 tile images of RAM32 and the name of its top cell.
const Tiles& Ram32Tiles() {
  // call_once runs the tiling once per test process, and every tiles test shares the result.
  static Tiles tiles;
  static std::once_flag once;
  std::call_once(once, [] {
    DdeOption option;
    option.inputs.push_back(DdeInput{Ram32(), {}, ""});
    // Tiles are 100 units square with a halo of 1, built on four threads.
    option.impl.tile_width = option.impl.tile_height = 100;
    option.impl.halo = 1;
    option.impl.thread_count = 4;
    option.impl.tile_callback = &Tiles::Callback;
    option.impl.user_data = &tiles;
    EXPECT_EQ(oasis::DdePreprocess(option), kDdeSuccess);
  });
  return tiles;
}

std::string SourceTopName() {
  oasis::OasisReadOption option;
  std::unique_ptr<Layout> source(oasis::Read(Ram32(), option));
  // Gives an empty name when the read fails or there is no top cell, and SetUp treats that as a
  // failure.
  return source != nullptr && source->TopCell() != nullptr ? source->TopCell()->GetName() : "";
}

class MergerTilesTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SHARED_DATA();
    ASSERT_EQ(Ram32Tiles().images.size(), 24u);
    dir_ = zt::MakeTempDir("oasis_merger_tiles");
    top_ = SourceTopName();
    ASSERT_FALSE(top_.empty());
  }
  std::string Merge(bool from_files) {
    const std::string out = dir_ + (from_files ? "/from_files.oas" : "/from_memory.oas");
    oasis::OasisMerger merger;
    oasis::StartMergeOption option;
    option.output_path = out;
    // The tiles are merged under the source's top-cell name.
    option.parent_cell_name = top_;
    EXPECT_TRUE(merger.StartMergeFiles(option));
    int k = 0;
    // The map orders tiles by window, so both forms add them in the same order and tile file k
    // holds the k-th image.
    for (const auto& [window, image] : Ram32Tiles().images) {
      if (from_files) {
        const std::string path = dir_ + "/tile" + std::to_string(k++) + ".oas";
        WriteFile(path, image);
        EXPECT_TRUE(merger.AddMergeFile(path)) << path;
      } else {
        EXPECT_TRUE(merger.AddMergeFile(image.data(), image.size())) << window;
      }
    }
    EXPECT_TRUE(merger.EndMergeFiles(oasis::EndMergeOption()));
    return out;
  }
  std::string dir_, top_;
};

TEST_F(MergerTilesTest, MemoryAndFileMergesReadTheSameOnOneAndEightThreads) {
  const std::string memory = Merge(false), files = Merge(true);
  std::unique_ptr<Layout> one = ReadImage(memory, 1);
  std::unique_ptr<Layout> eight = ReadImage(memory, 8);
  std::unique_ptr<Layout> from_files = ReadImage(files, 8);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(eight, nullptr);
  ASSERT_NE(from_files, nullptr);
  const std::string dump = Dump(*one);
  EXPECT_EQ(Dump(*eight), dump);
  EXPECT_EQ(Dump(*from_files), dump);
  EXPECT_EQ(one->GetAllCells().size(), 25u);
  // Every tile cell reads back as the tile image alone does.
  for (const auto& [window, image] : Ram32Tiles().images) {
    // Each tile image, read alone, is the reference for its cell in the merge.
    std::unique_ptr<Layout> tile(oasis::Read(image.data(), image.size(), oasis::OasisReadOption()));
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->TopCell(), nullptr);
    const Cell* copy = one->GetOrCreateCell(tile->TopCell()->GetName(), false);
    ASSERT_NE(copy, nullptr) << window;
    EXPECT_EQ(DumpCell(*copy), DumpCell(*tile->TopCell())) << window;
  }
}

TEST_F(MergerTilesTest, KlayoutSeesTheSourceUnderTheParent) {
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string merged = Merge(false);
  // Tiles carry no texts: the source is compared without them.
  oasis::OasisReadOption read;
  read.skip_text = true;
  std::unique_ptr<Layout> source(oasis::Read(Ram32(), read));
  ASSERT_NE(source, nullptr);
  const std::string source_path = dir_ + "/source_without_texts.oas";
  // The text-free source is written out so klayout can compare two files.
  ASSERT_TRUE(oasis::Write(source.get(), source_path, oasis::OasisWriteOption()));
  const std::string list = dir_ + "/pairs.txt";
  WriteFile(list, source_path + "\t" + merged + "\n");
  // The script takes the tab-separated pair from the list, and the test expects it to print OK
  // followed by the merged path.
  const zt::CommandResult r =
      zt::RunCommand("klayout -b -r '" + zt::SourceDir() + "/tests/io/oasis/oasis_write_xor.py" +
                     "' -rd pairs='" + list + "' 2>&1");
  EXPECT_NE(r.output.find("OK " + merged), std::string::npos) << r.output;
}

}  // namespace
}  // namespace zoru2
