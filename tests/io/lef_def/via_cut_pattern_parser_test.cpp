// The via cut pattern parser: cuts placed per row group, the warnings for
// rows and columns that differ from the array, and the syntax errors.

#include "io/lef_def/via_cut_pattern_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/box.h"
#include "model/shapes.h"

namespace zoru2::lef_def {
namespace {

// One parameterized case: a cut pattern, the via's rows and cols it is checked against, whether
// Start should succeed, the cuts expected, and a fragment expected in the log.
struct PatternCase {
  const char* name;
  const char* pattern;
  // A row or column count that differs from the pattern's only warns (ShortRowWarns,
  // TooManyRowsWarn); Start still returns true.
  uint32_t rows, cols;
  bool ok;
  // Cut cells as "row,col" in placement order; the cut size is 10, the step
  // 20 and the origin (0, 0) at scale 1.
  std::vector<std::pair<int, int>> cuts;
  const char* message;  // expected in the log ("" for none)
};

// The number before each "_" repeats the following group for that many rows, and each hex digit
// covers four columns, high bit first. For example, "1_F0_1_0F" on 2 x 8 gives row 0 columns 0 to
// 3, then row 1 columns 4 to 7. A failing parse keeps the cuts placed before the error (BadSuffix,
// PartialRowOnError).
const PatternCase kCases[] = {
    {"TwoRowsOneGroup",
     "2_F0",
     2,
     8,
     true,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}},
     ""},
    {"TwoGroups",
     "1_F0_1_0F",
     2,
     8,
     true,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}},
     ""},
    {"Repeat",
     "2_R2F",
     2,
     8,
     true,
     {{0, 0},
      {0, 1},
      {0, 2},
      {0, 3},
      {0, 4},
      {0, 5},
      {0, 6},
      {0, 7},
      {1, 0},
      {1, 1},
      {1, 2},
      {1, 3},
      {1, 4},
      {1, 5},
      {1, 6},
      {1, 7}},
     ""},
    {"ShortRowWarns",
     "1_F",
     1,
     8,
     true,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
     "PATTERN_cols = 4, expected cols = 8"},
    {"LongRowIsCut",
     "1_FFF",
     1,
     8,
     true,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}},
     ""},
    {"TooManyRowsWarn",
     "3_F0",
     2,
     8,
     true,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}},
     "PATTERN_rows = 3, expected rows = 2"},
    {"SuffixEndsParse",
     "1_F0_MR",
     2,
     8,
     true,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
     "PATTERN_rows = 1, expected rows = 2"},
    {"BadSuffix",
     "1_F0_MX",
     2,
     8,
     false,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
     "Failed to parse PATTERN numRow of via 'V', cutPattern is '1_F0_MX', index = 5."},
    {"NoUnderscore",
     "2F0",
     2,
     8,
     false,
     {},
     "got the character  '', pattern_index_ = 3, pattern_size = 3"},
    {"NoRowCount",
     "_F0",
     2,
     8,
     false,
     {},
     "PATTERN numRow of via 'V', cutPattern is '_F0', index = 0."},
    {"BadDigit", "1_G", 1, 8, false, {}, "'hexDigitCutPattern' of via 'V'"},
    {"BadRepeat",
     "1_R",
     1,
     8,
     false,
     {},
     "'repeatNumber' of via 'V', cutPattern is '1_R', pattern_index = 2"},
    {"BadRepeatCount", "1_RG1", 1, 8, false, {}, "'repeatNumber'"},
    {"EmptyRow", "1_R0F", 1, 8, true, {}, "PATTERN_cols = 0, expected cols = 8"},
    {"RowCountBeyond32Bits", "1FFFFFFFF_F", 2, 4, false, {}, "PATTERN numRow"},
    {"RowCountAboveInt", "FFFFFFFF_F", 2, 4, false, {}, "PATTERN numRow"},
    {"PartialRowOnError",
     "1_FG",
     1,
     8,
     false,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
     "'hexDigitCutPattern'"},
};

// This fixture only carries the PatternCase parameter; each case runs through RunCase for both
// coordinate types.
class ViaCutPattern : public testing::TestWithParam<PatternCase> {};

// T is the parser's coordinate type, but the cuts always land as Box<int>, so the int and double
// runs compare against the same boxes.
template <typename T>
void RunCase(const PatternCase& c) {
  Shapes shapes;
  ViaCutPatternParser<T> parser;
  parser.via_name_ = "V";
  parser.pattern_ = c.pattern;
  parser.rows_ = c.rows;
  parser.cols_ = c.cols;
  // With the default origin and scale, cut (row, col) becomes box (col*20, row*20; col*20+10,
  // row*20+10); for example, (1,4) gives (80,20;90,30).
  parser.cut_size_x_ = parser.cut_size_y_ = 10;
  parser.step_x_ = parser.step_y_ = 20;
  parser.target_ = &shapes;
  // The parser writes warnings and errors to standard output. A case with an empty message
  // therefore also demands an empty log.
  testing::internal::CaptureStdout();
  const bool ok = parser.Start();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, c.ok) << c.name;
  std::vector<Box<int>> expected;
  // The vectors are compared as a whole, so the parser must place cuts in the listed order as well
  // as at the listed positions.
  for (const auto& [r, col] : c.cuts)
    expected.emplace_back(col * 20, r * 20, col * 20 + 10, r * 20 + 10);
  const auto& boxes = shapes.Raw<Box<int>>();
  EXPECT_EQ(std::vector<Box<int>>(boxes.begin(), boxes.end()), expected) << c.name;
  if (*c.message) {
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
  } else {
    EXPECT_EQ(log, "") << c.name;
  }
}

TEST_P(ViaCutPattern, IntAndDoubleAgree) {
  RunCase<int>(GetParam());
  RunCase<double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ViaCutPattern, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                           return std::string(info.param.name);
                         });

// Microns at 1000 units, with an origin, and the scale applied after the
// sum: 0.1 + 0.2 steps do not drift.
TEST(ViaCutPatternScale, MicronsScaled) {
  Shapes shapes;
  ViaCutPatternParser<double> parser;
  parser.via_name_ = "V";
  // "1_8" sets only the high bit of the first digit, so the single cut sits at column 0.
  parser.pattern_ = "1_8";
  parser.rows_ = 1;
  parser.cols_ = 4;
  parser.cut_size_x_ = parser.cut_size_y_ = 0.1;
  parser.step_x_ = parser.step_y_ = 0.3;
  parser.origin_x_ = -0.25;
  parser.origin_y_ = 0.05;
  parser.scale_ = 1000;
  parser.target_ = &shapes;
  ASSERT_TRUE(parser.Start());
  // The box spans -0.25 to -0.15 by 0.05 to 0.15 microns, and times 1000 that gives
  // (-250,50;-150,150).
  ASSERT_EQ(shapes.Raw<Box<int>>().size(), 1u);
  EXPECT_EQ(shapes.Raw<Box<int>>()[0], Box<int>(-250, 50, -150, 150));
}

}  // namespace
}  // namespace zoru2::lef_def
