// The OASIS writer: exact bytes of small files, round trips through the
// record reader, many threads against one, cell offsets, failures.

#include "io/oasis/oasis_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/oasis/oasis_writer.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"
#include "parser/oasis/parser.h"
#include "tests/io/oasis/oasis_write_readback.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis {
namespace {

namespace zt = ::zoru2::test;

using Bytes = std::vector<uint8_t>;

// Renders each byte as two lowercase hex digits and a space, zero-padded below 16, so "\r\n"
// becomes "0d 0a ". Comparing these strings makes a failing byte test print a readable diff. The
// loop variable is unsigned char so bytes of 0x80 and above print as 80..ff, not as negative
// numbers.
std::string Hex(const std::string& s) {
  std::ostringstream os;
  for (unsigned char c : s) os << std::hex << (c < 16 ? "0" : "") << int(c) << ' ';
  return os.str();
}

// Turns an expected byte vector into a std::string so it can be compared with the writer's stream
// output.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Appends the parts in the order given, so each expected image reads top to bottom like the file.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes one length byte followed by the characters. "S_CELL_OFFSET" has 13 characters, so it
// gives 14 bytes. Only short strings are used with it, because the length is cast to a single
// byte.
Bytes StringBytes(const std::string& s) {
  Bytes b{static_cast<uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// The 13 magic bytes plus the 9 bytes of kStart1000 put the first record after the header at
// offset 22. This is why the tests say "at 22" and why FirstCellBody skips from there.
const Bytes kMagic = {'%', 'S', 'E', 'M', 'I', '-', 'O', 'A', 'S', 'I', 'S', '\r', '\n'};
// START "1.0", unit 1000 (whole-number real), offsets in END.
const Bytes kStart1000 = {0x01, 0x03, '1', '.', '0', 0x00, 0xE8, 0x07, 0x01};

// END with the given one-byte offsets (CELLNAME, TEXTSTRING, PROPNAME,
// PROPSTRING, LAYERNAME, XNAME), padded to 256 bytes.
Bytes End(std::vector<uint8_t> offsets) {
  // Each table offset is written as a flag byte 0x01 followed by the offset. With six tables that
  // is 1 + 12 = 13 bytes, and the rest up to 254 is filled with 0x80. Each offset must fit in one
  // byte, so this helper only describes images shorter than 256 bytes before END.
  Bytes b{0x02};
  for (uint8_t o : offsets) {
    b.push_back(0x01);
    b.push_back(o);
  }
  while (b.size() < 254) b.push_back(0x80);
  // The two trailing zero bytes bring the record to exactly 256 bytes. FailuresReturnFalse relies
  // on this length when it looks for END.
  b.push_back(0x00);
  b.push_back(0x00);
  return b;
}

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros return void and cannot be
// used in a function that returns a value. On failure the test continues with whatever bytes were
// written.
std::string WriteImage(Layout& layout, const OasisWriteOption& option) {
  std::stringstream out;
  EXPECT_TRUE(Write(&layout, out, option));
  return out.str();
}

// Turns blocks off so cell records appear uncompressed and can be matched byte for byte.
OasisWriteOption Plain() {
  OasisWriteOption o;
  o.use_cblock = false;
  return o;
}

// Appends to the cell's box vector for that layer, going through GetShapesForWrite.
void AddBox(Cell& cell, const Layer& layer, const Box<int>& box) {
  cell.GetShapesForWrite(layer).Mutable<Box<int>>().push_back(box);
}

TEST(OasisWriteTest, SmallCellWithModalReuseHasExactBytes) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* a = layout.GetOrCreateCell("A", true);
  AddBox(*a, Layer{1, 0}, Box<int>(0, 0, 10, 10));
  AddBox(*a, Layer{1, 0}, Box<int>(20, 0, 30, 10));
  // Offsets chain through the parts: CELL at 22 is 10 bytes, CELLNAME at 32 is 8 bytes, and
  // PROPNAME at 40 is 1 + 14 = 15 bytes. That puts END at 55, which gives the 55 + 256 checked
  // below.
  const Bytes expected = Concat({
      kMagic,
      kStart1000,
      // CELL 0 at 22; RECTANGLE S W D L: layer 1, datatype 0, width 10; the
      // second square reuses everything but x (S X).
      {0x0D, 0x00, 0x14, 0xC3, 0x01, 0x00, 0x0A, 0x14, 0x90, 0x28},
      // CELLNAME "A" at 32 with S_CELL_OFFSET 22 (PROPNAME 0, unsigned).
      {0x03, 0x01, 'A', 0x1C, 0x17, 0x00, 0x08, 0x16},
      // PROPNAME at 40.
      Concat({{0x07}, StringBytes("S_CELL_OFFSET")}),
      End({32, 0, 40, 0, 0, 0}),
  });
  const std::string image = WriteImage(layout, Plain());
  EXPECT_EQ(Hex(image), Hex(Str(expected)));
  EXPECT_EQ(image.size(), 55u + 256u);
}

// With no cells, the default options (blocks on) still give only the header, the PROPNAME record
// at 22 and END. Writing by name drops PROPNAME as well, so every END offset is zero.
TEST(OasisWriteTest, EmptyLayoutHasOnlyHeaderPropNameAndEnd) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  const Bytes expected = Concat({kMagic, kStart1000, Concat({{0x07}, StringBytes("S_CELL_OFFSET")}),
                                 End({0, 0, 22, 0, 0, 0})});
  EXPECT_EQ(Hex(WriteImage(layout, OasisWriteOption())), Hex(Str(expected)));
  OasisWriteOption by_name;
  by_name.write_cell_by_name = true;
  EXPECT_EQ(Hex(WriteImage(layout, by_name)),
            Hex(Str(Concat({kMagic, kStart1000, End({0, 0, 0, 0, 0, 0})}))));
}

// The offsets chain as follows: CELL "T" at 22 is 7 bytes, so CELL "C" starts at 29. It is 10
// bytes, so the CELLNAME table starts at 39. The property name is written inline as a string in
// each CELLNAME, so END's PROPNAME offset stays 0.
TEST(OasisWriteTest, ByNameNamesCellsAndTextsAndHasNoPropNameOrTextString) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* top = layout.GetOrCreateCell("T", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  top->InsertInstance(
      Instance(c, MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{})));
  Text text;
  text.string = "hi";
  c->GetShapesForWrite(Layer{3, 4}).Mutable<Text>().push_back(text);
  OasisWriteOption o = Plain();
  o.write_cell_by_name = true;
  const Bytes expected = Concat({
      kMagic,
      kStart1000,
      // CELL "T" at 22, PLACEMENT by name C (C set, N clear, at the origin).
      {0x0E, 0x01, 'T', 0x11, 0x80, 0x01, 'C'},
      // CELL "C" at 29, TEXT with its string (C set, N clear), layer 3, type 4.
      {0x0E, 0x01, 'C', 0x13, 0x43, 0x02, 'h', 'i', 0x03, 0x04},
      // CELLNAME table at 39, each offset named by string.
      Concat({{0x03, 0x01, 'T', 0x1C, 0x15}, StringBytes("S_CELL_OFFSET"), {0x08, 22}}),
      Concat({{0x03, 0x01, 'C', 0x1C, 0x15}, StringBytes("S_CELL_OFFSET"), {0x08, 29}}),
      End({39, 0, 0, 0, 0, 0}),
  });
  EXPECT_EQ(Hex(WriteImage(layout, o)), Hex(Str(expected)));
}

// Bytes of one cell's records after its CELL record (blocks off, one thread,
// cells in list order, the first cell starting at 22).
std::string FirstCellBody(Layout& layout, const OasisWriteOption& option) {
  // Uses an OasisWriter object, not the free Write, because cell_offsets and table_offsets are
  // read from it afterwards.
  OasisWriter writer;
  std::stringstream out;
  EXPECT_TRUE(writer.Write(&layout, out, option));
  const std::string image = out.str();
  std::vector<uint64_t> offsets;
  for (const auto& [cell, offset] : writer.cell_offsets()) offsets.push_back(offset);
  // After sorting, offsets[1] is where the second cell starts. With only one cell, the body runs
  // up to the first table offset, the CELLNAME table in End's order.
  std::sort(offsets.begin(), offsets.end());
  const uint64_t end = offsets.size() > 1 ? offsets[1] : writer.table_offsets().offset[0];
  // The first cell starts at 22 and its CELL record by number with reference 0 is two bytes, so
  // the body starts at 24. This holds only for by-number output with the first cell written first.
  return image.substr(24, end - 24);  // skip CELL 13 0
}

// One placement test case. The placement is moved into the instance, so each case can be used only
// once.
struct PlacementCase {
  const char* name;
  PlacementPtr placement;
  Bytes expected;
};

TEST(OasisWriteTest, PlacementsHaveExactBytes) {
  auto simple = [](int x, int y) {
    return MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{x, y});
  };
  auto general = [](double m, uint8_t r) {
    Transformation t;
    t.magnification = m;
    t.rotation = r;
    return MakePlacement<SinglePlacement<Transformation>>(t);
  };
  // Three copies along step_a, (0, 0), (0, -10) and (0, -20), each repeated at x = 0 and 5. The
  // lowest-left copy is therefore (0, -20).
  ArrayInfo array;
  array.count_a = 3;
  array.count_b = 2;
  array.step_a = Point<int>(0, -10);
  array.step_b = Point<int>(5, 0);
  std::vector<PlacementCase> cases;
  cases.push_back({"simple", simple(10, 20), {0x11, 0xF0, 0x01, 0x14, 0x28}});
  cases.push_back({"rotation 90", general(1, 1), {0x11, 0xC2, 0x01}});
  cases.push_back({"magnification 2", general(2, 0), {0x12, 0xC4, 0x01, 0x00, 0x02}});
  cases.push_back({"mirror", general(-1, 0), {0x11, 0xC1, 0x01}});
  cases.push_back(
      {"magnification 0.5 and 270 degrees", general(0.5, 3),
       Concat({{0x12, 0xC6, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {0x00, 0x8E, 0x02}})});
  // The array is moved to its lowest-left copy, index 4 at (0, -20).
  cases.push_back(
      {"3x2 array, descending rows",
       MakePlacement<RepPlacement<SimpleTransformation>>(SimpleTransformation{}, Repetition(array)),
       {0x11, 0xD8, 0x01, 0x29, 0x01, 0x00, 0x01, 0x05, 0x0A}});
  // Each case builds a fresh layout, so T is the first cell at offset 22 and modal state starts
  // empty. This leaves only the placement record in the body.
  for (PlacementCase& c : cases) {
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    Cell* top = layout.GetOrCreateCell("T", true);
    Cell* child = layout.GetOrCreateCell("C", true);
    top->InsertInstance(Instance(child, std::move(c.placement)));
    EXPECT_EQ(Hex(FirstCellBody(layout, Plain())), Hex(Str(c.expected))) << c.name;
  }
}

// Checks that modal values carry over between records in the same cell, so a repeated value is
// written as a single byte.
TEST(OasisWriteTest, ModalVariablesAreReusedWithinACellAndResetAtTheNext) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* top = layout.GetOrCreateCell("T", true);
  Cell* child = layout.GetOrCreateCell("C", true);
  // Two identical placements of C at (5, 0). The second is written as its info byte alone.
  for (int i = 0; i < 2; ++i) {
    top->InsertInstance(Instance(
        child, MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{5, 0})));
  }
  // Same repetition twice: the second is the single byte 0.
  ArrayInfo row;
  // A single row of three copies along step_b, at x = 0, 7 and 14.
  row.count_a = 1;
  row.count_b = 3;
  row.step_b = Point<int>(7, 0);
  auto& reps = top->GetShapesForWrite(Layer{1, 0}).Mutable<ShapeRepetition<Box<int>>>();
  reps.emplace_back(Box<int>(0, 0, 2, 4), Repetition(row));
  reps.emplace_back(Box<int>(0, 10, 2, 14), Repetition(row));
  // Paths: the second has the same width and extensions.
  Point<int> pts[] = {{0, 0}, {10, 0}};
  auto& paths = top->GetShapesForWrite(Layer{1, 0}).Mutable<Path<int>>();
  // Both paths share the same points, width and extensions, so the second path differs from the
  // first only in its point list (P).
  paths.emplace_back(pts, 2, 4, 2, 3);
  paths.emplace_back(pts, 2, 4, 2, 3);
  const Bytes expected = {
      0x11, 0xE0, 0x01, 0x0A,  // PLACEMENT C N X
      0x11, 0x00,              // the same placement: nothing but the info byte
      // PATH E W P D L, half-width 2, extensions: start = half-width (2), end
      // explicit 3; point list type 0 one delta +10.
      0x16, 0xE3, 0x01, 0x00, 0x02, 0x0B, 0x06, 0x00, 0x01, 0x14, 0x16, 0x20, 0x00, 0x01,
      0x14,  // second path: P only
      // RECTANGLE W H R (layer known), repetition type 2, then the reuse.
      0x14, 0x64, 0x02, 0x04, 0x02, 0x01, 0x07, 0x14, 0x0C, 0x14,
      0x00,  // Y R, y 10, repetition reused
  };
  EXPECT_EQ(Hex(FirstCellBody(layout, Plain())), Hex(Str(expected)));
}

// type is the repetition type number the conversion must produce. base is the index of the copy
// that becomes the written position, and every other copy is expressed as a displacement from it.
TEST(OasisWriteTest, ConvertsEveryRepetitionFormWithItsBaseCopy) {
  struct Case {
    const char* name;
    Repetition in;
    uint32_t type;
    unsigned long base;
  };
  ArrayInfo grid;  // rows along x, copies along y descending
  grid.count_a = 2, grid.count_b = 3, grid.step_a = {4, 0}, grid.step_b = {0, -6};
  ArrayInfo skew;
  skew.count_a = 2, skew.count_b = 2, skew.step_a = {1, 1}, skew.step_b = {2, 5};
  ArrayInfo column;
  column.count_a = 4, column.count_b = 1, column.step_a = {0, -3};
  ArrayInfo diagonal;
  diagonal.count_a = 1, diagonal.count_b = 3, diagonal.step_b = {3, 3};
  std::vector<Case> cases = {
      {"array along x then descending y", Repetition(grid), 1, 2},
      {"skewed array", Repetition(skew), 8, 0},
      {"descending column", Repetition(column), 3, 3},
      {"diagonal row", Repetition(diagonal), 9, 0},
      {"ascending horizontal", Repetition(HorizontalVectorInfo({0, 3, 9})), 4, 0},
      {"descending vertical", Repetition(VerticalVectorInfo({9, 3, 0})), 6, 2},
      // Not monotone: spaces would be negative, so an explicit list.
      {"zigzag horizontal", Repetition(HorizontalVectorInfo({0, 9, 3})), 10, 0},
  };
  for (const Case& c : cases) {
    parser::oasis::Repetition out;
    // Starts base at 99 so the check below shows that the conversion overwrote it.
    unsigned long base = 99;
    ASSERT_TRUE(OasisWriter::ConvertZoruRepetition(c.in, out, base)) << c.name;
    EXPECT_EQ(out.type, c.type) << c.name;
    EXPECT_EQ(base, c.base) << c.name;
    // Every displacement is offset(k) - offset(base) for some k: the copies
    // are the same set.
    std::multiset<std::pair<int64_t, int64_t>> want, got;
    // The wanted set is every copy's offset minus the base copy's offset, widened to int64 before
    // subtracting. The base copy itself contributes (0, 0).
    const Point<int> b = c.in.Offset(base);
    for (unsigned long k = 0; k < c.in.Size(); ++k) {
      want.insert({int64_t{c.in.Offset(k).x} - b.x, int64_t{c.in.Offset(k).y} - b.y});
    }
    Repetition back;
    const auto& d = out.displacements;
    // The base copy is always at zero displacement. The writer's output never lists it, so it is
    // added here.
    got.insert({0, 0});
    // For types 4, 6 and 10 the output holds an explicit displacement list. Every other type is
    // rebuilt as a grid from the first displacement, the second displacement and the two counts,
    // skipping the (0, 0) copy already added.
    if (out.type == 4 || out.type == 6 || out.type == 10) {
      for (const auto& p : d) got.insert({p.x, p.y});
    } else {
      for (uint32_t i = 0; i < out.second_count; ++i) {
        for (uint32_t j = 0; j < out.first_count; ++j) {
          if (i == 0 && j == 0) continue;
          got.insert({j * d[0].x + i * out.second_displacement.x,
                      j * d[0].y + i * out.second_displacement.y});
        }
      }
    }
    // Multisets make the comparison ignore order but still count duplicate copies.
    EXPECT_EQ(got, want) << c.name;
  }
  // A repetition with only one copy cannot be converted. Such a shape is written as a plain shape
  // instead, as MakeLayout notes.
  parser::oasis::Repetition out;
  unsigned long base = 0;
  EXPECT_FALSE(
      OasisWriter::ConvertZoruRepetition(Repetition(HorizontalVectorInfo({5})), out, base));
}

// ---- Round trips through the record reader ----

// A layout with every kind of content; coordinates are multiplied by k so a
// layout built with k = 2 and written at twice the unit reads back as k = 1.
std::unique_ptr<Layout> MakeLayout(int k, double unit = 0.001) {
  // Four cells: TOP places A, C and B. A and C hold shapes and texts, and B holds repeated shapes
  // on 1/0 and 3/0. Layers 1/0 and 2/7 are given names so the round trip can check LAYERNAME
  // records.
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(unit);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* a = layout->GetOrCreateCell("A", true);
  Cell* b = layout->GetOrCreateCell("B", true);
  Cell* c = layout->GetOrCreateCell("C", true);
  layout->SetTopCell("TOP");
  layout->SetLayerName(Layer{1, 0}, "metal1");
  layout->SetLayerName(Layer{2, 7}, "via");

  auto simple = [&](int x, int y) {
    return MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{x * k, y * k});
  };
  top->InsertInstance(Instance(a, simple(100, 200)));
  Transformation rot;
  // Magnification -1 is the mirror form, as in the "mirror" placement case, combined here with
  // rotation 1.
  rot.dx = 50 * k, rot.dy = -40 * k, rot.magnification = -1, rot.rotation = 1;
  top->InsertInstance(Instance(a, MakePlacement<SinglePlacement<Transformation>>(rot)));
  Transformation mag;
  mag.dx = 10 * k, mag.magnification = 2, mag.rotation = 2;
  top->InsertInstance(Instance(c, MakePlacement<SinglePlacement<Transformation>>(mag)));
  ArrayInfo array;
  array.count_a = 3, array.count_b = 2, array.step_a = {0, -10 * k}, array.step_b = {5 * k, 0};
  top->InsertInstance(Instance(b, MakePlacement<RepPlacement<SimpleTransformation>>(
                                      SimpleTransformation{1000 * k, 0}, Repetition(array))));
  // Used both for C's repeated placement and for B's repeated triangle, so arbitrary vector
  // repetitions are covered for both instances and shapes.
  Point<int> offs[] = {{0, 0}, {30 * k, 7 * k}, {-12 * k, 40 * k}};
  top->InsertInstance(Instance(c, MakePlacement<RepPlacement<Transformation>>(
                                      rot, Repetition(OrdinaryVectorInfo(offs, 3)))));

  const Layer m1{1, 0}, via{2, 7}, m3{3, 0};
  AddBox(*a, m1, Box<int>(0, 0, 10 * k, 10 * k));
  AddBox(*a, m1, Box<int>(20 * k, 0, 30 * k, 10 * k));
  AddBox(*a, m1, Box<int>(-50 * k, -60 * k, 70 * k, -20 * k));
  AddBox(*a, via, Box<int>(1 * k, 1 * k, 3 * k, 4 * k));
  // Manhattan (compressed in storage), triangle, octagon-ish ring.
  Point<int> l_shape[] = {{0, 0},           {40 * k, 0},      {40 * k, 10 * k},
                          {10 * k, 10 * k}, {10 * k, 30 * k}, {0, 30 * k}};
  Point<int> triangle[] = {{0, 0}, {30 * k, 5 * k}, {7 * k, 21 * k}};
  Point<int> octagon[] = {{10 * k, 0},      {20 * k, 0},      {30 * k, 10 * k}, {30 * k, 20 * k},
                          {20 * k, 30 * k}, {10 * k, 30 * k}, {0, 20 * k},      {0, 10 * k}};
  auto& polys = a->GetShapesForWrite(m3).Mutable<Polygon<int>>();
  polys.emplace_back(l_shape, 6);
  polys.emplace_back(triangle, 3);
  polys.emplace_back(octagon, 8);
  Point<int> line[] = {{0, 0}, {100 * k, 0}, {100 * k, 50 * k}, {130 * k, 80 * k}};
  auto& paths = a->GetShapesForWrite(m1).Mutable<Path<int>>();
  // All three paths use prefixes of the same line: four, three and two points. They have different
  // widths and extensions, so modal reuse is tested against changed values.
  paths.emplace_back(line, 4, 10 * k, 0, 0);
  paths.emplace_back(line, 3, 10 * k, 5 * k, 5 * k);
  paths.emplace_back(line, 2, 6 * k, 2 * k, 9 * k);
  auto text = [&](const char* s, int x, int y) {
    Text t;
    t.string = s;
    t.transformation.dx = x * k;
    t.transformation.dy = y * k;
    return t;
  };
  auto& texts = a->GetShapesForWrite(m1).Mutable<Text>();
  // "hello" appears twice in A and again in C. TextStringsAreNumberedInTheOrderTheyAreMet relies
  // on this to check that a string shared by two cells gets one record.
  texts.push_back(text("hello", 1, 2));
  texts.push_back(text("world", 1, 2));
  texts.push_back(text("hello", 3, 4));
  c->GetShapesForWrite(via).Mutable<Text>().push_back(text("hello", 0, 0));
  // Enough boxes for a block that pays.
  for (int i = 0; i < 200; ++i) {
    AddBox(*c, Layer{uint32_t(4 + i % 2), 0},
           Box<int>(i * 20 * k, (i % 7) * k, (i * 20 + 3 + i % 5) * k, (i % 7 + 9) * k));
  }

  // Repeated shapes in every form.
  auto& rb = b->GetShapesForWrite(m1).Mutable<ShapeRepetition<Box<int>>>();
  ArrayInfo grid;
  grid.count_a = 4, grid.count_b = 3, grid.step_a = {0, 20 * k}, grid.step_b = {-15 * k, 0};
  rb.emplace_back(Box<int>(0, 0, 5 * k, 5 * k), Repetition(grid));
  ArrayInfo skew;
  skew.count_a = 2, skew.count_b = 3, skew.step_a = {3 * k, 40 * k}, skew.step_b = {25 * k, 1 * k};
  rb.emplace_back(Box<int>(0, 0, 2 * k, 6 * k), Repetition(skew));
  rb.emplace_back(Box<int>(0, 0, 4 * k, 4 * k),
                  Repetition(HorizontalVectorInfo({0, 10 * k, 35 * k})));
  rb.emplace_back(Box<int>(0, 0, 4 * k, 4 * k),
                  Repetition(HorizontalVectorInfo({30 * k, 10 * k, -5 * k})));
  rb.emplace_back(Box<int>(0, 0, 4 * k, 4 * k),
                  Repetition(HorizontalVectorInfo({0, 30 * k, 10 * k})));
  rb.emplace_back(Box<int>(0, 0, 4 * k, 8 * k),
                  Repetition(VerticalVectorInfo({-8 * k, 0, 50 * k})));
  // A one-copy repetition is written as the plain shape.
  rb.emplace_back(Box<int>(0, 0, 4 * k, 8 * k), Repetition(VerticalVectorInfo({9 * k})));
  auto& rp = b->GetShapesForWrite(m3).Mutable<ShapeRepetition<Polygon<int>>>();
  rp.emplace_back(Polygon<int>(triangle, 3), Repetition(OrdinaryVectorInfo(offs, 3)));
  return layout;
}

// Both the original and the read-back layout are dumped with these same options, so they are
// compared in one form.
zt::DumpOptions Expanded() { return readback::ExpandedDump(); }

struct RoundTripCase {
  const char* name;
  bool cblock;
  bool by_name;
  uint32_t threads;
  uint32_t compress;
};

TEST(OasisWriteTest, RoundTripsKeepCellsInstancesAndShapes) {
  // Covers each combination of blocks and by-name, plus eight threads with compression.
  const std::vector<RoundTripCase> cases = {
      {"blocks, by number", true, false, 1, 0},     {"no blocks, by number", false, false, 1, 0},
      {"blocks, by name", true, true, 1, 0},        {"no blocks, by name", false, true, 1, 0},
      {"8 threads, compressed", true, false, 8, 4},
  };
  for (const RoundTripCase& c : cases) {
    auto layout = MakeLayout(1);
    // Dumped before writing, so the comparison uses the layout as built.
    const std::string expected = zt::DumpLayout(*layout, Expanded());
    OasisWriteOption o;
    o.use_cblock = c.cblock;
    o.write_cell_by_name = c.by_name;
    o.thread_count = c.threads;
    o.compress_mode = c.compress;
    const std::string image = WriteImage(*layout, o);
    readback::ReadBack back = readback::ReadOasisImage(image);
    ASSERT_TRUE(back.ok) << c.name << "\n" << ::testing::PrintToString(back.log);
    // The reader's log marks errors with "E: ". Warnings and notes are allowed, but errors are
    // not.
    for (const std::string& line : back.log) EXPECT_NE(line.substr(0, 3), "E: ") << c.name << line;
    EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*back.layout, Expanded()))) << c.name;
    EXPECT_DOUBLE_EQ(back.layout->GetDatabaseUnit(), 0.001) << c.name;
    EXPECT_EQ(back.layout->GetLayerName(Layer{1, 0}), "metal1") << c.name;
    EXPECT_EQ(back.layout->GetLayerName(Layer{2, 7}), "via") << c.name;
    // Blocks appear in the output exactly when they are requested. This depends on cell C being
    // large enough for a block to pay.
    EXPECT_EQ(back.cblocks > 0, c.cblock) << c.name;
    // The record reader finds the strict tables and reads every cell at its
    // S_CELL_OFFSET (it falls back to a sequential read, with a note, when an
    // offset is wrong).
    for (const std::string& line : back.log) {
      EXPECT_EQ(line.find("by their offsets failed"), std::string::npos) << c.name;
    }
  }
}

// The layout is built at k = 2 with unit 0.001 and written at 0.002, so every coordinate is
// halved. For example, A's 20-wide box becomes 10 wide, which should match k = 1 built at 0.002.
TEST(OasisWriteTest, UserUnitScalesCoordinatesToTheCoarserGrid) {
  auto layout = MakeLayout(2, 0.001);
  OasisWriteOption o;
  o.user_unit = 0.002;
  const std::string image = WriteImage(*layout, o);
  readback::ReadBack back = readback::ReadOasisImage(image);
  ASSERT_TRUE(back.ok);
  EXPECT_DOUBLE_EQ(back.layout->GetDatabaseUnit(), 0.002);
  auto expected = MakeLayout(1, 0.002);
  EXPECT_TRUE(zt::DumpsEqual(zt::DumpLayout(*expected, Expanded()),
                             zt::DumpLayout(*back.layout, Expanded())));
}

// At user unit 0.005, coordinates are divided by 5. The 1-wide box and the 1-high polygon both
// shrink to zero extent and are dropped. The 10 by 10 box becomes 2 by 2, the only shape left in
// A.
TEST(OasisWriteTest, ScalingDropsShapesThatBecomeEmpty) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* a = layout.GetOrCreateCell("A", true);
  AddBox(*a, Layer{1, 0}, Box<int>(0, 0, 1, 10));  // 0.2 wide: rounds to 0
  Point<int> thin[] = {{0, 0}, {100, 0}, {100, 1}, {0, 1}};
  a->GetShapesForWrite(Layer{1, 0}).Mutable<Polygon<int>>().emplace_back(thin, 4);
  AddBox(*a, Layer{1, 0}, Box<int>(0, 0, 10, 10));
  OasisWriteOption o;
  o.user_unit = 0.005;
  readback::ReadBack back = readback::ReadOasisImage(WriteImage(layout, o));
  ASSERT_TRUE(back.ok);
  Layout expected;
  AddBox(*expected.GetOrCreateCell("A", true), Layer{1, 0}, Box<int>(0, 0, 2, 2));
  EXPECT_TRUE(zt::DumpsEqual(zt::DumpCell(*expected.GetOrCreateCell("A", false)),
                             zt::DumpCell(*back.layout->GetOrCreateCell("A", false))));
}

// Only layer 1/0 is written, with three threads. A and B hold 1/0 shapes and survive. C holds only
// 2/7 texts and 4/0 and 5/0 boxes, so it is dropped.
TEST(OasisWriteTest, LayerSetKeepsTheCellsThatHoldTheLayers) {
  auto layout = MakeLayout(1);
  OasisWriteOption o;
  o.layers = {Layer{1, 0}};
  o.thread_count = 3;
  readback::ReadBack back = readback::ReadOasisImage(WriteImage(*layout, o));
  ASSERT_TRUE(back.ok);
  // C holds none of the layer: it and its placements are left out; the other
  // layers are not written.
  auto expected = MakeLayout(1);
  // The expected layout has C and the 2/7 and 3/0 layers removed. Layers 4/0 and 5/0 existed only
  // in C, so they go with it.
  expected->DeleteCell("C", kDeleteCellOnly);
  for (const Layer& l : {Layer{2, 7}, Layer{3, 0}}) expected->RemoveLayer(l);
  EXPECT_TRUE(zt::DumpsEqual(zt::DumpLayout(*expected, Expanded()),
                             zt::DumpLayout(*back.layout, Expanded())));
  // A layer that is not written gets no LAYERNAME, so the reader knows no name for it.
  EXPECT_EQ(back.layout->GetLayerName(Layer{2, 7}), "") << "no name for a layer not written";
}

// Splits an image into the bytes of each cell (from its offset to the next
// cell or the CELLNAME table).
std::map<std::string, std::string> CellBytes(OasisWriter& writer, const std::string& image) {
  // Cells are sorted by offset, and each slice ends where the next cell starts or, for the last
  // cell, at the CELLNAME table. The map is keyed by name because the two images come from
  // different layouts whose Cell pointers differ.
  std::vector<std::pair<uint64_t, const Cell*>> order;
  for (const auto& [cell, offset] : writer.cell_offsets()) order.push_back({offset, cell});
  std::sort(order.begin(), order.end());
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < order.size(); ++i) {
    const uint64_t end =
        i + 1 < order.size() ? order[i + 1].first : writer.table_offsets().offset[0];
    out[order[i].second->GetName()] = image.substr(order[i].first, end - order[i].first);
  }
  return out;
}

// The cells go out in list order whichever worker finishes first: eight
// threads write the bytes of one, on every run.
TEST(OasisWriteTest, EightThreadsWriteTheBytesOfOne) {
  // Many cells of different sizes so that workers finish out of order.
  auto build = [] {
    // Box counts vary with (i * 37) % 400: cell 10 gets 370 boxes and cell 11 gets 7. Workers
    // therefore finish in an order unrelated to the list.
    auto layout = std::make_unique<Layout>();
    layout->SetDatabaseUnit(0.001);
    Cell* top = layout->GetOrCreateCell("TOP", true);
    for (int i = 0; i < 60; ++i) {
      Cell* c = layout->GetOrCreateCell("C" + std::to_string(i), true);
      for (int j = 0; j < (i * 37) % 400; ++j) {
        AddBox(*c, Layer{uint32_t(j % 3), 0}, Box<int>(j * 10, i, j * 10 + 5 + i, i + 7 + j % 5));
      }
      Text t;
      // Only seven distinct strings, t0 to t6, are shared across the 60 cells. This means
      // TEXTSTRING numbering must not depend on which worker meets a string first.
      t.string = "t" + std::to_string(i % 7);
      c->GetShapesForWrite(Layer{5, 0}).Mutable<Text>().push_back(t);
      top->InsertInstance(Instance(c, MakePlacement<SinglePlacement<SimpleTransformation>>(
                                          SimpleTransformation{i * 1000, 0})));
    }
    return layout;
  };
  for (bool cblock : {true, false}) {
    // Each writer gets its own freshly built layout, so no state from one write can reach the
    // next.
    auto one = build();
    auto eight = build();
    OasisWriteOption o;
    o.use_cblock = cblock;
    OasisWriter w1, w8;
    std::stringstream s1, s8;
    ASSERT_TRUE(w1.Write(one.get(), s1, o));
    o.thread_count = 8;
    ASSERT_TRUE(w8.Write(eight.get(), s8, o));
    // Comparing cell by cell first narrows a failure to one cell. The whole images are then
    // compared with == inside EXPECT_TRUE, so a mismatch does not print two large images.
    EXPECT_EQ(CellBytes(w1, s1.str()), CellBytes(w8, s8.str())) << "cblock " << cblock;
    EXPECT_TRUE(s1.str() == s8.str()) << "cblock " << cblock;
    // A second eight-thread run must give the same bytes, checking that output does not vary
    // between runs.
    auto again = build();
    OasisWriter w8_again;
    std::stringstream s8_again;
    ASSERT_TRUE(w8_again.Write(again.get(), s8_again, o));
    EXPECT_TRUE(s8.str() == s8_again.str()) << "cblock " << cblock;
    readback::ReadBack b1 = readback::ReadOasisImage(s1.str());
    readback::ReadBack b8 = readback::ReadOasisImage(s8.str());
    ASSERT_TRUE(b1.ok && b8.ok);
    // The read-back layouts must also match, so the two images decode to the same content as well
    // as having the same bytes.
    EXPECT_TRUE(zt::DumpsEqual(zt::DumpLayout(*b1.layout), zt::DumpLayout(*b8.layout)));
  }
}

TEST(OasisWriteTest, CellOffsetsPointAtEachCellRecord) {
  auto layout = MakeLayout(1);
  // The layout is written to files because GetCellNameOffset reads from a path.
  const std::string dir = zt::MakeTempDir("oasis_write_offsets");
  for (bool by_name : {false, true}) {
    OasisWriteOption o;
    o.write_cell_by_name = by_name;
    o.thread_count = 4;
    const std::string path = dir + (by_name ? "/by_name.oas" : "/by_number.oas");
    ASSERT_TRUE(Write(layout.get(), path, o));
    const std::string image = readback::ReadFileBytes(path);
    parser::oasis::Parser parser;
    std::vector<std::pair<std::string, uint64_t>> offsets;
    ASSERT_TRUE(parser.GetCellNameOffset(path, offsets));
    // MakeLayout has four cells, TOP, A, B and C, and each one has a CELLNAME entry with an
    // offset.
    ASSERT_EQ(offsets.size(), 4u);
    for (size_t i = 0; i < offsets.size(); ++i) {
      const auto& [name, offset] = offsets[i];
      // Checks that the offset lies inside the image before substr reads from it.
      ASSERT_LT(offset + 2, image.size()) << name;
      // By name, the offset must land on 0x0E, a length byte and the name itself. By number, it
      // must land on 0x0D followed by the entry's index.
      if (by_name) {
        EXPECT_EQ(image.substr(offset, 2 + name.size()),
                  std::string("\x0E") + char(name.size()) + name)
            << name;
      } else {
        // CELL by number: the reference number is the CELLNAME's position.
        EXPECT_EQ(image.substr(offset, 2), std::string("\x0D") + char(i)) << name;
      }
    }
  }
  // The temporary files are kept when a check failed, so the images are available to inspect.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(OasisWriteTest, SkipCellRecordReadsPastOneCellRecord) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // The by-number case has a two-byte reference number, so skipping it must read a whole integer,
  // not a single byte. The by-name literal is split after "\x02" because "\x02AB" would be read as
  // one longer hex escape.
  const std::vector<Case> cases = {
      {"by number", std::string("\x0D\x85\x01", 3), true},
      {"by name",
       std::string("\x0E\x02"
                   "AB",
                   4),
       true},
      {"a rectangle", std::string("\x14\x00", 2), false},
  };
  for (const Case& c : cases) {
    parser::oasis::Parser p;
    ASSERT_TRUE(p.SetMemoryRegion(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(OasisWriter::SkipCellRecord(p), c.ok) << c.name;
    // The position is checked only on success, where the parser must stand exactly at the end of
    // the record.
    if (c.ok) {
      EXPECT_EQ(p.Offset(), c.bytes.size()) << c.name;
    }
  }
}

TEST(OasisWriteTest, TextStringsAreNumberedInTheOrderTheyAreMet) {
  auto layout = MakeLayout(1);
  // Written without blocks so the TEXTSTRING records can be found as plain bytes.
  const std::string image = WriteImage(*layout, Plain());
  // TEXTSTRING records: "hello" (cell A, layer 1/0) first, then "world".
  const std::string table = std::string("\x05\x05hello\x05\x05world", 14);
  EXPECT_NE(image.find(table), std::string::npos);
  // Searching past the first match finds no second "hello" record, so C's "hello" reused A's.
  EXPECT_EQ(image.find("\x05\x05hello", image.find(table) + 1), std::string::npos)
      << "two cells using one string share one record";
}

TEST(OasisWriteTest, UnitWarningsAndCorrections) {
  struct Case {
    const char* name;
    double user_unit;
    std::string start_unit;  // bytes of the START unit
  };
  const std::vector<Case> cases = {
      {"zero takes the layout unit", 0, std::string("\x00\xE8\x07", 3)},
      {"negative takes the layout unit", -1, std::string("\x00\xE8\x07", 3)},
      {"1000 is too large", 1000, std::string("\x00\xE8\x07", 3)},
      {"coarser unit", 0.005, std::string("\x00\xC8\x01", 3)},
  };
  for (const Case& c : cases) {
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    OasisWriteOption o;
    o.user_unit = c.user_unit;
    const std::string image = WriteImage(layout, o);
    // Offset 18 is 13 magic bytes plus 0x01, 0x03 and "1.0". The unit bytes that start there are
    // compared, matching positions 5 to 7 of kStart1000.
    EXPECT_EQ(Hex(image.substr(18, 3)), Hex(c.start_unit)) << c.name;
  }
}

TEST(OasisWriteTest, FailuresReturnFalse) {
  auto layout = MakeLayout(1);
  std::stringstream out;
  // The same stream is reused for the null-layout and empty-region cases, so the size check below
  // covers both.
  EXPECT_FALSE(Write(nullptr, out, OasisWriteOption()));
  EXPECT_FALSE(Write(nullptr, "/nonexistent/x.oas", OasisWriteOption()));
  OasisWriteOption empty_region;
  // A zero-width region box makes the options invalid.
  empty_region.regions.push_back(Box<int>(0, 0, 0, 10));
  EXPECT_FALSE(Write(layout.get(), out, empty_region));
  EXPECT_EQ(out.str().size(), 0u) << "nothing is written before the checks";
  EXPECT_FALSE(Write(layout.get(), "/nonexistent/dir/x.oas", OasisWriteOption()));
  // A full disk: every path reports failure, with one thread or several.
  for (uint32_t threads : {1u, 4u}) {
    OasisWriteOption o;
    o.thread_count = threads;
    EXPECT_FALSE(Write(layout.get(), "/dev/full", o)) << threads;
  }
  // A stream that fails.
  std::stringstream bad;
  // A stream already in a bad state must make Write fail.
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(Write(layout.get(), bad, OasisWriteOption()));
  // An instance whose placement is missing fails the cell.
  Layout broken;
  broken.SetDatabaseUnit(0.001);
  Cell* top = broken.GetOrCreateCell("T", true);
  Cell* c = broken.GetOrCreateCell("C", true);
  // The instance goes straight into the instance list with a null placement, so writing T fails.
  top->GetInstancesForWrite().push_back(Instance(c, nullptr));
  for (uint32_t threads : {1u, 2u}) {
    OasisWriteOption o;
    o.thread_count = threads;
    std::stringstream s;
    EXPECT_FALSE(Write(&broken, s, o)) << threads;
    const std::string image = s.str();
    // END is the last 256 bytes of a finished image and starts with 0x02. Either the image is too
    // short to hold END, or that byte is not 0x02.
    EXPECT_TRUE(image.size() < 256 || image[image.size() - 256] != '\x02')
        << "no END record after a failed cell";
  }
}

}  // namespace
}  // namespace zoru2::oasis
