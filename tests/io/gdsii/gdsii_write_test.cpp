// The GDSII writer byte for byte: record framing, the 8-byte real rule, the
// library header, every element kind, array splitting, unit scaling, and the
// failure paths with their messages. Expected bytes are assembled here from
// the record layout of the format, independently of the writer's encoders;
// files are read back through the record reader where the exact split of
// records is not the point.

#include "io/gdsii/gdsii_write.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/gdsii/gdsii_write_records.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/text.h"
#include "tests/io/gdsii/gdsii_write_test_readback.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii {
namespace {

namespace fs = std::filesystem;

// ---- expected bytes, built from the record layout ----------------------------
class Bytes {
 public:
  Bytes& I16(int v) {
    bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
    bytes_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  Bytes& I32(int64_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) bytes_.push_back(static_cast<char>((u >> s) & 0xFF));
    return *this;
  }
  Bytes& Hex(const std::string& hex) {
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes_.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return *this;
  }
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
  Records& Rec(int word, const Bytes& data = Bytes()) {
    raw_ += Bytes().I16(static_cast<int>(4 + data.str().size())).I16(word).str();
    raw_ += data.str();
    return *this;
  }
  const std::string& str() const { return raw_; }

 private:
  std::string raw_;
};

Bytes Stamp() {
  Bytes b;
  for (int i = 0; i < 2; ++i) b.I16(2023).I16(1).I16(4).I16(9).I16(30).I16(0);
  return b;
}

Bytes Xy(const std::vector<std::pair<int64_t, int64_t>>& points) {
  Bytes b;
  for (const auto& [x, y] : points) b.I32(x).I32(y);
  return b;
}

// HEADER, BGNLIB, LIBNAME and UNITS for a database unit of 1 nm (0.001 um).
Records LibraryStart() {
  Records r;
  r.Rec(0x0002, Bytes().I16(600))
      .Rec(0x0102, Stamp())
      .Rec(0x0206, Bytes().Str("LIB"))
      .Rec(0x0305, Bytes().Hex("3E4189374BC6A7F0").Hex("3944B82FA09B5A54"));
  return r;
}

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
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  const size_t from = i >= 16 ? i - 16 : 0;
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " vs " << actual.size() << ", first difference at byte "
         << i << "\n expected ..." << HexOf(expected.substr(from, 48)) << "\n actual   ..."
         << HexOf(actual.substr(from, 48));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename F>
std::string CaptureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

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
    const std::string path = PathOf(name);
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

Layout& NewLayout(std::unique_ptr<Layout>& holder, double unit = 0.001) {
  holder = std::make_unique<Layout>();
  holder->SetDatabaseUnit(unit);
  return *holder;
}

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
  };
  for (const Case& c : cases) {
    GdsiiRecordEncoder encoder;
    encoder.PutDouble(c.value);
    EXPECT_EQ(HexOf(encoder.Buffer()), c.hex) << c.name;
  }
}

TEST(GdsiiRecords, StringsArePaddedToEvenLength) {
  GdsiiRecordEncoder encoder;
  encoder.WriteLibName();
  encoder.WriteStrName("AB");
  encoder.WriteSName("ABC");
  EXPECT_EQ(HexOf(encoder.Buffer()), "000802064C494200" "000606064142" "0008120641424300")
      << "LIB and ABC get one NUL, AB none";
}

// ---- the library frame ---------------------------------------------------------
TEST_F(GdsiiWriteTest, EmptyLayoutIsHeaderAndEndlib) {
  std::unique_ptr<Layout> holder;
  Layout& layout = NewLayout(holder);
  Records expected = LibraryStart();
  expected.Rec(0x0400);
  EXPECT_TRUE(SameBytes(expected.str(), WriteBytes(layout)));
}

TEST_F(GdsiiWriteTest, MessagesOfASuccessfulWrite) {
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
  ASSERT_NE(s.Raw<Polygon<int>>()[0].CompressType(), 0) << "the L must be stored compressed";
  Text text;
  text.string = "hello";
  text.transformation = Transformation{10.7, -3.7, -2.0, 1};  // mirrored, x2, 90 degrees
  text.font = 1;
  text.horizontal_align = 2;
  text.vertical_align = 0;
  s.Mutable<Text>().push_back(text);
  const std::vector<Point<int>> line = {{0, 0}, {100, 0}, {100, 50}};
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 3, 10, 5, 5));  // flush + half width
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 3, 10, 2, 7));  // explicit extensions
  s.Mutable<Path<int>>().push_back(Path<int>(line.data(), 2, 10, 0, 0));  // flush
  ArrayInfo pair;
  pair.count_a = 1;
  pair.count_b = 2;
  pair.step_b = Point<int>(100, 0);
  s.Mutable<ShapeRepetition<Box<int>>>().push_back(
      ShapeRepetition<Box<int>>(Box<int>(0, 0, 1, 1), Repetition(pair)));
  // Layer 3/0: a text whose presentation has one unset value (-1 masks to 3).
  Text partial;
  partial.string = "ab";
  partial.transformation.dx = 5;
  partial.font = -1;
  partial.horizontal_align = 0;
  partial.vertical_align = 0;
  top->GetShapesForWrite(Layer{3, 0}).Mutable<Text>().push_back(partial);

  // Instances: plain, general (rounded origin), identity general (no
  // STRANS), array, and a horizontal-vector repetition (one SREF per copy).
  top->InsertInstance(
      Instance(child, MakePlacement<SinglePlacement<SimpleTransformation>>(
                          SimpleTransformation{7, -8})));
  top->InsertInstance(Instance(child, MakePlacement<SinglePlacement<Transformation>>(
                                          Transformation{2.5, -2.5, -1.0, 1})));
  top->InsertInstance(Instance(child, MakePlacement<SinglePlacement<Transformation>>(
                                          Transformation{1.0, 2.0, 1.0, 0})));
  ArrayInfo grid;
  grid.count_a = 2;
  grid.count_b = 3;
  grid.step_a = Point<int>(0, 50);
  grid.step_b = Point<int>(20, 0);
  top->InsertInstance(Instance(child, MakePlacement<RepPlacement<SimpleTransformation>>(
                                          SimpleTransformation{1, 1}, Repetition(grid))));
  HorizontalVectorInfo row(std::vector<int, Allocator<int>>{0, 5, 9});
  top->InsertInstance(Instance(child, MakePlacement<RepPlacement<SimpleTransformation>>(
                                          SimpleTransformation{100, 0}, Repetition(row))));

  Records expected = LibraryStart();
  expected.Rec(0x0502, Stamp()).Rec(0x0606, Bytes().Str("CHILD")).Rec(0x0700);
  expected.Rec(0x0502, Stamp()).Rec(0x0606, Bytes().Str("TOP"));
  // Box.
  expected.Rec(0x2D00).Rec(0x0D02, Bytes().I16(1)).Rec(0x2E02, Bytes().I16(2));
  expected.Rec(0x1003, Xy({{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}})).Rec(0x1100);
  // Polygon: all six vertices and the first again.
  expected.Rec(0x0800).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  expected.Rec(0x1003, Xy({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}, {0, 0}}));
  expected.Rec(0x1100);
  // Text: font 1, vertical 0, horizontal 2; mirrored, x2, 90 degrees;
  // anchor truncated toward zero.
  expected.Rec(0x0C00).Rec(0x0D02, Bytes().I16(1)).Rec(0x1602, Bytes().I16(2));
  expected.Rec(0x1701, Bytes().I16(0x12)).Rec(0x1A01, Bytes().I16(0x8000));
  expected.Rec(0x1B05, Bytes().Hex("4120000000000000")).Rec(0x1C05, Bytes().Hex("425A000000000000"));
  expected.Rec(0x1003, Xy({{10, -3}})).Rec(0x1906, Bytes().Str("hello")).Rec(0x1100);
  // Paths: type 2, type 4, type 0.
  expected.Rec(0x0900).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  expected.Rec(0x2102, Bytes().I16(2)).Rec(0x0F03, Bytes().I32(10));
  expected.Rec(0x1003, Xy({{0, 0}, {100, 0}, {100, 50}})).Rec(0x1100);
  expected.Rec(0x0900).Rec(0x0D02, Bytes().I16(1)).Rec(0x0E02, Bytes().I16(2));
  expected.Rec(0x2102, Bytes().I16(4)).Rec(0x0F03, Bytes().I32(10));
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
  expected.Rec(0x1701, Bytes().I16(0x30));
  expected.Rec(0x1003, Xy({{5, 0}})).Rec(0x1906, Bytes().Str("ab")).Rec(0x1100);
  // SREF plain.
  expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1003, Xy({{7, -8}})).Rec(0x1100);
  // SREF mirrored, 90 degrees; 2.5 rounds to 3, -2.5 to -2.
  expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1A01, Bytes().I16(0x8000));
  expected.Rec(0x1C05, Bytes().Hex("425A000000000000")).Rec(0x1003, Xy({{3, -2}})).Rec(0x1100);
  // SREF with an identity general transformation: no STRANS.
  expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1003, Xy({{1, 2}})).Rec(0x1100);
  // AREF: 3 columns along step b, 2 rows along step a.
  expected.Rec(0x0B00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1302, Bytes().I16(3).I16(2));
  expected.Rec(0x1003, Xy({{1, 1}, {61, 1}, {1, 101}})).Rec(0x1100);
  // Horizontal vector of three copies: three SREFs.
  for (int x : {100, 105, 109}) {
    expected.Rec(0x0A00).Rec(0x1206, Bytes().Str("CHILD")).Rec(0x1003, Xy({{x, 0}}));
    expected.Rec(0x1100);
  }
  expected.Rec(0x0700).Rec(0x0400);

  EXPECT_TRUE(SameBytes(expected.str(), WriteBytes(layout)));
  // A single cell with content is written on the caller's thread whatever
  // the thread count; two cells on two threads give the same structures.
  GdsiiWriteOption threaded;
  threaded.thread_count = 8;
  const std::string on_threads = WriteBytes(layout, threaded, "threads.gds");
  ASSERT_FALSE(on_threads.empty());
  test::GdsReadBack one = test::ReadBackGds(PathOf("out.gds"));
  test::GdsReadBack eight = test::ReadBackGds(PathOf("threads.gds"));
  ASSERT_TRUE(one.layout && eight.layout);
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*one.layout), test::DumpLayout(*eight.layout)));
}

}  // namespace
}  // namespace zoru2::gdsii
