/*
 * Runs the MEBES parser over fixtures built with MebesBytes and compares the full list of callback
 * lines. RecordingProcess writes one line per callback and answers false on the one whose line
 * starts with `refuse`. CapturingParser checks each log message's level prefix and keeps only the
 * text after the source position. ParseBytes links the two through an in-memory FILE. A
 * parameterized suite checks that each cut, unknown or refused input fails with its exact message
 * sequence; FileLevelErrors goes through Parse with real paths.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/mebes/parser.h"
#include "tests/parser/mebes/mebes_bytes.h"
#include "tests/support/test_env.h"

namespace parser::mebes {
namespace {

using zoru2::test::MebesBytes;
using zoru2::test::Mode1Texts;

// Records every callback as one line.
class RecordingProcess : public Process {
 public:
  std::vector<std::string> lines;
  // The callback whose line starts with this text answers false.
  std::string refuse;

  bool ModeProc(uint8_t mode) override { return Add("mode " + std::to_string(mode)); }
  bool UnitProc(double unit) override {
    std::ostringstream s;
    // At 17 significant digits any rounding error in the unit would show. "unit 0.001" therefore
    // means the parser produced the double nearest 0.001.
    s.precision(17);
    s << "unit " << unit;
    return Add(s.str());
  }
  bool StripeHeightProc(uint16_t h) override { return Add("stripe_height " + std::to_string(h)); }
  bool ChipWidthHeightProc(uint32_t w, uint32_t h) override {
    return Add("chip " + std::to_string(w) + " " + std::to_string(h));
  }
  // The date fields are passed on as text. Mode 1 gives "12/5/2026" from numbers, while other
  // modes give "12/05/26" from raw bytes.
  bool MonthDayYearProc(const std::string& m, const std::string& d, const std::string& y) override {
    return Add("date " + m + "/" + d + "/" + y);
  }
  // The line carries the byte length and a printable copy, so a zero directory of 8 bytes shows as
  // "property 8 ........".
  bool PropertyProc(const std::string& text) override {
    return Add("property " + std::to_string(text.size()) + " " + Printable(text));
  }
  bool StripeNumberProc(const uint32_t& n) override { return Add("stripe " + std::to_string(n)); }
  bool EndStripeProc() override { return Add("end_stripe"); }
  bool SegmentNumberProc(const uint32_t& n) override { return Add("segment " + std::to_string(n)); }
  bool BoxProc(const Box& b) override { return Add("box " + Join({b.x, b.y, b.width, b.height})); }
  bool TrapezoidProc(const Trapezoid& t) override {
    return Add("trapezoid " + std::to_string(t.type) + " " + Join({t.x, t.y, t.width, t.height}) +
               " " + std::to_string(t.delta_x1) + " " + std::to_string(t.delta_x2));
  }
  bool RepetitionProc(const Repetition& r) override {
    return Add("array " + std::to_string(r.type) + " " +
               Join({r.x_count, r.y_count, r.base_x, r.base_y, r.x_pitch, r.y_pitch}));
  }
  bool EndLibProc() override { return Add("end_lib"); }

 private:
  // Every callback is recorded, including the refused one. The answer is false only when refuse is
  // non-empty and the line starts with it.
  bool Add(const std::string& line) {
    lines.push_back(line);
    return refuse.empty() || line.rfind(refuse, 0) != 0;
  }
  static std::string Join(std::initializer_list<int64_t> values) {
    std::string out;
    for (int64_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
  }
  // Bytes outside printable ASCII (32–126) become '.', so zero bytes and control bytes compare as
  // plain text.
  static std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) out += (c >= 32 && c < 127) ? c : '.';
    return out;
  }
};

// Keeps every message; the level prefix is checked, the position dropped.
class CapturingParser : public Parser {
 public:
  std::vector<std::string> messages;
  // kNames is indexed by the level directly. The text is taken from after the first "] " that
  // follows "[parser.cpp:".
  void WriteLog(const LogLevel& level, const std::string& message) override {
    static const char* const kNames[] = {"[INFO] ", "[WARNING] ", "[ERROR] "};
    EXPECT_EQ(message.rfind(kNames[level], 0), 0u) << message;
    // "[LEVEL] [parser.cpp:123] text"
    const size_t close = message.find("] ", message.find("[parser.cpp:"));
    EXPECT_NE(close, std::string::npos) << message;
    messages.push_back(message.substr(close + 2));
  }
};

struct Outcome {
  bool ok = false;
  std::vector<std::string> calls;
  std::vector<std::string> messages;
};

// fmemopen needs a writable buffer, so the bytes are copied first; the copy outlives fclose. An
// empty refuse means no callback refuses.
Outcome ParseBytes(const std::string& bytes, const std::string& refuse = "") {
  RecordingProcess process;
  process.refuse = refuse;
  CapturingParser parser;
  parser.SetProcess(&process);
  std::string copy = bytes;
  std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
  EXPECT_NE(file, nullptr);
  Outcome out;
  out.ok = parser.ParseFile(file);
  std::fclose(file);
  out.calls = process.lines;
  out.messages = parser.messages;
  return out;
}

using Lines = std::vector<std::string>;

// The mode 1 header of unit 0.001 (268435.456 as 28-bit fixed point
// rounds to 268435), stripe height 256, chip 100000 x 50000.
MebesBytes Mode1File(size_t segments = 1) {
  // Pad fills the header to the 2048-byte block boundary with a skip word and zeros. segments sets
  // the size of the zero directory, 4 * (segments + 1) bytes.
  MebesBytes b;
  b.Mode1Header(268435, 256, 100000, 50000, Mode1Texts(segments)).Pad();
  return b;
}

// Matches Mode1File() with one segment only. The second property is the 8-byte zero directory, 4 *
// (1 + 1), shown as dots.
Lines Mode1HeaderCalls() {
  return {"mode 1",
          "unit 0.001",
          "stripe_height 256",
          "chip 100000 50000",
          "date 12/5/2026",
          "property 12 PATTERNXX.XX",
          "property 8 ........",
          "property 40                                         "};
}

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Box(5, 6, 7, 8) writes code ((8 - 1) << 6) | 16, then width, x and y. That is why the expected
// line reads "box 5 6 7 8" in x, y, width, height order.
TEST(MebesParser, Mode1RecordsInFileOrder) {
  MebesBytes b = Mode1File();
  b.Segment(1).Stripe(3);
  b.Box(5, 6, 7, 8);
  // 0x3FD0 is (255 << 6) | 16, so the height is 256; the words give width 1, x 2, y 3, hence "box
  // 2 3 1 256".
  b.U16(0x3FD0).U16(1).U16(2).U16(3);  // a box of height 256
  b.Array(10, 20, 3, 2).Box(0, 0, 4, 4);
  // Code 15 is reported as "array 15 1 1 0 0 0 0": counts of one and zero base and pitches.
  b.U16(15).Box(1, 1, 2, 2);  // the previous array again
  // Type 17 reports its one shift as both deltas (-32 -32), and type 18 reports a zero second
  // delta.
  b.Trapezoid(17, 160, 7, 320, 16, -32);
  // -0x200000 is -2097152, the lowest value of the 22-bit shift field.
  b.Trapezoid(18, 16, 0, 32, 4, -0x200000);  // the most negative shift
  // x = 0x1F0000 (2031616) and width 0x1FFFF0 (2097136) need bits 16–20 from the high word. Type
  // 19 encodes d2, reported as the second delta 2097151 with the first 0.
  b.Trapezoid(19, 0x1F0000, 1, 0x1FFFF0, 1, 0, 0x1FFFFF);
  // Type 20: Y in 10 bits, bits 16-21 of a negative D2 in the top of word 3.
  b.Trapezoid(20, 32, 1023, 64, 1024, 48, -80);
  b.EndStripe().EndData();
  Outcome out = ParseBytes(b.str());
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.calls,
            Concat(Mode1HeaderCalls(),
                   {"segment 1", "stripe 3", "box 5 6 7 8", "box 2 3 1 256",
                    "array 21 3 2 0 0 10 20", "box 0 0 4 4", "array 15 1 1 0 0 0 0", "box 1 1 2 2",
                    "trapezoid 17 160 7 320 16 -32 -32", "trapezoid 18 16 0 32 4 -2097152 0",
                    "trapezoid 19 2031616 1 2097136 1 0 2097151",
                    "trapezoid 20 32 1023 64 1024 48 -80", "end_stripe", "end_lib"}));
  EXPECT_TRUE(out.messages.empty());
}

TEST(MebesParser, OtherModeHeaderSegmentsAndArrays) {
  // 268435456 is 2^28, so the 28-bit fixed-point unit reads as exactly 1.
  MebesBytes b;
  // Mode 3: no skip to a block boundary after the header, the date as text,
  // word stripe numbers, the segment number in the code word's high byte,
  // arrays with base x and y first.
  b.OtherHeader(3, 268435456, 1024, 10, 20, {"AB", "CDEF"});
  // 0x050A carries segment 5 in its high byte; the next two words lead to "stripe 7".
  b.U16(0x050A).U16(2).U16(7);
  // Code 14 takes base 100, 200, pitches 5, 6, then counts 2, 3. It is reported as "array 14 2 3
  // 100 200 5 6".
  b.U16(14).U16(100).U16(200).U16(5).U16(6).U16(2).U16(3).Box(1, 2, 3, 4);
  b.EndStripe().U16(0x010C).EndData();
  Outcome out = ParseBytes(b.str());
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.calls, (Lines{"mode 3", "unit 1", "stripe_height 1024", "chip 10 20",
                              "date 12/05/26", "property 2 AB", "property 4 CDEF", "segment 5",
                              "stripe 7", "array 14 2 3 100 200 5 6", "box 1 2 3 4", "end_stripe",
                              "segment 1", "end_lib"}));
}

TEST(MebesParser, CodeWordZeroEndsStripeAndLibrary) {
  MebesBytes b = Mode1File();
  // Code 0 in the stripe returns to library level without end_stripe; code
  // 0 at library level ends the parse with success and without end_lib.
  b.Segment(1).Stripe(1).Box(0, 0, 1, 1).U16(0).Stripe(2).EndStripe().U16(0);
  b.Segment(2);  // never reached
  Outcome out = ParseBytes(b.str());
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.calls, Concat(Mode1HeaderCalls(),
                              {"segment 1", "stripe 1", "box 0 0 1 1", "stripe 2", "end_stripe"}));
}

TEST(MebesParser, SkipRecordsMoveToTheNextBlock) {
  MebesBytes b = Mode1File();
  b.Segment(1).Stripe(1).Box(0, 0, 1, 1);
  // A skip at figure level and one at library level; the bytes skipped
  // would otherwise read as records.
  b.U16(9).U16(16).U16(1);
  // 0x55 filler up to offset 4096; the library-level skip then jumps past the 0x77 filler to 6144,
  // where Segment(2) starts.
  b.Raw(std::string(4096 - b.size(), '\x55'));
  b.EndStripe().U16(9).Raw(std::string(6144 - b.size(), '\x77'));
  b.Segment(2).EndData();
  Outcome out = ParseBytes(b.str());
  EXPECT_TRUE(out.ok) << ::testing::PrintToString(out.messages);
  EXPECT_EQ(out.calls, Concat(Mode1HeaderCalls(), {"segment 1", "stripe 1", "box 0 0 1 1",
                                                   "end_stripe", "segment 2", "end_lib"}));
}

TEST(MebesParser, HeaderEndingOnABoundaryIsNotSkipped) {
  // Pattern name, directory, description, and a fourth text sized so the
  // header ends exactly at 2048: the segment record follows at once.
  const size_t fixed = 22 + (2 + 12) + (4 + 8) + (2 + 40) + 2;
  std::vector<std::string> texts = Mode1Texts(1);
  texts.push_back(std::string(2048 - fixed, 'p'));
  MebesBytes b;
  b.Mode1Header(268435, 256, 1, 1, texts);
  ASSERT_EQ(b.size(), 2048u);
  b.Segment(4).EndData();
  Outcome out = ParseBytes(b.str());
  EXPECT_TRUE(out.ok);
  ASSERT_GE(out.calls.size(), 2u);
  // The last call is end_lib, so "segment 4" is second from the end.
  EXPECT_EQ(out.calls[out.calls.size() - 2], "segment 4");
}

TEST(MebesParser, FewerThanTwoPropertiesWarnOnce) {
  MebesBytes b;
  // One text only; the read still succeeds after a single warning.
  b.OtherHeader(2, 268435, 256, 1, 1, {"XY"}).U16(0x010A).EndData();
  Outcome out = ParseBytes(b.str());
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.messages, Lines{"Number of properties is less than 2."});
}

struct FailureCase {
  const char* name;
  std::string bytes;
  std::string refuse;  // callback that answers false
  Lines messages;
};

// Test names and messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  // Header plus segment 1 and stripe 1, so the records added next are read at figure level.
  auto file = [] {
    MebesBytes b = Mode1File();
    b.Segment(1).Stripe(1);
    return b;
  };
  {
    MebesBytes b = file();
    // The expected messages show the reader tries both missing words, y and x, before giving up on
    // the box.
    b.U16(16).U16(1);  // box cut after its width
    cases.push_back(
        {"truncated_box",
         b.str(),
         "",
         {"Failed to get uint16 number.", "Failed to get uint16 number.", "Failed to proc box."}});
  }
  {
    MebesBytes b = file();
    b.Trapezoid(20, 0, 0, 16, 1, 0, 16);
    std::string s = b.str();
    // Dropping the last 2 bytes removes the final word of the type 20 trapezoid.
    s.resize(s.size() - 2);
    cases.push_back({"truncated_trapezoid",
                     s,
                     "",
                     {"Failed to get uint16 number.", "Failed to proc trapezoid."}});
  }
  {
    MebesBytes b = file();
    b.U16(21).U16(1).U16(2);
    cases.push_back({"truncated_array",
                     b.str(),
                     "",
                     {"Failed to get uint16 number.", "Failed to get uint16 number.",
                      "Failed to proc array."}});
  }
  {
    MebesBytes b = file();
    // After EndStripe the file ends. The failed read reaches the library dispatch as record 255.
    b.EndStripe();  // the file ends at library level
    cases.push_back(
        {"missing_end",
         b.str(),
         "",
         {"Failed to get uint16 number.", "Failed to recognize the record '255' in lib."}});
  }
  {
    MebesBytes b = file();
    // Code 7 inside a stripe has no figure meaning; code 3 at library level is likewise unknown.
    b.U16(7);
    cases.push_back(
        {"unknown_figure", b.str(), "", {"Failed to recognize the record '7' in cell."}});
  }
  {
    MebesBytes b = Mode1File();
    b.U16(3);
    cases.push_back(
        {"unknown_library_record", b.str(), "", {"Failed to recognize the record '3' in lib."}});
  }
  {
    MebesBytes b = Mode1File();
    // The stripe code is followed by only half of its 32-bit number; the segment case below has
    // none of it.
    b.U16(13).U16(0);
    cases.push_back({"truncated_stripe_number",
                     b.str(),
                     "",
                     {"Failed to get uint32 number.", "Failed to proc stripe number."}});
  }
  {
    MebesBytes b = Mode1File();
    b.U16(12);
    cases.push_back({"truncated_segment_number",
                     b.str(),
                     "",
                     {"Failed to get uint32 number.", "Failed to proc segment number."}});
  }
  {
    // A property length of 2^31 words over a file of a few bytes: the text
    // is collected as it arrives and the parse fails at the end of the file.
    MebesBytes b;
    // A hand-built mode 1 header with two texts. The second uses the 32-bit length 0x80000000
    // words but is followed by only "xy".
    b.U16(0x0201).U32(1).U16(256).U32(1).U32(1).U16(1).U16(1).U16(2000);
    b.U16(2).Raw("abcd").U32(0x80000000).Raw("xy");
    cases.push_back({"property_longer_than_file",
                     b.str(),
                     "",
                     {"Failed to get string.", "Failed to proc property."}});
  }
  {
    MebesBytes b;
    b.U16(0x0201).U32(1).U16(256);
    cases.push_back({"truncated_chip",
                     b.str(),
                     "",
                     {"Failed to get uint32 number.", "Failed to get uint32 number.",
                      "Failed to proc chip width/height."}});
  }
  {
    MebesBytes b;
    b.U16(0x0201).U32(1).U16(256).U32(1).U32(1).U16(1);
    cases.push_back({"truncated_date",
                     b.str(),
                     "",
                     {"Failed to get uint16 number.", "Failed to get uint16 number.",
                      "Failed to proc month/day/year."}});
  }
  {
    MebesBytes b = Mode1File();
    std::string s = b.str();
    // 92 bytes are the 90 header bytes plus the skip word, well short of the 2048 boundary.
    s.resize(92);  // the header, then only the skip word of its padding
    // The file ends before the block boundary: it was cut short.
    cases.push_back({"header_block_cut", s, "", {"Failed to skip to the next block."}});
  }
  {
    MebesBytes b = file();
    // A figure-level skip followed by only 10 bytes, far short of the block end.
    b.Box(0, 0, 1, 1).U16(9).Raw(std::string(10, '\0'));
    cases.push_back({"figure_block_cut", b.str(), "", {"Failed to skip to the next block."}});
  }
  {
    MebesBytes b = file();
    // One valid file is reused with different refusal prefixes. "stripe " has a trailing space so
    // it does not match "stripe_height". Refusing end_stripe or end_lib fails without a message,
    // and refusing mode is reported as a header failure.
    b.Box(0, 0, 1, 1).EndStripe().EndData();
    cases.push_back({"refused_box", b.str(), "box", {"Failed to proc box."}});
    cases.push_back({"refused_unit", b.str(), "unit", {"Failed to proc unit."}});
    cases.push_back({"refused_stripe", b.str(), "stripe ", {"Failed to proc stripe number."}});
    cases.push_back({"refused_segment", b.str(), "segment", {"Failed to proc segment number."}});
    cases.push_back({"refused_end_stripe", b.str(), "end_stripe", {}});
    cases.push_back({"refused_end_lib", b.str(), "end_lib", {}});
    cases.push_back({"refused_property", b.str(), "property", {"Failed to proc property."}});
    cases.push_back({"refused_mode", b.str(), "mode", {"Failed to proc header."}});
  }
  return cases;
}

class MebesParserFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MebesParserFailure, FailsWithItsMessages) {
  const FailureCase& c = GetParam();
  Outcome out = ParseBytes(c.bytes, c.refuse);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.messages, c.messages);
}

// Test names come from the case names, so each name must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Mebes, MebesParserFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Parse with a path reports a missing file by name. A valid file still fails before SetProcess,
// with the null-process message.
TEST(MebesParser, FileLevelErrors) {
  RecordingProcess process;
  CapturingParser parser;
  const std::string dir = zoru2::test::MakeTempDir("mebes_parser");
  EXPECT_FALSE(parser.Parse(dir + "/missing.mb"));
  EXPECT_EQ(parser.messages.back(), "Cannot find mebes file '" + dir + "/missing.mb'.");
  const std::string path = dir + "/file.mb";
  MebesBytes b = Mode1File();
  b.EndData();
  std::ofstream(path, std::ios::binary) << b.str();
  EXPECT_FALSE(parser.Parse(path));
  EXPECT_EQ(parser.messages.back(), "Process is null, please set process first.");
  parser.SetProcess(&process);
  EXPECT_TRUE(parser.Parse(path));
  EXPECT_EQ(process.lines.back(), "end_lib");
  // A parser reads several files one after the other.
  EXPECT_TRUE(parser.Parse(path));
  // The process is not reset between parses: each parse adds the eight header lines and end_lib,
  // giving 18 lines.
  EXPECT_EQ(process.lines.size(), 2 * Mode1HeaderCalls().size() + 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parser::mebes
