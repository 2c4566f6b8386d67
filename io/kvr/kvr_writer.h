#ifndef ZORU_IO_KVR_KVR_WRITER_H_
#define ZORU_IO_KVR_KVR_WRITER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "io/kvr/kvr.h"
#include "io/kvr/kvr_previous_values.h"
#include "io/kvr/kvr_stream.h"
#include "model/box.h"
#include "model/cell.h"
#include "model/layer.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "model/transformation.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace zoru2 {
class Cell;
class Repetition;
class Shapes;
struct ArrayInfo;
struct Instance;
struct Text;
template <typename T>
class Polygon;
template <typename T>
class Path;
template <typename S>
struct ShapeRepetition;
}  // namespace zoru2

namespace zoru2::kvr {

// Encodes one layout as KVR onto a StreamWriter: the put operations of the
// primitive forms, compressed blocks, the tables and the cell, instance and
// shape records. One writer carries one write; each writer thread has its
// own writer (WriteCells) that shares the cell and string numbers, which are
// fixed before any cell is encoded.
class KvrWriter {
 public:
  using CellNumbers = std::unordered_map<const Cell*, uint64_t>;
  using StringNumbers = std::unordered_map<std::string, uint64_t>;
  using Records = std::vector<std::pair<const Cell*, unsigned long>>;

  KvrWriter(StreamWriter& stream, const KvrWriteOption& option);
  ~KvrWriter();
  KvrWriter(const KvrWriter&) = delete;
  KvrWriter& operator=(const KvrWriter&) = delete;

  // ---- Entries (log their failures; never throw) ----
  static bool Write(Layout* layout, const std::string& path, const KvrWriteOption& option);
  static bool Write(Layout* layout, std::stringstream& stream, const KvrWriteOption& option);
  bool DoWrite(Layout* layout);
  bool WriteCells(const std::vector<Cell*>& cells, const std::vector<Box<int>>& boxes,
                  Records& records);

  // ---- Primitive forms ----
  void PutBytes(const void* data, unsigned long n);
  void PutByte(unsigned char b) {
    if (buffering_) {
      cache_.push_back(static_cast<char>(b));
    } else {
      PutBytes(&b, 1);
    }
  }
  void PutUInt16(unsigned short v);
  void PutUInt32(unsigned int v);
  void PutUInt64(unsigned long v);
  void PutDouble(double v);
  static long EncodeVUInt(unsigned long value, unsigned char* out, unsigned long capacity);
  static long EncodeVInt(long value, unsigned char* out, unsigned long capacity);
  void PutVUInt(unsigned long v);
  void PutVInt(long v);
  void PutString(const std::string& s);
  // Emits cache_ as a block with a uint64 length (true: tables) or a VUInt
  // length (false: instance and shape sets).
  template <bool kTable>
  bool ProcessCBlock();
  bool ZstdCompressData();
  bool Lz4CompressData();

  // ---- Frame and tables ----
  bool WriteStart(double unit);
  bool WriteCellTable(const Records& records, unsigned long top);
  bool WriteLayerTable(const std::unordered_set<Layer>& layers, const Layout& layout);
  bool WriteStringTable();
  bool WriteProperties(const Properties& properties);
  bool WriteEnd(const std::array<unsigned long, 5>& offsets);

  // ---- Cells and instances ----
  // `box` is the record box, computed by the caller before any thread runs.
  bool WriteCell(const Cell& cell, const Box<int>& box);
  bool WriteCellBoundingBox(const Box<int>& box);
  bool WriteInstanceSet(const Cell::InstanceVector& instances);
  bool WriteInstance(const Instance& instance);
  bool WriteInstance(unsigned long cell_number,
                     const std::variant<SimpleTransformation, Transformation>& t,
                     const Repetition* repetition);

  // ---- Shapes ----
  bool WriteShapeSet(const Shapes& shapes);
  void Write(const Box<int>& box);
  void Write(const Polygon<int>& polygon);
  void Write(const Path<int>& path);
  void Write(const Text& text);
  bool WriteRepeatedShapes(const ShapeVector<ShapeRepetition<Box<int>>>& shapes);
  bool WriteRepeatedShapes(const ShapeVector<ShapeRepetition<Polygon<int>>>& shapes);

  // ---- Point lists and repetitions ----
  void PutDelta1(long d);
  void PutDelta2(long dx, long dy);
  void PutDelta3(long dx, long dy);
  void WritePointList(bool without_type);
  bool ConvertZoruRepetitionToKvr(const Repetition& in, KvrRepetition& out,
                                  unsigned long& base) const;
  void GetArrayRepetition(const ArrayInfo& in, KvrRepetition& out, unsigned long& base) const;
  void WriteRepetition();
  static void TipsSet(unsigned char& tips, bool changed, unsigned char bit) {
    if (changed) tips |= bit;
  }
  // Takes the new deltas from scratch_ (swapping them in when they are
  // kept) and sets the type bit, the list bit or neither.
  void PointListTipsSet(unsigned char& tips, PointListType type, unsigned char type_bit,
                        unsigned char list_bit);

  // For tests and the cell writers.
  PreviousValues& previous_values() { return previous_values_; }
  const ByteVector& cache() const { return cache_; }
  void SetBuffering(bool on) { buffering_ = on; }
  void SetNumbers(std::shared_ptr<CellNumbers> cells, std::shared_ptr<StringNumbers> strings) {
    cell_numbers_ = std::move(cells);
    string_numbers_ = std::move(strings);
  }
  bool failed() const { return stream_->error() || failed_; }

 private:
  // Sets x_bit and y_bit of tips for a start point that differs from the
  // modal x and y, which take its values.
  void StartPointTips(unsigned char& tips, const Point<int>& p, unsigned char x_bit,
                      unsigned char y_bit);
  // The first-order deltas of `n` points into scratch_.
  void FirstOrderDeltas(const Point<int>* points, uint32_t n);
  // scratch_ turned into second-order differences.
  void ToSecondOrder();
  // Whether every delta of scratch_ is an octangular step.
  bool ScratchIsOctangular() const;

  StreamWriter* stream_;
  ByteVector cache_;
  ByteVector compressed_;
  bool buffering_ = false;
  const KvrWriteOption* option_;
  ZSTD_CCtx* zstd_cctx_ = nullptr;
  PreviousValues previous_values_;
  std::shared_ptr<CellNumbers> cell_numbers_;
  std::shared_ptr<StringNumbers> string_numbers_;
  DeltaVector scratch_;
  KvrRepetition scratch_repetition_;
  // Set by an encoding that cannot be written (a step that is not
  // octangular in an octangular list).
  bool failed_ = false;
};

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_WRITER_H_
