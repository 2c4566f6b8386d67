// The GDSII writer byte for byte: record framing, the 8-byte real rule, the
// library header, every element kind, array splitting, unit scaling, and the
// failure paths with their messages. Expected bytes are assembled here from
// the record layout of the format, independently of the writer's encoders;
// files are read back through the record reader where the exact split of
// records is not the point.

#include "io/gdsii/gdsii_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write_records.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/text.h"
#include "tests/io/gdsii/gdsii_write_test_readback.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii {
namespace {

namespace fs = std::filesystem;

// ---- expected bytes, built from the record layout ----------------------------
class Bytes {
 public:
  // Writes the low 16 bits of v big-endian, high byte first: 600 gives 02 58, and -1 gives FF FF
  // because the shift and mask work on the two's complement bits.
  Bytes& I16(int v) {
    bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
    bytes_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  // The cast to uint32_t keeps only the low 32 bits, so negative coordinates come out in two's
  // complement: -8 gives FF FF FF F8. Bytes go out from bit 24 down to bit 0, which is big-endian
  // as GDSII expects.
  Bytes& I32(int64_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) bytes_.push_back(static_cast<char>((u >> s) & 0xFF));
    return *this;
  }
  // Takes the text two hex digits at a time. The i + 1 < size test drops a trailing odd digit
  // instead of reading past the end. std::stoi throws on characters that are not hex.
  Bytes& Hex(const std::string& hex) {
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes_.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return *this;
  }
  // GDSII string data must have an even length, so an odd string gets one NUL: "LIB" becomes 4
  // bytes and "AB" stays 2.
  Bytes& Str(const std::string& s) {
    bytes_ += s;
    if (s.size() % 2 != 0) bytes_.push_back('\0');
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// A record sequence: each record is its 4-byte header and the data.
class Records {
 public:
  // The length field counts the 4-byte header as well as the data. word holds the record type in
  // its high byte and the data type in its low byte. A record without data, such as ENDLIB
  // (0x0400), therefore comes out as 00 04 04 00.
  Records& Rec(int word, const Bytes& data = Bytes()) {
    raw_ += Bytes().I16(static_cast<int>(4 + data.str().size())).I16(word).str();
    raw_ += data.str();
    return *this;
  }
  const std::string& str() const { return raw_; }

 private:
  std::string raw_;
};

// BGNLIB and BGNSTR each carry two timestamps of six 16-bit words, so the same six values go in
// twice. The expected bytes only match when the writer emits exactly these twelve words.
Bytes Stamp() {
  Bytes b;
  for (int i = 0; i < 2; ++i) b.I16(2023).I16(1).I16(4).I16(9).I16(30).I16(0);
  return b;
}

// Each point becomes two big-endian 32-bit integers, x and then y. Coordinates beyond 32 bits are
// cut to their low bits by I32.
Bytes Xy(const std::vector<std::pair<int64_t, int64_t>>& points) {
  Bytes b;
  for (const auto& [x, y] : points) b.I32(x).I32(y);
  return b;
}

// HEADER, BGNLIB, LIBNAME and UNITS for a database unit of 1 nm (0.001 um).
Records LibraryStart() {
  // HEADER carries version 600. The two UNITS reals are the same patterns that the PutDouble test
  // checks for 0.001 and 1e-9, so the expected library frame assumes a layout unit of 0.001.
  Records r;
  r.Rec(0x0002, Bytes().I16(600))
      .Rec(0x0102, Stamp())
      .Rec(0x0206, Bytes().Str("LIB"))
      .Rec(0x0305, Bytes().Hex("3E4189374BC6A7F0").Hex("3944B82FA09B5A54"));
  return r;
}

// Uses uppercase digits so that the result compares directly with the hex literals in the cases.
// Each byte is taken as unsigned char so that bytes above 0x7F do not sign-extend into the nibble
// index.
std::string HexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A readable failure: the first differing byte and the hex around it.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  // Builds no message on a match, so passing comparisons of multi-MB strings stay cheap.
  if (expected == actual) return ::testing::AssertionSuccess();
  // Stops at the first differing byte, or at the end of the shorter string when one is a prefix of
  // the other.
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  // Starts the window up to 16 bytes before the difference, clamped at 0. substr then cuts the 48
  // bytes at either string's end, so a short string cannot throw here.
  const size_t from = i >= 16 ? i - 16 : 0;
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " vs " << actual.size() << ", first difference at byte "
         << i << "\n expected ..." << HexOf(expected.substr(from, 48)) << "\n actual   ..."
         << HexOf(actual.substr(from, 48));
}

// A file that cannot be opened reads as an empty string, because the failed stream yields no
// characters.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writer reports progress, warnings and errors on stdout, so tests capture stdout around the
// call and search the text. gtest allows only one capture at a time, which is why each capture
// wraps exactly one call.
template <typename F>
std::string CaptureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Each test gets its own temporary directory. TearDown deletes it only when the test passed, so
// the files of a failure remain for inspection.
class GdsiiWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("gdsii_write"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  // Writes and returns the file's bytes ("" when the write failed).
  std::string WriteBytes(Layout& layout, const GdsiiWriteOption& option = {},
                         const std::string& name = "out.gds") {
    // The path sits inside the test's directory, and calling again with the same name overwrites
    // the earlier file.
    const std::string path = PathOf(name);
    // An empty string stands for a failed write. A successful write always holds at least the
    // library frame, so it can never be mistaken for a failure.
    if (!Write(&layout, path, option)) return "";
    return ReadFile(path);
  }
  // Files other than the targets: temporaries must never stay behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".tmp_id", 0) == 0) out.push_back(name);
    }
    return out;
  }
  std::string dir_;
};

// Dumps without the layout line: read-back layouts name a top cell of their own.
const test::DumpOptions kNoHeader{false, false};

// The layout is owned by holder, so the returned reference is only valid while holder lives and is
// not reset.
Layout& NewLayout(std::unique_ptr<Layout>& holder, double unit = 0.001) {
  holder = std::make_unique<Layout>();
  holder->SetDatabaseUnit(unit);
  return *holder;
}

// Copies the points into a Polygon and keeps their order. The vector is taken by value so that
// brace lists can be passed directly.
Polygon<int> MakePolygon(std::vector<Point<int>> points) {
  return Polygon<int>(points.data(), static_cast<uint32_t>(points.size()));
}

// ---- 8-byte reals ------------------------------------------------------------
TEST(GdsiiPutDouble, ExcessSixtyFourBaseSixteen) {
  struct Case {
    const char* name;
    double value;
    const char* hex;
  };
  const Case cases[] = {
      {"one thousandth (UNITS)", 0.001, "3E4189374BC6A7F0"},
      {"one (exact power of 16)", 1.0, "4110000000000000"},
      {"sixteen (exact power of 16)", 16.0, "4210000000000000"},
      {"one sixteenth (exact power of 16)", 0.0625, "4010000000000000"},
      {"one half", 0.5, "4080000000000000"},
      {"ninety degrees", 90.0, "425A000000000000"},
      {"two hundred seventy degrees", 270.0, "4310E00000000000"},
      {"minus one", -1.0, "C110000000000000"},
      {"minus two", -2.0, "C120000000000000"},
      {"one nanometre in metres", 1e-9, "3944B82FA09B5A54"},
      {"zero", 0.0, "4E00000000000000"},
      {"below 1e-77", 1e-78, "4E00000000000000"},
      {"negative below 1e-77", -1e-78, "CE00000000000000"},
      {"16^14 (the fraction needs one more exponent step)", 72057594037927936.0,
       "4F10000000000000"},
      {"1e17", 1e17, "4F16345785D8A000"},
      {"minus 1e17", -1e17, "CF16345785D8A000"},
  };
  // Each case uses a fresh encoder, so the buffer holds just the 8 bytes of that one value.
  for (const Case& c : cases) {
    GdsiiRecordEncoder encoder;
    encoder.PutDouble(c.value);
    EXPECT_EQ(HexOf(encoder.Buffer()), c.hex) << c.name;
  }
}

// LIBNAME "LIB" is 3 bytes plus a NUL, giving length 4+4 = 8. STRNAME "AB" needs no pad, giving
// length 6. SNAME "ABC" is padded to 4, giving length 8. The expected LIBNAME shows that
// WriteLibName without an argument writes "LIB".
TEST(GdsiiRecords, StringsArePaddedToEvenLength) {
  GdsiiRecordEncoder encoder;
  encoder.WriteLibName();
  encoder.WriteStrName("AB");
  encoder.WriteSName("ABC");
  EXPECT_EQ(HexOf(encoder.Buffer()),
            "000802064C494200"
            "000606064142"
            "0008120641424300")
      << "LIB and ABC get one NUL, AB none";
}

// ---- the library frame ---------------------------------------------------------
TEST_F(GdsiiWriteTest, EmptyLayoutIsHeaderAndEndlib) {
  // A layout without cells still gets the full library frame, with ENDLIB directly after UNITS and
  // no structures in between.
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  Records expected = LibraryStart();
  expected.Rec(0x0400);
  EXPECT_TRUE(SameBytes(expected.str(), WriteBytes(layout)));
}

TEST_F(GdsiiWriteTest, MessagesOfASuccessfulWrite) {
  // Only the start and success lines are checked, by substring, so other messages may appear
  // around them.
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  const std::string path = PathOf("ok.gds");
  const std::string log = CaptureStdout([&] { EXPECT_TRUE(Write(&layout, path, {})); });
  EXPECT_NE(log.find("Start to write file " + path + "."), std::string::npos) << log;
  EXPECT_NE(log.find("Write file " + path + " successfully."), std::string::npos) << log;
}

// ---- every element kind, in the order the writer emits them -------------------
TEST_F(GdsiiWriteTest, HandBuiltLayoutEveryElementKind) {
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  // CHILD is created before TOP, and the expected bytes place CHILD's structure first. This test
  // therefore fixes structures to the layout's cell order.
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(top, nullptr);

  // Layer 1/2: a box, an L-shaped Manhattan polygon (stored compressed), a
  // text, three paths and a repeated box.
  Shapes& s = top->GetShapesForWrite(Layer{1, 2});
  s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 20));
  s.Mutable<Polygon<int>>().push_back(
      MakePolygon({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}}));
  // The test depends on the polygon being held in compressed form. The assertion makes sure the
  // writer's compressed branch is the one being tested.
  ASSERT_NE(s.Raw<Polygon<int>>()[0].CompressType(), 0) << "the L must be stored compressed";
  Text text;
  text.string = "hello";
  // Read with the expected records: a negative magnification sets the STRANS reflection bit
  // (0x8000), its absolute value 2 goes to MAG, rotation 1 is written as ANGLE 90, and the anchor
  // 10.7/-3.7 becomes (10,-3).
  text.transformation = Transformation{10.7, -3.7, -2.0, 1};  // mirrored, x2, 90 degrees
  text.font = 1;
  // The PRESENTATION word puts the font in bits 4–5, the vertical alignment in bits 2–3 and the
  // horizontal alignment in bits 0–1: font 1, vertical 0, horizontal 2 gives 0x12.
  text.horizontal_align = 2;
  text.vertical_align = 0;
  s.Mutable<Text>().push_back(text);
  const std::vector<Point<int>> line = {{0, 0}, {100, 0}, {100, 50}};
  // The arguments are points, count, width, begin and end extension. Extensions of 5 equal half of
  // width 10 and give PATHTYPE 2. The 2 and 7 extensions give PATHTYPE 4 with BGNEXTN and ENDEXTN.
  // Zero extensions give PATHTYPE 0. The third path uses only the first two points.
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 3, 10, 5, 5));  // flush + half width
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 3, 10, 2, 7));  // explicit extensions
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 2, 10, 0, 0));  // flush
  // One row and two columns 100 apart: copies at x 0 and x 100, each written as its own BOX
  // element.
  ArrayInfo pair;
  pair.count_a = 1;
  pair.count_b = 2;
  pair.step_b = Point<int>(100, 0);
  s.Mutable<ShapeRepetition<Box<int>>>().push_back(
      ShapeRepetition<Box<int>>(Box<int>(0, 0, 1, 1), Repetition(pair)));
  // Layer 3/0: a text whose presentation has one unset value (-1 masks to 3).
  Text partial;
  partial.string = "ab";
  // Only dx is set, so the anchor is (5,0). A font of -1 keeps just its low two bits in the
  // PRESENTATION font field (3 << 4 = 0x30).
  partial.transformation.dx = 5;
  partial.font = -1;
  partial.horizontal_align = 0;
  partial.vertical_align = 0;
  top->GetShapesForWrite(Layer{3, 0}).Mutable<Text>().push_back(partial);

  // Instances: plain, general (rounded origin), identity general (no
  // STRANS), array, and a horizontal-vector repetition (one SREF per copy).
  top->InsertInstance(Instance(
      child, MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{7, -8})));
  // Mirrored with rotation 1 and a magnification of absolute value 1, so the element gets STRANS
  // and ANGLE but no MAG. The origin is rounded to nearest with halves going up: 2.5 becomes 3 and
  // -2.5 becomes -2.
  top->InsertInstance(Instance(
      child, MakePlacement<SinglePlacement<Transformation>>(Transformation{2.5, -2.5, -1.0, 1})));
  // Magnification 1 and rotation 0 with no mirror: the writer emits this like a plain SREF,
  // without STRANS.
  top->InsertInstance(Instance(
      child, MakePlacement<SinglePlacement<Transformation>>(Transformation{1.0, 2.0, 1.0, 0})));
  // count_a = 2 copies along step_a and count_b = 3 along step_b. The AREF's COLROW is (3,2), and
  // its XY is the origin (1,1), origin + 3·step_b = (61,1) and origin + 2·step_a = (1,101).
  ArrayInfo grid;
  grid.count_a = 2;
  grid.count_b = 3;
  grid.step_a = Point<int>(0, 50);
  grid.step_b = Point<int>(20, 0);
  top->InsertInstance(Instance(child, MakePlacement<RepPlacement<SimpleTransformation>>(
                                          SimpleTransformation{1, 1}, Repetition(grid))));
  // The offsets are relative to dx 100, so there are three copies at x 100, 105 and 109. A vector
  // repetition has no AREF form and is written as separate SREFs.
  HorizontalVectorInfo row(std::vector<int, Allocator<int>>{0, 5, 9});
  top->InsertInstance(Instance(child, MakePlacement<RepPlacement<SimpleTransformation>>(
                                          SimpleTransformation{100, 0}, Repetition(row))));

  // Each structure is BGNSTR (with the timestamp words), STRNAME and its elements, then ENDSTR
  // (0x0700). CHILD's box is not part of the expected bytes, so only its frame appears here.
  Records expected = LibraryStart();
  expected.Rec(0x0502, Stamp()).Rec(0x0606, Bytes().Str("CHILD")).Rec(0x0700);
  expected.Rec(0x0502, Stamp()).Rec(0x0606, Bytes().Str("TOP"));
  // Box.
  expected.Rec(0x2D00).Rec(0x0D02, Bytes().I16(1)).Rec(0x2E02, Bytes().I16(2));
  // A box is written as a BOX element (0x2D00) with BOXTYPE 0x2E02 holding the data type. Its XY
  // lists the four corners counter-clockwise from the lower left, closed by repeating the first.
  expected.Rec(0x1003, Xy({{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}})).Rec(0x1100);
  // Polygon: all six vertices and the first again.
  expected.Rec(0x0800).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  // The compressed L is expanded back to all six stored vertices in their order, closed by the
  // first vertex.
  expected.Rec(0x1003, Xy({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}, {0, 0}}));
  expected.Rec(0x1100);
  // Text: font 1, vertical 0, horizontal 2; mirrored, x2, 90 degrees;
  // anchor truncated toward zero.
  expected.Rec(0x0C00).Rec(0x0D02, Bytes().I16(1)).Rec(0x1602, Bytes().I16(2));
  // TEXTTYPE (0x1602) takes the layer's data type 2. PRESENTATION (0x1701) and STRANS (0x1A01) are
  // bit-array records.
  expected.Rec(0x1701, Bytes().I16(0x12)).Rec(0x1A01, Bytes().I16(0x8000));
  expected.Rec(0x1B05, Bytes().Hex("4120000000000000"))
      .Rec(0x1C05, Bytes().Hex("425A000000000000"));
  // The anchor is truncated toward zero, not rounded, unlike the rounded SREF origin further down.
  expected.Rec(0x1003, Xy({{10, -3}})).Rec(0x1906, Bytes().Str("hello")).Rec(0x1100);
  // Paths: type 2, type 4, type 0.
  expected.Rec(0x0900).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  // The path element carries PATHTYPE and WIDTH (a 4-byte integer) before its XY.
  expected.Rec(0x2102, Bytes().I16(2)).Rec(0x0F03, Bytes().I32(10));
  expected.Rec(0x1003, Xy({{0, 0}, {100, 0}, {100, 50}})).Rec(0x1100);
  expected.Rec(0x0900).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  expected.Rec(0x2102, Bytes().I16(4)).Rec(0x0F03, Bytes().I32(10));
  // Only PATHTYPE 4 carries explicit extensions, as 4-byte integers BGNEXTN = 2 and ENDEXTN = 7.
  expected.Rec(0x3003, Bytes().I32(2)).Rec(0x3103, Bytes().I32(7));
  expected.Rec(0x1003, Xy({{0, 0}, {100, 0}, {100, 50}})).Rec(0x1100);
  expected.Rec(0x0900).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  expected.Rec(0x2102, Bytes().I16(0)).Rec(0x0F03, Bytes().I32(10));
  expected.Rec(0x1003, Xy({{0, 0}, {100, 0}})).Rec(0x1100);
  // Repeated box: one BOX per copy.
  for (int x : {0, 100}) {
    expected.Rec(0x2D00).Rec(0x0D02, Bytes().I16(1)).Rec(0x2E02, Bytes().I16(2));
    expected.Rec(0x1003, Xy({{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}, {x, 0}})).Rec(0x1100);
  }
  // Layer 3/0 text: PRESENTATION 0x30 (font -1 masked to 3).
  expected.Rec(0x0C00).Rec(0x0D02, Bytes().I16(3)).Rec(0x1602, Bytes().I16(0));
  // The text on layer 3/0 has no STRANS because its transformation has no mirror, rotation or
  // magnification.
  expected.Rec(0x1701, Bytes().I16(0x30));
  expected.Rec(0x1003, Xy({{5, 0}})).Rec(0x1906, Bytes().Str("ab")).Rec(0x1100);
  // SREF plain.
  expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1003, Xy({{7, -8}})).Rec(0x1100);
  // SREF mirrored, 90 degrees; 2.5 rounds to 3, -2.5 to -2.
  expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1A01, Bytes().I16(0x8000));
  // ANGLE 90 but no MAG, since the absolute magnification is 1. The origin (3,-2) comes from
  // rounding 2.5 and -2.5.
  expected.Rec(0x1C05, Bytes().Hex("425A000000000000")).Rec(0x1003, Xy({{3, -2}})).Rec(0x1100);
  // SREF with an identity general transformation: no STRANS.
  expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1003, Xy({{1, 2}})).Rec(0x1100);
  // AREF: 3 columns along step b, 2 rows along step a.
  expected.Rec(0x0B00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1302, Bytes().I16(3).I16(2));
  // These are the three XY points of the AREF grid traced at the grid setup above.
  expected.Rec(0x1003, Xy({{1, 1}, {61, 1}, {1, 101}})).Rec(0x1100);
  // Horizontal vector of three copies: three SREFs.
  for (int x : {100, 105, 109}) {
    // One SREF per vector offset, written in the vector's order.
    expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1003, Xy({{x, 0}}));
    expected.Rec(0x1100);
  }
  // ENDSTR closes TOP and ENDLIB closes the library. Nothing follows the last record.
  expected.Rec(0x0700).Rec(0x0400);

  // SameBytes reports the first differing offset and the hex around it, which points straight to
  // the record that differs.
  EXPECT_TRUE(SameBytes(expected.str(), WriteBytes(layout)));
  // A single cell with content is written on the caller's thread whatever
  // the thread count; two cells on two threads give the same structures.
  GdsiiWriteOption threaded;
  // This write goes to a separate file, so out.gds from the previous write stays available for the
  // read-back comparison below.
  threaded.thread_count = 8;
  const std::string on_threads = WriteBytes(layout, threaded, "threads.gds");
  ASSERT_FALSE(on_threads.empty());
  test::GdsReadBack one = test::ReadBackGds(PathOf("out.gds"));
  test::GdsReadBack eight = test::ReadBackGds(PathOf("threads.gds"));
  ASSERT_TRUE(one.layout && eight.layout);
  // This compares structure, not bytes: both reads must dump the same.
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*one.layout), test::DumpLayout(*eight.layout)));
}

// ---- arrays that GDSII cannot hold in one AREF ----------------------------------

struct Copy {
  // x and y are 64-bit so that copies of arrays whose corners leave the 32-bit range still compare
  // exactly.
  int64_t x;
  int64_t y;
  double magnification;
  int rotation;
  // Orders lexicographically on all four fields. Equality is derived from it, so magnifications
  // must match exactly as doubles.
  friend bool operator<(const Copy& a, const Copy& b) {
    return std::tie(a.x, a.y, a.magnification, a.rotation) <
           std::tie(b.x, b.y, b.magnification, b.rotation);
  }
  friend bool operator==(const Copy& a, const Copy& b) { return !(a < b) && !(b < a); }
};

// Every placed copy of every instance of the cell, from a read-back layout.
std::vector<Copy> CopiesOf(const Cell& cell) {
  // Flattens every instance into its placed copies, so a single AREF and the same copies split
  // into several AREFs or SREFs compare equal once sorted.
  std::vector<Copy> out;
  for (const Instance& instance : cell.GetInstances()) {
    const Placement& p = *instance.placement;
    Transformation base;
    // Simple placements carry only an offset, so the default magnification and rotation of
    // Transformation stand in for them.
    if (p.kind == Placement::kSimple || p.kind == Placement::kSimpleRepeated) {
      const SimpleTransformation t = p.kind == Placement::kSimple
                                         ? p.AsSingle<SimpleTransformation>().trans
                                         : p.AsRepeated<SimpleTransformation>().trans;
      base.dx = t.dx;
      base.dy = t.dy;
    } else {
      base = p.kind == Placement::kGeneral ? p.AsSingle<Transformation>().trans
                                           : p.AsRepeated<Transformation>().trans;
    }
    const Repetition* r = p.GetRepetition();
    if (r == nullptr) {
      out.push_back({static_cast<int64_t>(base.dx), static_cast<int64_t>(base.dy),
                     base.magnification, base.rotation});
      continue;
    }
    // Only array repetitions are expected in these read-back layouts. Any other form would make
    // std::get throw std::bad_variant_access.
    const ArrayInfo& a = std::get<ArrayInfo>(r->info_);
    // The copy positions are summed in int64_t, so that for example 3 steps of 1e9 reach 3e9
    // without overflowing int.
    for (uint64_t i = 0; i < a.count_a; ++i) {
      for (uint64_t j = 0; j < a.count_b; ++j) {
        out.push_back(
            {static_cast<int64_t>(base.dx) + int64_t(i) * a.step_a.x + int64_t(j) * a.step_b.x,
             static_cast<int64_t>(base.dy) + int64_t(i) * a.step_a.y + int64_t(j) * a.step_b.y,
             base.magnification, base.rotation});
      }
    }
  }
  // Sorting removes the dependence on how the writer split an array and in what order it emitted
  // the pieces.
  std::sort(out.begin(), out.end());
  return out;
}

// An AREF holds at most 32767 columns and rows, and its corner points must fit in 32 bits. For
// example, 70000 columns need at least 3 pieces, 3 columns with a step of 1e9 put the corner at
// 3e9, and 40000 rows of 53688 put the corner at 2147520000, just past 2^31 - 1.
TEST_F(GdsiiWriteTest, ArraysSplitIntoAREFsThatFitNeverWrapped) {
  struct Case {
    const char* name;
    Point<int> origin;
    ArrayInfo array;
    bool general;         // a mirrored, rotated placement (kind 4)
    size_t min_elements;  // AREF and SREF records at least
  };
  using test::Array;  // (rows, columns, row step, column step)
  const Case cases[] = {
      {"columns above 32767", {0, 0}, Array(2, 70000, {0, 7}, {3, 0}), false, 3},
      {"rows above 32767, general", {5, 5}, Array(40000, 2, {0, 2}, {1, 1}), true, 2},
      {"column corner beyond 2^31", {0, 0}, Array(1, 3, {0, 0}, {1000000000, 0}), false, 2},
      {"row corner below -2^31", {0, 1000000000}, Array(4, 2, {0, -1000000000}, {5, 0}), false, 2},
      {"row corner just beyond 2^31 with 40000 rows",
       {0, 0},
       Array(40000, 2, {0, 53688}, {1, 0}),
       false,
       3},
      {"one copy whose step leaves the range",
       {5, 0},
       Array(1, 1, {0, 0}, {2147483647, 0}),
       false,
       1},
      {"one copy, general", {-7, 9}, Array(1, 1, {3, 3}, {2147483600, 0}), true, 1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Layout> holder;
    Layout& layout = NewLayout(holder);
    Cell* child = layout.GetOrCreateCell("C", true);
    Cell* top = layout.GetOrCreateCell("TOP", true);
    std::vector<Copy> expected;
    // Mirrored (magnification -1) with rotation 3. This placement is used only for the cases
    // marked general.
    const Transformation general{double(c.origin.x), double(c.origin.y), -1.0, 3};
    // Builds the expected copies in int64_t from the same array, independently of the writer's
    // splitting.
    for (uint64_t i = 0; i < c.array.count_a; ++i) {
      for (uint64_t j = 0; j < c.array.count_b; ++j) {
        expected.push_back(
            {c.origin.x + int64_t(i) * c.array.step_a.x + int64_t(j) * c.array.step_b.x,
             c.origin.y + int64_t(i) * c.array.step_a.y + int64_t(j) * c.array.step_b.y,
             c.general ? -1.0 : 1.0, c.general ? 3 : 0});
      }
    }
    std::sort(expected.begin(), expected.end());
    if (c.general) {
      top->InsertInstance(Instance(
          child, MakePlacement<RepPlacement<Transformation>>(general, Repetition(c.array))));
    } else {
      top->InsertInstance(
          Instance(child, MakePlacement<RepPlacement<SimpleTransformation>>(
                              SimpleTransformation{c.origin.x, c.origin.y}, Repetition(c.array))));
    }
    const std::string path = PathOf("array.gds");
    ASSERT_TRUE(Write(&layout, path, {})) << c.name;
    test::GdsReadBack back = test::ReadBackGds(path);
    ASSERT_TRUE(back.layout) << c.name;
    // back.log must be empty, meaning the reader raised no complaint about the split elements.
    EXPECT_TRUE(back.log.empty()) << c.name << ": " << back.log.front();
    const Cell* read_top = back.layout->GetOrCreateCell("TOP", false);
    ASSERT_NE(read_top, nullptr) << c.name;
    EXPECT_EQ(CopiesOf(*read_top), expected) << c.name;
    // Checks only a lower bound, so the writer may split an array more finely than needed, as long
    // as every copy is kept.
    EXPECT_GE(back.arefs + back.srefs, c.min_elements) << c.name;
  }
}

// Copies of an array that land on one point cannot be an AREF: readers take
// a zero step for a dimension of one copy, and klayout and our reader would
// keep one of them. Such arrays are written as one SREF per copy, checked
// at the output unit; arrays whose copies are all apart stay AREFs.
TEST_F(GdsiiWriteTest, CoincidentArrayCopiesAreWrittenAsSrefs) {
  using test::Array;  // (rows, columns, row step, column step)
  struct Case {
    const char* name;
    ArrayInfo array;
    double unit;                 // output unit (0: the layout's)
    size_t srefs;                // SREF records written
    size_t arefs;                // AREF records written
    std::vector<Point<int>> at;  // copies read back at the output unit
  };
  // Worked case for steps meeting at the output unit: at unit 0.01 against 0.001, copies at 0, 4
  // and 8 become 0, 0.4 and 0.8, rounding to 0, 0 and 1. Two copies then coincide, so the array is
  // written as three SREFs. With parallel steps of 20 and 10, the positions 0, 10, 20, 20, 30, 40
  // repeat 20.
  const Case cases[] = {
      {"zero row step", Array(3, 1, {0, 0}, {0, 0}), 0, 3, 0, {{0, 0}, {0, 0}, {0, 0}}},
      {"both steps zero", Array(2, 2, {0, 0}, {0, 0}), 0, 4, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"parallel steps meeting",
       Array(2, 3, {20, 0}, {10, 0}),
       0,
       6,
       0,
       {{0, 0}, {10, 0}, {20, 0}, {20, 0}, {30, 0}, {40, 0}}},
      {"parallel steps apart",
       Array(2, 2, {30, 0}, {10, 0}),
       0,
       0,
       1,
       {{0, 0}, {10, 0}, {30, 0}, {40, 0}}},
      {"zero step of a single row",
       Array(1, 3, {0, 0}, {0, 10}),
       0,
       0,
       1,
       {{0, 0}, {0, 10}, {0, 20}}},
      {"steps meeting at the output unit",
       Array(3, 1, {4, 0}, {0, 0}),
       0.01,
       3,
       0,
       {{0, 0}, {0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Layout> holder;
    Layout& layout = NewLayout(holder);
    Cell* child = layout.GetOrCreateCell("C", true);
    // The child gets a box, so the instances refer to a cell that has content.
    child->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 5, 5));
    Cell* top = layout.GetOrCreateCell("TOP", true);
    top->InsertInstance(Instance(child, MakePlacement<RepPlacement<SimpleTransformation>>(
                                            SimpleTransformation{0, 0}, Repetition(c.array))));
    GdsiiWriteOption option;
    // A unit of 0 keeps the layout's unit, which is the case for every row except the last.
    option.unit = c.unit;
    const std::string path = PathOf("coincident.gds");
    ASSERT_TRUE(Write(&layout, path, option)) << c.name;
    std::vector<Copy> expected;
    for (const Point<int>& p : c.at) expected.push_back({p.x, p.y, 1.0, 0});
    test::GdsReadBack back = test::ReadBackGds(path);
    ASSERT_TRUE(back.layout) << c.name;
    EXPECT_EQ(back.srefs, c.srefs) << c.name;
    EXPECT_EQ(back.arefs, c.arefs) << c.name;
    EXPECT_EQ(CopiesOf(*back.layout->GetOrCreateCell("TOP", false)), expected) << c.name;
    // The library's own reader must see the same copies as the record-level read-back, duplicates
    // included.
    std::unique_ptr<Layout> ours(Read(path, GdsiiReadOption{}));
    ASSERT_NE(ours, nullptr) << c.name;
    EXPECT_EQ(CopiesOf(*ours->GetOrCreateCell("TOP", false)), expected) << c.name;
    // The klayout check runs only when klayout is installed. The script is expected to print the
    // parent, the child and the number of placements.
    if (test::HaveKlayout()) {
      const test::CommandResult k =
          test::RunCommand("klayout -b -r '" + test::SourceDir() +
                           "/tests/io/gdsii/klayout_placement_count.py' -rd file='" + path + "'");
      EXPECT_EQ(k.output, "TOP C " + std::to_string(c.at.size()) + "\n") << c.name;
    }
  }
}

// ---- units and scaling -------------------------------------------------------------

// A layout whose every coordinate, width and extension is a multiple of k.
std::unique_ptr<Layout> ScalableLayout(int k, double unit) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(unit);
  Cell* child = layout->GetOrCreateCell("CHILD", true);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  child->GetShapesForWrite(Layer{2, 0})
      .Mutable<Box<int>>()
      .push_back(Box<int>(-k, -k, 3 * k, 5 * k));
  Shapes& s = top->GetShapesForWrite(Layer{1, 0});
  s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10 * k, 20 * k));
  s.Mutable<Polygon<int>>().push_back(MakePolygon({{0, 0}, {7 * k, 3 * k}, {-2 * k, 9 * k}}));
  const std::vector<Point<int>> line = {{0, 0}, {40 * k, 0}, {40 * k, 30 * k}};
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 3, 6 * k, 1 * k, 2 * k));
  Text text;
  text.string = "t";
  text.transformation = Transformation{3.0 * k, -4.0 * k, 1.0, 0};
  s.Mutable<Text>().push_back(text);
  ArrayInfo grid;
  grid.count_a = 2;
  grid.count_b = 3;
  grid.step_a = Point<int>(0, 50 * k);
  grid.step_b = Point<int>(20 * k, 0);
  // The magnification 2 and rotation of this placement are not lengths, so the expected layout at
  // another unit has them unchanged; only the origin and steps scale with k.
  top->InsertInstance(
      Instance(child, MakePlacement<RepPlacement<Transformation>>(
                          Transformation{1.0 * k, 1.0 * k, 2.0, 1}, Repetition(grid))));
  top->InsertInstance(Instance(child, MakePlacement<SinglePlacement<SimpleTransformation>>(
                                          SimpleTransformation{-9 * k, 4 * k})));
  return layout;
}

TEST_F(GdsiiWriteTest, UserUnitScalesEveryCoordinate) {
  struct Case {
    const char* name;
    int k_in;
    double unit_in;
    double option_unit;
    int k_out;
  };
  // For example, unit 0.01 written at 0.001 multiplies every coordinate by 10, so k = 3 comes back
  // as k = 30.
  const Case cases[] = {
      {"unit 0 keeps the layout's unit", 1, 0.001, 0.0, 1},
      {"half the unit doubles coordinates", 1, 0.001, 0.0005, 2},
      {"twice the unit halves coordinates", 2, 0.001, 0.002, 1},
      {"ten times finer", 3, 0.01, 0.001, 30},
  };
  for (const Case& c : cases) {
    auto source = ScalableLayout(c.k_in, c.unit_in);
    GdsiiWriteOption option;
    option.unit = c.option_unit;
    const std::string path = PathOf("scaled.gds");
    ASSERT_TRUE(Write(source.get(), path, option)) << c.name;
    test::GdsReadBack back = test::ReadBackGds(path);
    ASSERT_TRUE(back.layout) << c.name;
    // An option unit of 0 means the layout's own unit is written.
    const double out_unit = c.option_unit == 0 ? c.unit_in : c.option_unit;
    // Both unit values read from the file must equal the output unit, whichever source it came
    // from.
    EXPECT_DOUBLE_EQ(back.user_units, out_unit) << c.name;
    EXPECT_DOUBLE_EQ(back.micrometres, out_unit) << c.name;
    auto expected = ScalableLayout(c.k_out, out_unit);
    EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*expected, kNoHeader),
                                 test::DumpLayout(*back.layout, kNoHeader)))
        << c.name;
  }
}

TEST_F(GdsiiWriteTest, InvalidUnitsAreReplacedWithWarnings) {
  struct Case {
    const char* name;
    double layout_unit;  // 0: never set
    double option_unit;
    const char* message;  // "" for none
    double written_unit;
  };
  const Case cases[] = {
      {"zero option unit is silent", 0.001, 0.0, "", 0.001},
      {"negative option unit", 0.001, -1.0,
       "The user defined unit '-1' is invalid, it must be larger than 0.", 0.001},
      {"option unit of 1000", 0.001, 1000.0,
       "The user defined unit '1000' is invalid, it must be less than 1000.", 0.001},
      {"layout without unit", 0.0, 0.0,
       "The layout unit '0' is invalid, it will be set to default unit: 0.001.", 0.001},
  };
  for (const Case& c : cases) {
    auto layout = std::make_unique<Layout>();
    // A layout_unit of 0 leaves the unit unset, which the writer replaces with 0.001 and warns
    // about.
    if (c.layout_unit > 0) layout->SetDatabaseUnit(c.layout_unit);
    layout->GetOrCreateCell("A", true)
        ->GetShapesForWrite(Layer{1, 0})
        .Mutable<Box<int>>()
        .push_back(Box<int>(0, 0, 5, 5));
    GdsiiWriteOption option;
    option.unit = c.option_unit;
    const std::string path = PathOf("units.gds");
    bool ok = false;
    const std::string log = CaptureStdout([&] { ok = Write(layout.get(), path, option); });
    ASSERT_TRUE(ok) << c.name;
    // An empty message means no warning may appear at all.
    if (*c.message != '\0') {
      EXPECT_NE(log.find(std::string("[WARNING]")), std::string::npos) << c.name << log;
      EXPECT_NE(log.find(c.message), std::string::npos) << c.name << log;
    } else {
      EXPECT_EQ(log.find("[WARNING]"), std::string::npos) << c.name << log;
    }
    test::GdsReadBack back = test::ReadBackGds(path);
    ASSERT_TRUE(back.layout) << c.name;
    EXPECT_DOUBLE_EQ(back.user_units, c.written_unit) << c.name;
    // Whatever the unit problem, the single box must come back unchanged at the written unit.
    EXPECT_TRUE(test::DumpsEqual("cell A\n  layer 1/0\n    box (0,0;5,5)\n",
                                 test::DumpLayout(*back.layout, {false, false})))
        << c.name;
  }
}

// ---- failures ------------------------------------------------------------------------

struct FailureCase {
  // build fills the layout. succeeds and message give the expected result and a substring of the
  // log.
  const char* name;
  std::function<void(Layout&)> build;
  GdsiiWriteOption option;
  bool succeeds;
  const char* message;
};

// TOP holds one placement of CHILD (a box) with the given magnification.
void PlaceWithMagnification(Layout& layout, double magnification) {
  // CHILD gets a box, so the placement refers to a cell with content; only the magnification
  // differs between cases.
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  child->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
  Cell* top = layout.GetOrCreateCell("TOP", true);
  top->InsertInstance(Instance(child, MakePlacement<SinglePlacement<Transformation>>(
                                          Transformation{0, 0, magnification, 0})));
}

TEST_F(GdsiiWriteTest, ContentGdsiiCannotCarry) {
  // The points lie on a circle of radius 1e6, rounded to integers, so for the counts used here no
  // vertex is collinear with its neighbours and every vertex counts toward the 8000 limit.
  auto BigPolygon = [](Layout& l, uint32_t n) {
    std::vector<Point<int>> ring;
    // A convex staircase-free ring: points on a circle, none collinear.
    for (uint32_t i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      ring.emplace_back(static_cast<int>(std::lround(1e6 * std::cos(a))),
                        static_cast<int>(std::lround(1e6 * std::sin(a))));
    }
    Polygon<int> p(ring.data(), n, PointsFlag(0));
    l.GetOrCreateCell("BIG", true)
        ->GetShapesForWrite(Layer{1, 0})
        .Mutable<Polygon<int>>()
        .push_back(std::move(p));
  };
  // The y values alternate between 0 and 1, so consecutive segments never continue in a straight
  // line and all n points remain.
  auto LongPath = [](Layout& l, uint32_t n) {
    std::vector<Point<int>> line;
    for (uint32_t i = 0; i < n; ++i) line.emplace_back(int(i), int(i % 2));
    l.GetOrCreateCell("P", true)
        ->GetShapesForWrite(Layer{1, 0})
        .Mutable<Path<int>>()
        .push_back(Path<int>(line.data(), n, 2, 0, 0));
  };
  GdsiiWriteOption fine_unit;
  // At 1e-6 every coordinate is multiplied by 1000, so the box's x of 3000000 becomes 3e9, beyond
  // 2^31 - 1.
  fine_unit.unit = 1e-6;  // 1000 times finer than the layout's 0.001
  GdsiiWriteOption threads;
  threads.thread_count = 4;
  const std::vector<FailureCase> cases = {
      {"polygon of 8000 vertices is written",
       [&](Layout& l) { BigPolygon(l, 8000); },
       {},
       true,
       ""},
      // Split into pieces of at most 8000 vertices (gdsii_write_polygon_split_test
      // checks the pieces).
      {"polygon of 8001 vertices is written in pieces",
       [&](Layout& l) { BigPolygon(l, 8001); },
       {},
       true,
       ""},
      {"polygon of 8001 vertices is written in pieces on threads",
       [&](Layout& l) {
         // The empty OTHER cell makes two cells, so the write with 4 threads has more than one
         // structure to spread.
         l.GetOrCreateCell("OTHER", true);
         BigPolygon(l, 8001);
       },
       threads, true, ""},
      {"path of 8001 points fails the write",
       [&](Layout& l) { LongPath(l, 8001); },
       {},
       false,
       "The number of points 8001 exceeds 8000 in path, currently writing is not support, this "
       "path should be split into multiple path separately."},
      {"text longer than a record fails the write",
       [](Layout& l) {
         Text t;
         // A record is at most 65535 bytes, including its 4-byte header. 65531 bytes pad to 65532
         // and would need 65536, while 65530 + 4 = 65534 fits.
         t.string = std::string(65531, 'x');
         l.GetOrCreateCell("T", true)->GetShapesForWrite(Layer{1, 0}).Mutable<Text>().push_back(t);
       },
       {},
       false,
       "The text string of 65531 bytes in cell T exceeds 65530 bytes, the cell cannot be "
       "written."},
      {"magnification beyond the largest GDSII real fails",
       [](Layout& l) { PlaceWithMagnification(l, 1e77); },
       {},
       false,
       "A magnification or angle in cell TOP is outside the range of GDSII reals."},
      {"magnification of infinity fails",
       [](Layout& l) { PlaceWithMagnification(l, std::numeric_limits<double>::infinity()); },
       {},
       false,
       "A magnification or angle in cell TOP is outside the range of GDSII reals."},
      {"magnification just below the largest GDSII real is written",
       [](Layout& l) { PlaceWithMagnification(l, 7.2e75); },
       {},
       true,
       ""},
      {"cell name longer than a record fails",
       [](Layout& l) { l.GetOrCreateCell(std::string(65531, 'n'), true); },
       {},
       false,
       "The cell name of 65531 bytes exceeds 65530 bytes, the cell cannot be written."},
      {"coordinates beyond 32 bits after scaling fail",
       [](Layout& l) {
         l.GetOrCreateCell("FAR", true)
             ->GetShapesForWrite(Layer{1, 0})
             .Mutable<Box<int>>()
             .push_back(Box<int>(0, 0, 3000000, 10));
       },
       fine_unit, false, "Coordinates of cell FAR leave the 32-bit range of GDSII"},
  };
  for (const FailureCase& c : cases) {
    std::unique_ptr<Layout> holder;
    Layout& layout = NewLayout(holder);
    c.build(layout);
    const std::string path = PathOf("content.gds");
    // Removing the file first makes the fs::exists check below depend only on this case's write.
    fs::remove(path);
    // ok starts at the opposite of the expected result, so a lambda that never assigned it would
    // fail the check.
    bool ok = !c.succeeds;
    const std::string log = CaptureStdout([&] { ok = Write(&layout, path, c.option); });
    EXPECT_EQ(ok, c.succeeds) << c.name << "\n" << log;
    // Success cases pass an empty message, which std::string::find always finds at 0, so only
    // failures are checked for their text.
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    if (c.succeeds) {
      test::GdsReadBack back = test::ReadBackGds(path);
      EXPECT_TRUE(back.layout) << c.name;
    } else {
      EXPECT_NE(log.find("[ERROR]"), std::string::npos) << c.name;
      EXPECT_NE(log.find("Failed to write file " + path + "."), std::string::npos) << c.name;
      EXPECT_FALSE(fs::exists(path)) << c.name << ": a failed write must leave no file";
    }
    // Temporaries must be gone after success and after failure alike.
    EXPECT_TRUE(Leftovers().empty()) << c.name;
  }
}

// GDSII keeps layer and data type numbers in 16 bits: a number it cannot
// hold fails the write (naming the layer and the cell) and keeps the old
// file, where it used to be cut to another layer without a word. The numbers
// the reader makes of 16-bit fields, sign extension included, write back as
// they were read.
TEST_F(GdsiiWriteTest, LayerNumbersSixteenBitsCannotHoldFailTheWrite) {
  struct Case {
    std::string name;
    Layer layer;
    bool text;  // a text (TEXTTYPE) rather than a box (DATATYPE)
    std::string message;
  };
  // The two largest values are beyond 16 bits even under sign extension: 0xFFFF7FFF lies just
  // below 0xFFFF8000, where the sign-extended 16-bit range starts.
  const std::vector<Case> cases = {
      {"layer 70000", Layer{70000, 0}, false, "Layer 70000/0 of cell TOP"},
      {"data type 99999", Layer{1, 99999}, false, "Layer 1/99999 of cell TOP"},
      {"text type 65536", Layer{2, 65536}, true, "Layer 2/65536 of cell TOP"},
      {"a wrapped -des_layer value", Layer{1215752191u, 70000}, false,
       "Layer 1215752191/70000 of cell TOP"},
      {"just below the sign-extended range", Layer{0xFFFF7FFFu, 0}, false,
       "Layer 4294934527/0 of cell TOP"},
  };
  const std::string path = PathOf("layers.gds");
  std::unique_ptr<Layout> old_holder;
  Layout& old_layout = NewLayout(old_holder);
  old_layout.GetOrCreateCell("OLD", true)
      ->GetShapesForWrite(Layer{1, 0})
      .Mutable<Box<int>>()
      .push_back(Box<int>(0, 0, 5, 5));
  // An existing target is written first, so each failing case can prove that its bytes survive.
  ASSERT_TRUE(Write(&old_layout, path, GdsiiWriteOption()));
  const std::string old_bytes = ReadFile(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Layout> holder;
    Layout& layout = NewLayout(holder);
    Shapes& shapes = layout.GetOrCreateCell("TOP", true)->GetShapesForWrite(c.layer);
    if (c.text) {
      Text t;
      t.string = "t";
      shapes.Mutable<Text>().push_back(t);
    } else {
      shapes.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
    }
    // The check runs with 1 and 4 threads, so the layer check must reject the cell on both writing
    // paths and leave no temporary.
    for (uint32_t threads : {1u, 4u}) {
      GdsiiWriteOption option;
      option.thread_count = threads;
      bool ok = true;
      const std::string log = CaptureStdout([&] { ok = Write(&layout, path, option); });
      EXPECT_FALSE(ok);
      EXPECT_NE(log.find(c.message + " does not fit the 16-bit layer and data type numbers"),
                std::string::npos)
          << log;
      EXPECT_EQ(ReadFile(path), old_bytes);
      EXPECT_TRUE(Leftovers().empty());
    }
  }

  // Every number the reader can produce, and the unsigned 16-bit ones.
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  // 4294967295 and 4294934528 are the sign extensions of the 16-bit values 0xFFFF and 0x8000, and
  // 32767 is the largest positive value. All of them must be written back as their 16-bit
  // patterns.
  const std::vector<Layer> read_layers = {
      {0, 0}, {32767, 32767}, {4294967295u, 4294934528u}, {4294934528u, 7}};
  for (const Layer& l : read_layers)
    top->GetShapesForWrite(l).Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
  ASSERT_TRUE(Write(&layout, path, GdsiiWriteOption()));
  std::unique_ptr<Layout> back(Read(path, GdsiiReadOption()));
  ASSERT_NE(back, nullptr);
  // Reading the written file gives back the very same 32-bit numbers as the source layout.
  EXPECT_EQ(test::DumpLayout(*back, kNoHeader), test::DumpLayout(layout, kNoHeader));
  ASSERT_TRUE(Write(back.get(), PathOf("again.gds"), GdsiiWriteOption()));
  // A second write of the read-back layout must give identical bytes, which closes the loop
  // through the reader.
  EXPECT_EQ(ReadFile(PathOf("again.gds")), ReadFile(path));
  // 65535 is a 16-bit number too (the reader gives it back as -1).
  top->GetShapesForWrite(Layer{65535, 40000}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
  // 65535 and 40000 fit 16 bits unsigned and are accepted, although the reader would return 65535
  // as its sign-extended form.
  EXPECT_TRUE(Write(&layout, path, GdsiiWriteOption()));
}

TEST_F(GdsiiWriteTest, OpenFailuresAndNullLayout) {
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  // A null layout is reported with the target's path and fails before any file is opened.
  std::string log = CaptureStdout([&] { EXPECT_FALSE(Write(nullptr, PathOf("x.gds"), {})); });
  EXPECT_NE(log.find("Failed to write file " + PathOf("x.gds") + ". Layout is null."),
            std::string::npos)
      << log;
  log = CaptureStdout([&] { EXPECT_FALSE(Write(&layout, "", {})); });
  EXPECT_NE(log.find("Failed to open file, path is empty."), std::string::npos) << log;
  // The parent directory does not exist, so opening fails and the message names the full path.
  const std::string missing = PathOf("no/such/dir/x.gds");
  log = CaptureStdout([&] { EXPECT_FALSE(Write(&layout, missing, {})); });
  EXPECT_NE(log.find("Failed to open file " + missing + "."), std::string::npos) << log;
}

// A device is written in place: no temporary can be put beside it.
TEST_F(GdsiiWriteTest, DeviceTargetIsWrittenInPlace) {
  auto layout = ScalableLayout(1, 0.001);
  GdsiiWriteOption threaded;
  threaded.thread_count = 4;
  // The skip comes after the layout is built and before any write, so systems without /dev/null
  // run nothing here.
  if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
  EXPECT_TRUE(Write(layout.get(), "/dev/null", threaded));
  EXPECT_TRUE(Write(layout.get(), "/dev/null", {}));
  // No temporary may appear in /dev, because a device target is written directly.
  for (const auto& e : fs::directory_iterator("/dev")) {
    EXPECT_NE(e.path().filename().string().rfind(".tmp_id", 0), 0u) << e.path();
  }
}

// A full disk, simulated with a file-size limit: the write fails, the target
// keeps its old content and no temporary file stays behind.
TEST_F(GdsiiWriteTest, FullDiskFailsAndKeepsTheOldFile) {
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  // 8 cells of 5000 boxes; at 64 bytes per BOX element, as laid out above, that is about 2.5 MB,
  // far above the 64 KiB limit.
  for (int c = 0; c < 8; ++c) {
    Shapes& s =
        layout.GetOrCreateCell("C" + std::to_string(c), true)->GetShapesForWrite(Layer{1, 0});
    for (int i = 0; i < 5000; ++i) s.Mutable<Box<int>>().push_back(Box<int>(i, c, i + 1, c + 7));
  }
  for (const char* name : {"full.gds", "full.gds.gz"}) {
    for (uint32_t threads : {1u, 4u}) {
      const std::string path = PathOf(name);
      { std::ofstream(path) << "old content"; }
      GdsiiWriteOption option;
      option.thread_count = threads;
      rlimit old_limit{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      rlimit small = old_limit;
      small.rlim_cur = 64 * 1024;
      // With SIGXFSZ ignored, writing past RLIMIT_FSIZE makes the write fail with an error instead
      // of killing the test process.
      auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      bool ok = true;
      const std::string log = CaptureStdout([&] { ok = Write(&layout, path, option); });
      // The limit and handler are restored right after the write, before any assertion can end the
      // test, so later tests run without the 64 KiB limit.
      setrlimit(RLIMIT_FSIZE, &old_limit);
      std::signal(SIGXFSZ, old_handler);
      EXPECT_FALSE(ok) << name << " threads " << threads;
      EXPECT_NE(log.find("Failed to write file " + path + "."), std::string::npos)
          << name << " threads " << threads << "\n"
          << log;
      EXPECT_EQ(ReadFile(path), "old content") << name << " threads " << threads;
      EXPECT_TRUE(Leftovers().empty()) << name << " threads " << threads;
    }
  }
}

TEST_F(GdsiiWriteTest, GzPathIsWrittenCompressed) {
  auto layout = ScalableLayout(1, 0.001);
  ASSERT_TRUE(Write(layout.get(), PathOf("plain.gds"), {}));
  ASSERT_TRUE(Write(layout.get(), PathOf("packed.gds.gz"), {}));
  const std::string packed = ReadFile(PathOf("packed.gds.gz"));
  ASSERT_GE(packed.size(), 2u);
  // 0x1F 0x8B are the gzip magic bytes, so a ".gds.gz" path must produce a gzip stream.
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
  test::GdsReadBack plain = test::ReadBackGds(PathOf("plain.gds"));
  test::GdsReadBack unpacked = test::ReadBackGds(PathOf("packed.gds.gz"));
  ASSERT_TRUE(plain.layout && unpacked.layout);
  // The compressed file must read back to the same layout as the plain one.
  EXPECT_TRUE(
      test::DumpsEqual(test::DumpLayout(*plain.layout), test::DumpLayout(*unpacked.layout)));
}

// Many cells on many threads: every structure lands whole, each exactly
// once, in the layout's order: the bytes are those of a write on one thread,
// on every run. One cell of several MiB goes out in parts while the others
// keep coming.
TEST_F(GdsiiWriteTest, ThreadsWriteTheBytesOfOneThread) {
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  // 110000 boxes of 64 bytes each make about 7 MB for LARGE, enough for it to be written in parts
  // on the threads.
  Shapes& large = layout.GetOrCreateCell("LARGE", true)->GetShapesForWrite(Layer{9, 9});
  for (int i = 0; i < 110000; ++i) {
    large.Mutable<Box<int>>().push_back(Box<int>(i, i % 7, i + 3, i % 7 + 5));
  }
  for (int c = 0; c < 200; ++c) {
    Cell* cell = layout.GetOrCreateCell("C" + std::to_string(c), true);
    Shapes& s = cell->GetShapesForWrite(Layer{uint32_t(c % 5), 0});
    // Cell c holds c + 1 boxes on layer c % 5, so the structures differ in size and finish at
    // different times on the threads.
    for (int i = 0; i <= c; ++i) s.Mutable<Box<int>>().push_back(Box<int>(i, 0, i + 1, c + 1));
    top->InsertInstance(Instance(cell, MakePlacement<SinglePlacement<SimpleTransformation>>(
                                           SimpleTransformation{c * 10, 0})));
  }
  GdsiiWriteOption one;
  GdsiiWriteOption eight;
  eight.thread_count = 8;
  ASSERT_TRUE(Write(&layout, PathOf("one.gds"), one));
  ASSERT_TRUE(Write(&layout, PathOf("eight.gds"), eight));
  // A second 8-thread write must repeat the same bytes, so the output does not depend on how the
  // threads happen to interleave.
  ASSERT_TRUE(Write(&layout, PathOf("eight_again.gds"), eight));
  const std::string bytes = ReadFile(PathOf("one.gds"));
  EXPECT_TRUE(bytes == ReadFile(PathOf("eight.gds")));
  EXPECT_TRUE(bytes == ReadFile(PathOf("eight_again.gds")));
  test::GdsReadBack a = test::ReadBackGds(PathOf("one.gds"));
  test::GdsReadBack b = test::ReadBackGds(PathOf("eight.gds"));
  ASSERT_TRUE(a.layout && b.layout);
  // There are 202 structures: TOP, LARGE and the 200 cells C0 to C199.
  EXPECT_EQ(b.structures, 202u);
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(layout, kNoHeader),
                               test::DumpLayout(*b.layout, kNoHeader)));
  // The one-thread and eight-thread read-backs must dump the same, including the header line,
  // which the layout comparison above leaves out.
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*a.layout), test::DumpLayout(*b.layout)));
}

}  // namespace
}  // namespace zoru2::gdsii
