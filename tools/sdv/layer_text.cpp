#include "tools/sdv/layer_text.h"

#include <cstdlib>

namespace sdv {

namespace {

// The pieces of `text` between `separator` characters, with the rules of
// SplitLayerText (a trailing separator ends the last piece rather than
// opening an empty one).
void SplitAt(const std::string& text, char separator, std::vector<std::string>& out) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find(separator, begin);
    if (end == std::string::npos) {
      out.push_back(text.substr(begin));
      return;
    }
    out.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

}  // namespace

void SplitLayerText(const std::string& text, std::vector<std::string>& out) {
  SplitAt(text, '/', out);
}

uint32_t ParseNumber(const std::string& text) {
  // strtol saturates out-of-range values at the limits of long; the cast
  // then keeps the low 32 bits, which is defined for unsigned targets.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<uint32_t>(static_cast<unsigned long>(value));
}

bool ParseLayer(const std::string& text, zoru2::Layer& out) {
  std::vector<std::string> pieces;
  SplitLayerText(text, pieces);
  if (pieces.empty()) return false;
  out = zoru2::Layer{ParseNumber(pieces.front()), ParseNumber(pieces.back())};
  return true;
}

void ParseLayers(std::vector<zoru2::Layer>& list_out, zoru2::Layer& single_out,
                 const std::string& list, const std::string& single) {
  std::vector<std::string> items;
  SplitAt(list, ',', items);
  for (const std::string& item : items) {
    zoru2::Layer layer;
    if (ParseLayer(item, layer)) list_out.push_back(layer);
  }
  if (!single.empty()) ParseLayer(single, single_out);
}

std::vector<zoru2::Layer> ParseLayerList(const std::string& list) {
  std::vector<zoru2::Layer> layers;
  zoru2::Layer unused;
  ParseLayers(layers, unused, list, std::string());
  return layers;
}

}  // namespace sdv
