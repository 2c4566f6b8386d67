/*
 * Checks the single-threaded GDS reader on byte images built with GdsBuilder. ReadGdsBytes returns
 * whether the read succeeded, the process callbacks recorded as strings in call order, and the log
 * lines, and each test compares those. The cases cover decoding of GDSII reals, the order and
 * contents of library header records, and trimming of string values. They also cover the exact
 * messages for broken records, unreadable paths, structure records, and a callback returning false
 * ending the read.
 */
#include "parser/gds/parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "tests/parser/gds/gds_builder.h"
#include "tests/parser/gds/recording_process.h"

namespace parser::gds::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// These match the date fields that HeaderAndBgnLib and BgnStr write, echoed as year-month-day
// hour:minute:second for both stamps.
const char* const kBgnLibCall = "BgnLib 2024-5-6 7:8:9 / 2024-5-6 7:8:10";
const char* const kBgnStrCall = "BgnStr 2024-1-2 3:4:5 / 2024-1-2 3:4:6";

TEST(GdsRealTest, DecodesExcess64Reals) {
  struct Case {
    const char* name;
    std::string bytes;
    double expected;
  };
  // Besides built values, raw bytes show the decoder accepts unnormalised mantissas: 0x42 0x01 is
  // 1/256 times 16^2 = 1, and 0x4E with only the last byte 7 is 7 times 2^-56 times 16^14 = 7.
  const Case cases[] = {
      {"one", std::string("\x41\x10\0\0\0\0\0\0", 8), 1.0},
      {"zero", std::string(8, '\0'), 0.0},
      {"milli", EncodeReal8(0.001), 0.001},
      {"nano", EncodeReal8(1e-9), 1e-9},
      {"minus_two_and_half", EncodeReal8(-2.5), -2.5},
      {"unnormalised_one", std::string("\x42\x01\0\0\0\0\0\0", 8), 1.0},
      {"exponent_78", std::string("\x4E\0\0\0\0\0\0\x07", 8), 7.0},
  };
  for (const Case& c : cases) {
    // A 20-byte UNITS record holds the case value twice, so both unit reals equal it.
    const auto r = ReadGdsBytes(GdsBuilder()
                                    .HeaderAndBgnLib()
                                    .Ascii(kWordLibName, "L")
                                    .Raw(20, kWordUnits, c.bytes + c.bytes)
                                    .EndLib()
                                    .str());
    ASSERT_TRUE(r.ok) << c.name;
    std::ostringstream want;
    // The recorded second number is the second real times 1e6, as the minimal library shows with
    // 1e-9 reported as 0.001.
    want << "Units " << c.expected << " " << c.expected * 1000000;
    // Index 3 follows the Header, BgnLib and LibName calls.
    EXPECT_EQ(r.calls[3], want.str()) << c.name;
  }
  // A set sign bit with a zero mantissa is -0.0.
  double seen = 1;
  // A process that stores the raw double, so the sign of zero can be checked with signbit.
  struct Units : RecordingProcess {
    double* out;
    bool UnitsProc(double u, double) override {
      *out = u;
      return true;
    }
  } units;
  units.out = &seen;
  ReadGdsBytes(GdsBuilder()
                   .HeaderAndBgnLib()
                   .Ascii(kWordLibName, "L")
                   .Raw(20, kWordUnits, std::string("\x80\0\0\0\0\0\0\0", 8) + EncodeReal8(1e-9))
                   .EndLib()
                   .str(),
               {}, &units);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the next check is the one that sees the sign.
  EXPECT_EQ(seen, 0.0);
  EXPECT_TRUE(std::signbit(seen));
}

TEST(GdsLibraryTest, MinimalLibraryCallsInOrder) {
  // HEADER, BGNLIB, LIBNAME, UNITS, ENDLIB and nothing else.
  const auto r = ReadGdsBytes(GdsBuilder().Library().EndLib().str());
  EXPECT_TRUE(r.ok);
  EXPECT_THAT(r.calls,
              ElementsAre("Header 600", kBgnLibCall, "LibName LIB", "Units 0.001 0.001", "EndLib"));
  EXPECT_TRUE(r.logs.empty());
}

TEST(GdsLibraryTest, AllOptionalHeaderRecords) {
  const std::string font1 = std::string("FONT_A") + std::string(38, '\0');
  const std::string font2 = std::string("F2") + std::string(42, '\0');
  // Every optional library record in the order the reader accepts: six LIBSECUR values form two
  // three-value entries, and FONTS carries two 44-byte NUL-padded names that come back trimmed.
  const auto r = ReadGdsBytes(GdsBuilder()
                                  .HeaderAndBgnLib(5)
                                  .Int16(kWordLibDirSize, {12})
                                  .Ascii(kWordSrfName, "srf")
                                  .Int16(kWordLibSecur, {1, 2, 3, -4, 5, 6})  // two entries
                                  .Ascii(kWordLibName, "MYLIB")
                                  .Ascii(kWordRefLibs, "REF1")
                                  .Raw(4 + 88, kWordFonts, font1 + font2)
                                  .Ascii(kWordAttrTable, "attrs")
                                  .Int16(kWordGenerations, {3})
                                  .Int16(kWordFormat, {1})
                                  .Ascii(kWordMask, "1 2")
                                  .Ascii(kWordMask, "3")
                                  .NoData(kWordEndMasks)
                                  .Units()
                                  .EndLib()
                                  .str());
  EXPECT_TRUE(r.ok);
  EXPECT_THAT(r.calls,
              ElementsAre("Header 5", kBgnLibCall, "LibDirSize 12", "SrfName srf",
                          "LibSecur 1/2/3 -4/5/6", "LibName MYLIB", "RefLibs REF1",
                          "Fonts [FONT_A] [F2]", "AttrTable attrs", "Generations 3", "Format 1",
                          "Mask 1 2", "Mask 3", "EndMasks 1", "Units 0.001 0.001", "EndLib"));
}

TEST(GdsLibraryTest, StringValuesDropEveryTrailingNul) {
  struct Case {
    const char* name;
    std::string data;
    std::string expected;
  };
  // Only trailing NULs are dropped, however many there are; a NUL inside the text stays.
  const Case cases[] = {
      {"one_pad", std::string("ABCDE\0", 6), "ABCDE"},
      {"inner_nul_kept", std::string("AB\0C", 4), std::string("AB\0C", 4)},
      {"many_pads", std::string("AB\0\0\0\0", 6), "AB"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // Raw writes the data as is, so each case's own padding reaches the reader unchanged.
    const auto r =
        ReadGdsBytes(GdsBuilder()
                         .HeaderAndBgnLib()
                         .Raw(static_cast<uint16_t>(4 + c.data.size()), kWordLibName, c.data)
                         .Units()
                         .EndLib()
                         .str());
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.calls[2], "LibName " + c.expected) << c.name;
  }
}

TEST(GdsLibraryTest, FontsOfLengthFourIsAnEmptyList) {
  // A FONTS record of just its 4-byte header yields a Fonts call with no names.
  const auto r = ReadGdsBytes(GdsBuilder()
                                  .HeaderAndBgnLib()
                                  .Ascii(kWordLibName, "L")
                                  .NoData(kWordFonts)
                                  .Units()
                                  .EndLib()
                                  .str());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.calls[3], "Fonts");
}

// Each case is a broken library; the read fails with exactly these log lines.
struct ErrorCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> logs;
};

// Optional library records sit between LIBNAME and UNITS, so each broken one is placed there in an
// otherwise valid library.
std::string LibWith(const std::function<void(GdsBuilder&)>& between_name_and_units) {
  GdsBuilder b;
  b.HeaderAndBgnLib().Ascii(kWordLibName, "L");
  between_name_and_units(b);
  return b.Units().EndLib().str();
}

// Words are decimal record words: BgnLib expects 258 (0x0102) with length 28, and bgnlib_missing
// gets 518, the LIBNAME word, with length 6.
std::string Format(const char* name, int word, const char* rule, int got, int length) {
  return std::string("ERROR: Format error while reading ") + name +
         " record, expect record type (record length): " + std::to_string(word) + rule +
         ", but got " + std::to_string(got) + " (" + std::to_string(length) + ").";
}

const char* const kFailedRead = "ERROR: Failed to read file ";

TEST(GdsLibraryTest, BrokenHeadersFailWithTheirMessage) {
  // format_65535 is reported as -1, so the value is taken as signed 16-bit; in
  // optional_out_of_order the reader, after FORMAT, expects UNITS (773) and meets GENERATIONS
  // (8706).
  const ErrorCase cases[] = {
      {"header_length_8",
       GdsBuilder().Raw(8, kWordHeader, std::string("\x02\x58\0\0", 4)).str(),
       {Format("Header", 2, " (6)", 2, 8)}},
      {"bgnlib_missing",
       GdsBuilder().Int16(kWordHeader, {600}).Ascii(kWordLibName, "L").str(),
       {Format("BgnLib", 258, " (28)", 518, 6)}},
      {"libsecur_not_multiple_of_six",
       GdsBuilder().HeaderAndBgnLib().Int16(kWordLibSecur, {1, 2, 3, 4, 5}).str(),
       {"ERROR: Missing some data in Access Control List(ACL), each ACL consists three data."}},
      {"libsecur_too_long",
       GdsBuilder().HeaderAndBgnLib().Raw(202, kWordLibSecur, std::string(198, '\0')).str(),
       {Format("LibSecur", 15106, " (>=10 and <=196)", 15106, 202)}},
      {"fonts_not_multiple_of_44",
       LibWith([](GdsBuilder& b) { b.Raw(50, kWordFonts, std::string(46, 'x')); }),
       {"ERROR: Each name should padded with nulls if it is shorter than 44 bytes."}},
      {"generations_1",
       LibWith([](GdsBuilder& b) { b.Int16(kWordGenerations, {1}); }),
       {"ERROR: The value of generations must be at least 2 and not more than 99, while current "
        "generations value is: 1."}},
      {"generations_100",
       LibWith([](GdsBuilder& b) { b.Int16(kWordGenerations, {100}); }),
       {"ERROR: The value of generations must be at least 2 and not more than 99, while current "
        "generations value is: 100."}},
      {"format_2",
       LibWith([](GdsBuilder& b) { b.Int16(kWordFormat, {2}); }),
       {"ERROR: The two possible values for format are: 0 (archive format), 1 (filtered "
        "format), while current is: 2."}},
      {"format_65535",
       LibWith([](GdsBuilder& b) { b.Int16(kWordFormat, {65535}); }),
       {"ERROR: The two possible values for format are: 0 (archive format), 1 (filtered "
        "format), while current is: -1."}},
      {"attrtable_too_long",
       LibWith([](GdsBuilder& b) { b.Raw(50, kWordAttrTable, std::string(46, 'a')); }),
       {Format("AttrTable", 8966, " (>=4 and <= 48)", 8966, 50)}},
      {"optional_out_of_order",  // FORMAT before GENERATIONS: GENERATIONS meets UNITS' check
       LibWith([](GdsBuilder& b) { b.Int16(kWordFormat, {0}).Int16(kWordGenerations, {3}); }),
       {Format("Units", 773, " (20)", 8706, 6)}},
      {"textnode_in_structure",
       GdsBuilder().Library().BgnStr("A").NoData(0x1400).EndStr().EndLib().str(),
       {"ERROR: Format error unknown record type: 5120."}},
      {"no_endlib",
       GdsBuilder().Library().BgnStr("A").EndStr().str(),
       {"ERROR: Can not get int16 value.", "ERROR: Format error unknown record type: 0."}},
      {"file_ends_inside_units",
       GdsBuilder().HeaderAndBgnLib().Ascii(kWordLibName, "L").str() +
           std::string("\x00\x14\x03\x05\x41\x10", 6),
       {"ERROR: Can not get int64 value."}},
      {"file_ends_inside_header_word",
       GdsBuilder().Library().str() + std::string("\x00", 1),
       {"ERROR: Can not get int16 value.", "ERROR: Format error unknown record type: 0."}},
  };
  for (const ErrorCase& c : cases) {
    const auto r = ReadGdsBytes(c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    // Every failure adds two lines after the case's own messages, and this guard keeps the slicing
    // and the index size minus 2 in range.
    ASSERT_GE(r.logs.size(), c.logs.size() + 1) << c.name;
    std::vector<std::string> head(r.logs.begin(), r.logs.begin() + c.logs.size());
    EXPECT_THAT(head, ElementsAreArray(c.logs)) << c.name;
    // The read entry closes with the offset and the failure.
    EXPECT_EQ(r.logs[r.logs.size() - 2].rfind("INFO: Current file offset is: ", 0), 0u) << c.name;
    EXPECT_EQ(r.logs.back().rfind(kFailedRead, 0), 0u) << c.name;
    EXPECT_EQ(r.logs.size(), c.logs.size() + 2) << c.name;
  }
}

TEST(GdsLibraryTest, UnreadablePathsFail) {
  RecordingProcess process;
  RecordingParser parser(&process);
  // With no path set, Read fails before any file is opened.
  EXPECT_FALSE(parser.Read());
  EXPECT_THAT(parser.logs, ElementsAre("ERROR: File name is null."));
  parser.logs.clear();
  parser.SetPath("/nonexistent/dir/x.gds");
  EXPECT_FALSE(parser.Read());
  EXPECT_THAT(parser.logs, ElementsAre("ERROR: Can't open file '/nonexistent/dir/x.gds'."));
  // A null process makes even a complete file fail.
  RecordingParser no_process(nullptr);
  no_process.SetPath(WriteTempFile("np.gds", GdsBuilder().Library().EndLib().str()));
  EXPECT_FALSE(no_process.Read());
}

TEST(GdsStructureTest, StructureRecordsAndStrClass) {
  const auto r = ReadGdsBytes(GdsBuilder()
                                  .Library()
                                  .BgnStr("TOP")
                                  .Int16(kWordStrClass, {7})
                                  .EndStr()
                                  .BgnStr("EMPTY")
                                  .EndStr()
                                  .EndLib()
                                  .str());
  EXPECT_TRUE(r.ok);
  EXPECT_THAT(StructurePart(r.calls),
              ElementsAre(kBgnStrCall, "StrName TOP", "StrClass 7", "EndStr", kBgnStrCall,
                          "StrName EMPTY", "EndStr", "EndLib"));
}

TEST(GdsStructureTest, StrNameProcFalseEndsTheRead) {
  RecordingProcess process;
  // Returning false from the StrName callback stops the read at once: no EndStr, nothing of
  // structure B, and the read reports failure.
  process.str_name_result = false;
  const auto r =
      ReadGdsBytes(GdsBuilder().Library().BgnStr("A").EndStr().BgnStr("B").EndStr().EndLib().str(),
                   {}, &process);
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(StructurePart(r.calls), ElementsAre(kBgnStrCall, "StrName A"));
}

TEST(GdsStructureTest, RecordsAfterEndLibAreNotRead) {
  // The eight bytes after ENDLIB are never parsed, so the read still succeeds.
  const auto r = ReadGdsBytes(GdsBuilder().Library().EndLib().Bytes("garbage!").str());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.calls.back(), "EndLib");
}

TEST(GdsStructureTest, LoosePropertyMakesLaterEndElChecked) {
  // An ENDEL met by the loop on its own is passed over until a property has
  // appeared outside an element; from then on it is checked and reported.
  const auto r = ReadGdsBytes(GdsBuilder()
                                  .Library()
                                  .BgnStr("A")
                                  .EndEl()
                                  .Int16(kWordPropAttr, {5})
                                  .Ascii(kWordPropValue, "v")
                                  .EndEl()
                                  .EndStr()
                                  .EndLib()
                                  .str());
  EXPECT_TRUE(r.ok);
  // Only the second ENDEL, met after the loose property, shows up as a call.
  EXPECT_THAT(StructurePart(r.calls),
              ElementsAre(kBgnStrCall, "StrName A", "Prop 5=v", "EndEl", "EndStr", "EndLib"));
}

}  // namespace
}  // namespace parser::gds::test
