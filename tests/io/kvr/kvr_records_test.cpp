// KVR records byte by byte: point-list kinds, repetition kinds and their
// base element, modal reuse inside a set, instance records, and a small
// layout written on one thread without compression against an image built
// here from the format description.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/kvr/kvr.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/placement.h"
#include "model/shape_repetition.h"
#include "tests/io/kvr/kvr_fixture.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"

namespace zoru2::kvr::test {
namespace {

using ::testing::HasSubstr;
using ::zoru2::test::AddBox;
using ::zoru2::test::AddPath;
using ::zoru2::test::AddText;
using ::zoru2::test::Array;
using ::zoru2::test::B;

// Hands the points to Polygon<int> as a pointer and a count narrowed to uint32_t; the vector is
// taken by value so brace lists can be passed straight in.
Polygon<int> MakePolygon(std::vector<Point<int>> points) {
  return Polygon<int>(points.data(), static_cast<uint32_t>(points.size()));
}

// Builds a path of the given width with both trailing arguments 0; the default width 10 is why
// every expected path record below carries the half width 05.
Path<int> MakePath(std::vector<Point<int>> points, int32_t width = 10) {
  return Path<int>(points.data(), static_cast<uint32_t>(points.size()), width, 0, 0);
}

// Record bodies start with the tips byte; the point list follows x and y.
TEST(KvrRecords, PolygonPointListKinds) {
  // One polygon per case; name labels a failing check and hex is the expected record in the form
  // Hex prints.
  struct Case {
    const char* name;
    std::vector<Point<int>> points;
    const char* hex;
  };
  const std::vector<Case> cases = {
      // Stored compressed, first edge horizontal, as (0,0) and (10,10).
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, "01 00 02 14 14"},
      // Octangular class, stored in full: one Delta2 per step.
      {"triangle 45", {{0, 0}, {10, 0}, {0, 10}}, "01 02 02 50 53"},
      // Any angle: second-order differences.
      {"any angle", {{0, 0}, {10, 0}, {3, 7}}, "01 04 02 50 47 0E"},
  };
  // Each case gets its own WriterOn, so no modal value left by an earlier polygon can shorten the
  // next record.
  for (const Case& c : cases) {
    WriterOn w;
    // With buffering on, the record stays in cache(), which is where the check reads its bytes.
    w.writer->SetBuffering(true);
    w.writer->Write(MakePolygon(c.points));
    EXPECT_EQ(Hex(std::string(w.writer->cache().begin(), w.writer->cache().end())), c.hex)
        << c.name;
  }
}

TEST(KvrRecords, PathPointListKinds) {
  struct Case {
    const char* name;
    std::vector<Point<int>> points;
    const char* list_hex;
  };
  // Tips 0x0F: the list with its type, the half width and both extensions.
  const std::vector<Case> cases = {
      {"horizontal first", {{0, 0}, {10, 0}, {10, 10}}, "00 04 14 00 00 14"},
      {"vertical first", {{0, 0}, {0, 10}, {10, 10}}, "01 04 14 00 00 14"},
      {"45 degrees", {{0, 0}, {10, 10}, {20, 10}}, "02 02 51 50"},
      {"any angle anywhere", {{0, 0}, {10, 0}, {13, 1}}, "04 02 50 1F 02"},
      {"single point", {{5, 0}}, "00 00"},
  };
  for (const Case& c : cases) {
    WriterOn w;
    w.writer->SetBuffering(true);
    w.writer->Write(MakePath(c.points));
    const std::string bytes(w.writer->cache().begin(), w.writer->cache().end());
    // Only a first point off x 0 turns the tips byte from 0F to 4F and adds an x field: the single
    // point (5, 0) expects 4F 05, the others start with 0F.
    const bool moved = c.points[0].x != 0;
    // The tail 05 00 00 is the same for every case because all paths use the default width 10.
    const std::string expected = std::string(moved ? "4F 05 " : "0F ") + c.list_hex + " 05 00 00";
    EXPECT_EQ(Hex(bytes), expected) << c.name;
  }
}

// Writes one repetition, reads it back and compares the placed offsets.
struct RepetitionCase {
  const char* name;
  Repetition repetition;
  // Index of the copy the conversion must report as the base element; the read-back repetition is
  // measured from that copy.
  unsigned long base;
  const char* hex;
};

// Collects every offset of r moved by shift; a multiset ignores order but still counts duplicates,
// so two repetitions match only with the same copies the same number of times.
std::multiset<std::pair<int, int>> Offsets(const Repetition& r, Point<int> shift) {
  std::multiset<std::pair<int, int>> out;
  for (unsigned long i = 0; i < r.Size(); ++i) {
    const Point<int> p = r.Offset(i);
    out.emplace(p.x + shift.x, p.y + shift.y);
  }
  return out;
}

TEST(KvrRecords, RepetitionKindsBaseAndBytes) {
  std::vector<RepetitionCase> cases;
  cases.push_back(
      {"3x2 negative step", Repetition(Array(3, 2, {0, -5}, {7, 0})), 4, "01 02 03 07 05"});
  cases.push_back(
      {"row against its step", Repetition(Array(1, 4, {9, 9}, {-6, 0})), 3, "02 04 06"});
  cases.push_back({"column", Repetition(Array(3, 1, {0, 4}, {1, 1})), 0, "03 03 04"});
  cases.push_back(
      {"general array", Repetition(Array(2, 2, {1, 5}, {7, 2})), 0, "08 02 02 1D 04 05 0A"});
  cases.push_back({"general line", Repetition(Array(3, 1, {2, 3}, {0, 0})), 0, "09 03 09 06"});
  cases.push_back(
      {"x offsets on a grid",
       Repetition(HorizontalVectorInfo(std::vector<int, Allocator<int>>{0, 10, 20, 40})), 0,
       "05 04 0A 01 01 02"});
  cases.push_back({"x offsets",
                   Repetition(HorizontalVectorInfo(std::vector<int, Allocator<int>>{0, 10, 23})), 0,
                   "04 03 0A 0D"});
  cases.push_back({"x offsets descending",
                   Repetition(HorizontalVectorInfo(std::vector<int, Allocator<int>>{40, 20, 0})), 2,
                   "05 03 14 01 01"});
  cases.push_back({"y offsets",
                   Repetition(VerticalVectorInfo(std::vector<int, Allocator<int>>{0, 3, 8})), 0,
                   "06 03 03 05"});
  cases.push_back({"y offsets on a grid, not monotone",
                   Repetition(VerticalVectorInfo(std::vector<int, Allocator<int>>{0, 30, 10, 50})),
                   0, "07 04 02 0F F6 FF FF FF FF FF FF FF 7F 14"});
  const Point<int> vec[] = {{0, 0}, {4, 6}, {8, 0}};
  cases.push_back(
      {"offsets on a grid", Repetition(OrdinaryVectorInfo(vec, 3)), 0, "0B 03 02 09 06 09 07"});
  const Point<int> odd[] = {{0, 0}, {3, 1}, {3, 2}};
  cases.push_back({"offsets", Repetition(OrdinaryVectorInfo(odd, 3)), 0, "0A 03 0D 02 0A"});
  for (const RepetitionCase& c : cases) {
    WriterOn w;
    KvrRepetition r;
    // Starting at 99 shows that the conversion writes base even where the expected value is 0.
    unsigned long base = 99;
    ASSERT_TRUE(w.writer->ConvertZoruRepetitionToKvr(c.repetition, r, base)) << c.name;
    EXPECT_EQ(base, c.base) << c.name;
    // WriteRepetition takes no argument and writes the repetition held in the writer's previous
    // values, so the converted one is stored there first.
    w.writer->previous_values().repetition_ = r;
    w.writer->WriteRepetition();
    EXPECT_EQ(w.hex(), c.hex) << c.name;
    ReaderOn rd(w.bytes());
    KvrRepetition back;
    rd.reader.ReadRepetition(back);
    Repetition model;
    ASSERT_TRUE(rd.reader.ConvertKvrRepetitionToZoru(back, model)) << c.name;
    // The read-back offsets start from the base copy, so they are shifted by that copy's original
    // offset before comparing; for x offsets descending, base 2 is the copy at 0 in {40, 20, 0}.
    const Point<int> at = c.repetition.Offset(base);
    EXPECT_EQ(Offsets(model, at), Offsets(c.repetition, {0, 0})) << c.name;
  }
  // A repetition built as Array(1, 1, ...) is refused: the conversion returns false instead of
  // producing a KVR repetition.
  WriterOn w;
  KvrRepetition r;
  unsigned long base = 0;
  EXPECT_FALSE(
      w.writer->ConvertZoruRepetitionToKvr(Repetition(Array(1, 1, {1, 1}, {1, 1})), r, base));
}

TEST(KvrRecords, ModalReuseInsideAShapeSet) {
  Shapes shapes;
  auto& boxes = shapes.Mutable<Box<int>>();
  boxes.push_back(B(0, 0, 10, 20));  // 00 0E: x, y equal 0; width, height
  boxes.push_back(B(0, 0, 10, 20));  // 00 00: everything reused
  boxes.push_back(B(5, 0, 15, 10));  // 00 11 05: x, square height code 01
  boxes.push_back(B(5, 0, 15, 10));  // 00 01: square again, height code 01
  auto& polygons = shapes.Mutable<Polygon<int>>();
  polygons.push_back(MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  polygons.push_back(MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  polygons.push_back(MakePolygon({{0, 0}, {20, 0}, {20, 10}, {0, 10}}));
  WriterOn w;
  // The set starts with its length 1A (26): the raw byte 00 plus the 11 + 7 + 2 + 5 = 25 record
  // bytes that follow.
  ASSERT_TRUE(w.writer->WriteShapeSet(shapes));
  EXPECT_EQ(w.hex(),
            "1A 00 "                             // length 26, raw
            "00 06 0A 14 00 00 00 11 05 00 01 "  // boxes
            "04 09 00 00 02 14 14 "              // polygon: x back to 0, list with type
            "04 00 "                             // same list: nothing follows
            "04 02 02 28 14");                   // same type, new list
}

TEST(KvrRecords, RepetitionStaysUntilAnotherIsSet) {
  Cell top("TOP");
  Cell child("CHILD");
  top.GetInstancesForWrite().push_back(
      ::zoru2::test::ArrayAt(&child, 0, 0, Array(1, 2, {0, 0}, {5, 0})));
  // Same cell and position as the first but without a repetition, so the only change the writer
  // has to record is dropping the one the first instance left behind.
  top.GetInstancesForWrite().push_back(::zoru2::test::At(&child, 0, 0));
  WriterOn w;
  // Instance records name cells by these numbers, so CHILD is written as 1; the string numbers
  // stay empty because no text is placed.
  w.writer->SetNumbers(
      std::make_shared<KvrWriter::CellNumbers>(KvrWriter::CellNumbers{{&top, 0}, {&child, 1}}),
      std::make_shared<KvrWriter::StringNumbers>());
  ASSERT_TRUE(w.writer->WriteInstanceSet(top.GetInstances()));
  // The second instance ends the row with the repetition byte 0.
  EXPECT_EQ(w.hex(), "08 00 81 01 02 02 05 01 00");
}

TEST(KvrRecords, InstanceWithGeneralTransformation) {
  Cell top("TOP");
  Cell child("CHILD");
  top.GetInstancesForWrite().push_back(
      ::zoru2::test::With(&child, ::zoru2::test::Trans(10.5, -3.5, -2, 1)));
  top.GetInstancesForWrite().push_back(
      ::zoru2::test::With(&child, ::zoru2::test::Trans(10.5, -3.5, -2 - 1e-10, 1)));
  WriterOn w;
  w.writer->SetNumbers(
      std::make_shared<KvrWriter::CellNumbers>(KvrWriter::CellNumbers{{&top, 0}, {&child, 1}}),
      std::make_shared<KvrWriter::StringNumbers>());
  ASSERT_TRUE(w.writer->WriteInstanceSet(top.GetInstances()));
  // x 11, y -3, magnification 2, rotation 1, mirrored; the second record
  // only repeats the mirror (the magnification differs by 1e-10).
  EXPECT_EQ(w.hex(), "10 00 F6 01 0B 43 02 00 00 00 00 00 00 00 40 01 02");
}

TEST(KvrRecords, InstanceRepetitionOfOneCopyIsThePlainInstance) {
  Cell top("TOP");
  Cell child("CHILD");
  const Point<int> one[] = {{7, 8}};
  PlacementBuilder b(SimpleTransformation{1, 1});
  b.SetRepetition(Repetition(OrdinaryVectorInfo(one, 1)));
  top.GetInstancesForWrite().push_back(::zoru2::test::MakeInstance(&child, b));
  PlacementBuilder none(SimpleTransformation{1, 1});
  none.SetRepetition(Repetition(OrdinaryVectorInfo()));
  top.GetInstancesForWrite().push_back(::zoru2::test::MakeInstance(&child, none));
  WriterOn w;
  w.writer->SetNumbers(
      std::make_shared<KvrWriter::CellNumbers>(KvrWriter::CellNumbers{{&top, 0}, {&child, 1}}),
      std::make_shared<KvrWriter::StringNumbers>());
  ASSERT_TRUE(w.writer->WriteInstanceSet(top.GetInstances()));
  // The length 05 counts the raw byte 00 and the four bytes after it, the same length rule as the
  // shape set above.
  EXPECT_EQ(w.hex(), "05 00 E0 01 08 09");
}

TEST(KvrRecords, CellHeadersByLayerCount) {
  Cell cell("C");
  WriterOn none;
  // Across this file the header byte is 0x40 with no layers, 0x44 with one (child_record below)
  // and 0x48 with the two layers added here.
  ASSERT_TRUE(none.writer->WriteCell(cell, Box<int>()));
  EXPECT_EQ(none.hex(), "40 00 00 00 00");
  AddBox(cell, {1, 0}, B(0, 0, 1, 1));
  AddBox(cell, {2, 3}, B(0, 0, 1, 1));
  WriterOn two;
  ASSERT_TRUE(two.writer->WriteCell(cell, B(0, 0, 1, 1)));
  EXPECT_EQ(two.hex(), "48 00 00 01 01 02 01 00 04 00 00 05 01 02 03 04 00 00 05 01");
}

// TOP holds a box, a text and a path on 1/0 and places CHILD (a square on
// 1/0) at (20, 30); dbu 0.001; the layer is named "metal"; one property.
TEST(KvrRecords, SmallLayoutExactBytes) {
  Layout layout;
  // A unit of 0.001 matches the resolution 1000 that ImageParts uses by default, so the hand-built
  // head needs no override.
  layout.SetDatabaseUnit(0.001);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  const Layer l{1, 0};
  AddBox(*top, l, B(0, 0, 100, 50));
  // The anchor 5.7, 5.2 is truncated, which is why the text record below places it at (5, 5).
  AddText(*top, l, "hi", 5.7, 5.2);
  // A width-10 path along y 0 reaches down to y -5, so TOP's record box is x 0, y -5, width 100
  // and height 55: the box's 50 plus those 5.
  AddPath(*top, l, {{0, 0}, {100, 0}}, 10);
  AddBox(*child, l, B(0, 0, 10, 10));
  top->InsertInstance(::zoru2::test::At(child, 20, 30));
  layout.SetTopCell("TOP");
  layout.CreateLayer(l);
  layout.SetLayerName(l, "metal");
  layout.LayoutProperties()["P"] = {7};

  // After the header come the box, the instance set with length 5 (raw byte plus four bytes), the
  // layer, then the shape set whose length 22 is the raw byte plus 4 + 5 + 12 record bytes.
  Bytes top_record;
  top_record
      .Byte(0x54)  // box, one instance set, one layer
      .S(0)
      .S(-5)
      .U(100)
      .U(55)  // box of the hierarchy with the path outline
      .U(5)
      .Byte(0)
      .Raw({0xE0, 0x01, 0x14, 0x1E})  // CHILD at (20, 30)
      .U(1)
      .U(0)  // layer 1/0
      .U(22)
      .Byte(0)
      .Raw({0x00, 0x06, 0x64, 0x32})        // box: width 100, height 50
      .Raw({0x14, 0x0D, 0x05, 0x05, 0x00})  // text at (5, 5), string number 0
      .Raw({0x08, 0x6F, 0x00, 0x00, 0x00, 0x02, 0xC8, 0x01, 0x00, 0x05, 0x00, 0x00});  // path
  Bytes child_record;
  // Same layout for CHILD: header 0x44, box 0 0 10 10, layer 1/0, and a shape set of length 4, the
  // raw byte plus three box bytes.
  child_record.Byte(0x44).S(0).S(0).U(10).U(10).U(1).U(0).U(4).Byte(0).Raw({0x00, 0x05, 0x0A});
  ImageParts parts;
  parts.records = top_record.str() + child_record.str();
  // TOP is index 0 and starts at kRecordsStart, 19: five magic bytes, two 16-bit versions, the
  // flags byte and the nine-byte resolution; CHILD follows straight after TOP's record.
  parts.cell_table =
      CellTable(0, {kRecordsStart, kRecordsStart + top_record.size()}, {"TOP", "CHILD"});
  parts.layer_table =
      RawTable(Bytes().U64(1).U32(1).U32(1).U32(0).U32(0).Byte(0).Str("metal").str());
  // One string, hi, which the text record refers to as number 0.
  parts.string_table = RawTable(Bytes().U64(1).Str("hi").str());
  // The leading 4 counts the bytes after it: 0x04, the name's length byte and P, and S(7).
  parts.property_table = Bytes().U(4).Byte(0x04).Str("P").S(7).str();
  const std::string expected = BuildImage(parts);

  KvrWriteOption option;
  // Uncompressed and on one thread, so the output can be compared with the hand-built image byte
  // for byte.
  option.compression = 0;
  option.thread_count = 1;
  std::stringstream out;
  // Six bytes already sit in the stream, so offsets counted from the stream's start instead of the
  // image's would be 6 too large.
  out << "prefix";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Write(&layout, out, option));
  ::testing::internal::GetCapturedStdout();
  // Drops the six-byte prefix so only the image is compared and read.
  const std::string bytes = out.str().substr(6);
  EXPECT_EQ(Hex(bytes), Hex(expected));

  // The appended image reads alone: its offsets count from the call.
  ReadResult back = ReadImage(bytes);
  ASSERT_NE(back.layout, nullptr) << back.log;
  EXPECT_EQ(back.layout->TopCell()->GetName(), "TOP");
  EXPECT_EQ(back.layout->GetLayerName(l), "metal");
  EXPECT_EQ(back.layout->LayoutProperties().at("P"), std::vector<long>{7});
}

}  // namespace
}  // namespace zoru2::kvr::test
