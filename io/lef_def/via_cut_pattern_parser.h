#ifndef ZORU_IO_LEF_DEF_VIA_CUT_PATTERN_PARSER_H_
#define ZORU_IO_LEF_DEF_VIA_CUT_PATTERN_PARSER_H_

// Reads the cut PATTERN of a generated via and places one box per existing
// cut into the cut layer's shapes of the via cell.
//
// pattern   := group ( '_' group )* [ '_' ('M'|'m') ('R'|'r'|'C'|'c') ]
// group     := numRows '_' rowDef           numRows: hexadecimal digits
// rowDef    := ( hexDigit | 'R' n hexDigit )+   each digit gives four
//              columns, most significant bit first; R n d repeats d n times
//
// T is the unit of the geometry members: int for DEF database units, double
// for LEF microns; scale_ converts them to layout database units. The caller
// fills every member but the three progress members, then calls Start()
// once. Messages go to the library log. Not shared between threads.

#include <cstdint>
#include <string>
#include <vector>

namespace zoru2 {
class Shapes;
}

namespace zoru2::lef_def {

template <typename T>
class ViaCutPatternParser {
 public:
  std::string via_name_;
  std::string pattern_;
  uint32_t rows_ = 0;
  uint32_t cols_ = 0;
  T cut_size_x_ = 0, cut_size_y_ = 0;
  T step_x_ = 0, step_y_ = 0;
  T origin_x_ = 0, origin_y_ = 0;  // lower-left corner of the cut in row 0, column 0
  double scale_ = 1.0;
  Shapes* target_ = nullptr;  // not owned
  uint32_t rows_done_ = 0;
  int32_t group_rows_ = 0;
  uint32_t pattern_index_ = 0;

  // Parses the whole pattern and places the cuts. False on a syntax error
  // (the cuts placed before it stay) or when the cuts would exceed
  // kMaxCuts; a row count or row length that differs from rows_ / cols_ is
  // only a WARNING.
  bool Start();
  bool ParseNumRows();
  bool ParseRowDefinition(std::vector<uint8_t>& bits);
  void FillCuts(const std::vector<uint8_t>& bits);

  // A bound on the boxes one pattern may place, so a short text cannot ask
  // for an unbounded amount of memory.
  static constexpr uint64_t kMaxCuts = uint64_t{1} << 24;

 private:
  uint64_t cuts_placed_ = 0;
  bool too_many_ = false;
};

extern template class ViaCutPatternParser<int>;
extern template class ViaCutPatternParser<double>;

}  // namespace zoru2::lef_def

#endif  // ZORU_IO_LEF_DEF_VIA_CUT_PATTERN_PARSER_H_
