/*
 * Implements the GdsBuilder writers on top of one private step, Record, which puts a big-endian
 * 16-bit length (header included) and the record word in front of the data and appends both to the
 * single byte buffer. The value helpers first encode their lists big-endian into a data string.
 * The composite helpers only chain single-record helpers in GDSII order, so bytes appear exactly
 * in call order. EncodeReal8 supplies the excess-64, base-16 reals that UNITS needs.
 */
#include <cmath>

#include "tests/parser/gds/gds_builder.h"

namespace parser::gds::test {

namespace {

// High byte first: 600 (0x0258) becomes 0x02 then 0x58.
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v >> 16));
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
}

}  // namespace

// Worked for 1.0: the first loop divides once to m = 0.0625 with exponent 65, the second loop
// leaves it, and the mantissa is 0.0625 times 2^56 = 2^52, giving 0x41 0x10 and six zero bytes.
std::string EncodeReal8(double value) {
  std::string s(8, '\0');
  // Zero has no normalised form, so the result stays all zero except the sign bit for -0.0.
  if (value == 0) {
    if (std::signbit(value)) s[0] = static_cast<char>(0x80);
    return s;
  }
  const bool negative = value < 0;
  double m = std::fabs(value);
  int exponent = 64;
  while (m >= 1) {
    m /= 16;
    ++exponent;
  }
  // Normalises m into [1/16, 1), so the first hex digit of the mantissa is nonzero.
  while (m < 1.0 / 16) {
    m *= 16;
    --exponent;
  }
  const uint64_t mantissa = static_cast<uint64_t>(std::llround(std::ldexp(m, 56)));
  s[0] = static_cast<char>((negative ? 0x80 : 0) | exponent);
  for (int i = 1; i < 8; ++i) s[i] = static_cast<char>((mantissa >> (8 * (7 - i))) & 0xFF);
  return s;
}

GdsBuilder& GdsBuilder::Record(uint16_t word, const std::string& data) {
  Put16(bytes_, static_cast<uint16_t>(data.size() + 4));
  Put16(bytes_, word);
  bytes_ += data;
  return *this;
}

// Unlike Record, the length is written as given and need not match the data, which is how tests
// build records with broken lengths.
GdsBuilder& GdsBuilder::Raw(uint16_t length, uint16_t word, const std::string& data) {
  Put16(bytes_, length);
  Put16(bytes_, word);
  bytes_ += data;
  return *this;
}

GdsBuilder& GdsBuilder::NoData(uint16_t word) { return Record(word, ""); }

GdsBuilder& GdsBuilder::Int16(uint16_t word, std::initializer_list<int> values) {
  std::string d;
  for (int v : values) Put16(d, static_cast<uint16_t>(v));
  return Record(word, d);
}

GdsBuilder& GdsBuilder::Int32(uint16_t word, std::initializer_list<int64_t> values) {
  std::string d;
  for (int64_t v : values) Put32(d, static_cast<uint32_t>(v));
  return Record(word, d);
}

GdsBuilder& GdsBuilder::Real8(uint16_t word, std::initializer_list<double> values) {
  std::string d;
  for (double v : values) d += EncodeReal8(v);
  return Record(word, d);
}

GdsBuilder& GdsBuilder::Ascii(uint16_t word, const std::string& text) {
  std::string d = text;
  if (d.size() % 2 != 0) d += '\0';
  return Record(word, d);
}

GdsBuilder& GdsBuilder::Xy(std::initializer_list<std::pair<int64_t, int64_t>> points) {
  std::string d;
  for (const auto& [x, y] : points) {
    Put32(d, static_cast<uint32_t>(x));
    Put32(d, static_cast<uint32_t>(y));
  }
  return Record(kWordXy, d);
}

GdsBuilder& GdsBuilder::Bytes(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

GdsBuilder& GdsBuilder::HeaderAndBgnLib(int version) {
  Int16(kWordHeader, {version});
  // Twelve date fields make a 28-byte record; these values are what the tests expect echoed back
  // in the BgnLib call.
  return Int16(kWordBgnLib, {2024, 5, 6, 7, 8, 9, 2024, 5, 6, 7, 8, 10});
}

GdsBuilder& GdsBuilder::Units() { return Real8(kWordUnits, {0.001, 1e-9}); }

GdsBuilder& GdsBuilder::Library() {
  HeaderAndBgnLib();
  Ascii(kWordLibName, "LIB");
  return Units();
}

GdsBuilder& GdsBuilder::BgnStr(const std::string& name) {
  Int16(kWordBgnStr, {2024, 1, 2, 3, 4, 5, 2024, 1, 2, 3, 4, 6});
  return Ascii(kWordStrName, name);
}

GdsBuilder& GdsBuilder::Rectangle(int layer, int datatype, int64_t x0, int64_t y0, int64_t x1,
                                  int64_t y1) {
  NoData(kWordBoundary);
  Int16(kWordLayer, {layer});
  Int16(kWordDataType, {datatype});
  // Five points close the polygon, so XY is 44 bytes and the whole element is 64: 4 BOUNDARY, 6
  // LAYER, 6 DATATYPE, 44 XY, 4 ENDEL.
  Xy({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
  return EndEl();
}

}  // namespace parser::gds::test
