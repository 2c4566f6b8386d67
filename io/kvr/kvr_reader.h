#ifndef ZORU_IO_KVR_KVR_READER_H_
#define ZORU_IO_KVR_KVR_READER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "io/kvr/kvr.h"
#include "io/kvr/kvr_previous_values.h"
#include "io/kvr/kvr_stream.h"
#include "model/layer.h"
#include "model/layout.h"
#include "model/shapes.h"

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace zoru2 {
class Cell;
class Repetition;
struct Text;
}  // namespace zoru2

namespace zoru2::kvr {

// What is left of one read's max_block_memory, shared by its reader threads.
struct BlockBudget {
  explicit BlockBudget(uint64_t bytes) : total(bytes), left(bytes) {}
  const uint64_t total;
  std::atomic<uint64_t> left;
  // Set by a thread that found too little left while the others held the
  // rest: the read is worth doing again on one thread.
  std::atomic<bool> short_on_threads{false};
};

// Decodes a KVR image from a StreamReader: the primitive forms, compressed
// blocks, the frame and tables, and the cell, instance and shape records.
//
// Format errors log an ERROR and clear ok_; I/O errors set the stream's
// sticky error flag. Every step returns true only while both are good, and
// the first failure ends the read with a null layout. Every count and length
// read from the image is checked against the bytes left before anything is
// allocated or looped over.
//
// One reader reads one source once. The cell-reading threads each have their
// own reader and byte source; they share the tables read-only.
//
// A decompressed block takes its stated raw size from the read's
// BlockBudget before anything is allocated, so a small image stating huge
// blocks costs at most the budget over all threads; a reader holds one block
// at a time and frees one larger than kKeptBlockData when it is done.
class KvrReader {
 public:
  using CellRecords = std::vector<std::pair<uint64_t, Cell*>>;
  using StringTable = std::vector<std::string>;
  using ShapeSets = std::vector<Shapes>;

  KvrReader(StreamReader& source, const KvrReadOption& option);
  ~KvrReader();
  KvrReader(const KvrReader&) = delete;
  KvrReader& operator=(const KvrReader&) = delete;

  // ---- Entries and queries (log their failures; never throw) ----
  static Layout* Read(const std::string& path, const KvrReadOption& option);
  static Layout* Read(const char* data, unsigned long size, const KvrReadOption& option);
  static bool IsKvrFile(const std::string& path);
  static Layout* GetMetaData(const std::string& path);
  static bool GetCellNameCellOffset(const std::string& path,
                                    std::vector<std::pair<std::string, unsigned long>>& out);
  Layout* DoRead();
  bool ReadCells();
  bool ReadShapeSetTable(unsigned long offset);
  bool ReadGlobalShapeSet(unsigned long offset);

  // ---- Primitive forms ----
  unsigned short GetUInt16();
  unsigned int GetUInt32();
  unsigned long GetUInt64();
  unsigned long GetVUInt64();
  long GetVInt64();
  double GetDouble();
  std::string GetString();
  unsigned char GetByte() { return stream_->ReadByte(); }
  // After a nonzero length: the end of the block content in the stream that
  // now serves it (the source, or the decompressed block).
  unsigned long StartCBlock(unsigned long length);
  void ZstdDecompressData(const ByteVector& src, unsigned long raw_size);
  void Lz4DecompressData(const ByteVector& src, unsigned long raw_size);
  // Makes block_data_ n bytes long (not filled), drawing from the budget;
  // false with ok_ cleared when the budget refuses (`at`: the block's
  // offset, for the message).
  bool SizeBlockData(uint64_t n, uint64_t at);
  void ReleaseBlockData();
  // Fails (ERROR, ok_ cleared) when `count` items of at least `min_bytes`
  // bytes each cannot fit in the bytes left of the current stream.
  bool CheckCount(uint64_t count, uint64_t min_bytes, const char* what);
  // Back to the source after a block; a large decompressed block is freed
  // at once, so an idle thread holds no more than kKeptBlockData.
  void BackToSource();
  // The budget the decompressed blocks draw from (borrowed; null: none).
  void SetBlockBudget(BlockBudget* budget) { budget_ = budget; }
  static constexpr uint64_t kKeptBlockData = uint64_t{16} << 20;
  // Seeks the current stream (from the beginning, or forward from the
  // position); a failure logs an ERROR and clears ok_.
  bool SeekTo(unsigned long offset);
  bool SkipForward(unsigned long length);

  // ---- Frame and tables ----
  bool ReadStart(Layout& layout);
  std::array<unsigned long, 5> ReadEnd();
  bool ReadCellTable(unsigned long offset, Layout& layout, unsigned long& top);
  bool ReadLayerTable(unsigned long offset, Layout& layout);
  bool ReadStringTable(unsigned long offset);
  bool ReadProperties(unsigned long offset, Properties& properties);
  // The property records from the current position; `offset` is only for
  // the seek of the table form.
  bool ReadPropertyRecords(Properties& properties);

  // ---- Cells and instances ----
  bool ReadCell(int cell_number);
  bool ReadCellBoundingBox();
  bool ReadInstanceSet(Cell& cell);
  bool ReadInstance(Cell& cell);
  bool SkipLayer(const Layer& layer) const;
  bool ReuseShapeSet(Cell& cell, const Layer& layer);

  // ---- Shapes ----
  bool ReadShapeSet(Cell& cell, const Layer& layer);
  bool ReadShape(Shapes& shapes);
  void ReadBox(bool no_repetition, bool has_property, Shapes& shapes);
  void ReadPolygon(bool no_repetition, bool has_property, Shapes& shapes);
  void ReadPath(bool no_repetition, bool has_property, Shapes& shapes);
  void ReadText(bool no_repetition, bool has_property, Shapes& shapes);
  void ReadCircle(bool no_repetition, bool has_property, Shapes& shapes);
  void ReadControlPointCurve(bool no_repetition, bool has_property, Shapes& shapes);
  void ReadShapeTail(bool no_repetition, bool has_property);
  Polygon<int> BuildPolygon();
  Path<int> BuildPath();
  void InsertShape(Box<int>&& box, Shapes& shapes);
  void InsertShape(Polygon<int>&& polygon, Shapes& shapes);
  void InsertShape(const Polygon<int>& polygon, Shapes& shapes);
  void InsertShape(Path<int>&& path, Shapes& shapes);
  void InsertShape(Text&& text, Shapes& shapes);

  // ---- Modal values, point lists and repetitions ----
  template <ReuseValueType T>
  void ProcessReuseValue(unsigned char bits);
  long GetDelta1();
  Point<long> GetDelta2FromU64(unsigned long v) const;
  Point<long> GetDelta3();
  // Into `out` (emptied first).
  void ReadPointList(unsigned char bits, DeltaVector& out);
  std::vector<Point<int>> GetPointsFromFirstOrderDelta(const DeltaVector& deltas,
                                                       const Point<int>& start) const;
  std::vector<Point<int>> GetPointsFromSecondOrderDelta(const DeltaVector& deltas,
                                                        const Point<int>& start) const;
  void ReadRepetition(KvrRepetition& out);
  bool ConvertKvrRepetitionToZoru(const KvrRepetition& in, Repetition& out) const;

  bool good() const { return ok_ && !stream_->error(); }
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  StreamReader& stream() { return *stream_; }
  PreviousValues& previous_values() { return previous_values_; }
  const StringTable& string_table() const { return *string_table_; }
  const CellRecords& cell_records() const { return *cell_records_; }
  unsigned char head_flags() const { return head_flags_; }
  // Whether two cell-table entries share one cell (then one thread reads).
  bool shared_cells() const { return shared_cells_; }

 private:
  // One read of the source with a budget of its own; when threads ran short
  // of it, once more on one thread.
  static Layout* ReadWithinBudget(StreamReader& source, const KvrReadOption& option);
  // A thread reader sharing the main reader's tables.
  void ShareTables(const KvrReader& main);
  void MissingValue(ReuseValueType t);
  bool ReadCellsOnThreads(size_t n);

  StreamReader* stream_;
  StreamReader* source_stream_;
  std::unique_ptr<StreamReader> block_stream_;
  // Decompressed bytes are written over before they are read: no fill.
  std::vector<char, NoDefaultInitAllocator<char>> block_data_;
  ByteVector compressed_;
  BlockBudget* budget_ = nullptr;
  uint64_t budget_held_ = 0;   // bytes of budget_ that block_data_ holds
  uint64_t block_offset_ = 0;  // where the block being decompressed starts
  bool ok_ = true;
  ZSTD_DCtx* zstd_dctx_ = nullptr;
  PreviousValues previous_values_;
  unsigned char head_flags_ = 0;
  std::shared_ptr<CellRecords> cell_records_;
  std::shared_ptr<StringTable> string_table_;
  std::shared_ptr<ShapeSets> global_shape_sets_;
  const KvrReadOption* option_;
  uint64_t zero_area_count_ = 0;
  bool shared_cells_ = false;
  bool shape_property_warned_ = false;
  KvrRepetition scratch_repetition_;
};

template <>
void KvrReader::ProcessReuseValue<kCellNumber>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kRotation>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kWidth>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kPointListType>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kPointList>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kHalfWidth>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kBeginExtension>(unsigned char bits);
template <>
void KvrReader::ProcessReuseValue<kEndExtension>(unsigned char bits);

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_READER_H_
