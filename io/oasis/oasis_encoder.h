#ifndef ZORU_IO_OASIS_OASIS_ENCODER_H_
#define ZORU_IO_OASIS_OASIS_ENCODER_H_

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "model/point.h"
#include "parser/oasis/records.h"

struct libdeflate_compressor;

namespace zoru2 {
class ReplacingFile;
}  // namespace zoru2

namespace zoru2::oasis {

// OASIS record ids the writer emits.
enum RecordId : uint8_t {
  kRecordStart = 1,
  kRecordEnd = 2,
  kRecordCellName = 3,
  kRecordTextString = 5,
  kRecordPropName = 7,
  kRecordLayerName = 11,
  kRecordCellByNumber = 13,
  kRecordCellByName = 14,
  kRecordPlacement = 17,
  kRecordPlacementMag = 18,
  kRecordText = 19,
  kRecordRectangle = 20,
  kRecordPolygon = 21,
  kRecordPath = 22,
  kRecordProperty = 28,
  kRecordCBlock = 34,
};

// A compressed block is cut before the next record once its raw bytes pass
// this size, so an open block never holds much more than 1 MiB.
inline constexpr size_t kCBlockCutSize = 1048576;

// The byte-level OASIS encoder: integers, reals, strings, deltas,
// grid-scaled coordinates, point lists and repetitions, written to a C file,
// an output stream or an in-memory string, optionally collected into
// compressed blocks (CBLOCK, raw DEFLATE at level 6).
//
// Writes never throw for a short write: a failed write sets the failure flag,
// which stays set (callers test it at their checkpoints) and writing goes on.
// Memory exhaustion (block buffer, compressor) throws std::bad_alloc.
//
// Bytes in memory from the library allocator, whose freed pages stay with
// the process: the worker threads' cell buffers come and go with every write.
using ByteBuffer = std::vector<char, NoDefaultInitAllocator<char>>;

// One encoder belongs to one thread. Positions are counted in bytes from the
// moment the sink was set, so they are offsets inside the written image even
// when a stream already held other bytes.
class OasisEncoder {
 public:
  OasisEncoder();
  virtual ~OasisEncoder();
  OasisEncoder(const OasisEncoder&) = delete;
  OasisEncoder& operator=(const OasisEncoder&) = delete;

  // ---- Sink ----
  // The file stays the caller's (not committed or closed here).
  void SetFileSink(ReplacingFile* file);
  void SetStreamSink(std::ostream* stream);
  // Appends to the string or to the buffer (the worker threads' private
  // cell buffers).
  void SetStringSink(std::string* out);
  void SetBufferSink(ByteBuffer* out);
  bool to_file() const { return file_ != nullptr; }
  // Bytes written to the sink since it was set (blocks count when emitted).
  uint64_t Position() const { return position_; }
  bool failed() const { return failure_ != 0; }
  int32_t failure_flag() const { return failure_; }
  void SetFailed() { failure_ = 1; }

  // ---- Blocks and scaling ----
  // Whether StartCBlock collects bytes at all; false writes every byte raw.
  void SetUseCBlock(bool on) { use_cblock_ = on; }
  // layout unit / user unit; scaling is on when it differs from 1 by more
  // than 1e-9.
  void SetScaleFactor(double factor);
  double scale_factor() const { return scale_factor_; }
  bool scaling() const { return scaling_; }

  // ---- Raw bytes ----
  void PutBytes(const char* data, size_t n);
  void PutByte(char c) { PutBytes(&c, 1); }
  // A record id; first cuts an open block that has grown past 1 MiB, so long
  // cells become several blocks, always at a record boundary.
  void PutRecordId(char id);

  // ---- OASIS primitives ----
  void PutUInt32(uint32_t v) { PutUInt64(v); }
  void PutUInt64(uint64_t v);
  // Every 32-bit value, -2147483648 included (the magnitude is taken in 64
  // bits).
  void PutInt32(int32_t v) { PutInt64(v); }
  void PutInt64(int64_t v);
  // Whole numbers as OASIS real types 0/1, everything else as type 6 (float)
  // or 7 (double) with the IEEE bytes.
  void PutFloat(float v);
  void PutDouble(double v);
  // Length (unsigned-integer), then the bytes.
  void PutString(const std::string& s);
  // OASIS g-delta: the one-integer form for the eight octangular directions
  // (and the zero delta, written as north 0), else the two-integer form.
  void PutGDelta(int64_t dx, int64_t dy);
  // A coordinate through the scale factor (grid rounding) when scaling is on.
  void PutCoordinate(int32_t v);
  void PutUnsignedCoordinate(uint32_t v);
  // v times the scale factor, rounded to the nearest grid value (halves away
  // from zero, with a 1e-9 band) and saturated to 32 bits. A value that had
  // to be saturated raises OutOfRange().
  int32_t GridRound(int32_t v) const;
  // A scaled coordinate, size or repetition step left the 32-bit range since
  // the last ClearOutOfRange: what was written is not the layout's geometry,
  // and the writer fails the cell.
  bool OutOfRange() const { return out_of_range_; }
  // Of those, an edge longer than a point-list offset can hold (2^31 - 1 on
  // an axis) with no grid point on it to cut it at.
  bool UncutLongEdge() const { return uncut_long_edge_; }
  void ClearOutOfRange() { out_of_range_ = uncut_long_edge_ = false; }
  void MarkOutOfRange() const { out_of_range_ = true; }
  // The same rounding of an already scaled (or unscaled) double.
  static int32_t RoundHalfAway(double s);

  // OASIS point list of a polygon (closing edge implied) or a path, the
  // points absolute; offsets are taken from the first point. Manhattan lists
  // that alternate use types 0/1, all others type 4. Nothing for no point.
  // An edge whose offsets leave the 32-bit range is cut at grid points on
  // it; an any-angle edge without such points raises OutOfRange().
  void WritePointList(const std::vector<Point<int>>& points, bool polygon);
  // The points with every edge (the closing one of a polygon too) longer
  // than 2^31 - 1 on an axis cut at grid points on it into pieces that are
  // not. False when some edge has no such points (it is then left whole).
  static bool CutLongEdges(const std::vector<Point<int>>& points, bool polygon,
                           std::vector<Point<int>>& out);
  // The repetition, or the single type byte 0 when it equals the modal one.
  // Grid-scales its spaces and displacements when scaling is on.
  void WriteRepetition(const parser::oasis::Repetition& rep);
  // Rings of 2 or fewer points, or with |twice the area| below 2e-9.
  static bool IsZeroArea(const std::vector<Point<int>>& points);
  // Forgets the modal repetition (every CELL record does).
  void ResetModalRepetition() { repetition_defined_ = false; }

  void StartCBlock();
  // Emits the collected bytes: as a CBLOCK when that saves at least 5 bytes,
  // else raw. Nothing for an empty block.
  void EndCBlock();
  bool in_cblock() const { return in_cblock_; }

 private:
  // No sink, position 0.
  void ClearSink();
  void WriteToSink(const char* data, size_t n);
  void PutReal(double x, double tolerance, bool single);
  bool CompressBlock(ByteBuffer& out);
  void WriteManhattanList(const std::vector<Point<int>>& points, bool polygon, bool horizontal);
  void WriteRepetitionFields(const parser::oasis::Repetition& rep);

  ReplacingFile* file_ = nullptr;
  std::ostream* stream_ = nullptr;
  std::string* string_ = nullptr;
  ByteBuffer* buffer_ = nullptr;
  uint64_t position_ = 0;
  int32_t failure_ = 0;
  bool use_cblock_ = true;
  bool in_cblock_ = false;
  ByteBuffer block_;
  ByteBuffer compressed_;
  libdeflate_compressor* compressor_ = nullptr;
  double scale_factor_ = 1.0;
  bool scaling_ = false;
  mutable bool out_of_range_ = false;  // raised by const GridRound
  bool uncut_long_edge_ = false;
  parser::oasis::Repetition repetition_;
  bool repetition_defined_ = false;
};

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_ENCODER_H_
