/*
 * Expands a via's cut PATTERN text into cut boxes, one group at a time. Start reads each group in
 * turn: ParseNumRows takes the hexadecimal row count and its '_', ParseRowDefinition turns the row
 * definition into one 0/1 entry per column, and FillCuts adds a box for every 1 in each row the
 * group covers. The members pattern_index_, group_rows_ and rows_done_ carry the position between
 * these calls. cuts_placed_ counts boxes across all groups against kMaxCuts.
 */
#include "io/lef_def/via_cut_pattern_parser.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "model/box.h"
#include "model/point.h"
#include "model/shapes.h"

namespace zoru2::lef_def {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Origin plus index times step in the member unit: 64-bit integers for int
// (no overflow for any 32-bit input), one fused rounding for double.
double Along(int origin, uint32_t index, int step) {
  return static_cast<double>(int64_t{origin} + int64_t{index} * int64_t{step});
}
double Along(double origin, uint32_t index, double step) {
  return std::fma(static_cast<double>(index), step, origin);
}

}  // namespace

template <typename T>
bool ViaCutPatternParser<T>::ParseNumRows() {
  const size_t size = pattern_.size();
  size_t i = pattern_index_;
  while (i < size && HexValue(pattern_[i]) >= 0) ++i;
  // More than eight digits cannot be a signed 32-bit row count.
  if (i == pattern_index_ || i - pattern_index_ > 8) {
    LogError("Failed to parse PATTERN numRow of via '", via_name_, "', cutPattern is '", pattern_,
             "', index = ", pattern_index_, ".");
    return false;
  }
  // The count must end at '_' with at least one character after it for the row definition.
  if (i >= size || pattern_[i] != '_' || i + 1 >= size) {
    const std::string c = i < size ? std::string(1, pattern_[i]) : std::string();
    LogError("Parse PATTERN of via '", via_name_, "', cutPattern is '", pattern_,
             "', got the character  '", c, "', pattern_index_ = ", i, ", pattern_size = ", size);
    return false;
  }
  int64_t value = 0;
  // At most eight digits, so int64_t cannot overflow; '1A' gives 26 rows.
  for (size_t k = pattern_index_; k < i; ++k) value = value * 16 + HexValue(pattern_[k]);
  if (value > INT32_MAX) {
    LogError("Failed to parse PATTERN numRow of via '", via_name_, "', cutPattern is '", pattern_,
             "', index = ", pattern_index_, ".");
    return false;
  }
  group_rows_ = static_cast<int32_t>(value);
  pattern_index_ = static_cast<uint32_t>(i + 1);
  return true;
}

template <typename T>
bool ViaCutPatternParser<T>::ParseRowDefinition(std::vector<uint8_t>& bits) {
  const size_t size = pattern_.size();
  while (pattern_index_ < size && pattern_[pattern_index_] != '_') {
    size_t i = pattern_index_;
    int repeat = 1;
    if (pattern_[i] == 'R' || pattern_[i] == 'r') {
      // 'R' needs a repeat digit plus at least one more character for the cut digit; a repeat of 0
      // adds no columns.
      if (i + 2 >= size || HexValue(pattern_[i + 1]) < 0) {
        LogError("Failed to parse PATTERN rowDefinition of 'repeatNumber' of via '", via_name_,
                 "', cutPattern is '", pattern_, "', pattern_index = ", i);
        return false;
      }
      repeat = HexValue(pattern_[i + 1]);
      i += 2;
    }
    const int digit = HexValue(pattern_[i]);
    if (digit < 0) {
      LogError("Failed to parse PATTERN rowDefinition of 'hexDigitCutPattern' of via '", via_name_,
               "', cutPattern is '", pattern_, "', pattern_index = ", i);
      return false;
    }
    // 'R39' gives the columns 1,0,0,1 three times over.
    for (int r = 0; r < repeat; ++r)
      for (int b = 3; b >= 0; --b) bits.push_back(static_cast<uint8_t>((digit >> b) & 1));
    pattern_index_ = static_cast<uint32_t>(i + 1);
  }
  // A short row keeps its length, so its missing columns get no cut; extra columns are cut off.
  if (bits.size() < cols_) {
    LogWarning("Parse PATTERN of via '", via_name_, "', cutPattern is '", pattern_,
               "', PATTERN_cols = ", bits.size(), ", expected cols = ", cols_);
  } else if (bits.size() > cols_) {
    bits.resize(cols_);
  }
  return true;
}

template <typename T>
void ViaCutPatternParser<T>::FillCuts(const std::vector<uint8_t>& bits) {
  if (!target_) return;
  auto& boxes = target_->Mutable<Box<int>>();
  for (int32_t i = 0; i < group_rows_; ++i) {
    // Computed in 64 bits, so rows_done_ plus a large group count cannot wrap, and rows past rows_
    // are dropped.
    const uint64_t r = uint64_t{rows_done_} + static_cast<uint64_t>(i);
    if (r >= rows_) break;
    for (size_t c = 0; c < bits.size(); ++c) {
      if (!bits[c]) continue;
      // Counting before placing stops at the first cut beyond the bound, with kMaxCuts boxes
      // already placed.
      if (++cuts_placed_ > kMaxCuts) {
        too_many_ = true;
        return;
      }
      const double x0 = Along(origin_x_, static_cast<uint32_t>(c), step_x_);
      const double y0 = Along(origin_y_, static_cast<uint32_t>(r), step_y_);
      // Both corners are scaled and rounded separately and then ordered by min/max. Example:
      // origin -0.2, step 0.15, column 2 and cut size 0.1 give x0 0.1, and at scale 1000 the box
      // spans 100 to 200.
      const int32_t xa = RoundToCoord(x0 * scale_);
      const int32_t xb = RoundToCoord((x0 + static_cast<double>(cut_size_x_)) * scale_);
      const int32_t ya = RoundToCoord(y0 * scale_);
      const int32_t yb = RoundToCoord((y0 + static_cast<double>(cut_size_y_)) * scale_);
      boxes.emplace_back(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
    }
  }
  target_->dirty_ |= Shapes::kBoxDirty;
}

template <typename T>
bool ViaCutPatternParser<T>::Start() {
  const size_t size = pattern_.size();
  if (pattern_index_ < size) {
    std::vector<uint8_t> bits;
    while (rows_done_ < rows_) {
      if (!ParseNumRows()) return false;
      bits.clear();
      if (!ParseRowDefinition(bits)) {
        // The columns read before the syntax error still get their cuts.
        FillCuts(bits);
        return false;
      }
      FillCuts(bits);
      if (too_many_) {
        LogError("PATTERN of via '", via_name_, "' places more than ", kMaxCuts, " cuts");
        return false;
      }
      rows_done_ = static_cast<uint32_t>(std::min<uint64_t>(
          uint64_t{rows_done_} + static_cast<uint64_t>(group_rows_), UINT32_MAX));
      // Steps over the '_' (or the end) that stopped the row definition.
      ++pattern_index_;
      const size_t left = pattern_index_ < size ? size - pattern_index_ : 0;
      // A trailing two-character M R or M C suffix ends the parse, and nothing is placed for it.
      if (left == 2) {
        const char m = pattern_[pattern_index_], k = pattern_[pattern_index_ + 1];
        if ((m == 'M' || m == 'm') && (k == 'R' || k == 'r' || k == 'C' || k == 'c')) break;
      }
      if (left == 0) break;
    }
  }
  // Example: rows_ 3 and '2_F_1_9' cut rows 0 and 1 at all four columns and row 2 at columns 0 and
  // 3. rows_done_ ends at 3, so there is no warning.
  if (rows_done_ != rows_) {
    LogWarning("Parse PATTERN rows of via '", via_name_, "', cutPattern is '", pattern_,
               "', PATTERN_rows = ", rows_done_, ", expected rows = ", rows_);
  }
  return true;
}

// Both units are built here, and the header's extern declarations make other files use these.
template class ViaCutPatternParser<int>;
template class ViaCutPatternParser<double>;

}  // namespace zoru2::lef_def
