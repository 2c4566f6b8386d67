#ifndef ZORU_TESTS_PARSER_GDS_GDS_BUILDER_H_
#define ZORU_TESTS_PARSER_GDS_GDS_BUILDER_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "parser/gds/record_words.h"

namespace parser::gds::test {

// Writes GDSII records byte by byte so that fixtures can be described in the
// test next to what they are for. Every helper appends one record.
class GdsBuilder {
 public:
  // A record with an explicit length field (header included) and raw data,
  // for broken lengths.
  GdsBuilder& Raw(uint16_t length, uint16_t word, const std::string& data = "");
  GdsBuilder& NoData(uint16_t word);
  GdsBuilder& Int16(uint16_t word, std::initializer_list<int> values);
  GdsBuilder& Int32(uint16_t word, std::initializer_list<int64_t> values);
  GdsBuilder& Real8(uint16_t word, std::initializer_list<double> values);
  // Text padded with one NUL to an even length.
  GdsBuilder& Ascii(uint16_t word, const std::string& text);
  GdsBuilder& Xy(std::initializer_list<std::pair<int64_t, int64_t>> points);
  GdsBuilder& Bytes(const std::string& bytes);

  // HEADER 600, BGNLIB, LIBNAME "LIB", UNITS 0.001 / 1e-9.
  GdsBuilder& Library();
  // HEADER 600 and BGNLIB only.
  GdsBuilder& HeaderAndBgnLib(int version = 600);
  GdsBuilder& Units();
  GdsBuilder& BgnStr(const std::string& name);
  GdsBuilder& EndStr() { return NoData(kWordEndStr); }
  GdsBuilder& EndEl() { return NoData(kWordEndEl); }
  GdsBuilder& EndLib() { return NoData(kWordEndLib); }
  // A whole BOUNDARY element on layer/datatype with the given points.
  GdsBuilder& Rectangle(int layer, int datatype, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

  const std::string& str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  GdsBuilder& Record(uint16_t word, const std::string& data);
  std::string bytes_;
};

// The 8-byte GDSII real of a double.
std::string EncodeReal8(double value);

}  // namespace parser::gds::test

#endif  // ZORU_TESTS_PARSER_GDS_GDS_BUILDER_H_
