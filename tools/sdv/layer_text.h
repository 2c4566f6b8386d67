#ifndef ZORU_TOOLS_SDV_LAYER_TEXT_H_
#define ZORU_TOOLS_SDV_LAYER_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "model/layer.h"

namespace sdv {

// Appends to `out` the pieces of `text` between "/" characters. A piece
// before a leading "/" or between two "/" is empty and still counts; a
// trailing "/" adds no empty piece; the empty text adds nothing. Entries
// already in `out` stay.
void SplitLayerText(const std::string& text, std::vector<std::string>& out);

// A decimal integer, optionally signed, and nothing else: false for the
// empty text, blanks, other characters or a value outside 64 bits. The
// value is truncated to 32 bits (unsigned), so "-1" gives 4294967295.
bool ParseNumber(const std::string& text, uint32_t& out);

// One layer text "L/D": a layer number, "/", a data type, both plain
// decimal digits within 32 bits (unsigned). False, `out` untouched, for any
// other text: a number alone, a sign, blanks, a third piece, no digits.
bool ParseLayer(const std::string& text, zoru2::Layer& out);

// Appends one layer per item of the ","-separated `list` to `out`, in item
// order. Empty items (",," or a leading or trailing ",") are skipped. False
// at the first item that is not a layer text; it is named in `bad`, and the
// items before it have been appended.
bool ParseLayerList(const std::string& list, std::vector<zoru2::Layer>& out, std::string& bad);

}  // namespace sdv

#endif  // ZORU_TOOLS_SDV_LAYER_TEXT_H_
