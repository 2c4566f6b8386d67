#ifndef ZORU_TESTS_PARSER_MEBES_MEBES_BYTES_H_
#define ZORU_TESTS_PARSER_MEBES_MEBES_BYTES_H_

#include <cstdint>
#include <string>
#include <vector>

// Builds MEBES files byte by byte for tests, big-endian, so each fixture
// reads like the record list it stands for.
namespace zoru2::test {

class MebesBytes {
 public:
  MebesBytes& U16(uint32_t v) {
    bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
    bytes_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  MebesBytes& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  MebesBytes& Raw(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  // The skip record and zero words up to the next block boundary; nothing
  // on a boundary.
  MebesBytes& Pad() {
    if (bytes_.size() % 2048 == 0) return *this;
    U16(9);
    bytes_.resize((bytes_.size() + 2047) / 2048 * 2048, '\0');
    return *this;
  }

  // Closes the block when fewer than n bytes are left in it, as the writer
  // does before each record.
  MebesBytes& Fit(size_t n) {
    if (2048 - bytes_.size() % 2048 < n) Pad();
    return *this;
  }
  // Fills in the segment directory of a mode 1 header (the second text):
  // the block count, then one value per segment.
  MebesBytes& Directory(const std::vector<uint32_t>& values) {
    size_t at =
        22 + 2 +
        2 * (static_cast<uint8_t>(bytes_[22 + 1]) + 256u * static_cast<uint8_t>(bytes_[22])) + 4;
    for (uint32_t v : values) {
      for (int k = 3; k >= 0; --k) bytes_[at++] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    return *this;
  }

  // A mode 1 header: mode word, unit, stripe height, chip, date, then the
  // given texts (the second with a long length, like the directory).
  MebesBytes& Mode1Header(uint32_t unit, uint16_t stripe_height, uint32_t width, uint32_t height,
                          const std::vector<std::string>& texts, uint16_t month = 12,
                          uint16_t day = 5, uint16_t year = 2026) {
    U16((static_cast<uint32_t>(texts.size()) << 8) | 1).U32(unit).U16(stripe_height);
    U32(width).U32(height).U16(month).U16(day).U16(year);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i == 1) {
        U32(static_cast<uint32_t>(texts[i].size() / 2));
      } else {
        U16(static_cast<uint32_t>(texts[i].size() / 2));
      }
      Raw(texts[i]);
    }
    return *this;
  }
  // An other-mode header (mode byte mode): the date as three 2-byte texts,
  // every text length a word.
  MebesBytes& OtherHeader(uint8_t mode, uint32_t unit, uint16_t stripe_height, uint32_t width,
                          uint32_t height, const std::vector<std::string>& texts) {
    U16((static_cast<uint32_t>(texts.size()) << 8) | mode).U32(unit).U16(stripe_height);
    U32(width).U32(height).Raw("12").Raw("05").Raw("26");
    for (const std::string& t : texts) U16(static_cast<uint32_t>(t.size() / 2)).Raw(t);
    return *this;
  }

  // Mode 1 library records.
  MebesBytes& Segment(uint32_t n) { return U16(12).U32(n); }
  MebesBytes& Stripe(uint32_t m) { return U16(13).U32(m); }
  MebesBytes& EndStripe() { return U16(8); }
  MebesBytes& EndData() { return U16(4); }
  // Figures (x, width and shifts of trapezoids in sixteenths).
  MebesBytes& Box(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return U16(((h - 1) << 6) | 16).U16(w).U16(x).U16(y);
  }
  MebesBytes& Array(uint32_t x_pitch, uint32_t y_pitch, uint32_t x_count, uint32_t y_count) {
    return U16(21).U16(x_pitch).U16(y_pitch).U16(x_count).U16(y_count);
  }
  MebesBytes& Trapezoid(uint16_t type, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int32_t d1,
                        int32_t d2 = 0) {
    const uint32_t d = static_cast<uint32_t>(type == 19 ? d2 : d1) & 0x3FFFFF;
    const uint32_t e = static_cast<uint32_t>(d2) & 0x3FFFFF;
    const uint32_t high = ((w >> 16) & 0x1F) | (((x >> 16) & 0x1F) << 5) | ((d >> 16) << 10);
    U16(((h - 1) << 6) | type).U16(w & 0xFFFF).U16(x & 0xFFFF);
    if (type == 20)
      return U16((y & 0x3FF) | ((e >> 16) << 10)).U16(d & 0xFFFF).U16(e & 0xFFFF).U16(high);
    return U16(y).U16(d & 0xFFFF).U16(high);
  }

  const std::string& str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// The standard mode 1 texts of a file with the given number of segments:
// pattern name, directory (zeros), description.
inline std::vector<std::string> Mode1Texts(size_t segments) {
  return {"PATTERNXX.XX", std::string(4 * (segments + 1), '\0'), std::string(40, ' ')};
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_PARSER_MEBES_MEBES_BYTES_H_
