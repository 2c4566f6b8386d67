#ifndef ZORU_PARSER_OASIS_RECORDS_H_
#define ZORU_PARSER_OASIS_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace parser::oasis {

// Severity handed to every WriteLog: 0 INFO, 1 WARNING, 2 ERROR.
using LogLevel = int;
inline constexpr LogLevel kLogInfo = 0;
inline constexpr LogLevel kLogWarning = 1;
inline constexpr LogLevel kLogError = 2;

// A vertex or displacement in database units of the file.
struct Point {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const Point&) const = default;
};

// The bounds of a LAYERNAME interval. type 0: all values; 1: 0..first;
// 2: first..infinity; 3: exactly first; 4: first..second.
struct Interval {
  uint32_t type = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  bool operator==(const Interval&) const = default;
};

// Index of each name kind in TableOffset and in the per-kind reader state.
enum NameKind : int {
  kCellName = 0,
  kTextString = 1,
  kPropName = 2,
  kPropString = 3,
  kLayerName = 4,
  kXName = 5,
  kNameKindCount = 6,
};

// The table-offsets structure of START or END, in the order of NameKind.
// A strict flag of 1 promises that all records of that kind stand together at
// the offset; an offset of 0 means the file gives no table.
struct TableOffset {
  uint32_t strict[kNameKindCount] = {};
  uint64_t offset[kNameKindCount] = {};
  bool operator==(const TableOffset&) const = default;
};

// The modal repetition. Position 0 is the element's own position.
// Types 1, 2, 3, 8, 9 (regular): first_count positions along displacements[0]
// times second_count positions along second_displacement.
// Types 4 to 7, 10, 11 (irregular): first_count positions, displacements holds
// the offsets of positions 1..first_count-1 from position 0; second_count and
// second_displacement keep whatever they held and carry no meaning.
struct Repetition {
  uint32_t type = 0;
  uint32_t first_count = 0;
  uint32_t second_count = 0;
  Point second_displacement;
  std::vector<Point> displacements;
};

// One value of a PROPERTY record.
struct PropertyValue {
  uint32_t type = 0;
  // Types 0-7: real; 8: unsigned; 9: signed; 13-15: PROPSTRING reference.
  union {
    double real;
    uint64_t unsigned_value;
    int64_t signed_value;
  };
  std::string text;  // types 10, 11, 12; empty otherwise
  PropertyValue() : unsigned_value(0) {}
};

// Element records. Every one carries the info byte as read, the current values
// of the modal variables it uses, the raw X/Y as read (deltas in relative
// mode, 0 when absent) and the parser's modal repetition, which matters only
// when the R bit of the info byte is set. A record and its repetition are
// valid only during the callback.

struct Placement {
  uint8_t record_id = 17;         // 17 or 18
  uint8_t info = 0;               // CNXYRAAF (17) or CNXYRMAF (18)
  uint64_t reference_number = 0;  // CELLNAME number when given by number here
  std::string cell_name;          // resolved name or "#\t<number>" while unresolved
  double magnification = 1;
  double angle = 0;  // degrees counter-clockwise
  uint8_t flip = 0;  // mirror about x before rotation
  int64_t x = 0;
  int64_t y = 0;
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Text {
  uint8_t info = 0;  // 0CNXYRTL
  uint64_t reference_number = 0;
  std::string text;
  uint32_t text_layer = 0;
  uint32_t text_type = 0;
  int64_t x = 0;
  int64_t y = 0;
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Rectangle {
  uint8_t info = 0;  // SWHXYRDL
  uint32_t layer = 0;
  uint32_t datatype = 0;
  int32_t x_min = 0;
  int32_t y_min = 0;
  int32_t x_max = 0;
  int32_t y_max = 0;
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Polygon {
  uint8_t info = 0;  // 00PXYRDL
  uint32_t layer = 0;
  uint32_t datatype = 0;
  int64_t x = 0;
  int64_t y = 0;
  std::vector<Point> points;  // first point (0, 0), relative to x, y
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Path {
  uint8_t info = 0;  // EWPXYRDL
  uint32_t layer = 0;
  uint32_t datatype = 0;
  uint32_t half_width = 0;
  uint8_t extension_scheme = 0;  // 0000SSEE as read, 0 without E
  int32_t start_extension = 0;
  int32_t end_extension = 0;
  int64_t x = 0;
  int64_t y = 0;
  std::vector<Point> points;  // first point (0, 0), relative to x, y
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Trapezoid {
  uint8_t info = 0;  // OWHXYRDL
  uint8_t record_id = 23;
  uint32_t layer = 0;
  uint32_t datatype = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t x = 0;
  int64_t y = 0;
  std::vector<Point> points;  // four corners relative to x, y
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct CTrapezoid {
  uint8_t info = 0;  // TWHXYRDL
  uint32_t layer = 0;
  uint32_t datatype = 0;
  uint32_t type = 0;
  uint32_t width = 0;  // extents of the generated shape
  uint32_t height = 0;
  int64_t x = 0;
  int64_t y = 0;
  std::vector<Point> points;  // three or four vertices relative to x, y
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Circle {
  uint8_t info = 0;  // 00rXYRDL
  uint32_t layer = 0;
  uint32_t datatype = 0;
  uint32_t radius = 0;
  int64_t x = 0;
  int64_t y = 0;
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

struct Property {
  uint8_t record_id = 28;  // 28 or 29
  uint8_t info = 0;        // UUUUVCNS for 28, 0 for 29
  uint64_t reference_number = 0;
  std::string name;
  std::vector<PropertyValue> values;
};

struct XGeometry {
  uint8_t info = 0;  // 000XYRDL
  uint64_t attribute = 0;
  uint32_t layer = 0;
  uint32_t datatype = 0;
  std::string data;
  int64_t x = 0;
  int64_t y = 0;
  int32_t x_read = 0;
  int32_t y_read = 0;
  const Repetition* repetition = nullptr;
};

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_RECORDS_H_
