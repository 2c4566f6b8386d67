/*
 * Builds GDSII byte streams in memory for the reader's tests. Every GdsWriter helper ends in
 * Record, which appends a big-endian length, the record word and even-padded data to one growing
 * byte string. Element helpers write the opening record, their property records and XY, then
 * ENDEL, and return the writer so calls chain in file order. The caller supplies the framing in
 * order (Library, BgnStr/EndStr pairs, EndLib), and nothing checks it. The bytes are then taken
 * with str or written to disk with Save.
 */
#ifndef ZORU_TESTS_IO_GDSII_GDSII_READ_FIXTURE_H_
#define ZORU_TESTS_IO_GDSII_GDSII_READ_FIXTURE_H_

// A small GDSII writer for the reader's tests: each call appends whole
// records, so a fixture reads as a list of elements next to what it is for.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "parser/gds/record_words.h"

namespace zoru2::gdsii::test {

using XyList = std::vector<std::pair<int64_t, int64_t>>;

// The 8-byte excess-64 base-16 real of a double.
inline std::string Real8(double value) {
  std::string s(8, '\0');
  // Zero has no normalized base-16 form, so it stays all zero bytes.
  if (value == 0) return s;
  double m = std::fabs(value);
  int exponent = 64;
  while (m >= 1) m /= 16, ++exponent;
  while (m < 1.0 / 16) m *= 16, --exponent;
  // Fifty-six mantissa bits; for 1.0 this is 2^52, so the bytes are 0x41 0x10 then six zeros.
  uint64_t mantissa = static_cast<uint64_t>(std::llround(std::ldexp(m, 56)));
  // Rounding a value just under 1 can carry to 2^56, which needs one more hex digit, so the
  // mantissa drops a digit and the exponent rises.
  if (mantissa >> 56) mantissa >>= 4, ++exponent;
  s[0] = static_cast<char>((value < 0 ? 0x80 : 0) | exponent);
  // Stores the low 56 bits big-endian in bytes 7 down to 1.
  for (int i = 7; i >= 1; --i, mantissa >>= 8) s[i] = static_cast<char>(mantissa & 0xFF);
  return s;
}

class GdsWriter {
 public:
  // One record: length, word, data (padded to an even length).
  GdsWriter& Record(uint16_t word, std::string data = "") {
    // GDSII records have even lengths.
    if (data.size() % 2 != 0) data += '\0';
    // The length counts the 4-byte header, so "LIB" padded to 4 bytes gives length 8.
    Put16(static_cast<uint16_t>(data.size() + 4));
    Put16(word);
    bytes_ += data;
    return *this;
  }
  GdsWriter& Int16(uint16_t word, std::initializer_list<int> values) {
    std::string d;
    // Only the low 16 bits are kept, so -1 is written as FF FF.
    for (int v : values) d += Be(static_cast<uint32_t>(v), 2);
    return Record(word, d);
  }
  GdsWriter& Int32(uint16_t word, int64_t value) {
    return Record(word, Be(static_cast<uint32_t>(value), 4));
  }
  GdsWriter& Xy(const XyList& points) {
    std::string d;
    for (const auto& [x, y] : points)
      d += Be(static_cast<uint32_t>(x), 4) + Be(static_cast<uint32_t>(y), 4);
    return Record(parser::gds::kWordXy, d);
  }

  // HEADER 600, BGNLIB, LIBNAME, UNITS (database unit in micrometres).
  GdsWriter& Library(double unit_um = 0.001) {
    Int16(parser::gds::kWordHeader, {600});
    // BGNLIB carries twelve two-byte values, its two timestamps.
    Int16(parser::gds::kWordBgnLib, {2024, 1, 2, 3, 4, 5, 2024, 1, 2, 3, 4, 5});
    Record(parser::gds::kWordLibName, "LIB");
    // The first real is the database unit in user units (a user unit of one micrometre), and the
    // second is the same unit in metres. The default of 0.001 µm gives 1e-9 m.
    return Record(parser::gds::kWordUnits, Real8(unit_um / 1.0) + Real8(unit_um * 1e-6));
  }
  GdsWriter& BgnStr(const std::string& name) {
    Int16(parser::gds::kWordBgnStr, {2024, 1, 2, 3, 4, 5, 2024, 1, 2, 3, 4, 5});
    return Record(parser::gds::kWordStrName, name);
  }
  GdsWriter& EndStr() { return Record(parser::gds::kWordEndStr); }
  GdsWriter& EndLib() { return Record(parser::gds::kWordEndLib); }
  GdsWriter& EndEl() { return Record(parser::gds::kWordEndEl); }

  // Points as given (close the ring yourself).
  GdsWriter& Boundary(int layer, int datatype, const XyList& points) {
    Record(parser::gds::kWordBoundary);
    Int16(parser::gds::kWordLayer, {layer});
    Int16(parser::gds::kWordDataType, {datatype});
    return Xy(points).EndEl();
  }
  GdsWriter& Box(int layer, int boxtype, const XyList& points) {
    Record(parser::gds::kWordBox);
    Int16(parser::gds::kWordLayer, {layer});
    Int16(parser::gds::kWordBoxType, {boxtype});
    return Xy(points).EndEl();
  }
  // path_type < 0 leaves PATHTYPE out; extensions only for type 4.
  GdsWriter& Path(int layer, int datatype, int64_t width, int path_type, const XyList& points,
                  int64_t begin_extension = 0, int64_t end_extension = 0) {
    Record(parser::gds::kWordPath);
    Int16(parser::gds::kWordLayer, {layer});
    Int16(parser::gds::kWordDataType, {datatype});
    if (path_type >= 0) Int16(parser::gds::kWordPathType, {path_type});
    Int32(parser::gds::kWordWidth, width);
    if (path_type == 4) {
      Int32(parser::gds::kWordBgnExtn, begin_extension);
      Int32(parser::gds::kWordEndExtn, end_extension);
    }
    return Xy(points).EndEl();
  }
  // STRANS, MAG and ANGLE, each only when not the default.
  GdsWriter& Strans(bool reflection, double magnification, double angle) {
    // All defaults write no STRANS at all, so the reader sees an untransformed reference.
    if (!reflection && magnification == 1.0 && angle == 0.0) return *this;
    // Bit 0x8000 of the STRANS word is the reflection flag.
    Int16(parser::gds::kWordStrans, {reflection ? 0x8000 : 0});
    if (magnification != 1.0) Record(parser::gds::kWordMag, Real8(magnification));
    if (angle != 0.0) Record(parser::gds::kWordAngle, Real8(angle));
    return *this;
  }
  GdsWriter& SRef(const std::string& name, int64_t x, int64_t y, bool reflection = false,
                  double magnification = 1.0, double angle = 0.0) {
    Record(parser::gds::kWordSRef);
    Record(parser::gds::kWordSName, name);
    Strans(reflection, magnification, angle);
    return Xy({{x, y}}).EndEl();
  }
  // origin, the point past the last column, the point past the last row.
  GdsWriter& ARef(const std::string& name, int columns, int rows, const XyList& three_points,
                  bool reflection = false, double magnification = 1.0, double angle = 0.0) {
    Record(parser::gds::kWordARef);
    Record(parser::gds::kWordSName, name);
    Strans(reflection, magnification, angle);
    // COLROW holds columns first, then rows.
    Int16(parser::gds::kWordColRow, {columns, rows});
    return Xy(three_points).EndEl();
  }
  // presentation < 0 leaves PRESENTATION out.
  GdsWriter& Text(int layer, int texttype, const std::string& string, int64_t x, int64_t y,
                  int presentation = -1, bool reflection = false, double magnification = 1.0,
                  double angle = 0.0) {
    Record(parser::gds::kWordText);
    Int16(parser::gds::kWordLayer, {layer});
    Int16(parser::gds::kWordTextType, {texttype});
    if (presentation >= 0) Int16(parser::gds::kWordPresentation, {presentation});
    Strans(reflection, magnification, angle);
    // XY comes before STRING here.
    Xy({{x, y}});
    Record(parser::gds::kWordString, string);
    return EndEl();
  }
  // An axis-parallel rectangle as a closed five-point boundary.
  GdsWriter& Rect(int layer, int datatype, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // For (0,0)-(2,1) the points are (0,0), (2,0), (2,1), (0,1) and (0,0) again.
    return Boundary(layer, datatype, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
  }

  const std::string& str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // Writes the bytes to path; returns path.
  std::string Save(const std::string& path) const {
    // The temporary stream is closed at the end of this statement, so the file is written before
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes_;
    return path;
  }

 private:
  static std::string Be(uint32_t v, int n) {
    std::string s;
    // Most significant byte first: 600 with n = 2 gives 02 58.
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }
  void Put16(uint16_t v) { bytes_ += Be(v, 2); }
  std::string bytes_;
};

}  // namespace zoru2::gdsii::test

#endif  // ZORU_TESTS_IO_GDSII_GDSII_READ_FIXTURE_H_
