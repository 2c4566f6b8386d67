/*
 * Runs the GDS reader over small libraries built in memory, and checks per element kind the exact
 * Process calls and log lines. RunCases wraps each case's element records in a structure "S".
 * Before comparing, it strips the fixed structure calls and, for a failed read, the two closing
 * log lines. The cases cover derived values (dropped closing points, path extensions, AREF steps
 * and splits), warnings after which the read still succeeds, errors that stop it, and callbacks
 * that return false. They also cover text skipping and the layer filter. The last test cuts one
 * full file at every byte.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "parser/gds/parser.h"
#include "tests/parser/gds/gds_builder.h"
#include "tests/parser/gds/recording_process.h"

namespace parser::gds::test {
namespace {

using ::testing::ElementsAreArray;

// One element case: the records of the element (inside structure "S"), the
// reader options, and what the Process and the log must see.
struct ElementCase {
  // Streamed with every failed expectation, so a mismatch names its case.
  const char* name;
  // Records of one or more elements. RunCases places them between BGNSTR "S" and ENDSTR.
  GdsBuilder element;
  // For a failed read this lists every call after StrName up to the point where the read stopped,
  // since nothing is trimmed from the end.
  std::vector<std::string> calls;  // between StrName and EndStr
  // For a successful read, r.logs must equal this list exactly, so any unexpected warning fails
  // the case.
  std::vector<std::string> logs;   // before the read entry's closing lines
  // Expected r.ok. When it is false, RunCases also requires at least two closing log lines, the
  // last starting with "ERROR: Failed to read file ".
  bool ok = true;
  ReadOptions options = {};
  // The values RecordingProcess returns from BoundaryProc, SRefProc and ARefProc. They test how
  // the reader reacts to a refusal.
  bool boundary_result = true;
  bool sref_result = true;
  bool aref_result = true;
};

// Builds the format error the reader logs when a record breaks the expected record rule. rule
// states the expected record word and length, and got and length are what was actually read, in
// decimal.
std::string Xy(const char* name, const char* rule, int got, int length) {
  return std::string("ERROR: Format error while reading ") + name +
         " record, expect record type (record length): " + rule + ", but got " +
         std::to_string(got) + " (" + std::to_string(length) + ").";
}

// Each case gets a fresh file and process, so no state leaks between cases.
void RunCases(const std::vector<ElementCase>& cases) {
  for (const ElementCase& c : cases) {
    GdsBuilder file;
    // Wrapping the element in a complete library with one structure means any failure comes from
    // the element's own records.
    file.Library().BgnStr("S").Bytes(c.element.str()).EndStr().EndLib();
    RecordingProcess process;
    process.boundary_result = c.boundary_result;
    process.sref_result = c.sref_result;
    process.aref_result = c.aref_result;
    const auto r = ReadGdsBytes(file.str(), c.options, &process);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // The first two structure calls belong to structure S itself. The ASSERT stops the case before
    // erase could run past the end.
    std::vector<std::string> calls = StructurePart(r.calls);
    ASSERT_GE(calls.size(), 2u) << c.name;
    calls.erase(calls.begin(), calls.begin() + 2);  // BgnStr, StrName
    // Only a successful read reaches ENDSTR and ENDLIB, so only then are the last two calls
    // checked and cut off.
    if (c.ok) {
      ASSERT_GE(calls.size(), 2u) << c.name;
      EXPECT_EQ(calls[calls.size() - 2], "EndStr") << c.name;
      EXPECT_EQ(calls.back(), "EndLib") << c.name;
      calls.resize(calls.size() - 2);
    }
    EXPECT_THAT(calls, ElementsAreArray(c.calls)) << c.name;
    std::vector<std::string> logs = r.logs;
    // Only the prefix of the last closing line is checked. Both lines are dropped so that c.logs
    // lists the element's own messages.
    if (!c.ok) {
      ASSERT_GE(logs.size(), 2u) << c.name;
      EXPECT_EQ(logs.back().rfind("ERROR: Failed to read file ", 0), 0u) << c.name;
      logs.resize(logs.size() - 2);
    }
    EXPECT_THAT(logs, ElementsAreArray(c.logs)) << c.name;
  }
}

// A BOUNDARY on layer 1, datatype 0, with no optional records, followed by the given XY points and
// ENDEL.
GdsBuilder BoundaryWith(std::initializer_list<std::pair<int64_t, int64_t>> points) {
  GdsBuilder b;
  b.NoData(kWordBoundary).Int16(kWordLayer, {1}).Int16(kWordDataType, {0}).Xy(points).EndEl();
  return b;
}

TEST(GdsElementTest, Boundaries) {
  std::vector<ElementCase> cases;
  // The closing point repeats the first and is not handed over.
  cases.push_back({"closed_five_points",
                   BoundaryWith({{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}}),
                   {"Boundary 1/0 present=0x0 (0,0)(10,0)(10,20)(0,20)", "EndEl"},
                   {}});
  // There is no repeated closing point here, so all four points are delivered with no warning.
  cases.push_back({"four_distinct_points",
                   BoundaryWith({{0, 0}, {10, 0}, {10, 20}, {0, 20}}),
                   {"Boundary 1/0 present=0x0 (0,0)(10,0)(10,20)(0,20)", "EndEl"},
                   {}});
  // Dropping the repeated closing point leaves 2 points. That is below the count named by the
  // warning, yet the element is delivered and the read succeeds.
  cases.push_back({"three_points_closing",
                   BoundaryWith({{0, 0}, {1, 0}, {0, 0}}),
                   {"Boundary 1/0 present=0x0 (0,0)(1,0)", "EndEl"},
                   {"WARNING: Boundary elements at least four pairs of coordinates while current "
                    "coordinates are 2."}});
  // The single point is both the first and the closing point. Nothing remains, so the warning
  // reports 0.
  cases.push_back({"single_point",
                   BoundaryWith({{5, 5}}),
                   {"Boundary 1/0 present=0x0 ", "EndEl"},
                   {"WARNING: Boundary elements at least four pairs of coordinates while current "
                    "coordinates are 0."}});
  // ELFLAGS and PLEX (the head-of-plex bit 24 and the high byte are dropped),
  // and two properties.
  cases.push_back(
      {"elflags_plex_properties",
       GdsBuilder()
           .NoData(kWordBoundary)
           .Int16(kWordElFlags, {3})
           .Int32(kWordPlex, {0x7F000005})
           .Int16(kWordLayer, {1})
           .Int16(kWordDataType, {2})
           .Xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}})
           .Int16(kWordPropAttr, {1})
           .Ascii(kWordPropValue, "a")
           .Int16(kWordPropAttr, {2})
           .Ascii(kWordPropValue, "bb")
           .EndEl(),
       {"Boundary 1/2 present=0x3 elflags=3 plex=5 (0,0)(1,0)(1,1) props 1=a 2=bb", "EndEl"},
       {}});
  // A false BoundaryProc changes nothing.
  ElementCase ignored{"result_ignored",
                      BoundaryWith({{0, 0}, {1, 0}, {1, 1}}),
                      {"Boundary 1/0 present=0x0 (0,0)(1,0)(1,1)", "EndEl"},
                      {}};
  // Three open points pass without a warning. A false BoundaryProc still gets its EndEl and r.ok
  // stays true, unlike the refused SRef and ARef cases.
  ignored.boundary_result = false;
  cases.push_back(ignored);
  // A broken property list still delivers the element, then the read stops.
  cases.push_back({"broken_property",
                   GdsBuilder()
                       .NoData(kWordBoundary)
                       .Int16(kWordLayer, {1})
                       .Int16(kWordDataType, {0})
                       .Xy({{0, 0}, {1, 0}, {1, 1}})
                       .Int16(kWordPropAttr, {9})
                       .EndEl(),
                   {"Boundary 1/0 present=0x0 (0,0)(1,0)(1,1)"},
                   {Xy("PropValue", "11270 (>=4)", 4352, 4)},
                   false});
  // A wrong record where ENDEL belongs ends the read: the ENDSTR there would
  // be lost and what follows filed under the wrong structure.
  cases.push_back({"missing_endel",
                   GdsBuilder()
                       .NoData(kWordBoundary)
                       .Int16(kWordLayer, {1})
                       .Int16(kWordDataType, {0})
                       .Xy({{0, 0}, {1, 0}, {1, 1}})
                       .EndStr()
                       .BgnStr("T"),
                   {"Boundary 1/0 present=0x0 (0,0)(1,0)(1,1)"},
                   {Xy("EndEl", "4352 (4)", 1792, 4)},
                   false});
  // The opening record carries 2 data bytes and so has length 6, but BOUNDARY must be exactly 4
  // bytes long. The read fails before any element call.
  cases.push_back({"opening_record_length_6",
                   GdsBuilder().Raw(6, kWordBoundary, std::string(2, '\0')),
                   {},
                   {Xy("Boundary", "2048 (4)", 2048, 6)},
                   false});
  // A length of 10 leaves 6 data bytes, which is not a whole number of 8-byte points, so nothing
  // is delivered.
  cases.push_back({"xy_length_not_multiple_of_8",
                   GdsBuilder()
                       .NoData(kWordBoundary)
                       .Int16(kWordLayer, {1})
                       .Int16(kWordDataType, {0})
                       .Raw(10, kWordXy, std::string(6, '\0')),
                   {},
                   {Xy("Xy", "4099 ((len-4)%8==0) and record length > 4", 4099, 10)},
                   false});
  // An XY record with length 4 and no data fails as well, because the rule also requires a length
  // greater than 4.
  cases.push_back({"xy_empty",
                   GdsBuilder()
                       .NoData(kWordBoundary)
                       .Int16(kWordLayer, {1})
                       .Int16(kWordDataType, {0})
                       .NoData(kWordXy),
                   {},
                   {Xy("Xy", "4099 ((len-4)%8==0) and record length > 4", 4099, 4)},
                   false});
  // The whole vector runs through one RunCases call, and each case is labelled by its name.
  RunCases(cases);
}

// A PATH on layer 4, datatype 1. The caller inserts optional records between DATATYPE and XY, then
// the two points (0,0),(100,0) and ENDEL follow.
GdsBuilder PathWith(const std::function<void(GdsBuilder&)>& options) {
  GdsBuilder b;
  b.NoData(kWordPath).Int16(kWordLayer, {4}).Int16(kWordDataType, {1});
  options(b);
  b.Xy({{0, 0}, {100, 0}}).EndEl();
  return b;
}

TEST(GdsElementTest, Paths) {
  std::vector<ElementCase> cases;
  // Path type 1 with width 20 yields an extension of half the width, 10, at each end.
  cases.push_back(
      {"type_1_width_20",
       PathWith([](GdsBuilder& b) { b.Int16(kWordPathType, {1}).Int32(kWordWidth, {20}); }),
       {"Path 4/1 present=0xc type=1 width=20 ext=10,10 (0,0)(100,0)", "EndEl"},
       {}});
  // Here 11/2 is truncated, so both extensions are 5.
  cases.push_back(
      {"type_2_width_11",
       PathWith([](GdsBuilder& b) { b.Int16(kWordPathType, {2}).Int32(kWordWidth, {11}); }),
       {"Path 4/1 present=0xc type=2 width=11 ext=5,5 (0,0)(100,0)", "EndEl"},
       {}});
  // An absolute (negative) width keeps its data; its half width is positive.
  cases.push_back(
      {"type_2_absolute_width",
       PathWith([](GdsBuilder& b) { b.Int16(kWordPathType, {2}).Int32(kWordWidth, {-11}); }),
       {"Path 4/1 present=0xc type=2 width=-11 ext=5,5 (0,0)(100,0)", "EndEl"},
       {}});
  // Without PATHTYPE or WIDTH the present mask is 0, and type, width and extensions all default to
  // 0.
  cases.push_back({"no_options",
                   PathWith([](GdsBuilder&) {}),
                   {"Path 4/1 present=0x0 type=0 width=0 ext=0,0 (0,0)(100,0)", "EndEl"},
                   {}});
  // Type 4 takes its extensions only from BGNEXTN and ENDEXTN. Without them, both ends are 0.
  cases.push_back(
      {"type_4_without_extensions",
       PathWith([](GdsBuilder& b) { b.Int16(kWordPathType, {4}).Int32(kWordWidth, {8}); }),
       {"Path 4/1 present=0xc type=4 width=8 ext=0,0 (0,0)(100,0)", "EndEl"},
       {}});
  // Both extension records raise the present mask from 0xc to 0x3c. The given values pass through
  // unchanged, including the negative end extension.
  cases.push_back({"type_4_with_extensions",
                   PathWith([](GdsBuilder& b) {
                     b.Int16(kWordPathType, {4})
                         .Int32(kWordWidth, {8})
                         .Int32(kWordBgnExtn, {3})
                         .Int32(kWordEndExtn, {-2});
                   }),
                   {"Path 4/1 present=0x3c type=4 width=8 ext=3,-2 (0,0)(100,0)", "EndEl"},
                   {}});
  // An extension under the default path type 0 is an error. The Path call never happens.
  cases.push_back({"extension_without_type_4",
                   PathWith([](GdsBuilder& b) { b.Int32(kWordBgnExtn, {5}); }),
                   {},
                   {"ERROR: BgnExtn or EndExtn exists only when PathType is 4. PathType is 0. "
                    "BgnExtn is 5. EndExtn is 0."},
                   false});
  // Once WIDTH has been read, a PATHTYPE is no longer accepted. The PATHTYPE record (a 4-byte
  // header plus one 16-bit value, length 6) sits where XY is expected, so the XY rule reports it.
  cases.push_back(
      {"width_before_pathtype",
       PathWith([](GdsBuilder& b) { b.Int32(kWordWidth, {8}).Int16(kWordPathType, {1}); }),
       {},
       {Xy("Xy", "4099 ((len-4)%8==0) and record length > 4", 8450, 6)},
       false});
  // Path type 3 is rejected with its own error line, and nothing is delivered.
  cases.push_back({"pathtype_3",
                   PathWith([](GdsBuilder& b) { b.Int16(kWordPathType, {3}); }),
                   {},
                   {"ERROR: PathType must be 0, 1, 2 or 4. PathType is 3."},
                   false});
  RunCases(cases);
}

TEST(GdsElementTest, References) {
  std::vector<ElementCase> cases;
  // The top bit of STRANS gives refl=1. PLEX 0x01000007 loses bit 24 and becomes 7. The element
  // flags, plex, STRANS, MAG and ANGLE all show in present 0x73.
  cases.push_back({"sref_full",
                   GdsBuilder()
                       .NoData(kWordSRef)
                       .Int16(kWordElFlags, {1})
                       .Int32(kWordPlex, {0x01000007})
                       .Ascii(kWordSName, "CELL")
                       .Int16(kWordStrans, {0x8000 | 0x0004 | 0x0002})
                       .Real8(kWordMag, {2.0})
                       .Real8(kWordAngle, {90.0})
                       .Xy({{100, -200}})
                       .Int16(kWordPropAttr, {7})
                       .Ascii(kWordPropValue, "x")
                       .EndEl(),
                   {"SRef CELL present=0x73 elflags=1 plex=7 refl=1 mag=2 angle=90 at (100,-200) "
                    "props 7=x",
                    "EndEl"},
                   {}});
  // Without STRANS, MAG or ANGLE, the defaults refl=0, mag=1 and angle=0 are reported.
  cases.push_back({"sref_plain",
                   GdsBuilder().NoData(kWordSRef).Ascii(kWordSName, "C").Xy({{1, 2}}).EndEl(),
                   {"SRef C present=0x0 refl=0 mag=1 angle=0 at (1,2)", "EndEl"},
                   {}});
  // MAG is accepted without STRANS. Only its bit, 0x10, is set in present.
  cases.push_back({"sref_mag_without_strans",
                   GdsBuilder()
                       .NoData(kWordSRef)
                       .Ascii(kWordSName, "C")
                       .Real8(kWordMag, {0.5})
                       .Xy({{1, 2}})
                       .EndEl(),
                   {"SRef C present=0x10 refl=0 mag=0.5 angle=0 at (1,2)", "EndEl"},
                   {}});
  // An SREF needs exactly one XY point. Two points are an error and nothing is delivered.
  cases.push_back(
      {"sref_two_points",
       GdsBuilder().NoData(kWordSRef).Ascii(kWordSName, "C").Xy({{1, 2}, {3, 4}}).EndEl(),
       {},
       {"ERROR: Expect 1 point in XY for SREF, but got 2."},
       false});
  // The SRef call is recorded, but no EndEl follows and the read fails. No log line of its own
  // appears before the closing lines.
  ElementCase refused{"sref_refused",
                      GdsBuilder().NoData(kWordSRef).Ascii(kWordSName, "C").Xy({{1, 2}}).EndEl(),
                      {"SRef C present=0x0 refl=0 mag=1 angle=0 at (1,2)"},
                      {},
                      false};
  refused.sref_result = false;
  cases.push_back(refused);

  // An AREF of "C" with COLROW (columns, rows) and XY points for the origin, the column end and
  // the row end.
  auto aref = [](int columns, int rows, std::initializer_list<std::pair<int64_t, int64_t>> pts) {
    GdsBuilder b;
    b.NoData(kWordARef).Ascii(kWordSName, "C").Int16(kWordColRow, {columns, rows}).Xy(pts).EndEl();
    return b;
  };
  // Each step is the displacement divided by the count: (40,0)/4 = (10,0) and (0,30)/2 = (0,15).
  cases.push_back(
      {"aref_even",
       aref(4, 2, {{0, 0}, {40, 0}, {0, 30}}),
       {"ARef C present=0x0 refl=0 mag=1 angle=0 4x2 at (0,0) step (10,0)(0,15)", "EndEl"},
       {}});
  // The column point equals the origin. The zero displacement collapses to one column with step
  // (0,0), while the rows keep step (0,15), and no warning is logged.
  cases.push_back(
      {"aref_no_column_displacement",
       aref(4, 2, {{5, 5}, {5, 5}, {5, 35}}),
       {"ARef C present=0x0 refl=0 mag=1 angle=0 1x2 at (5,5) step (0,0)(0,15)", "EndEl"},
       {}});
  // Exact column step 3.33: columns 0-1 fit the integer step 3, column 2
  // (6.67 against 6) starts a new array.
  cases.push_back(
      {"aref_uneven_columns",
       aref(3, 1, {{0, 0}, {10, 0}, {0, 5}}),
       {"ARef C present=0x0 refl=0 mag=1 angle=0 2x1 at (0,0) step (3,0)(0,5)", "EndEl",
        "ARef C present=0x0 refl=0 mag=1 angle=0 1x1 at (7,0) step (3,0)(0,5)", "EndEl"},
       {"WARNING: Uneven column spacing for AREF \"C\"."}});
  // The column step is 3/2 = 1.5, shown as 2, and the row step is 10/3 = 3.33, shown as 3. Column
  // 1 at 1.5 starts its own array at x 2, and row 2 at 6.67 starts one at y 7. That gives four
  // pieces, ordered by column and then by row.
  cases.push_back(
      {"aref_uneven_rows_and_columns",
       aref(2, 3, {{0, 0}, {3, 0}, {0, 10}}),
       {"ARef C present=0x0 refl=0 mag=1 angle=0 1x2 at (0,0) step (2,0)(0,3)", "EndEl",
        "ARef C present=0x0 refl=0 mag=1 angle=0 1x1 at (0,7) step (2,0)(0,3)", "EndEl",
        "ARef C present=0x0 refl=0 mag=1 angle=0 1x2 at (2,0) step (2,0)(0,3)", "EndEl",
        "ARef C present=0x0 refl=0 mag=1 angle=0 1x1 at (2,7) step (2,0)(0,3)", "EndEl"},
       {"WARNING: Uneven column spacing for AREF \"C\".",
        "WARNING: Uneven row spacing for AREF \"C\"."}});
  // A negative count passes COLROW but delivers nothing, with a warning that
  // says why (and no other); its ENDEL is passed over by the structure loop.
  cases.push_back({"aref_negative_rows",
                   aref(2, -1, {{0, 0}, {20, 0}, {0, 10}}),
                   {},
                   {"WARNING: AREF \"C\" has a negative column or row count (2 columns, -1 rows), "
                    "it is left out."}});
  // With a negative count, only the negative-count warning appears. The uneven steps produce no
  // spacing warning and nothing is delivered.
  cases.push_back({"aref_negative_columns_with_odd_steps",
                   aref(-3, 2, {{0, 0}, {10, 0}, {0, 7}}),
                   {},
                   {"WARNING: AREF \"C\" has a negative column or row count (-3 columns, 2 rows), "
                    "it is left out."}});
  // A zero count is an error that stops the read, whereas a negative count is only a warning.
  cases.push_back({"aref_zero_columns",
                   aref(0, 3, {{0, 0}, {20, 0}, {0, 10}}),
                   {},
                   {"ERROR: Row and col number cannot be 0. Row number is 3, col number is 0."},
                   false});
  // An AREF needs exactly three XY points. Two are an error.
  cases.push_back({"aref_two_points",
                   aref(2, 2, {{0, 0}, {20, 0}}),
                   {},
                   {"ERROR: Expect 3 points in XY for AREF, but got 2."},
                   false});
  // The split case again, but a false ARefProc after the first piece stops the read. The second
  // piece and every EndEl never arrive, while the warning logged earlier stays.
  ElementCase aref_refused{"aref_refused",
                           aref(3, 1, {{0, 0}, {10, 0}, {0, 5}}),
                           {"ARef C present=0x0 refl=0 mag=1 angle=0 2x1 at (0,0) step (3,0)(0,5)"},
                           {"WARNING: Uneven column spacing for AREF \"C\"."},
                           false};
  aref_refused.aref_result = false;
  cases.push_back(aref_refused);
  RunCases(cases);
}

// A TEXT on the given layer (2 by default) with texttype 1. After the optional records come XY
// (5,6), STRING "hello" and ENDEL.
GdsBuilder TextWith(const std::function<void(GdsBuilder&)>& options, int layer = 2) {
  GdsBuilder b;
  b.NoData(kWordText).Int16(kWordLayer, {layer}).Int16(kWordTextType, {1});
  options(b);
  b.Xy({{5, 6}}).Ascii(kWordString, "hello").EndEl();
  return b;
}

TEST(GdsElementTest, TextsNodesBoxes) {
  std::vector<ElementCase> cases;
  // Without PRESENTATION, justification and font are reported as -1. Type and width default to 0,
  // mag to 1 and angle to 0.
  cases.push_back({"text_plain",
                   TextWith([](GdsBuilder&) {}),
                   {"Text 2/1 present=0x0 just=-1,-1 font=-1 type=0 width=0 refl=0 mag=1 angle=0 "
                    "at (5,6) 'hello'",
                    "EndEl"},
                   {}});
  // PRESENTATION 0x16: horizontal 2, vertical 1, font 1; WIDTH keeps its low
  // 16 bits.
  cases.push_back({"text_full",
                   TextWith([](GdsBuilder& b) {
                     // WIDTH 0x12345 keeps only 0x2345, which is 9029, and this shows up as
                     // width=9029.
                     b.Int16(kWordPresentation, {0x16})
                         .Int16(kWordPathType, {1})
                         .Int32(kWordWidth, {0x12345})
                         .Int16(kWordStrans, {0})
                         .Real8(kWordMag, {0.5})
                         .Real8(kWordAngle, {180});
                   }),
                   {"Text 2/1 present=0x7c just=2,1 font=1 type=1 width=9029 refl=0 mag=0.5 "
                    "angle=180 at (5,6) 'hello'",
                    "EndEl"},
                   {}});
  // With skip_text the text yields no Text call, no EndEl and no log, and the read still succeeds.
  ElementCase skipped{"text_skipped", TextWith([](GdsBuilder&) {}), {}, {}};
  skipped.options.skip_text = true;
  cases.push_back(skipped);
  // A TEXT with two XY points is an error, even though STRING and ENDEL follow correctly.
  cases.push_back({"text_two_points",
                   GdsBuilder()
                       .NoData(kWordText)
                       .Int16(kWordLayer, {1})
                       .Int16(kWordTextType, {0})
                       .Xy({{1, 2}, {3, 4}})
                       .Ascii(kWordString, "x")
                       .EndEl(),
                   {},
                   {"ERROR: Expect 1 point in XY for TEXT, but got 2."},
                   false});
  // A NODE keeps both of its points. No closing point is dropped and no minimum count is applied.
  cases.push_back({"node",
                   GdsBuilder()
                       .NoData(kWordNode)
                       .Int16(kWordLayer, {3})
                       .Int16(kWordNodeType, {4})
                       .Xy({{1, 1}, {2, 2}})
                       .EndEl(),
                   {"Node 3/4 present=0x0 (1,1)(2,2)", "EndEl"},
                   {}});
  // The BOX is reported as left, bottom, right, top: the bounds of its points.
  cases.push_back({"box_five_points",
                   GdsBuilder()
                       .NoData(kWordBox)
                       .Int16(kWordLayer, {5})
                       .Int16(kWordBoxType, {6})
                       .Xy({{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}})
                       .EndEl(),
                   {"Box 5/6 present=0x0 0,0,10,20", "EndEl"},
                   {}});
  // Four points give a warning, but the box is still delivered. The bounds are taken over all
  // points, so the first point's x -3 becomes left.
  cases.push_back({"box_four_points",
                   GdsBuilder()
                       .NoData(kWordBox)
                       .Int16(kWordLayer, {5})
                       .Int16(kWordBoxType, {6})
                       .Xy({{-3, 4}, {10, 0}, {10, 20}, {0, 20}})
                       .EndEl(),
                   {"Box 5/6 present=0x0 -3,0,10,20", "EndEl"},
                   {"WARNING: Expect 5 points in XY for BOX, but got 4."}});
  RunCases(cases);
}

TEST(GdsElementTest, LayerFilter) {
  // With the filter {1: {0}, 3: {}}: only 1/0 is delivered; references always
  // are; filtered elements produce no EndElProc but are still checked.
  GdsBuilder elements;
  // In order: boundary 1/0, boundary 1/2, text 2/1, text 3/1 and SRef C, each closed by its ENDEL.
  elements.Bytes(BoundaryWith({{0, 0}, {1, 0}, {1, 1}}).str())
      .NoData(kWordBoundary)
      .Int16(kWordLayer, {1})
      .Int16(kWordDataType, {2})
      .Xy({{0, 0}, {1, 0}, {1, 1}})
      .EndEl()
      .Bytes(TextWith([](GdsBuilder&) {}, 2).str())
      .Bytes(TextWith([](GdsBuilder&) {}, 3).str())
      .NoData(kWordSRef)
      .Ascii(kWordSName, "C")
      .Xy({{1, 2}})
      .EndEl();
  // Only boundary 1/0 and the SRef come through. Datatype 2 is not listed for layer 1, layer 2 is
  // absent from the filter, and text 3/1 is dropped under layer 3's empty set.
  ElementCase c{"filter",
                elements,
                {"Boundary 1/0 present=0x0 (0,0)(1,0)(1,1)", "EndEl",
                 "SRef C present=0x0 refl=0 mag=1 angle=0 at (1,2)", "EndEl"},
                {}};
  // Maps a layer to its allowed datatypes, or texttypes for texts.
  c.options.filter = {{1, {0}}, {3, {}}};
  RunCases({c});
}

}  // namespace
}  // namespace parser::gds::test

namespace parser::gds::test {
namespace {

// Every element kind with its optional records, then cut at every byte: each
// prefix must fail with an ERROR (the file never reaches ENDLIB).
TEST(GdsElementTest, EveryTruncationFailsWithAnError) {
  // One file that is read whole once and then truncated.
  GdsBuilder b;
  b.Library().BgnStr("S");
  b.Bytes(BoundaryWith({{0, 0}, {1, 0}, {1, 1}}).str());
  // A type 4 path with BGNEXTN only, so ENDEXTN stays optional. The AREF below has uneven columns,
  // so its split path also runs.
  b.Bytes(PathWith([](GdsBuilder& p) {
            p.Int16(kWordPathType, {4}).Int32(kWordWidth, {2}).Int32(kWordBgnExtn, {1});
          }).str());
  b.Bytes(TextWith([](GdsBuilder& t) { t.Int16(kWordPresentation, {5}); }).str());
  b.NoData(kWordSRef).Ascii(kWordSName, "C").Int16(kWordStrans, {0}).Xy({{1, 2}}).EndEl();
  b.NoData(kWordARef).Ascii(kWordSName, "C").Int16(kWordColRow, {3, 1});
  b.Xy({{0, 0}, {10, 0}, {0, 5}}).Int16(kWordPropAttr, {1}).Ascii(kWordPropValue, "p").EndEl();
  b.NoData(kWordNode).Int16(kWordLayer, {1}).Int16(kWordNodeType, {2}).Xy({{1, 1}}).EndEl();
  b.NoData(kWordBox).Int16(kWordLayer, {1}).Int16(kWordBoxType, {2});
  b.Xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}).EndEl();
  b.EndStr().EndLib();
  const std::string bytes = b.str();
  // The full file must read cleanly, so every failure below comes from the cut alone.
  ASSERT_TRUE(ReadGdsBytes(bytes).ok);
  // Cut 0 (empty input) is included. cut stops at size - 1, so the last record is never complete.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const auto r = ReadGdsBytes(bytes.substr(0, cut));
    EXPECT_FALSE(r.ok) << "cut at " << cut;
    // A false ok is not enough: running out of bytes mid-record or before ENDLIB must also produce
    // an ERROR line.
    EXPECT_TRUE(std::any_of(r.logs.begin(), r.logs.end(),
                            [](const std::string& l) { return l.rfind("ERROR: ", 0) == 0; }))
        << "cut at " << cut;
  }
}

}  // namespace
}  // namespace parser::gds::test
