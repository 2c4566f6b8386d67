#ifndef ZORU_IO_OASIS_OASIS_WRITER_H_
#define ZORU_IO_OASIS_OASIS_WRITER_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "io/oasis/oasis_encoder.h"
#include "io/oasis/oasis_write_option.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/point.h"
#include "model/transformation.h"
#include "parser/oasis/records.h"

namespace parser::oasis {
class Parser;
}

namespace zoru2 {
class Cell;
class Layout;
class Repetition;
class Shapes;
struct ArrayInfo;
struct Instance;
struct Text;
template <typename T>
class Polygon;
template <typename T>
class Path;
}  // namespace zoru2

namespace zoru2::oasis {

// The OASIS standard property names, in the order of the standard.
extern const std::vector<std::string> kStandardPropertyNames;

// Writes one layout as an OASIS image: magic, START, the cells (each cell's
// records in compressed blocks when asked), the CELLNAME table with an
// S_CELL_OFFSET property per cell, PROPNAME, TEXTSTRING, LAYERNAME and an END
// record of 256 bytes with all table offsets strict, so that readers can find
// every cell without scanning and read cells on several threads.
//
// One writer carries one write. Cells may be encoded on several threads
// (WriteCells): each worker has its own writer sharing the name tables, and
// every cell's bytes are the same whichever thread encodes it, because the
// modal variables are reset at every CELL record and blocks never span cells.
class OasisWriter : public OasisEncoder {
 public:
  using NameMap = std::unordered_map<std::string, uint64_t>;

  OasisWriter();
  ~OasisWriter() override;

  // ---- Entries (log their failures; never throw) ----
  bool Write(Layout* layout, const std::string& path, const OasisWriteOption& option);
  bool Write(Layout* layout, std::ostream& stream, const OasisWriteOption& option);

  // ---- The record sequence ----
  bool DoWrite(Layout& layout);
  void ResetWriteMemories();
  void ResetTableOffset();
  // Numbers the cells (list order) and the text strings (cells, layers,
  // texts in order) and gathers the used layers.
  void PrepareTables(const std::vector<Cell*>& cells);
  bool WriteCells(const std::vector<Cell*>& cells);
  bool WriteCellName(const std::vector<Cell*>& cells);
  void WritePropName();
  void WriteTextString();
  void WriteLayerName(const std::unordered_set<Layer>& layers, const Layout& layout);
  void WriteEnd();

  // ---- One cell ----
  bool WriteCell(const Cell* cell);
  bool Write(const Box<int>& box, const Layer& layer, const parser::oasis::Repetition* rep);
  bool Write(const Polygon<int>& polygon, const Layer& layer, const parser::oasis::Repetition* rep);
  // A POLYGON record of the ring (given, or left in points_ by the caller).
  bool WriteRing(const std::vector<Point<int>>& ring, const Layer& layer,
                 const parser::oasis::Repetition* rep);
  bool WritePolygonRecord(const Layer& layer, const parser::oasis::Repetition* rep);
  bool Write(const Path<int>& path, const Layer& layer, const parser::oasis::Repetition* rep);
  bool Write(const Text& text, const Layer& layer, const parser::oasis::Repetition* rep);
  bool WritePlacement(const Instance& instance);
  bool WritePlacement(const std::string& cell_name,
                      const std::variant<SimpleTransformation, Transformation>& transformation,
                      const Repetition* rep);

  // The OASIS form of a repetition and the index of the copy the written
  // element must stand at (the repetition's offsets are then taken from it).
  // False for fewer than 2 copies.
  static bool ConvertZoruRepetition(const Repetition& in, parser::oasis::Repetition& out,
                                    unsigned long& base_index);
  static void GetArrayRepetition(const ArrayInfo& in, parser::oasis::Repetition& out,
                                 unsigned long& base_index);
  // When a repetition names one position more than once: distinct becomes the
  // first copy at every position, in index order (an offset list), and again
  // the offsets of the other copies, in index order. False, both untouched,
  // when every position is named once (or the repetition is too large to
  // list, over 2^26 copies, and not provably distinct).
  static bool SplitCoincidentCopies(const Repetition& in, Repetition& distinct,
                                    std::vector<Point<int>>& again);
  // Reads past a CELL record (id 13 with its number or 14 with its name);
  // false with an ERROR for any other record.
  static bool SkipCellRecord(parser::oasis::Parser& parser);

  const OasisWriteOption& option() const { return option_; }
  const parser::oasis::TableOffset& table_offsets() const { return table_offsets_; }
  const std::unordered_map<const Cell*, uint64_t>& cell_offsets() const { return cell_offsets_; }
  // Logs the disk-full ERROR with the current position.
  void LogWriteFailure() const;

 private:
  // The merger writes its own CELL headers and tables through this writer's
  // name map, modal state and table offsets.
  friend class OasisMerger;

  // A layer and a datatype modal pair (layer/datatype of the geometry
  // records, textlayer/texttype of TEXT).
  struct ModalLayer {
    uint32_t layer = 0, datatype = 0;
    bool layer_defined = false, datatype_defined = false;
  };

  // The OASIS modal variables the writer reuses; reset at every CELL.
  struct Modal {
    std::string placement_cell;
    bool placement_cell_defined = false;
    int32_t placement_x = 0, placement_y = 0;
    ModalLayer geometry_layer;
    ModalLayer text_layer;
    int32_t text_x = 0, text_y = 0;
    std::string text_string;
    bool text_string_defined = false;
    uint64_t text_reference = 0;
    int32_t geometry_x = 0, geometry_y = 0;
    uint32_t geometry_w = 0, geometry_h = 0;
    bool geometry_w_defined = false, geometry_h_defined = false;
    uint32_t path_halfwidth = 0;
    bool path_halfwidth_defined = false;
    int32_t path_start_extension = 0, path_end_extension = 0;
    bool path_extensions_defined = false;
  };

  // A worker's writer: shares the main writer's name tables, copies its
  // option and scale factor, writes into a private string.
  explicit OasisWriter(const OasisWriter& main);

  void ResetModalState();
  bool WriteCellShapes(const Cell& cell);
  // False, with an ERROR naming the cell, once a scaled value left 32 bits.
  bool CellInRange(const Cell& cell) const;
  bool WriteLayerShapes(const Layer& layer, const Shapes& shapes);
  // The layer and datatype bits (L 0x01, D 0x02; T 0x02 for texts) and the
  // fields they ask for, with the modal updates.
  static uint8_t LayerBits(const ModalLayer& modal, const Layer& layer);
  void PutLayerFields(uint8_t info, const Layer& layer, ModalLayer& modal);
  void WriteSequential(const std::vector<Cell*>& cells, bool& ok);
  void WriteParallel(const std::vector<Cell*>& cells, unsigned threads, bool& ok);
  bool CompressBeforeWrite() const;
  // Units of the START record; sets the scale factor. Returns 1 / user unit.
  double SetupUnits(const Layout& layout);

  OasisWriteOption option_;
  std::shared_ptr<NameMap> cell_names_;
  std::shared_ptr<NameMap> text_strings_;
  std::unordered_map<const Cell*, uint64_t> cell_offsets_;
  std::unordered_set<Layer> used_layers_;
  int64_t cell_counter_ = -1;
  parser::oasis::TableOffset table_offsets_;
  Modal modal_;
  // Scratch point list and repetition of the shape writers, kept so that
  // their capacity serves every shape of the write.
  std::vector<Point<int>> points_;
  parser::oasis::Repetition repetition_scratch_;
  ByteBuffer worker_buffer_;
};

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_WRITER_H_
