#include "tools/sdv/layer_text.h"

#include <charconv>
#include <limits>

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

// Digits only, the whole text, within 32 bits: what a layer number or a data
// type may be. A sign or a blank is refused, so a typing slip never lands on
// a layer nobody named.
bool ParseLayerNumber(const std::string& text, uint32_t& out) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out, 10);
  return ec == std::errc() && ptr == end;
}

}  // namespace

void SplitLayerText(const std::string& text, std::vector<std::string>& out) {
  SplitAt(text, '/', out);
}

bool ParseNumber(const std::string& text, uint32_t& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a minus but no plus.
  if (begin != end && *begin == '+') ++begin;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value, 10);
  if (begin == end || ec != std::errc() || ptr != end) return false;
  out = static_cast<uint32_t>(static_cast<uint64_t>(value));
  return true;
}

bool ParseLayer(const std::string& text, zoru2::Layer& out) {
  std::vector<std::string> pieces;
  SplitLayerText(text, pieces);
  // "1/" splits into one piece, so the count alone does not exclude it.
  if (pieces.size() != 2 || text.back() == '/') return false;
  zoru2::Layer layer;
  if (!ParseLayerNumber(pieces[0], layer.layer) || !ParseLayerNumber(pieces[1], layer.datatype))
    return false;
  out = layer;
  return true;
}

bool ParseLayerList(const std::string& list, std::vector<zoru2::Layer>& out, std::string& bad) {
  std::vector<std::string> items;
  SplitAt(list, ',', items);
  for (const std::string& item : items) {
    if (item.empty()) continue;
    zoru2::Layer layer;
    if (!ParseLayer(item, layer)) {
      bad = item;
      return false;
    }
    out.push_back(layer);
  }
  return true;
}

}  // namespace sdv
