// Hand-built KVR images: every failure message of the reader with the
// position it names, and the forms our writer never emits but the format
// allows (instance-set counts, shape-set kinds and global shape sets, real
// types 0 and 1, first-order any-angle lists, grid repetitions, layer
// ranges, property value types and names by number, shape properties).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/kvr/kvr.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/support/layout_dump.h"

namespace zoru2::kvr::test {
namespace {

using ::testing::HasSubstr;

// A shape set (or instance set) of raw content.
std::string Set(const std::string& content) {
  // The leading length counts the content plus the zero byte that follows it. So Set never writes
  // a length below 1, and 3 bytes of content give a length of 4.
  return Bytes().U(content.size() + 1).Byte(0).Append(content).str();
}

// A cell record with the zero box and one layer 1/0 holding `shapes`.
std::string CellWithShapes(const std::string& shapes) {
  // The record is shaped like the one in the "shape set of length 0" case: the U(1) before the set
  // is followed by U(0) and then the set.
  return Bytes().Byte(0x44).S(0).S(0).U(0).U(0).U(1).U(0).Append(Set(shapes)).str();
}

// An image of one cell TOP whose record is `record`.
std::string OneCell(const std::string& record, ImageParts parts = {}) {
  parts.records = record;
  // The cell table names a single cell, TOP, whose record starts at kRecordsStart with top cell
  // number 0.
  parts.cell_table = CellTable(0, {kRecordsStart}, {"TOP"});
  return BuildImage(parts);
}

// A box of 10 x 10 at (0, 0): header, tips (width, square).
const std::string kBox = Bytes().Raw({0x00, 0x05}).U(10).str();

// One malformed image, the text that must appear in the read log, and read options for cases that
// need them. Most cases leave these options at their defaults.
struct Refusal {
  const char* name;
  std::string image;
  const char* message;
  KvrReadOption option = {};
};

// Builds every refusal case. Each image must load as no layout, with the named message logged as
// an error.
std::vector<Refusal> Refusals() {
  std::vector<Refusal> cases;
  // with starts from default ImageParts, lets the case change one part, and builds the image. All
  // other tables therefore stay valid.
  auto with = [](auto change) {
    ImageParts p;
    change(p);
    return BuildImage(p);
  };
  {
    std::string image = with([](ImageParts&) {});
    // The fifth head byte becomes '^'. The message prints both the found bytes (0x5e last) and the
    // expected ones (0x5d last).
    image[4] = '^';
    cases.push_back({"head magic", image,
                     "The input file is not in the kvr format! Invalid head magic bytes: 0x2e 0x4b "
                     "0x56 0x52 0x5e, expected: 0x2e 0x4b 0x56 0x52 0x5d"});
  }
  {
    std::string image = with([](ImageParts&) {});
    // Only the last byte of the tail magic is changed, and the message reports it as 0x78.
    image[image.size() - 1] = 'x';
    cases.push_back({"tail magic", image, "Invalid tail magic bytes: 0x2e 0x4b 0x56 0x52 0x78"});
  }
  cases.push_back({"version 1.1", with([](ImageParts& p) { p.minor = 1; }),
                   "Unsupported version:1.1, expected:1.0"});
  cases.push_back({"resolution 1e-9", with([](ImageParts& p) { p.resolution = 1e-9; }),
                   "Invalid resolution of 1e-09"});
  // A top cell number must be below the cell count. With one cell, number 1 is already out of
  // range.
  cases.push_back({"top cell number equal to the count",
                   with([](ImageParts& p) { p.cell_table = CellTable(1, {19}, {"A"}); }),
                   "Invalid top_cell_number(1) or cell_count(1)!"});
  cases.push_back({"empty cell name",
                   with([](ImageParts& p) { p.cell_table = CellTable(0, {19}, {""}); }),
                   "Invalid cell name, it cannot be empty!"});
  cases.push_back({"cell count beyond the table", with([](ImageParts& p) {
                     // The count is 2^40 = 1099511627776. The reader refuses it from the count
                     // alone rather than trying to read that many entries.
                     p.cell_table = RawTable(Bytes().U64(uint64_t{1} << 40).U64(0).str());
                   }),
                   "Invalid cell count = 1099511627776"});
  // The table is an LZ4 block of literals only; its second cell has no
  // name, so the read runs past the block's end.
  cases.push_back({"compressed cell table ending before a name", with([](ImageParts& p) {
                     const std::string content =
                         Bytes().U64(2).U64(0).U64(19).U64(19).Str("TOP").str();
                     // In an LZ4 token, a high nibble of 15 means an extra length byte follows.
                     // The literal length is 15 + (content.size() - 15), so it equals
                     // content.size().
                     const std::string lz4 = Bytes()
                                                 .Byte(0xF0)
                                                 .Byte(static_cast<unsigned>(content.size() - 15))
                                                 .Append(content)
                                                 .str();
                     // The table is written as its length, a byte of 2, the uncompressed size, and
                     // the LZ4 block.
                     p.cell_table =
                         Bytes().U64(2 + lz4.size()).Byte(2).U(content.size()).Append(lz4).str();
                   }),
                   "Failed to read data from memory!"});
  {
    // The image has one cell record at offset 19. The option lists offsets 19 and 20, and 20 names
    // no record, so the message reports one missing offset.
    Refusal r{"cell offsets not in the file", OneCell(CellWithShapes(kBox)),
              "There are cell offsets that are not in the file! Missing cell offsets: 1"};
    r.option.cell_offsets = {19, 20};
    cases.push_back(r);
  }
  cases.push_back({"layer range backwards", with([](ImageParts& p) {
                     // The id range 2..1 runs backwards, so the message echoes all four bounds.
                     p.layer_table =
                         RawTable(Bytes().U64(1).U32(2).U32(1).U32(0).U32(0).Byte(0).Str("").str());
                   }),
                   "Invalid layer info! id_start = 2, id_end = 1, type_start = 0, type_end = 0"});
  cases.push_back({"layer range too large", with([](ImageParts& p) {
                     // Ids 0..4095 and types 0..4095 span 4096 × 4096 = 16777216 layers, which
                     // exceeds the 1048576 limit.
                     p.layer_table = RawTable(
                         Bytes().U64(1).U32(0).U32(4095).U32(0).U32(4095).Byte(0).Str("").str());
                   }),
                   "more than 1048576 layers"});
  cases.push_back({"property name number", with([](ImageParts& p) {
                     // The leading U(3) counts the three bytes that follow. The property refers to
                     // name number 5 while the string table is empty, so its size is 0.
                     p.property_table = Bytes().U(3).Raw({0x00, 5, 1}).str();
                   }),
                   "The name number exceeds the size of string_table. tips = 0, name_number = 5, "
                   "string table size = 0"});
  cases.push_back({"property value type 3", with([](ImageParts& p) {
                     // The four bytes are the header byte 0x07, the name "P", and one value byte.
                     // The message echoes the header byte as tips = 7.
                     p.property_table = Bytes().U(4).Byte(0x07).Str("P").Byte(1).str();
                   }),
                   "Invalid property value type. tips = 7"});
  // Unlike CellWithShapes, the set here is just U(0): its length is zero, which Set never
  // produces. The message appends the cell's name.
  cases.push_back({"shape set of length 0",
                   OneCell(Bytes().Byte(0x44).S(0).S(0).U(0).U(0).U(1).U(0).U(0).str()),
                   "shape-set-size cannot be 0! cell:TOP"});
  // The message shows the whole header byte, 0x18 = 24, while the case name counts 24 / 4 = 6. The
  // same holds for 0x1C = 28 and 7 below.
  cases.push_back({"shape kind 6", OneCell(CellWithShapes(Bytes().Raw({0x18, 0}).str())),
                   "Invalid shape type: 24"});
  cases.push_back({"shape kind 7", OneCell(CellWithShapes(Bytes().Raw({0x1C, 0}).str())),
                   "Invalid shape type: 28"});
  // When a field is absent from the header, the reader falls back on the previous value of that
  // field. In the first shape of an image there is none, so the read refuses.
  cases.push_back({"box without width", OneCell(CellWithShapes(Bytes().Raw({0x00, 0x01}).str())),
                   "There's no previous value for 6"});
  // This has the same tips byte as kBox except for one bit, and it gives a width without the field
  // the message numbers 7.
  cases.push_back({"box without height",
                   OneCell(CellWithShapes(Bytes().Raw({0x00, 0x04}).U(10).str())),
                   "There's no previous value for 7"});
  cases.push_back({"polygon without point list",
                   OneCell(CellWithShapes(Bytes().Raw({0x04, 0x00}).str())),
                   "There's no previous value for 9"});
  cases.push_back({"point list type 5",
                   OneCell(CellWithShapes(Bytes().Raw({0x04, 0x01, 0x05, 0x00}).str())),
                   "Invalid point list type: 5"});
  // Each of the two Manhattan lists needs an even count. The cases use 3 and 1.
  cases.push_back({"odd kManhattanH count",
                   OneCell(CellWithShapes(Bytes().Raw({0x04, 0x01, 0x00, 0x03, 2, 2, 2}).str())),
                   "Invalid point count for kManhattanH! count = 3"});
  cases.push_back({"odd kManhattanV count",
                   OneCell(CellWithShapes(Bytes().Raw({0x04, 0x01, 0x01, 0x01, 2}).str())),
                   "Invalid point count for kManhattanV! count = 1"});
  // The count of 1000000 is far larger than the bytes left in the set, and it is refused from the
  // count alone.
  cases.push_back({"point count beyond the block",
                   OneCell(CellWithShapes(Bytes().Raw({0x04, 0x01, 0x02}).U(1000000).str())),
                   "Invalid point count = 1000000"});
  cases.push_back(
      {"repetition kind 12",
       OneCell(CellWithShapes(kBox.substr(0, 0) + Bytes().Raw({0x02, 0x05}).U(10).Byte(12).str())),
       "Readed a invalid repetition type: 12"});
  // The image encodes 1000000, but the message names 999999. The expected text follows the value
  // the reader reports, not the encoded one.
  cases.push_back(
      {"repetition count beyond the block",
       OneCell(CellWithShapes(Bytes().Raw({0x02, 0x05}).U(10).Byte(4).U(1000000).str())),
       "Invalid repetition count = 999999"});
  cases.push_back({"text without string", OneCell(CellWithShapes(Bytes().Raw({0x14, 0x00}).str())),
                   "There's no previous value for 14"});
  // Index 3 is refused because the image has no string table entries.
  cases.push_back({"text index", OneCell(CellWithShapes(Bytes().Raw({0x14, 0x01, 0x03}).str())),
                   "Invalid text index! index = 3, string table count = 0"});
  cases.push_back({"circle", OneCell(CellWithShapes(Bytes().Raw({0x0C, 0x00}).str())),
                   "Currently, support for circular shapes is not implemented!"});
  cases.push_back({"curve", OneCell(CellWithShapes(Bytes().Raw({0x10, 0x00}).str())),
                   "Currently, support for control point curve shapes is not implemented!"});
  // The reader refuses a repetition on paths and texts even when every other field is well formed.
  cases.push_back(
      {"repeated path",
       OneCell(CellWithShapes(
           Bytes().Raw({0x0A, 0x0F, 0x00, 0x02, 0x14, 0x00, 0x05, 0, 0, 2, 2, 5}).str())),
       "The path is currently not supported for repetition!"});
  cases.push_back({"repeated text",
                   OneCell(CellWithShapes(Bytes().Raw({0x16, 0x02}).Str("t").Raw({2, 2, 5}).str())),
                   "The text is currently not supported for repetition!"});
  // Byte 0x40 leaves out the cell number. Since this is the first instance of the set, there is
  // nothing to fall back on.
  cases.push_back(
      {"first instance without cell number",
       OneCell(
           Bytes().Byte(0x50).S(0).S(0).U(0).U(0).Append(Set(Bytes().Byte(0x40).S(1).str())).str()),
       "There's no previous value for 0"});
  cases.push_back(
      {"instance rotation angle",
       OneCell(
           Bytes().Byte(0x50).S(0).S(0).U(0).U(0).Append(Set(Bytes().Raw({0x88, 0}).str())).str()),
       "Unsupported rotation angle type:8"});
  // Cell number 4 is checked against the cell count of 1.
  cases.push_back(
      {"instance cell number",
       OneCell(
           Bytes().Byte(0x50).S(0).S(0).U(0).U(0).Append(Set(Bytes().Raw({0x80, 4}).str())).str()),
       "Invalid cell number of instance! cell_number = 4, cell count = 1"});
  // TOP's only instance is of cell 0, which is TOP itself. The reader refuses the cycle.
  cases.push_back(
      {"instance of itself",
       OneCell(
           Bytes().Byte(0x50).S(0).S(0).U(0).U(0).Append(Set(Bytes().Raw({0x80, 0}).str())).str()),
       "cannot form a hierarchy"});
  // A magnification of 0 is given explicitly, and the message prints it.
  cases.push_back({"instance magnification zero",
                   OneCell(Bytes()
                               .Byte(0x50)
                               .S(0)
                               .S(0)
                               .U(0)
                               .U(0)
                               .Append(Set(Bytes().Raw({0x90, 0}).Real(0).str()))
                               .str()),
                   "Invalid magnification of instance: 0"});
  // The record refers to global shape set 3. The image defines no set with that number, so the
  // read refuses.
  cases.push_back({"global shape set number",
                   OneCell(Bytes().Byte(0x46).S(0).S(0).U(0).U(0).U(1).U(0).U(1).U(3).str()),
                   "Invalid shape_set_number value! shape_set_number:3"});
  {
    ImageParts p;
    const std::string set = Bytes().U(0).str();
    // The shape set table has one entry, and it points at the records area. That area holds only a
    // set whose length is 0.
    p.shape_set_table = RawTable(Bytes().U64(1).U64(kRecordsStart).str());
    p.records = set;
    // The cell table is eight zero bytes. No cell is being read, so the message is expected
    // without a cell name.
    p.cell_table = std::string(8, '\0');
    cases.push_back({"global shape set of length 0", BuildImage(p), "shape-set-size cannot be 0!"});
  }
  cases.push_back({"cell record outside the image",
                   [] {
                     ImageParts p;
                     // Offset 100000 lies beyond the end of the image. The seek is refused with
                     // the direction it used.
                     p.cell_table = CellTable(0, {100000}, {"TOP"});
                     return BuildImage(p);
                   }(),
                   "Invalid seek offset = 100000, seek dir = 0"});
  return cases;
}

TEST(KvrReadForms, RefusalsLogTheirMessage) {
  for (const Refusal& c : Refusals()) {
    // Every case must produce all three outcomes: no layout, the specific message, and an [ERROR]
    // tag.
    ReadResult r = ReadImage(c.image, c.option);
    EXPECT_EQ(r.layout, nullptr) << c.name;
    EXPECT_THAT(r.log, HasSubstr(c.message)) << c.name << "\n" << r.log;
    EXPECT_THAT(r.log, HasSubstr("[ERROR]")) << c.name;
  }
}

TEST(KvrReadForms, MemoryImageSizeBound) {
  // 80 bytes is below the 81 of the smallest image built next, and the size alone is refused
  // before any parsing.
  ReadResult r = ReadImage(std::string(80, '\0'));
  EXPECT_EQ(r.layout, nullptr);
  EXPECT_THAT(r.log, HasSubstr("Read kvr data from memory failed! buffer_size = 80"));
  // 81 bytes: the head, 9 bytes of padding, one block of 8 zero bytes that
  // all five table offsets name (every table empty), the tail.
  Bytes b;
  // The record starts at offset 28, after the head, version, a byte, the resolution and 9 bytes of
  // padding. The single 8-byte zero block sits there.
  b.Append(".KVR]").U16(1).U16(0).Byte(0x40).Real(1000).Append(std::string(9, '\0')).U64(0);
  // All five table offsets point at that one zero block, so every table reads as empty from the
  // same bytes.
  for (int i = 0; i < 5; ++i) b.U64(28);
  b.Append(".KVR]");
  const std::string image = b.str();
  ASSERT_EQ(image.size(), 81u);
  ReadResult ok = ReadImage(image);
  ASSERT_NE(ok.layout, nullptr) << ok.log;
  EXPECT_EQ(ok.layout->CellCount(), 0u);
  EXPECT_EQ(ok.layout->TopCell(), nullptr);
  // An image with no cells still loads. It has no top cell and logs a note instead of an error.
  EXPECT_THAT(ok.log, HasSubstr("There are no cells."));
}

// The dump expands repetitions, so each placed copy becomes its own line. Substring checks can
// then find single boxes and instances.
std::string Dump(const Layout& layout) {
  ::zoru2::test::DumpOptions o;
  o.expand_repetitions = true;
  return ::zoru2::test::DumpLayout(layout, o);
}

TEST(KvrReadForms, InstanceSetCountAndShapeSetKinds) {
  // CHILD (record 1) holds a box; TOP (record 0) has two instance sets and
  // three layer entries: a shape set (kind 0), the global set 0 (kind 1)
  // and an entry without data (kind 2).
  const std::string global = Set(kBox);
  // Each set holds one instance with the same header, placed at (5,5) and (7,7) respectively. The
  // dump must show both placements.
  const std::string sets =
      Set(Bytes().Raw({0xE0, 1, 5, 5}).str()) + Set(Bytes().Raw({0xE0, 1, 7, 7}).str());
  Bytes top;
  // The record declares two instance sets before the sets themselves, followed by a count of three
  // layer entries.
  top.Byte(0x2A).U(2).Append(sets).U(3);
  top.U(1).U(0).U(0).Append(Set(kBox));
  // This entry uses kind 1 and names global set 0, which is the box placed first in the records
  // area.
  top.U(2).U(0).U(1).U(0);
  // A kind-2 entry carries no data. The checks below expect layer 3/0 to be absent from TOP's
  // shape map.
  top.U(3).U(0).U(2);
  const std::string child = CellWithShapes(kBox);
  ImageParts p;
  p.records = global + top.str() + child;
  p.shape_set_table = RawTable(Bytes().U64(1).U64(kRecordsStart).str());
  // The records are laid out as the global set, then TOP, then CHILD, so each cell offset is the
  // sum of the sizes before it.
  const uint64_t top_at = kRecordsStart + global.size();
  p.cell_table = CellTable(0, {top_at, top_at + top.size()}, {"TOP", "CHILD"});
  ReadResult r = ReadImage(BuildImage(p));
  ASSERT_NE(r.layout, nullptr) << r.log;
  const std::string dump = Dump(*r.layout);
  EXPECT_THAT(dump, HasSubstr("instance CHILD (5,5)"));
  EXPECT_THAT(dump, HasSubstr("instance CHILD (7,7)"));
  const Cell* cell = r.layout->GetOrCreateCell("TOP", false);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetShapes({1, 0}).Size(true), 1u);
  EXPECT_EQ(cell->GetShapes({2, 0}).Size(true), 1u);
  EXPECT_EQ(cell->GetShapeMap().count({3, 0}), 0u);
}

TEST(KvrReadForms, RealTypesZeroAndOne) {
  // Resolution 1000 / 1 as type 0; an instance magnification 0.5 as type 1.
  ImageParts p;
  p.resolution_bytes = Bytes().Byte(0).U(1000).S(1).str();
  // Records begin right after the head's 10 bytes and the resolution bytes. A resolution of a
  // different length therefore shifts every cell offset.
  const uint64_t start = 10 + p.resolution_bytes.size();
  const std::string top = Bytes()
                              .Byte(0x50)
                              .S(0)
                              .S(0)
                              .U(0)
                              .U(0)
                              .Append(Set(Bytes().Raw({0x90, 1}).Byte(1).U32(0x3F000000).str()))
                              .str();
  p.records = top + CellWithShapes(kBox);
  p.cell_table = CellTable(0, {start, start + top.size()}, {"TOP", "CHILD"});
  ReadResult r = ReadImage(BuildImage(p));
  ASSERT_NE(r.layout, nullptr) << r.log;
  // A resolution of 1000 units per micron gives a database unit of 1 / 1000 = 0.001.
  EXPECT_DOUBLE_EQ(r.layout->GetDatabaseUnit(), 0.001);
  EXPECT_THAT(Dump(*r.layout), HasSubstr("instance CHILD (0,0) m0.5"));
}

TEST(KvrReadForms, AnyAngleFirstOrderAndGridRepetitions) {
  Bytes shapes;
  // Polygon (0,0) (10,0) (3,7) as first-order any-angle steps.
  shapes.Raw({0x04, 0x01, 0x03, 0x02, 0x50, 0x1F, 0x0E});
  // Path (0,0) (3,1) width 4 as first-order any-angle.
  shapes.Raw({0x08, 0x0F, 0x03, 0x01, 0x0D, 0x02, 0x02, 0x00, 0x00});
  // Box 10 x 10 at x offsets 0, 10, 30 on the grid 10 (kind 5).
  shapes.Raw({0x02, 0x05, 0x0A, 0x05, 0x03, 0x0A, 0x01, 0x02});
  // The same at y offsets 0, 4 on the grid 4 (kind 7).
  shapes.Raw({0x02, 0x00, 0x07, 0x02, 0x04, 0x01});
  // And at (0,0), (4,6), (8,0) on the grid 2 (kind 11).
  shapes.Raw({0x02, 0x00, 0x0B, 0x03, 0x02, 0x09, 0x06, 0x09, 0x07});
  ReadResult r = ReadImage(OneCell(CellWithShapes(shapes.str())));
  ASSERT_NE(r.layout, nullptr) << r.log;
  const std::string dump = Dump(*r.layout);
  EXPECT_THAT(dump, HasSubstr("polygon (0,0) (10,0) (3,7)"));
  EXPECT_THAT(dump, HasSubstr("path w=4 ext=(0,0) (0,0) (3,1)"));
  // The three repetitions yield these six boxes. Since HasSubstr only checks presence, copies that
  // coincide at (0,0) are not counted separately.
  for (const char* box : {"box (0,0;10,10)", "box (10,0;20,10)", "box (30,0;40,10)",
                          "box (0,4;10,14)", "box (4,6;14,16)", "box (8,0;18,10)"}) {
    EXPECT_THAT(dump, HasSubstr(box));
  }
}

TEST(KvrReadForms, LayerRangesAndPropertyForms) {
  ImageParts p;
  // The ids 1..2 and types 0..1 expand to four layers, all named "m".
  p.layer_table = RawTable(Bytes().U64(1).U32(1).U32(2).U32(0).U32(1).Byte(0).Str("m").str());
  p.string_table = RawTable(Bytes().U64(1).Str("NAME").str());
  // NAME (by number) gets 1, 2, 3; S is a string value (dropped); U is a
  // VUInt.
  p.property_table = Bytes()
                         .U(14)
                         .Raw({0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x03})
                         .Byte(0x06)
                         .Str("S")
                         .Str("")
                         .str();
  // This second assignment replaces the one above. Its leading length is written as 9 + 4 + 4,
  // covering the nine raw bytes and two groups of four.
  p.property_table = Bytes()
                         .U(9 + 4 + 4)
                         .Raw({0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x03})
                         .Byte(0x06)
                         .Str("S")
                         .Str("")
                         .Byte(0x05)
                         .Str("U")
                         .U(9)
                         .str();
  ReadResult r = ReadImage(BuildImage(p));
  ASSERT_NE(r.layout, nullptr) << r.log;
  for (const Layer l : {Layer{1, 0}, Layer{1, 1}, Layer{2, 0}, Layer{2, 1}}) {
    EXPECT_EQ(r.layout->GetLayerName(l), "m");
  }
  const Properties& props = r.layout->LayoutProperties();
  // The three numbered values keep their order under NAME.
  EXPECT_EQ(props.at("NAME"), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(props.at("U"), std::vector<long>{9});
  // The string-typed property is dropped rather than failing the read. The log counts one such
  // value.
  EXPECT_EQ(props.count("S"), 0u);
  EXPECT_THAT(r.log, HasSubstr("There are unsupported value types. count = 1"));
}

TEST(KvrReadForms, ShapePropertiesAreDroppedWithAWarning) {
  // The box is followed by a property. The read drops it and keeps the box.
  const std::string shapes = Bytes().Raw({0x01, 0x05, 0x0A}).U(4).Byte(0x04).Str("P").S(1).str();
  ReadResult r = ReadImage(OneCell(CellWithShapes(shapes)));
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_THAT(
      r.log,
      HasSubstr("The 'property' of 'shape' is not yet supported, so it has been discarded."));
  EXPECT_THAT(Dump(*r.layout), HasSubstr("box (0,0;10,10)"));
}

TEST(KvrReadForms, ZeroAreaShapesWarnOnce) {
  // Two boxes of width 0 and a path of width 2 with one point.
  const std::string shapes = Bytes().Raw({0x00, 0x06, 0x00, 0x05, 0x00, 0x10, 0x01}).str();
  ReadResult r = ReadImage(OneCell(CellWithShapes(shapes)));
  ASSERT_NE(r.layout, nullptr) << r.log;
  const std::string warning = "Area is zero in box, so it should be filtered out.";
  // find equals rfind only when the warning occurs at most once. The next check requires that it
  // occurs at all.
  EXPECT_EQ(r.log.find(warning), r.log.rfind(warning));
  EXPECT_NE(r.log.find(warning), std::string::npos);
  // The set held nothing else, so the layer is gone.
  EXPECT_TRUE(r.layout->GetOrCreateCell("TOP", false)->GetShapeMap().empty());
  // With keep_zero_area set, the same image keeps two shapes on layer 1/0 instead of dropping
  // them.
  KvrReadOption keep;
  keep.keep_zero_area = true;
  ReadResult kept = ReadImage(OneCell(CellWithShapes(shapes)), keep);
  ASSERT_NE(kept.layout, nullptr);
  EXPECT_EQ(kept.layout->GetOrCreateCell("TOP", false)->GetShapes({1, 0}).Size(true), 2u);
}

}  // namespace
}  // namespace zoru2::kvr::test
