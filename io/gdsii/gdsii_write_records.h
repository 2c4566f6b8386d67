#ifndef ZORU_IO_GDSII_GDSII_WRITE_RECORDS_H_
#define ZORU_IO_GDSII_GDSII_WRITE_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/point.h"

namespace zoru2::gdsii {

// The longest string one record can carry: 65535 bytes less the 4-byte
// header, cut to an even length because odd strings get a NUL pad.
inline constexpr size_t kMaxRecordString = 65530;
// Vertices of one XY record that every GDSII reader accepts.
inline constexpr uint64_t kMaxXyPoints = 8000;

// Appends GDSII records to a byte string, big-endian, in the framing of the
// stream format: a 16-bit total length (header included), the record word
// (record type * 256 + data type), then the data.
//
// Coordinates, widths and extensions pass through the coordinate encoder:
// unchanged, or multiplied by the scale and rounded (RoundBand rule) when
// scaling is on. A scaled value outside the 32-bit range is written clamped
// and raises OutOfRange(); the caller decides whether that fails the write.
//
// One encoder per thread; the encoder owns nothing but its buffer.
class GdsiiRecordEncoder {
 public:
  GdsiiRecordEncoder() = default;
  GdsiiRecordEncoder(bool scaling, double scale) : scaling_(scaling), scale_(scale) {}

  // The records so far. Hold no reference across further encoding: records
  // reach the string only when it is asked for.
  std::string& Buffer() {
    FlushStage();
    return out_;
  }
  // Bytes encoded so far, without moving them into Buffer().
  size_t Size() const { return out_.size() + staged_; }
  bool Scaling() const { return scaling_; }
  double Scale() const { return scale_; }
  bool OutOfRange() const { return out_of_range_; }
  // A real (magnification, angle) had no 8-byte encoding and went out as 0.
  bool RealOutOfRange() const { return real_out_of_range_; }
  void ClearOutOfRange() { out_of_range_ = real_out_of_range_ = false; }

  // --- primitives ----------------------------------------------------------
  void PutRecord(uint16_t length, uint16_t word) {
    char* p = Room(4);
    p[0] = static_cast<char>(length >> 8);
    p[1] = static_cast<char>(length & 0xFF);
    p[2] = static_cast<char>(word >> 8);
    p[3] = static_cast<char>(word & 0xFF);
    staged_ += 4;
  }
  void PutInt16(int16_t v) { PutUInt16(static_cast<uint16_t>(v)); }
  void PutUInt16(uint16_t v) {
    char* p = Room(2);
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v & 0xFF);
    staged_ += 2;
  }
  void PutInt32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    char* p = Room(4);
    p[0] = static_cast<char>(u >> 24);
    p[1] = static_cast<char>((u >> 16) & 0xFF);
    p[2] = static_cast<char>((u >> 8) & 0xFF);
    p[3] = static_cast<char>(u & 0xFF);
    staged_ += 4;
  }
  // A 64-bit coordinate after scaling; clamps and flags values that leave
  // the 32-bit range.
  void PutCoordinate(int64_t v) { PutScaledCoordinate(ScaleCoordinate(v)); }
  void PutPoint(int64_t x, int64_t y) {
    PutCoordinate(x);
    PutCoordinate(y);
  }
  // A value already scaled: clamps and flags like PutCoordinate.
  void PutScaledCoordinate(int64_t c) {
    if (c > INT32_MAX) {
      c = INT32_MAX;
      out_of_range_ = true;
    } else if (c < INT32_MIN) {
      c = INT32_MIN;
      out_of_range_ = true;
    }
    PutInt32(static_cast<int32_t>(c));
  }
  // 8-byte real in the excess-64 base-16 form (see the .cpp for the rule);
  // a magnitude the form cannot hold raises RealOutOfRange().
  void PutDouble(double v);
  // The bytes, then one NUL when the length is odd. The caller keeps the
  // length within kMaxRecordString.
  void PutString(const std::string& s);
  // The fixed stamp 2023-01-04 09:30:00 (six int16 values).
  void PutTime();
  // The coordinate encoder alone.
  int64_t ScaleCoordinate(int64_t v) const { return scaling_ ? Scaled(v) : v; }

  // --- one function per record -----------------------------------------------
  void WriteHeader();
  void WriteBgnLib();
  void WriteLibName();
  // The database unit in user units (micrometres) and in metres.
  void WriteUnits(double user_unit_per_dbu, double metres_per_dbu);
  void WriteEndLib();
  void WriteBgnStr();
  void WriteStrName(const std::string& name);
  void WriteEndStr();
  void WriteBoundary();
  void WritePath();
  void WriteSRefStart();
  void WriteARefStart();
  void WriteTextStart();
  void WriteBoxStart();
  void WriteLayer(uint32_t layer);
  void WriteDataType(uint32_t datatype);
  void WriteBoxType(uint32_t datatype);
  void WriteTextType(uint32_t datatype);
  void WriteNodeType(uint32_t datatype);
  void WritePathType(int16_t type);
  void WriteWidth(int64_t width);
  void WriteBgnExtn(int64_t extension);
  void WriteEndExtn(int64_t extension);
  // font * 16 + vertical * 4 + horizontal, each value masked to two bits.
  void WritePresentation(int8_t font, int8_t vertical, int8_t horizontal);
  void WriteString(const std::string& s);
  void WriteSName(const std::string& name);
  void WriteStrans(bool reflect);
  void WriteMag(double mag);
  void WriteAngle(double degrees);
  void WriteColRow(int16_t columns, int16_t rows);
  void WritePropAttr(int16_t attribute);
  void WritePropValue(const std::string& value);
  // count points (64-bit coordinates, encoded through the coordinate
  // encoder); closed repeats the first point at the end. The caller keeps
  // count (+1 when closed) within 8191.
  void WriteXy(const Point<int64_t>* points, size_t count, bool closed);
  void WriteXy(const Point<int>* points, size_t count, bool closed);
  // Points already through the coordinate encoder (array corners built from
  // scaled steps): only clamped and flagged.
  void WriteScaledXy(const Point<int64_t>* points, size_t count);
  void WriteEndEl();

 private:
  void WriteInt16Record(uint16_t word, int16_t v);
  void WriteStringRecord(uint16_t word, const std::string& s);
  void WriteCoordinateRecord(uint16_t word, int64_t v);
  void WriteDoubleRecord(uint16_t word, double v);
  template <typename P>
  void WriteXyOf(const P* points, size_t count, bool closed);

  int64_t Scaled(int64_t v) const;
  // Room for n more bytes (n at most kStageBytes) at the end of the stage.
  char* Room(size_t n) {
    if (staged_ + n > kStageBytes) FlushStage();
    return stage_ + staged_;
  }
  void FlushStage() {
    out_.append(stage_, staged_);
    staged_ = 0;
  }

  // Records are assembled in the stage and reach out_ in blocks: appending
  // two or four bytes at a time to the string costs more than encoding them.
  static constexpr size_t kStageBytes = 4096;
  char stage_[kStageBytes];
  size_t staged_ = 0;
  std::string out_;
  bool scaling_ = false;
  double scale_ = 1.0;
  bool out_of_range_ = false;
  bool real_out_of_range_ = false;
};

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_WRITE_RECORDS_H_
