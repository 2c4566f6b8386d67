#include "io/gdsii/gdsii_write_records.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "parser/gds/record_words.h"

namespace zoru2::gdsii {

namespace gds = parser::gds;

namespace {

uint16_t Word(gds::RecordWord w) { return static_cast<uint16_t>(w); }

// Rounds with the band rule of the model (a fraction within 1e-9 below one
// half goes up), in 64 bits; values beyond +-2^62 are pinned so that the
// clamp that follows sees them as out of range.
int64_t RoundScaled(double v) {
  constexpr double kPin = 4611686018427387904.0;  // 2^62
  if (std::isnan(v)) return 0;
  if (v > kPin) return static_cast<int64_t>(kPin);
  if (v < -kPin) return -static_cast<int64_t>(kPin);
  return RoundToInt64(v);
}

}  // namespace

int64_t GdsiiRecordEncoder::Scaled(int64_t v) const {
  return RoundScaled(static_cast<double>(v) * scale_);
}

// Excess-64 base 16: sign bit, 7-bit exponent e, 56-bit fraction f, value
// f / 2^56 * 16^(e - 64). The exponent comes from c = log16 |v|: the
// fraction is |v| / 16^p with p = trunc(c - 14), and when c is (within 1e-9)
// a whole number p + 1 is used instead, so that exact powers of 16 such as
// 1.0 get the normalised fraction 0x10000000000000. From 16^14 on, that p
// leaves a fraction of 57 bits or more, so p grows until the fraction fits.
// Dividing by a power of two with ldexp is exact, so 0.001 gives
// 3E 41 89 37 4B C6 A7 F0. Magnitudes of 16^63 (about 7.2e75) and more,
// infinities and NaN have no encoding: they are written as zero and raise
// RealOutOfRange().
void GdsiiRecordEncoder::PutDouble(double v) {
  const double a = std::fabs(v);
  uint8_t bytes[8] = {0x4E, 0, 0, 0, 0, 0, 0, 0};
  if (!std::isfinite(a)) {
    real_out_of_range_ = true;
  } else if (!(a < 1e-77)) {
    const double c = std::log(a) / 2.772588722239781;
    int64_t p = static_cast<int64_t>(std::trunc(c - 14));
    if (std::fabs(c - std::ceil(c)) <= 1e-9) p += 1;
    while (std::ldexp(a, static_cast<int>(-4 * p)) >= 0x1p56) ++p;
    const int64_t exponent = p + 78;
    if (exponent > 127) {
      real_out_of_range_ = true;
    } else {
      bytes[0] = static_cast<uint8_t>(((exponent % 128) + 128) % 128);
      const uint64_t fraction = static_cast<uint64_t>(std::ldexp(a, static_cast<int>(-4 * p)));
      for (int i = 7; i >= 1; --i) bytes[i] = static_cast<uint8_t>(fraction >> (8 * (7 - i)));
    }
  }
  if (v < 0) bytes[0] |= 0x80;
  std::memcpy(Room(8), bytes, 8);
  staged_ += 8;
}

void GdsiiRecordEncoder::PutString(const std::string& s) {
  FlushStage();
  out_.append(s);
  if (s.size() % 2 != 0) out_.push_back('\0');
}

void GdsiiRecordEncoder::PutTime() {
  for (int16_t v : {2023, 1, 4, 9, 30, 0}) PutInt16(v);
}

void GdsiiRecordEncoder::WriteInt16Record(uint16_t word, int16_t v) {
  PutRecord(6, word);
  PutInt16(v);
}

void GdsiiRecordEncoder::WriteStringRecord(uint16_t word, const std::string& s) {
  const size_t padded = s.size() + (s.size() % 2);
  PutRecord(static_cast<uint16_t>(4 + padded), word);
  PutString(s);
}

void GdsiiRecordEncoder::WriteCoordinateRecord(uint16_t word, int64_t v) {
  PutRecord(8, word);
  PutCoordinate(v);
}

void GdsiiRecordEncoder::WriteDoubleRecord(uint16_t word, double v) {
  PutRecord(12, word);
  PutDouble(v);
}

void GdsiiRecordEncoder::WriteHeader() { WriteInt16Record(Word(gds::kWordHeader), 600); }

void GdsiiRecordEncoder::WriteBgnLib() {
  PutRecord(28, Word(gds::kWordBgnLib));
  PutTime();
  PutTime();
}

void GdsiiRecordEncoder::WriteLibName() { WriteStringRecord(Word(gds::kWordLibName), "LIB"); }

void GdsiiRecordEncoder::WriteUnits(double user_unit_per_dbu, double metres_per_dbu) {
  PutRecord(20, Word(gds::kWordUnits));
  PutDouble(user_unit_per_dbu);
  PutDouble(metres_per_dbu);
}

void GdsiiRecordEncoder::WriteEndLib() { PutRecord(4, Word(gds::kWordEndLib)); }

void GdsiiRecordEncoder::WriteBgnStr() {
  PutRecord(28, Word(gds::kWordBgnStr));
  PutTime();
  PutTime();
}

void GdsiiRecordEncoder::WriteStrName(const std::string& name) {
  WriteStringRecord(Word(gds::kWordStrName), name);
}

void GdsiiRecordEncoder::WriteEndStr() { PutRecord(4, Word(gds::kWordEndStr)); }
void GdsiiRecordEncoder::WriteBoundary() { PutRecord(4, Word(gds::kWordBoundary)); }
void GdsiiRecordEncoder::WritePath() { PutRecord(4, Word(gds::kWordPath)); }
void GdsiiRecordEncoder::WriteSRefStart() { PutRecord(4, Word(gds::kWordSRef)); }
void GdsiiRecordEncoder::WriteARefStart() { PutRecord(4, Word(gds::kWordARef)); }
void GdsiiRecordEncoder::WriteTextStart() { PutRecord(4, Word(gds::kWordText)); }
void GdsiiRecordEncoder::WriteBoxStart() { PutRecord(4, Word(gds::kWordBox)); }

// Layer numbers and types are 16-bit in GDSII: the low 16 bits are written.
void GdsiiRecordEncoder::WriteLayer(uint32_t layer) {
  WriteInt16Record(Word(gds::kWordLayer), static_cast<int16_t>(layer & 0xFFFF));
}
void GdsiiRecordEncoder::WriteDataType(uint32_t datatype) {
  WriteInt16Record(Word(gds::kWordDataType), static_cast<int16_t>(datatype & 0xFFFF));
}
void GdsiiRecordEncoder::WriteBoxType(uint32_t datatype) {
  WriteInt16Record(Word(gds::kWordBoxType), static_cast<int16_t>(datatype & 0xFFFF));
}
void GdsiiRecordEncoder::WriteTextType(uint32_t datatype) {
  WriteInt16Record(Word(gds::kWordTextType), static_cast<int16_t>(datatype & 0xFFFF));
}
void GdsiiRecordEncoder::WriteNodeType(uint32_t datatype) {
  WriteInt16Record(Word(gds::kWordNodeType), static_cast<int16_t>(datatype & 0xFFFF));
}
void GdsiiRecordEncoder::WritePathType(int16_t type) {
  WriteInt16Record(Word(gds::kWordPathType), type);
}

void GdsiiRecordEncoder::WriteWidth(int64_t width) {
  WriteCoordinateRecord(Word(gds::kWordWidth), width);
}
void GdsiiRecordEncoder::WriteBgnExtn(int64_t extension) {
  WriteCoordinateRecord(Word(gds::kWordBgnExtn), extension);
}
void GdsiiRecordEncoder::WriteEndExtn(int64_t extension) {
  WriteCoordinateRecord(Word(gds::kWordEndExtn), extension);
}

void GdsiiRecordEncoder::WritePresentation(int8_t font, int8_t vertical, int8_t horizontal) {
  const uint16_t bits =
      static_cast<uint16_t>(((font & 3) << 4) | ((vertical & 3) << 2) | (horizontal & 3));
  PutRecord(6, Word(gds::kWordPresentation));
  PutUInt16(bits);
}

void GdsiiRecordEncoder::WriteString(const std::string& s) {
  WriteStringRecord(Word(gds::kWordString), s);
}
void GdsiiRecordEncoder::WriteSName(const std::string& name) {
  WriteStringRecord(Word(gds::kWordSName), name);
}

void GdsiiRecordEncoder::WriteStrans(bool reflect) {
  PutRecord(6, Word(gds::kWordStrans));
  PutUInt16(reflect ? 0x8000 : 0);
}
void GdsiiRecordEncoder::WriteMag(double mag) { WriteDoubleRecord(Word(gds::kWordMag), mag); }
void GdsiiRecordEncoder::WriteAngle(double degrees) {
  WriteDoubleRecord(Word(gds::kWordAngle), degrees);
}

void GdsiiRecordEncoder::WriteColRow(int16_t columns, int16_t rows) {
  PutRecord(8, Word(gds::kWordColRow));
  PutInt16(columns);
  PutInt16(rows);
}

void GdsiiRecordEncoder::WritePropAttr(int16_t attribute) {
  WriteInt16Record(Word(gds::kWordPropAttr), attribute);
}
void GdsiiRecordEncoder::WritePropValue(const std::string& value) {
  WriteStringRecord(Word(gds::kWordPropValue), value);
}

template <typename P>
void GdsiiRecordEncoder::WriteXyOf(const P* points, size_t count, bool closed) {
  const size_t n = count + (closed && count > 0 ? 1 : 0);
  PutRecord(static_cast<uint16_t>(4 + 8 * n), Word(gds::kWordXy));
  for (size_t i = 0; i < count; ++i) PutPoint(points[i].x, points[i].y);
  if (closed && count > 0) PutPoint(points[0].x, points[0].y);
}

void GdsiiRecordEncoder::WriteXy(const Point<int64_t>* points, size_t count, bool closed) {
  WriteXyOf(points, count, closed);
}
void GdsiiRecordEncoder::WriteXy(const Point<int>* points, size_t count, bool closed) {
  WriteXyOf(points, count, closed);
}

void GdsiiRecordEncoder::WriteScaledXy(const Point<int64_t>* points, size_t count) {
  PutRecord(static_cast<uint16_t>(4 + 8 * count), Word(gds::kWordXy));
  for (size_t i = 0; i < count; ++i) {
    PutScaledCoordinate(points[i].x);
    PutScaledCoordinate(points[i].y);
  }
}

void GdsiiRecordEncoder::WriteEndEl() { PutRecord(4, Word(gds::kWordEndEl)); }

}  // namespace zoru2::gdsii
