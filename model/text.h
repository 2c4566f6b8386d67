#ifndef ZORU_MODEL_TEXT_H_
#define ZORU_MODEL_TEXT_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "model/transformation.h"

namespace zoru2 {

// A text label. transformation holds the anchor point (dx, dy), the
// magnification (its sign mirrors) and the rotation code. The presentation
// values are those of the GDSII PRESENTATION record, each -1 when not set
// (the writer then leaves the record out): font 0..3; horizontal_align 0 left,
// 1 centre, 2 right; vertical_align 0 top, 1 middle, 2 bottom.
struct Text {
  std::string string;
  Transformation transformation;
  int8_t font = -1;
  int8_t horizontal_align = -1;
  int8_t vertical_align = -1;

  friend bool operator==(const Text& a, const Text& b) {
    return a.string == b.string && a.transformation == b.transformation && a.font == b.font &&
           a.horizontal_align == b.horizontal_align && a.vertical_align == b.vertical_align;
  }
  friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& os, const Text& t) {
    return os << "text(\"" << t.string << "\" " << t.transformation << " f" << int(t.font) << " h"
              << int(t.horizontal_align) << " v" << int(t.vertical_align) << ')';
  }
};

}  // namespace zoru2

#endif  // ZORU_MODEL_TEXT_H_
