#ifndef ZORU_PARSER_MEBES_RECORDS_H_
#define ZORU_PARSER_MEBES_RECORDS_H_

#include <cstdint>

// The values in which the MEBES record reader hands figures to its Process.
// Coordinates are relative to the origin of the stripe that holds the figure:
// y and heights in address units, x, widths and shifts of trapezoids in
// sixteenths of an address unit, box fields in address units. A record
// handed to a callback is valid only during the call.
namespace parser::mebes {

// Severity of a record-reader message.
enum LogLevel : uint8_t {
  kLogInfo = 0,
  kLogWarning = 1,
  kLogError = 2,
};

// An axis-parallel box: lower-left corner, width and height (1 to 1024).
struct Box {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A trapezoid with horizontal bottom and top edges: the bottom runs from
// (x, y) to (x + width, y), the top at y + height from x + delta_x1 to
// x + width + delta_x2. type is the record type 17 to 20; the shifts a type
// does not store are filled in (17: both equal, 18: delta_x2 0, 19:
// delta_x1 0).
struct Trapezoid {
  uint16_t type = 0;
  uint32_t x = 0;        // sixteenths, 21 bits
  uint32_t y = 0;        // address units, 16 bits (10 bits for type 20)
  uint32_t width = 0;    // sixteenths, 21 bits
  uint32_t height = 0;   // address units, 1 to 1024
  int32_t delta_x1 = 0;  // sixteenths, signed 22 bits
  int32_t delta_x2 = 0;
};

// An array for the next figure. type 14 or 21 carries the fields; type 15
// has no payload and means "the previous array again" (counts 1, rest 0).
// base_x and base_y exist only in files whose mode is not 1.
struct Repetition {
  uint16_t type = 0;
  uint16_t x_count = 0;
  uint16_t y_count = 0;
  uint32_t base_x = 0;
  uint32_t base_y = 0;
  uint32_t x_pitch = 0;
  uint32_t y_pitch = 0;
};

}  // namespace parser::mebes

#endif  // ZORU_PARSER_MEBES_RECORDS_H_
