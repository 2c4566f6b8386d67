#ifndef ZORU_IO_OASIS_OASIS_REPETITION_H_
#define ZORU_IO_OASIS_OASIS_REPETITION_H_

#include <cstdint>

#include "model/point.h"  // Point<int> adds with the 32-bit wrap
#include "model/repetition.h"
#include "parser/oasis/records.h"

namespace zoru2::oasis {

// An OASIS repetition as the model stores it. Types 1, 2, 3, 8 and 9 become
// an ArrayInfo (first count by second count along the displacement and the
// second displacement); 4 to 7 an x or y offset vector and 10, 11 an
// unsorted offset list, each starting with the element's own offset (0, 0).
// Displacements are cut to 32 bits. False, out unchanged, for type 0 (no
// repetition read yet) and unknown types: the element then stands once.
bool ToModelRepetition(const parser::oasis::Repetition& in, Repetition& out);

// The number of positions, the element's own included; 1 for type 0 and
// unknown types. Counted in 64 bits (two 32-bit counts cannot overflow).
uint64_t PositionCount(const parser::oasis::Repetition& in);

// Calls f(Point<int>) for every position of an expanded text or path, in
// this order: arrays row by row from the element's own position (i times the
// displacement plus j times the second displacement, 32-bit wrapping);
// offset lists with every listed offset first and the element's own (0, 0)
// last. Type 0 and unknown types give (0, 0) once.
template <typename F>
void ForEachExpandedOffset(const parser::oasis::Repetition& in, F&& f);

// ---- inline ---------------------------------------------------------------

namespace detail {
// The low 32 bits of a file value, as the model's coordinates hold them.
inline int32_t Cut32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline Point<int> Cut32(const parser::oasis::Point& p) { return Point<int>(Cut32(p.x), Cut32(p.y)); }
inline bool IsRegular(uint32_t type) {
  return type == 1 || type == 2 || type == 3 || type == 8 || type == 9;
}
inline bool IsList(uint32_t type) { return type >= 4 && type <= 11 && !IsRegular(type); }
}  // namespace detail

template <typename F>
void ForEachExpandedOffset(const parser::oasis::Repetition& in, F&& f) {
  if (detail::IsRegular(in.type) && !in.displacements.empty()) {
    const Point<int> a = detail::Cut32(in.displacements[0]);
    const Point<int> b = detail::Cut32(in.second_displacement);
    Point<int> row;
    for (uint32_t i = 0; i < in.first_count; ++i, row += a) {
      Point<int> p = row;
      for (uint32_t j = 0; j < in.second_count; ++j, p += b)
        f(static_cast<const Point<int>&>(p));
    }
    return;
  }
  if (detail::IsList(in.type)) {
    for (const parser::oasis::Point& d : in.displacements) f(detail::Cut32(d));
  }
  f(Point<int>());
}

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_REPETITION_H_
