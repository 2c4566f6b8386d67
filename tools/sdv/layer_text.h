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

// The decimal value of `text` as strtol reads it (leading blanks and a sign
// accepted, stops at the first non-digit, 0 without digits), truncated to 32
// bits: "-1" gives 4294967295.
uint32_t ParseNumber(const std::string& text);

// One layer text: the first piece is the layer number, the last the data
// type, so "7" is 7/7 and "1/2/3" is 1/3. False, `out` untouched, for a text
// without any piece (the empty text).
bool ParseLayer(const std::string& text, zoru2::Layer& out);

// Appends one layer per item of the ","-separated `list` to `list_out`, in
// item order; items without a piece (",," or a leading ",") are skipped and
// a trailing "," adds no item. When `single` is not empty it is read as one
// layer text into `single_out`; otherwise `single_out` is left as it was.
void ParseLayers(std::vector<zoru2::Layer>& list_out, zoru2::Layer& single_out,
                 const std::string& list, const std::string& single);

// ParseLayers for a list alone.
std::vector<zoru2::Layer> ParseLayerList(const std::string& list);

}  // namespace sdv

#endif  // ZORU_TOOLS_SDV_LAYER_TEXT_H_
