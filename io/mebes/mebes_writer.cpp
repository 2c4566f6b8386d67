/*
 * Builds a mode 1 MEBES file in a byte buffer and hands it to a ReplacingFile. Write runs
 * StartWrite (option checks, opening the file, a header with a zeroed segment directory), then
 * each segment with its stripes, then EndWrite. EndWrite adds the end-of-data record, pads the
 * last block, patches the directory and commits. Every value is a big-endian 16- or 32-bit word
 * appended by PutUInt16 or PutUInt32. Tell is the buffer size and therefore the file offset, and
 * TryPadToNextBlock ends a 2048-byte block with a skip record when the next stripe or shape record
 * would not fit in it.
 */
#include "io/mebes/mebes_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <variant>

#include "core/log.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2::mebes {

namespace {

// Records are packed into blocks of this many bytes; each segment starts a new block and the
// directory counts blocks.
constexpr uint64_t kBlockSize = 2048;
// Limits checked by CheckShape, in address units relative to the stripe origin.
constexpr uint32_t kMaxLeft = 32768;
constexpr uint32_t kMaxBottom = 1023;
constexpr uint32_t kMaxHeight = 1024;
// The mode word counts the header texts in one byte, three of them fixed.
constexpr size_t kMaxExtraProperties = 252;
// A header text's length is one 16-bit count of words.
constexpr size_t kMaxPropertyWords = 65535;
// Trapezoid fields after the factor 16: X and W unsigned 21 bits, the
// shifts signed 22 bits.
constexpr int64_t kMax21 = (int64_t{1} << 21) - 1;
// The signed 22-bit range is -2097152 to 2097151.
constexpr int64_t kMinShift = -(int64_t{1} << 21);
constexpr int64_t kMaxShift = (int64_t{1} << 21) - 1;

// Record codes the writer uses.
constexpr uint16_t kEndOfData = 4;
constexpr uint16_t kEndOfStripe = 8;
// Written by EndCurrentRecord and followed by zero bytes up to the block end.
constexpr uint16_t kSkip = 9;
constexpr uint16_t kSegmentStart = 12;
constexpr uint16_t kStripeStart = 13;
constexpr uint16_t kBoxRecord = 16;
constexpr uint16_t kArrayRecord = 21;

// NNNNNNNNN.EE from the caller's name.
std::string PatternFileName(const std::string& source) {
  // For "chip_a1" the kept characters are "CHIPA1", filled to "CHIPA1XXXXX", split as "CHIPA1XXX"
  // + "." + "XX".
  std::string name;
  // Bytes of 0x80 and above are dropped before isalnum, whose answer for them depends on the
  // locale.
  for (unsigned char c : source) {
    if (c < 0x80 && std::isalnum(c)) name += static_cast<char>(std::toupper(c));
  }
  // Also cuts longer names to 11 characters.
  name.resize(11, 'X');
  return name.substr(0, 9) + "." + name.substr(9);
}

// The address unit with 28 fraction bits, saturating at 2^31 - 1.
uint32_t FixedPointUnit(double unit) {
  // Rounds unit × 2^28 to nearest, with fma keeping the product unrounded. 0.001 gives 268435.456,
  // plus about 0.5, floored to 268435.
  const double v = std::floor(std::fma(unit, std::ldexp(1.0, 28), 0.5000000001));
  // A unit of 8 or more reaches 2^31 and saturates.
  if (v >= 2147483648.0) return 0x7FFFFFFF;
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

}  // namespace

// A 1 by 1 array: one copy written with an array record, used when a figure's top lies above
// kMaxHeight.
MebesWriter::MebesWriter() {
  ArrayInfo unit;
  unit.count_a = 1;
  unit.count_b = 1;
  unit_array_ = Repetition(unit);
}

bool MebesWriter::Write(const std::vector<std::vector<const Shapes*>>& segments,
                        const std::string& path, const MebesWriteOption& option) {
  // Each step runs only if the previous one succeeded; on failure EndWrite, and with it Commit, is
  // not reached.
  return StartWrite(path, option, segments.size()) && WriteSegements(segments) && EndWrite();
}

bool MebesWriter::CheckOption() const {
  const MebesWriteOption& o = option_;
  // Negated comparison so that a NaN unit is refused too.
  if (!(o.unit > 1e-9)) {
    LogError("Failed write mebes file, stripe address unit must be greater than 0, actual unit = ",
             o.unit);
    return false;
  }
  const uint32_t h = o.stripe_height;
  // h & (h - 1) is zero only for powers of two: 256, 512 and 1024 pass, 768 fails.
  if (h < 256 || h > 1024 || (h & (h - 1)) != 0) {
    LogError("Failed write mebes file, stripe height must fall within the range of [", 256, ", ",
             1024, "] and be a power of 2, actual height = ", h);
    return false;
  }
  if (o.chip_width == 0 || o.chip_height == 0) {
    LogError(
        "Failed write mebes file, chip width and height must be greater than 0, actual width = ",
        o.chip_width, ", height = ", o.chip_height);
    return false;
  }
  // The 3 fixed texts plus these must fit the one-byte count in the mode word: 3 + 252 = 255.
  if (o.properties.size() > kMaxExtraProperties) {
    LogError("Failed write mebes file, at most ", kMaxExtraProperties,
             " extra properties fit the header, actual count = ", o.properties.size());
    return false;
  }
  for (const std::string& text : o.properties) {
    // Rounded up to words as the header pads odd texts; 131071 bytes need 65536 words and are
    // refused.
    if ((text.size() + 1) / 2 > kMaxPropertyWords) {
      LogError("Failed write mebes file, a property holds at most ", kMaxPropertyWords * 2,
               " bytes, actual size = ", text.size());
      return false;
    }
  }
  return true;
}

bool MebesWriter::StartWrite(const std::string& path, const MebesWriteOption& option,
                             uint64_t segments) {
  // Stored first because CheckOption reads option_.
  option_ = option;
  if (!CheckOption()) return false;
  // Keeps the directory length 2 × (segments + 1) within 32 bits: at most 0xFFFFFFFE.
  if (segments > 0x7FFFFFFE) {
    LogError("Failed write mebes file, too many segments: ", segments);
    return false;
  }
  if (file_.IsOpen()) {
    LogError("Failed to open file, there already exists an open file object.");
    return false;
  }
  // The target is replaced only at Commit; until then it keeps its content.
  if (!file_.Open(path)) return false;
  // A writer used again starts from an empty buffer and directory.
  bytes_.clear();
  segment_blocks_.clear();
  WriteHeader(segments);
  // Pads the header out to a whole block.
  EndCurrentRecord();
  return true;
}

void MebesWriter::WriteHeader(uint64_t segments) {
  const uint32_t texts = 3 + static_cast<uint32_t>(option_.properties.size());
  // High byte is the text count, low byte the mode 1. With 2 properties: (5 << 8) | 1 = 0x0501.
  PutUInt16((texts << 8) | 1);
  PutUInt32(FixedPointUnit(option_.unit));
  PutUInt16(option_.stripe_height);
  PutUInt32(option_.chip_width);
  PutUInt32(option_.chip_height);
  WriteTime();
  // Word length of the 12-character pattern name that follows.
  PutUInt16(6);
  PutString(PatternFileName(option_.pattern_name));
  // Directory length in words: segments + 1 entries of two words each, so 3 segments give 8.
  PutUInt32(static_cast<uint32_t>(2 * (segments + 1)));
  // Remembered so that WriteDirectory can overwrite these zero placeholders once block numbers are
  // known.
  directory_position_ = Tell();
  for (uint64_t i = 0; i <= segments; ++i) PutUInt32(0);
  PutUInt16(20);
  std::string description = option_.description;
  description.resize(40, ' ');
  PutString(description);
  // Taken by value so that the padding leaves option_ unchanged; "abc" becomes "abc\0" with a
  // count of 2.
  for (std::string text : option_.properties) {
    if (text.size() % 2 != 0) text.push_back('\0');
    PutUInt16(static_cast<uint32_t>(text.size() / 2));
    PutString(text);
  }
}

void MebesWriter::WriteTime() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  // POSIX localtime_r; tm_mon counts from 0 and tm_year from 1900, hence the adjustments below.
  localtime_r(&now, &local);
  PutUInt16(static_cast<uint32_t>(local.tm_mon + 1));
  PutUInt16(static_cast<uint32_t>(local.tm_mday));
  PutUInt16(static_cast<uint32_t>(local.tm_year + 1900));
}

bool MebesWriter::WriteSegements(const std::vector<std::vector<const Shapes*>>& segments) {
  for (size_t i = 0; i < segments.size(); ++i) {
    // Segments are numbered from 1.
    WriteSegement(static_cast<uint32_t>(i + 1));
    if (!WriteStripes(segments[i])) return false;
  }
  return true;
}

void MebesWriter::WriteSegement(uint32_t number) {
  // Every segment starts a block; the directory names that block, counting
  // from 1.
  EndCurrentRecord();
  // Tell is on a block boundary here, so this is a 0-based block index; WriteDirectory adds 1. If
  // the header fills exactly one block, the first segment gets index 1 and directory value 2.
  segment_blocks_.push_back(static_cast<int32_t>(Tell() / kBlockSize));
  PutUInt16(kSegmentStart);
  PutUInt32(number);
}

bool MebesWriter::WriteStripes(const std::vector<const Shapes*>& stripes) {
  // Stripe numbers are written as 32 bits, so j + 1 must fit.
  if (stripes.size() > 0xFFFFFFFFu) {
    LogError("Failed write mebes file, too many stripes in one segment: ", stripes.size());
    return false;
  }
  for (size_t j = 0; j < stripes.size(); ++j) {
    StartWriteStripe(static_cast<uint32_t>(j + 1));
    // A null stripe still gets its start and end records.
    if (stripes[j] != nullptr && !WriteShapes(*stripes[j])) return false;
    EndWriteStripe();
  }
  return true;
}

void MebesWriter::StartWriteStripe(uint32_t number) {
  // The code word plus the 32-bit number stay in one block.
  TryPadToNextBlock(6);
  PutUInt16(kStripeStart);
  PutUInt32(number);
}

void MebesWriter::EndWriteStripe() {
  TryPadToNextBlock(2);
  PutUInt16(kEndOfStripe);
}

template <typename S>
bool MebesWriter::WriteRepeated(const S& shape, const Repetition& repetition) {
  if (repetition.Size() == 0) return true;  // no copies, nothing to draw
  // Arrays that fit one array record go out as that record followed by the shape.
  if (IsSupportedRepetition(repetition)) return WriteShape(shape, &repetition);
  bool ok = true;
  // Copy by copy, without building them all at once.
  repetition.ForEachOffset([&](const Point<int>& offset) {
    // ForEachOffset cannot be stopped, so after a failed copy the remaining offsets do nothing.
    if (!ok) return;
    S copy = shape;
    copy.Transform(SimpleTransformation{offset.x, offset.y});
    ok = WriteShape(copy, nullptr);
  });
  return ok;
}

bool MebesWriter::WriteShapes(const Shapes& shapes) {
  // Refused before any figure of this store is written.
  const size_t paths = shapes.Raw<Path<int>>().size();
  const size_t texts = shapes.Raw<Text>().size();
  if (paths != 0 || texts != 0) {
    LogError("Not supported for export PathI or Text, size_path = ", paths,
             ", size_text = ", texts);
    return false;
  }
  // Polygons, then boxes, then repeated boxes, then repeated polygons.
  for (const Polygon<int>& polygon : shapes.Raw<Polygon<int>>()) {
    if (!WriteShape(polygon, nullptr)) return false;
  }
  for (const Box<int>& box : shapes.Raw<Box<int>>()) {
    if (!WriteShape(box, nullptr)) return false;
  }
  for (const auto& repeated : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    if (!WriteRepeated(repeated.shape, repeated.repetition)) return false;
  }
  for (const auto& repeated : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    if (!WriteRepeated(repeated.shape, repeated.repetition)) return false;
  }
  return true;
}

bool MebesWriter::CheckShape(uint32_t left, uint32_t bottom, uint32_t height) const {
  // Callers pass uint32_t casts, so a negative coordinate or height becomes a large value and
  // fails the same upper-bound test.
  if (left > kMaxLeft) {
    LogError("The left of the graphic must be within the range [0, ", kMaxLeft, "]");
    return false;
  }
  if (bottom > kMaxBottom) {
    LogError("The bottom of the graphic must be within the range [0, ", kMaxBottom, "]");
    return false;
  }
  if (height == 0 || height > kMaxHeight) {
    LogError("The height of the graphic must be within the range (0, ", kMaxHeight, "]");
    return false;
  }
  return true;
}

bool MebesWriter::WriteShape(const Box<int>& box, const Repetition* array) {
  // Computed in 64 bits so extreme int corners cannot overflow.
  const int64_t height = int64_t{box.high.y} - box.low.y;
  const int64_t width = int64_t{box.high.x} - box.low.x;
  if (!CheckShape(static_cast<uint32_t>(box.low.x), static_cast<uint32_t>(box.low.y),
                  static_cast<uint32_t>(height))) {
    return false;
  }
  // A width of 0 is accepted.
  if (width < 0 || width > 65535) {
    LogError("The width of the box must be within the range [0, ", 65535,
             "], actual width = ", width);
    return false;
  }
  if (array != nullptr) {
    // 18 bytes hold the 10-byte array record and the 8-byte box record together in one block.
    TryPadToNextBlock(18);
    WriteRepetition(*array);
  } else if (box.high.y > static_cast<int>(kMaxHeight)) {
    TryPadToNextBlock(18);
    WriteRepetition(unit_array_);
  } else {
    TryPadToNextBlock(8);
  }
  // Height minus 1 in 10 bits above the 6-bit code: a box 100 high gives 99 × 64 + 16 = 6352.
  PutUInt16(static_cast<uint32_t>(((height - 1) & 0x3FF) * 64 + kBoxRecord));
  PutUInt16(static_cast<uint32_t>(width));
  PutUInt16(static_cast<uint32_t>(box.low.x));
  PutUInt16(static_cast<uint32_t>(box.low.y));
  return true;
}

bool MebesWriter::IsSupportedRepetition(const Repetition& repetition) {
  if (repetition.index() != Repetition::kArray) return false;
  const ArrayInfo& a = std::get<ArrayInfo>(repetition.info_);
  const int64_t ax = a.step_a.x, ay = a.step_a.y, bx = a.step_b.x, by = a.step_b.y;
  // Each step must be non-negative and axis-parallel. The two steps may not both have an x part or
  // both a y part, so one gives an x pitch (up to 32767) and the other a y pitch (up to 65535).
  return ax >= 0 && ay >= 0 && bx >= 0 && by >= 0 && ax <= 32767 && bx <= 32767 && ay <= 65535 &&
         by <= 65535 && a.count_a <= 65535 && a.count_b <= 32767 && (ax == 0 || bx == 0) &&
         (ay == 0 || by == 0) && (ax == 0 || ay == 0) && (bx == 0 || by == 0);
}

void MebesWriter::WriteRepetition(const Repetition& repetition) {
  const ArrayInfo& a = std::get<ArrayInfo>(repetition.info_);
  uint32_t x_pitch, y_pitch, x_count, y_count;
  // The x pitch and its count come from whichever step has an x part. For step_a (0,50) and step_b
  // (100,0): x pitch 100 with count_b, y pitch 50 with count_a.
  if (a.step_a.x > 0) {
    x_pitch = a.step_a.x, y_pitch = a.step_b.y, x_count = a.count_a, y_count = a.count_b;
  } else if (a.step_b.x > 0) {
    x_pitch = a.step_b.x, y_pitch = a.step_a.y, x_count = a.count_b, y_count = a.count_a;
  } else if (a.step_a.y > 0) {
    x_pitch = 0, y_pitch = a.step_a.y, x_count = a.count_b, y_count = a.count_a;
  } else {
    x_pitch = 0, y_pitch = a.step_b.y, x_count = a.count_a, y_count = a.count_b;
  }
  PutUInt16(kArrayRecord);
  // Each field is cut to one 16-bit word.
  PutUInt16(x_pitch & 0xFFFF);
  PutUInt16(y_pitch & 0xFFFF);
  PutUInt16(x_count & 0xFFFF);
  PutUInt16(y_count & 0xFFFF);
}

bool MebesWriter::WriteShape(const Polygon<int>& polygon, const Repetition* array) {
  const uint64_t count = polygon.VertexCount();
  if (count != 3 && count != 4) {
    LogError(
        "Failed write polygon, it must be a parallelogram or a trapezoid with two sides parallel "
        "to the x-axis. point size = ",
        count);
    return false;
  }
  Point<int> p[4];
  for (uint64_t i = 0; i < count; ++i) p[i] = polygon.Vertex(i);
  // Clockwise order, so that from the lowest-left vertex the ring runs up
  // the left side: p0 bottom left, p1 top left, p2 top right, p3 bottom right.
  double area = 0;
  // Sums twice the signed area, positive for counterclockwise rings; those and zero-area rings are
  // reversed to clockwise.
  for (uint64_t i = 0; i < count; ++i) {
    const Point<int>& prev = p[(i + count - 1) % count];
    const Point<int>& next = p[(i + 1) % count];
    area += static_cast<double>(p[i].y) * (static_cast<double>(prev.x) - next.x);
  }
  if (area >= 0) std::reverse(p, p + count);
  uint64_t start = 0;
  // The start is the lowest vertex, and the leftmost among equally low ones.
  for (uint64_t i = 1; i < count; ++i) {
    if (p[i].y < p[start].y || (p[i].y == p[start].y && p[i].x < p[start].x)) start = i;
  }
  std::rotate(p, p + start, p + count);
  // Triangle (0,0),(10,0),(0,10) runs clockwise as (0,0),(0,10),(10,0); p0.y equals p2.y, giving
  // p3 (10,0) and p2 (0,10).
  if (count == 3) {
    if (p[0].y == p[2].y) {
      p[3] = p[2];
      p[2] = p[1];  // a top edge of length 0
    } else {
      p[3] = p[0];  // a bottom edge of length 0
    }
  }
  if (p[0].y != p[3].y || p[1].y != p[2].y) {
    LogError(
        "Failed write polygon, a triangle must have one side, and a quadrilateral must have two "
        "sides parallel to the x-axis. point size = ",
        count);
    return false;
  }
  // A top edge running right to left means the sides cross.
  if (p[2].x < p[1].x) {
    LogError("Failed write polygon, do not support self-intersecting figures. point size = ",
             count);
    return false;
  }
  const int64_t height = int64_t{p[1].y} - p[0].y;
  if (!CheckShape(static_cast<uint32_t>(p[0].x), static_cast<uint32_t>(p[0].y),
                  static_cast<uint32_t>(height))) {
    return false;
  }
  // A top above 1024 needs an array record, as for boxes.
  if (array == nullptr && p[1].y > static_cast<int>(kMaxHeight)) array = &unit_array_;
  const int64_t x0 = p[0].x, x1 = p[1].x, x2 = p[2].x, x3 = p[3].x;
  const int64_t width = x3 - x0;
  uint16_t type;
  int64_t d1 = 0, d2 = 0;
  // 17 has equal bottom and top widths, 18 a vertical right side, 19 a vertical left side, and 20
  // is general with two shifts. For (0,0),(2,10),(8,10),(10,0): type 20, d1 2, d2 -2.
  if (x3 - x0 == x2 - x1) {
    type = 17, d1 = x1 - x0;
  } else if (x2 == x3) {
    type = 18, d1 = x1 - x0;
  } else if (x0 == x1) {
    type = 19, d1 = x2 - x3;
  } else {
    type = 20, d1 = x1 - x0, d2 = x2 - x3;
  }
  // Fields are stored times 16: width 10 becomes 160.
  const int64_t w16 = width * 16, x16 = x0 * 16, d1_16 = d1 * 16, d2_16 = d2 * 16;
  if (w16 > kMax21 || x16 > kMax21 || d1_16 < kMinShift || d1_16 > kMaxShift || d2_16 < kMinShift ||
      d2_16 > kMaxShift) {
    LogError("Failed write polygon, its width or shift does not fit a trapezoid record, width = ",
             width, ", delta_x1 = ", x1 - x0, ", delta_x2 = ", x2 - x3);
    return false;
  }
  const uint32_t w = static_cast<uint32_t>(w16), x = static_cast<uint32_t>(x16);
  // Two's complement cut to 22 bits: d2 of -2 gives -32, so 0x3FFFE0.
  const uint32_t d = static_cast<uint32_t>(d1_16) & 0x3FFFFF;
  const uint32_t e = static_cast<uint32_t>(d2_16) & 0x3FFFFF;
  // Seven words for type 20, six for the others.
  const uint64_t size = type == 20 ? 14 : 12;
  if (array != nullptr) {
    TryPadToNextBlock(size + 10);
    WriteRepetition(*array);
  } else {
    TryPadToNextBlock(size);
  }
  // Packs the bits above 16 of w (5), x (5) and d (6) into the last word.
  const uint32_t high = ((w >> 16) & 0x1F) | (((x >> 16) & 0x1F) << 5) | (((d >> 16) & 0x3F) << 10);
  PutUInt16((type + ((height - 1) << 6)) & 0xFFFF);
  PutUInt16(w & 0xFFFF);
  PutUInt16(x & 0xFFFF);
  if (type == 20) {
    // y in the low 10 bits, e's top 6 bits above it.
    PutUInt16((static_cast<uint32_t>(p[0].y) & 0x3FF) | (((e >> 16) & 0x3F) << 10));
    PutUInt16(d & 0xFFFF);
    PutUInt16(e & 0xFFFF);
  } else {
    PutUInt16(static_cast<uint32_t>(p[0].y));
    PutUInt16(d & 0xFFFF);
  }
  PutUInt16(high);
  return true;
}

void MebesWriter::EndCurrentRecord() {
  const uint64_t r = Tell() % kBlockSize;
  if (r == 0) return;
  PutUInt16(kSkip);
  // Pads with zeros to the block end: at r = 100, 2 bytes of code plus 1946 zeros complete the
  // 2048.
  bytes_.resize(bytes_.size() + (kBlockSize - 2 - r), 0);
}

void MebesWriter::TryPadToNextBlock(uint64_t size) {
  // At offset 2044 only 4 bytes remain, so an 8-byte box first ends the block.
  if (kBlockSize - Tell() % kBlockSize < size) EndCurrentRecord();
}

void MebesWriter::WriteDirectory() {
  // The total block count after final padding becomes the first directory entry.
  const uint32_t blocks = static_cast<uint32_t>(Tell() / kBlockSize);
  uint64_t at = directory_position_;
  auto put = [&](uint32_t v) {
    bytes_[at] = static_cast<uint8_t>(v >> 24);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 16);
    bytes_[at + 2] = static_cast<uint8_t>(v >> 8);
    bytes_[at + 3] = static_cast<uint8_t>(v);
    at += 4;
  };
  put(blocks);
  // Block numbers in the directory count from 1.
  for (int32_t b : segment_blocks_) put(static_cast<uint32_t>(b) + 1);
}

bool MebesWriter::EndWrite() {
  TryPadToNextBlock(2);
  PutUInt16(kEndOfData);
  EndCurrentRecord();
  WriteDirectory();
  if (!file_.Write(bytes_.data(), bytes_.size())) {
    // Saved before LogError can change errno.
    const int error = errno;
    LogError("Failed to write file, buffer size = ", bytes_.size(), ". ", std::strerror(error));
    // Abort leaves the target as it was.
    file_.Abort();
    return false;
  }
  return file_.Commit();
}

void MebesWriter::PutUInt16(uint32_t value) {
  // High byte first.
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  bytes_.push_back(static_cast<uint8_t>(value));
}

void MebesWriter::PutUInt32(uint32_t value) {
  PutUInt16(value >> 16);
  PutUInt16(value & 0xFFFF);
}

void MebesWriter::PutString(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// Any exception from construction or writing is logged and becomes false.
bool Write(const std::vector<std::vector<const Shapes*>>& segments, const std::string& path,
           const MebesWriteOption& option) {
  try {
    MebesWriter writer;
    return writer.Write(segments, path, option);
  } catch (const std::exception& e) {
    LogError("Failed to write mebes file ", path, ": ", e.what());
  } catch (...) {
    LogError("Failed to write mebes file ", path, ".");
  }
  return false;
}

}  // namespace zoru2::mebes
