#ifndef ZORU_PARSER_OASIS_CTRAPEZOID_SHAPE_H_
#define ZORU_PARSER_OASIS_CTRAPEZOID_SHAPE_H_

#include <cstdint>
#include <vector>

#include "parser/oasis/records.h"

namespace parser::oasis {

// The vertices of a compact trapezoid of type 0..25 with width w and height h,
// relative to its lower-left reference point, as the OASIS CTRAPEZOID table
// defines them: types 16 to 23 give three vertices, the others four. Types that
// ignore w or h take it from the other dimension (type 20 is 2h wide, type 25 a
// w by w square). Vertices are computed in 64 bits, so any uint32 w, h is safe.
// Returns false (and leaves out empty) for a type above 25.
bool CTrapezoidVertices(uint32_t type, int64_t w, int64_t h, std::vector<Point>& out);

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_CTRAPEZOID_SHAPE_H_
