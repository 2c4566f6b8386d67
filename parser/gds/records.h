#ifndef ZORU_PARSER_GDS_RECORDS_H_
#define ZORU_PARSER_GDS_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

// The values in which the GDSII record reader hands library data and elements
// to its Process. Coordinates are database units exactly as stored; strings
// have the record's trailing NUL bytes removed. A record handed to a callback
// is valid only during the call.
namespace parser::gds {

// Severity of a record-reader message.
enum LogLevel : int32_t {
  kLogInfo = 0,
  kLogWarning = 1,
  kLogError = 2,
};

// A BGNLIB or BGNSTR date, as stored (no validation).
struct Time {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
};

// One LIBSECUR entry.
struct AccessControlList {
  int16_t group = 0;
  int16_t user = 0;
  int16_t rights = 0;
};

// One PROPATTR/PROPVALUE pair.
struct Prop {
  int16_t attribute = 0;
  std::string value;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// Bits of ElementHeader::present: which optional records an element carried.
// The same bit means different records in a path and in a reference or text.
enum PresentFlag : uint8_t {
  kHasElFlags = 0x01,
  kHasPlex = 0x02,
  kHasPathType = 0x04,
  kHasWidth = 0x08,
  kHasBgnExtn = 0x10,  // Path
  kHasEndExtn = 0x20,  // Path
  kHasMag = 0x10,      // SRef, ARef, Text
  kHasAngle = 0x20,    // SRef, ARef, Text
  kHasStrans = 0x40,   // SRef, ARef, Text
};

// The fields every element begins with.
struct ElementHeader {
  uint8_t present = 0;
  int16_t elflags = 0;
  int32_t plex = 0;  // low 24 bits of PLEX: the head-of-plex bit is dropped
};

struct Boundary : ElementHeader {
  int16_t layer = 0;
  int16_t data_type = 0;
  std::vector<Point> points;  // without the closing point when it repeats the first
  std::vector<Prop> properties;
};

struct Path : ElementHeader {
  int16_t layer = 0;
  int16_t data_type = 0;
  int16_t path_type = 0;
  // Negative: an absolute width in the GDSII sense, passed on unchanged.
  int32_t width = 0;
  // Always filled in: width / 2 for types 1 and 2 without extensions, the
  // stored values for type 4, 0 for type 0.
  int32_t begin_extension = 0;
  int32_t end_extension = 0;
  std::vector<Point> points;
  std::vector<Prop> properties;
};

// References and texts: reflection about the x axis first (STRANS bit
// 0x8000), then magnification and rotation (degrees, counter-clockwise). The
// absolute-magnification and absolute-angle bits are not kept.
struct SRef : ElementHeader {
  std::string structure_name;
  bool reflection = false;
  double magnification = 1.0;
  double angle = 0.0;
  Point position;
  std::vector<Prop> properties;
};

// A regular array: member (c, r) lies at origin + c * column_step +
// r * row_step. One stored AREF whose points do not give integer steps is
// handed over as several such arrays.
struct ARef : ElementHeader {
  std::string structure_name;
  bool reflection = false;
  double magnification = 1.0;
  double angle = 0.0;
  int16_t columns = 1;
  int16_t rows = 1;
  Point origin;
  Point column_step;
  Point row_step;
  std::vector<Prop> properties;
};

struct Text : ElementHeader {
  int16_t layer = 0;
  int16_t text_type = 0;
  // From PRESENTATION; -1 when it is absent.
  int8_t horizontal_justification = -1;  // 0 left, 1 centre, 2 right
  int8_t vertical_justification = -1;    // 0 top, 1 middle, 2 bottom
  int8_t font = -1;
  int16_t path_type = 0;
  int16_t width = 0;  // low 16 bits of WIDTH
  bool reflection = false;
  double magnification = 1.0;
  double angle = 0.0;
  Point position;
  std::string string;
  std::vector<Prop> properties;
};

struct Node : ElementHeader {
  int16_t layer = 0;
  int16_t node_type = 0;
  std::vector<Point> points;
  std::vector<Prop> properties;
};

// The extent of the XY points of a BOX record; the points are not kept.
struct Box : ElementHeader {
  int16_t layer = 0;
  int16_t box_type = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t top = 0;
  std::vector<Prop> properties;
};

}  // namespace parser::gds

#endif  // ZORU_PARSER_GDS_RECORDS_H_
