/*
 * Implements the test helpers declared in mebes_test_support.h: whole-file byte reads and writes,
 * zeroing of the header date, a byte comparison that shows the first difference in hex, and the
 * default write option. StripeStores maps a layout's segmentNNN_stripeMMM cells back into the
 * segment-by-stripe table that mebes::Write takes, so a layout read with one stripe per cell can
 * be written again.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "model/cell.h"
#include "tests/io/mebes/mebes_test_support.h"

namespace zoru2::test {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The bytes are copied unchanged in binary mode; a file that cannot be opened gives an empty
  // string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the call returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string MaskDate(std::string bytes) {
  // Only bytes that exist are zeroed: a string of 16 bytes or fewer comes back unchanged.
  for (size_t i = 16; i < 22 && i < bytes.size(); ++i) bytes[i] = '\0';
  return bytes;
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto hex = [&](const std::string& s) {
    std::ostringstream out;
    // The window runs from 8 bytes before the difference to 15 after it; for example, a difference
    // at 20 shows bytes 12 to 35. When one string is a prefix of the other, the difference is at
    // the shorter size, and the bracket appears only in the longer string.
    for (size_t i = at >= 8 ? at - 8 : 0; i < s.size() && i < at + 16; ++i) {
      char buf[4];
      std::snprintf(buf, sizeof(buf), "%02x", static_cast<unsigned char>(s[i]));
      out << (i == at ? "[" : " ") << buf << (i == at ? "]" : "");
    }
    return out.str();
  };
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " and " << actual.size()
         << ", first difference at offset " << at << "\n expected:" << hex(expected)
         << "\n actual:  " << hex(actual);
}

std::vector<std::vector<const Shapes*>> StripeStores(Layout& layout, const Layer& layer) {
  std::vector<std::vector<const Shapes*>> segments;
  for (const Cell* cell : layout.GetAllCells()) {
    unsigned segment = 0, stripe = 0;
    char tail = 0;
    // A name with more characters after the stripe number fills tail, so sscanf returns 3 and the
    // cell is skipped. Numbers 0 are skipped as well, because they would index position -1.
    if (std::sscanf(cell->GetName().c_str(), "segment%u_stripe%u%c", &segment, &stripe, &tail) !=
            2 ||
        segment == 0 || stripe == 0) {
      continue;
    }
    // The table grows to fit the largest numbers seen. Segments and stripes with no cell stay
    // empty or null, as does a cell without the layer.
    if (segments.size() < segment) segments.resize(segment);
    auto& stripes = segments[segment - 1];
    if (stripes.size() < stripe) stripes.resize(stripe, nullptr);
    auto it = cell->GetShapeMap().find(layer);
    if (it != cell->GetShapeMap().end()) stripes[stripe - 1] = &it->second;
  }
  return segments;
}

mebes::MebesWriteOption WriteOption(uint32_t chip_width, uint32_t chip_height) {
  mebes::MebesWriteOption option;
  // The remaining fields of the option keep their defaults.
  option.unit = 0.001;
  option.stripe_height = 256;
  option.chip_width = chip_width;
  option.chip_height = chip_height;
  option.pattern_name = "pattern";
  option.description = "test";
  return option;
}

}  // namespace zoru2::test
