/*
 * Encodes OASIS fields into bytes and sends them to whichever one of four sinks was set last: a
 * ReplacingFile, an ostream, a string or a ByteBuffer. It writes integers, reals, strings,
 * g-deltas, point lists and repetitions. Coordinates can be multiplied by a scale factor; rounding
 * and saturation then apply, and an overflow raises out_of_range_ instead of stopping the write.
 * Every byte passes through PutBytes, which diverts it into block_ while a CBLOCK is open.
 * PutRecordId cuts an oversized block at a record boundary, and EndCBlock deflates it with
 * libdeflate. A sink failure, or writing with no sink, sets failure_ and writing goes on.
 */
#include "io/oasis/oasis_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "core/replacing_file.h"

namespace zoru2::oasis {

namespace {

// Unsigned LEB128 as OASIS writes it: seven bits per byte, low group first.
size_t EncodeUnsigned(uint64_t v, char* out) {
  // For example, 300 becomes 0xAC then 0x02. A 64-bit value needs at most ten bytes, which is the
  // size of the callers' buffers.
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<char>(v);
  return n;
}

uint64_t Magnitude(int64_t v) {
  // Negating in unsigned arithmetic gives INT64_MIN its magnitude 2^63 without signed overflow.
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

int64_t Clamp64(double v) {
  // The negated comparison also sends NaN to the minimum.
  if (!(v > -9.2e18)) return std::numeric_limits<int64_t>::min();
  if (v > 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

// Rounds s to the nearest integer, halves away from zero, with the band that
// keeps values a hair below a half (from an inexact product) rounding down.
int64_t RoundBand(double s) {
  // Example: 1.7 gives t=1 and f=0.7, so 2; 2.4999999995 has f at or above 0.499999999 and gives
  // 3. Clamping r at the limits keeps the step from overflowing.
  const double t = std::trunc(s);
  const double f = s - t;
  int64_t r = Clamp64(t);
  if (f < -0.500000001) {
    if (r != std::numeric_limits<int64_t>::min()) --r;
  } else if (f >= 0.499999999) {
    if (r != std::numeric_limits<int64_t>::max()) ++r;
  }
  return r;
}

int32_t SaturateInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Every field is compared, so a repetition is written as the one-byte reuse form only when it is
// identical to the last one.
bool SameRepetition(const parser::oasis::Repetition& a, const parser::oasis::Repetition& b) {
  return a.type == b.type && a.first_count == b.first_count && a.second_count == b.second_count &&
         a.second_displacement == b.second_displacement && a.displacements == b.displacements;
}

}  // namespace

OasisEncoder::OasisEncoder() = default;

OasisEncoder::~OasisEncoder() {
  // The compressor exists only if CompressBlock made one.
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

// Each setter clears all four sinks, so at most one is active, and position_ counts bytes from the
// new sink's start.
void OasisEncoder::ClearSink() {
  file_ = nullptr;
  stream_ = nullptr;
  string_ = nullptr;
  buffer_ = nullptr;
  position_ = 0;
}

void OasisEncoder::SetFileSink(ReplacingFile* file) {
  ClearSink();
  file_ = file;
}

void OasisEncoder::SetStreamSink(std::ostream* stream) {
  ClearSink();
  stream_ = stream;
}

void OasisEncoder::SetStringSink(std::string* out) {
  ClearSink();
  string_ = out;
}

void OasisEncoder::SetBufferSink(ByteBuffer* out) {
  ClearSink();
  buffer_ = out;
}

void OasisEncoder::SetScaleFactor(double factor) {
  scale_factor_ = factor;
  // A factor within 1e-9 of 1 counts as no scaling, and coordinates are then written unchanged.
  scaling_ = std::fabs(factor - 1.0) > 1e-9;
}

void OasisEncoder::WriteToSink(const char* data, size_t n) {
  if (n == 0) return;
  if (file_ != nullptr) {
    // failure_ is only ever set here, never cleared, so callers check it once after writing.
    if (!file_->Write(data, n)) failure_ = 1;
  } else if (stream_ != nullptr) {
    stream_->write(data, static_cast<std::streamsize>(n));
    if (!stream_->good()) failure_ = 1;
  } else if (buffer_ != nullptr) {
    const size_t old = buffer_->size();
    buffer_->resize(old + n);
    std::memcpy(buffer_->data() + old, data, n);
  } else if (string_ != nullptr) {
    string_->append(data, n);
  } else {
    // With no sink the bytes are dropped and position_ stays where it was.
    failure_ = 1;
    return;
  }
  position_ += n;
}

void OasisEncoder::PutBytes(const char* data, size_t n) {
  // Buffered block bytes do not advance position_ until EndCBlock passes them on.
  if (use_cblock_ && in_cblock_) {
    const size_t old = block_.size();
    block_.resize(old + n);
    std::memcpy(block_.data() + old, data, n);
    return;
  }
  WriteToSink(data, n);
}

void OasisEncoder::PutRecordId(char id) {
  // Cutting only before a record id keeps each record whole within one block.
  if (in_cblock_ && block_.size() > kCBlockCutSize) {
    EndCBlock();
    StartCBlock();
  }
  PutByte(id);
}

void OasisEncoder::PutUInt64(uint64_t v) {
  char buf[10];
  PutBytes(buf, EncodeUnsigned(v, buf));
}

void OasisEncoder::PutInt64(int64_t v) {
  // The magnitude of INT64_MIN needs all 64 bits; the shifted form then
  // loses its top bit, which no 64-bit signed-integer can keep anyway.
  const uint64_t m = Magnitude(v);
  // Example: 3 is written as 6, and -3 as (3<<1)|1 = 7.
  PutUInt64((m << 1) | (v < 0 ? 1 : 0));
}

// Whole numbers (within the tolerance) as OASIS real type 0 or 1; every other
// value, 0 and all |x| < 0.5 included, as its IEEE bytes (type 6 for a float,
// 7 for a double), little-endian.
void OasisEncoder::PutReal(double x, double tolerance, bool single) {
  // Example: 5.0 is written as type 0 then 5, and -5.0 as type 1 then floor(5.5) = 5. A value of
  // 0.25 becomes type 7 plus eight bytes. The 2^64 bound keeps the cast to uint64_t defined.
  const double r = std::floor(x + 0.5);
  if (std::fabs(x) >= 0.5 && std::fabs(r - x) < tolerance &&
      std::fabs(x) < 18446744073709551616.0) {
    PutByte(x >= 0 ? 0 : 1);
    PutUInt64(static_cast<uint64_t>(x >= 0 ? r : std::floor(0.5 - x)));
    return;
  }
  char buf[9];
  uint64_t bits = 0;
  size_t size = 8;
  if (single) {
    const float f = static_cast<float>(x);
    uint32_t b32;
    std::memcpy(&b32, &f, 4);
    bits = b32;
    size = 4;
  } else {
    std::memcpy(&bits, &x, 8);
  }
  buf[0] = single ? 6 : 7;
  for (size_t i = 0; i < size; ++i) buf[1 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  PutBytes(buf, size + 1);
}

void OasisEncoder::PutFloat(float v) { PutReal(v, 1e-6, true); }

void OasisEncoder::PutDouble(double v) { PutReal(v, 1e-10, false); }

// The length comes first and then the raw bytes, with no terminator.
void OasisEncoder::PutString(const std::string& s) {
  PutUInt64(s.size());
  PutBytes(s.data(), s.size());
}

void OasisEncoder::PutGDelta(int64_t dx, int64_t dy) {
  // When the move is neither along an axis nor diagonal, the two-part form is used: low bit 1, bit
  // 1 for the sign of dx, then dy as a signed integer. Example: dx=3, dy=-5 writes 13 then 11.
  if (dx != 0 && dy != 0 && dx != dy && dx != -dy) {
    PutUInt64((Magnitude(dx) << 2) | (dx < 0 ? 2 : 0) | 1);
    PutInt64(dy);
    return;
  }
  uint64_t m = 0;
  uint64_t d = 0;
  if (dy == 0 && dx > 0) {
    d = 0, m = Magnitude(dx);
  } else if (dx == 0 && dy >= 0) {
    d = 1, m = Magnitude(dy);
  } else if (dy == 0) {
    d = 2, m = Magnitude(dx);
  } else if (dx == 0) {
    d = 3, m = Magnitude(dy);
  } else if (dx == dy) {
    d = dx > 0 ? 4 : 6, m = Magnitude(dx);
  } else {
    d = dx < 0 ? 5 : 7, m = Magnitude(dx);
  }
  // One-part form with the low bit 0, the direction (0 east, 1 north, 2 west, 3 south, 4 to 7
  // diagonals) in bits 1 to 3, and the magnitude above. Example: (0,-7) writes (7<<4)|(3<<1) =
  // 118, and (0,0) writes 2.
  PutUInt64((m << 4) | (d << 1));
}

int32_t OasisEncoder::RoundHalfAway(double s) { return SaturateInt32(RoundBand(s)); }

int32_t OasisEncoder::GridRound(int32_t v) const {
  const int64_t r = RoundBand(static_cast<double>(v) * scale_factor_);
  const int32_t saturated = SaturateInt32(r);
  // The overflow is recorded and the value saturated, so writing continues.
  if (saturated != r) out_of_range_ = true;
  return saturated;
}

void OasisEncoder::PutCoordinate(int32_t v) { PutInt32(scaling_ ? GridRound(v) : v); }

void OasisEncoder::PutUnsignedCoordinate(uint32_t v) {
  if (!scaling_) {
    PutUInt32(v);
    return;
  }
  int64_t r = RoundBand(static_cast<double>(v) * scale_factor_);
  // A negative factor would give a negative step; it is written as 0.
  if (r < 0) r = 0;
  // A step or size past the signed range puts a copy or corner there too.
  if (r > std::numeric_limits<int32_t>::max()) out_of_range_ = true;
  if (r > std::numeric_limits<uint32_t>::max()) r = std::numeric_limits<uint32_t>::max();
  PutUInt32(static_cast<uint32_t>(r));
}

namespace {

constexpr int64_t kMaxDelta = std::numeric_limits<int32_t>::max();

// Appends the points that cut the edge a -> b into pieces whose offsets stay
// within kMaxDelta, b itself not included. False when no such points lie
// exactly on the edge (an any-angle edge whose offsets share no fitting
// factor).
bool AppendEdgeCuts(const Point<int>& a, const Point<int>& b, std::vector<Point<int>>& out) {
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const int64_t longest = std::max(ax, ay);
  if (longest <= kMaxDelta) return true;
  // Two points a whole int range apart need at most three pieces. Example: (-2000000000,0) to
  // (2000000000,0) gives pieces=2 and one cut at (0,0).
  const int64_t pieces = (longest + kMaxDelta - 1) / kMaxDelta;
  if (ax == 0 || ay == 0 || ax == ay) {
    // Axis-parallel and 45-degree edges hold a grid point at every step.
    for (int64_t i = 1; i < pieces; ++i) {
      const int64_t t = longest * i / pieces;
      const int64_t sx = dx == 0 ? 0 : (dx < 0 ? -t : t), sy = dy == 0 ? 0 : (dy < 0 ? -t : t);
      out.emplace_back(static_cast<int>(a.x + sx), static_cast<int>(a.y + sy));
    }
    return true;
  }
  // A few pieces at most: an edge whose only cuts are finer is refused
  // rather than written as millions of points.
  constexpr int64_t kMostPieces = 64;
  // Exact cuts need k dividing both offsets, that is, dividing their gcd. Example: (3e9,1.5e9) has
  // a gcd of 1.5e9 and is cut at its midpoint with k=2. A gcd of 1 has no k, so the function
  // returns false.
  const int64_t g = std::gcd(ax, ay);
  for (int64_t k = pieces; k <= std::min(g, kMostPieces); ++k) {
    if (g % k != 0) continue;
    for (int64_t i = 1; i < k; ++i) {
      out.emplace_back(static_cast<int>(a.x + dx / k * i), static_cast<int>(a.y + dy / k * i));
    }
    return true;
  }
  return false;
}

}  // namespace

bool OasisEncoder::CutLongEdges(const std::vector<Point<int>>& points, bool polygon,
                                std::vector<Point<int>>& out) {
  const size_t n = points.size();
  bool exact = true;
  out.clear();
  for (size_t k = 0; k < n; ++k) {
    out.push_back(points[k]);
    if (k + 1 < n) {
      // The call comes before && exact, so edges after a failed one are still cut.
      exact = AppendEdgeCuts(points[k], points[k + 1], out) && exact;
    } else if (polygon && n > 1) {
      exact = AppendEdgeCuts(points[k], points[0], out) && exact;
    }
  }
  return exact;
}

void OasisEncoder::WritePointList(const std::vector<Point<int>>& given, bool polygon) {
  // Readers take every offset of a point list as a 32-bit value: an edge
  // longer than that is written as pieces cut at grid points on it, and one
  // that has no such points cannot be written.
  const std::vector<Point<int>>* list = &given;
  std::vector<Point<int>> cut;
  const auto too_long = [](const Point<int>& a, const Point<int>& b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    return dx > kMaxDelta || -dx > kMaxDelta || dy > kMaxDelta || -dy > kMaxDelta;
  };
  // The closing edge is tested first, then the others until the first long one.
  bool long_edge = polygon && given.size() > 1 && too_long(given.back(), given.front());
  for (size_t k = 1; k < given.size() && !long_edge; ++k) {
    long_edge = too_long(given[k - 1], given[k]);
  }
  if (long_edge) {
    if (!CutLongEdges(given, polygon, cut)) {
      // The partly cut list is still written below.
      MarkOutOfRange();
      uncut_long_edge_ = true;
    }
    list = &cut;
  }
  const std::vector<Point<int>>& points = *list;
  const size_t n = points.size();
  if (n == 0) return;
  if (n == 1) {
    // A single point is written as a one-delta general list with a zero move.
    PutByte(4);
    PutUInt64(1);
    PutGDelta(0, 0);
    return;
  }
  // Classify the moves: 0 vertical (x unchanged, the zero move too),
  // 1 horizontal, 2 neither.
  auto kind = [&](size_t k) {
    if (points[k].x == points[k - 1].x) return 0;
    if (points[k].y == points[k - 1].y) return 1;
    return 2;
  };
  bool manhattan = true;
  int previous = -1;
  for (size_t k = 1; k < n && manhattan; ++k) {
    const int c = kind(k);
    // A manhattan list must alternate strictly between vertical and horizontal; a diagonal or two
    // moves of one kind fall back to the general form.
    if (c == 2 || c == previous) manhattan = false;
    previous = c;
  }
  const int first = kind(1);
  if (manhattan && polygon) {
    const int last = kind(n - 1);
    const bool closes = (points[n - 1].y == points[0].y && last == 0) ||
                        (points[n - 1].x == points[0].x && first == 1);
    // Example: the rectangle (0,0),(10,0),(10,5),(0,5) has kinds 1,0,1. It closes because x
    // returns to 0 and the first move is horizontal, so it is written horizontal with deltas 10
    // and 5.
    manhattan = first == last && closes;
  }
  if (manhattan) {
    WriteManhattanList(points, polygon, first == 1);
    return;
  }
  PutByte(4);
  // The general form writes each point as a g-delta from the one before; a polygon's closing edge
  // is not written.
  PutUInt64(n - 1);
  for (size_t k = 1; k < n; ++k) {
    PutGDelta(int64_t{points[k].x} - points[k - 1].x, int64_t{points[k].y} - points[k - 1].y);
  }
}

void OasisEncoder::WriteManhattanList(const std::vector<Point<int>>& points, bool polygon,
                                      bool horizontal) {
  const size_t n = points.size();
  // For a polygon the last point is implied: it lies on one axis of the last written point and on
  // the other of the start.
  const size_t count = polygon ? n - 2 : n - 1;
  PutByte(horizontal ? 0 : 1);
  PutUInt64(count);
  bool along_x = horizontal;
  for (size_t k = 1; k <= count; ++k, along_x = !along_x) {
    if (along_x) {
      PutInt64(int64_t{points[k].x} - points[k - 1].x);
    } else {
      PutInt64(int64_t{points[k].y} - points[k - 1].y);
    }
  }
}

bool OasisEncoder::IsZeroArea(const std::vector<Point<int>>& points) {
  const size_t n = points.size();
  // A list of one or two points has no area.
  if (n <= 2) return true;
  // s is the shoelace sum, twice the signed area; the 10 by 5 rectangle above gives a magnitude of
  // 100.
  double s = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& prev = points[(i + n - 1) % n];
    const Point<int>& next = points[(i + 1) % n];
    s += static_cast<double>(points[i].y) *
         (static_cast<double>(prev.x) - static_cast<double>(next.x));
  }
  // For integer points this tests for an exact zero as long as the sum stays exact in a double.
  return std::fabs(s) - 1e-9 <= 1e-9;
}

void OasisEncoder::WriteRepetition(const parser::oasis::Repetition& rep) {
  if (repetition_defined_ && SameRepetition(rep, repetition_)) {
    PutByte(0);
    return;
  }
  WriteRepetitionFields(rep);
  // The repetition is remembered so that an identical next one can use the reuse byte.
  repetition_ = rep;
  repetition_defined_ = true;
}

void OasisEncoder::WriteRepetitionFields(const parser::oasis::Repetition& rep) {
  auto scaled = [this](int64_t v) -> int64_t {
    if (!scaling_) return v;
    const int64_t r = RoundBand(static_cast<double>(v) * scale_factor_);
    if (r != SaturateInt32(r)) out_of_range_ = true;
    return r;
  };
  // Grid steps take the magnitude and go through the unsigned coordinate path, so scaling and
  // clamping apply to them too.
  auto space = [this](int64_t v) { PutUnsignedCoordinate(static_cast<uint32_t>(Magnitude(v))); };
  const auto& d = rep.displacements;
  const parser::oasis::Point first = d.empty() ? parser::oasis::Point{} : d[0];
  PutUInt32(rep.type);
  switch (rep.type) {
    case 1:
      // Counts are written minus 2. The x step comes from the first displacement and the y step
      // from second_displacement.
      PutUInt64(uint64_t{rep.first_count} - 2);
      PutUInt64(uint64_t{rep.second_count} - 2);
      space(first.x);
      space(rep.second_displacement.y);
      break;
    case 2:
      PutUInt64(uint64_t{rep.first_count} - 2);
      space(first.x);
      break;
    case 3:
      PutUInt64(uint64_t{rep.second_count} - 2);
      space(rep.second_displacement.y);
      break;
    case 4:
    case 6: {
      PutUInt64(uint64_t{rep.first_count} - 2);
      int64_t previous = 0;
      for (const parser::oasis::Point& p : d) {
        const int64_t v = scaled(rep.type == 4 ? p.x : p.y);
        // Positions are scaled first and then written as differences, the first taken from 0.
        // Example: x positions 100 and 250 are written as 100 and 150.
        PutUInt64(static_cast<uint64_t>(v - previous));
        previous = v;
      }
      break;
    }
    case 8:
      PutUInt64(uint64_t{rep.first_count} - 2);
      PutUInt64(uint64_t{rep.second_count} - 2);
      // Both lattice vectors are written as scaled g-deltas.
      PutGDelta(scaled(first.x), scaled(first.y));
      PutGDelta(scaled(rep.second_displacement.x), scaled(rep.second_displacement.y));
      break;
    case 9:
      PutUInt64(uint64_t{rep.first_count} - 2);
      PutGDelta(scaled(first.x), scaled(first.y));
      break;
    case 10: {
      PutUInt64(uint64_t{rep.first_count} - 2);
      int64_t px = 0, py = 0;
      for (const parser::oasis::Point& p : d) {
        const int64_t x = scaled(p.x), y = scaled(p.y);
        // Each displacement is a g-delta from the previous scaled one, so rounding does not build
        // up along the list.
        PutGDelta(x - px, y - py);
        px = x, py = y;
      }
      break;
    }
    default:
      break;
  }
}

void OasisEncoder::StartCBlock() { in_cblock_ = true; }

bool OasisEncoder::CompressBlock(ByteBuffer& out) {
  if (compressor_ == nullptr) {
    // Level 6; the compressor is made once and reused for every block.
    compressor_ = libdeflate_alloc_compressor(6);
    if (compressor_ == nullptr) return false;
  }
  out.resize(libdeflate_deflate_compress_bound(compressor_, block_.size()));
  // The buffer is sized to libdeflate's bound, so a return of 0 means the compression failed.
  const size_t n = libdeflate_deflate_compress(compressor_, block_.data(), block_.size(),
                                               out.data(), out.size());
  out.resize(n);
  return n != 0;
}

void OasisEncoder::EndCBlock() {
  // The flag is cleared first, so the output below reaches the sink instead of going back into
  // block_.
  in_cblock_ = false;
  if (block_.empty()) return;
  const size_t raw = block_.size();
  // A CBLOCK is written only when it saves more than four bytes; otherwise the raw records go out
  // as they are.
  if (CompressBlock(compressed_) && compressed_.size() + 4 < raw) {
    PutByte(static_cast<char>(kRecordCBlock));
    // Compression type 0, then the uncompressed and compressed byte counts.
    PutUInt64(0);
    PutUInt64(raw);
    PutUInt64(compressed_.size());
    PutBytes(compressed_.data(), compressed_.size());
  } else {
    PutBytes(block_.data(), raw);
  }
  block_.clear();
}

}  // namespace zoru2::oasis
