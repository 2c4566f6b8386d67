#ifndef ZORU_IO_GDSII_GDSII_WRITE_CELL_H_
#define ZORU_IO_GDSII_GDSII_WRITE_CELL_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ordered_output.h"
#include "io/gdsii/gdsii_write_records.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/point.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/transformation.h"

namespace zoru2 {
class Cell;
class ReplacingFile;
class Shapes;
struct Instance;
struct Text;
template <typename T>
class Path;
template <typename S>
struct ShapeRepetition;
}  // namespace zoru2

namespace zoru2::gdsii {

// A run of elements of one cell: elements [begin, end) of one shape kind of
// one layer (kind 0 to 5 in the element order below), or the instances
// [begin, end) (kind kInstancePart, layer and shapes null).
//
// Repeated shapes may be cut between their copies: the part then starts at
// copy first_copy of element begin, and takes the copies [0, end_copy) of
// element end as well (end_copy 0: none of it). Copies go out in the
// repetition's index order.
struct CellPart {
  static constexpr int kInstancePart = 6;
  const Layer* layer = nullptr;
  const Shapes* shapes = nullptr;
  int kind = 0;
  size_t begin = 0;
  size_t end = 0;
  uint64_t first_copy = 0;
  uint64_t end_copy = 0;
};

// The cell's elements in their file order, cut into runs of part_elements
// written elements (a repeated shape counts its copies; one with more
// copies than a part holds is cut between them), the last run of each kind
// shorter.
std::vector<CellPart> SplitCell(const Cell& cell, size_t part_elements);

// Cuts a polygon into pieces of at most the limit's vertices, as SplitPolygon
// does (pieces appended to, or replacing, the vector's content).
using PolygonSplitter = void (*)(const Polygon<int>& polygon, std::vector<Polygon<int>>& out,
                                 int limit);

// The BOUNDARY pieces of a polygon of more than kMaxXyPoints vertices:
// pieces replaced by pieces of 3 to kMaxXyPoints vertices that cover it
// (splitter null: SplitPolygon; a piece still over the limit is split
// again while that makes progress). False, pieces empty, when a polygon
// with area leaves no piece or a piece cannot be brought within the limit.
// Logs nothing; safe on several threads for different outputs.
bool SplitPolygonForWrite(const Polygon<int>& polygon, PolygonSplitter splitter,
                          std::vector<Polygon<int>>& pieces);

// Polygons split before encoding (on several threads), by address: ok
// false where SplitPolygonForWrite failed. Read only while encoders run.
struct PresplitPolygon {
  bool ok = false;
  std::vector<Polygon<int>> pieces;
};
using PresplitPolygons = std::unordered_map<const Polygon<int>*, PresplitPolygon>;

// Turns one Cell into its self-contained BGNSTR ... ENDSTR block.
//
// Element order: per layer in ascending Layer order its boxes, polygons,
// texts, paths, repeated boxes and repeated polygons, then the instances in
// order. Repeated shapes become one element per copy; an instance with an
// array repetition becomes AREF records (split so that every count fits
// 16 bits and every corner 32 bits), any other repetition one SREF per copy.
//
// A polygon of more than 8000 vertices goes out as several BOUNDARY elements
// of at most 8000 (SplitPolygon; a repeated polygon is split once, its pieces
// written at every offset); pieces of fewer than 3 vertices are skipped.
//
// WriteCell fails, with an ERROR line naming the cell, on content GDSII cannot
// carry: a name or text string longer than 65530 bytes, a polygon with area
// that splitting leaves without pieces or with a piece above 8000 vertices, a
// path of more than 8000 points, coordinates outside the 32-bit range after
// scaling, a magnification beyond the largest GDSII real. Only instances
// without a cell (nothing to place) are left out with an ERROR line while the
// cell goes on.
//
// The block collects in Buffer() and goes to the output at the end of the
// cell, and whenever the buffer passes a few MiB, so no write holds a whole
// large cell in memory. With several encoders on one output, each cell is a
// task of an OrderedOutput: a cell is handed over whole when it ends, and
// the output appends the cells in task order; a cell that must send a part
// before its end waits until every earlier cell is out and then writes its
// parts itself. Every structure stays contiguous, and the file's bytes do
// not depend on which encoder finishes first. A failed append fails the
// cell at once. One encoder per thread; the cell is only read.
class GdsiiCellEncoder {
 public:
  // ordered: null when this encoder is the output's only writer; otherwise
  // the cell order of the shared output, with SetTask naming each cell's
  // place before WriteCell.
  // splitter: what cuts a polygon of more than 8000 vertices (null:
  // SplitPolygon); tests put one here that fails, to reach the error path no
  // real polygon is known to take.
  GdsiiCellEncoder(bool scaling, double scale, ReplacingFile& output,
                   OrderedOutput<std::string>* ordered, PolygonSplitter splitter = nullptr)
      : records_(scaling, scale), output_(output), ordered_(ordered), splitter_(splitter) {}

  void SetTask(size_t task) { task_ = task; }

  // Polygons already split: their pieces are taken from there instead of
  // splitting again (null: none). Borrowed; must outlive the encoding.
  void SetPresplit(const PresplitPolygons* presplit) { presplit_ = presplit; }

  bool WriteCell(const Cell& cell);
  // The pieces of one cell encoded apart, into Buffer() only (nothing is
  // sent): the head (BGNSTR, STRNAME), the elements of one part, the tail
  // (ENDSTR). Their concatenation in order is what WriteCell sends. Each
  // starts from an empty buffer; false (with the ERROR line) on content that
  // cannot be written.
  bool EncodeHead(const Cell& cell);
  bool EncodePart(const Cell& cell, const CellPart& part);
  void EncodeTail();
  std::string& Buffer() { return records_.Buffer(); }
  GdsiiRecordEncoder& Records() { return records_; }

 private:
  // The records of the cell, sent in parts when large.
  bool EncodeCell(const Cell& cell);
  // BGNSTR and STRNAME; false for a name GDSII cannot carry.
  bool WriteHead(const Cell& cell);
  bool WriteLayer(const Layer& layer, const Shapes& shapes);
  // The elements of part (shapes of one kind of one layer).
  bool WriteKind(const CellPart& part);
  // The copies of the repeated shapes of part.
  template <typename V>
  bool WriteRepeated(const V& repeated, const CellPart& part);
  bool WriteInstances(size_t begin, size_t end);
  bool WriteShape(const Box<int>& box, const Layer& layer, Point<int> offset);
  bool WriteShape(const ShapeRepetition<Box<int>>& shapes, const Layer& layer);
  bool WriteShape(const Polygon<int>& polygon, const Layer& layer, Point<int> offset);
  bool WriteShape(const ShapeRepetition<Polygon<int>>& shapes, const Layer& layer);
  bool WriteShape(const Path<int>& path, const Layer& layer);
  bool WriteShape(const Text& text, const Layer& layer);
  bool WriteRing(const Point<int>* vertices, uint64_t count, const Layer& layer);
  // Points split_view_ at the pieces of a polygon of more than kMaxXyPoints
  // vertices (split here, or taken from the presplit ones), each within the
  // limit and with at least 3 vertices. False, with the ERROR line naming
  // the cell and the layer, when a polygon with area leaves no piece or a
  // piece cannot be brought within the limit.
  bool SplitForWrite(const Polygon<int>& polygon, const Layer& layer);
  bool WriteInstance(const Instance& instance);
  // One SREF; general is null for a plain translation.
  void WriteSRef(const std::string& name, const Transformation* general, int64_t x, int64_t y);
  // The copies of an array repetition placed at (x, y).
  bool WriteARef(const std::string& name, const Transformation* general, int64_t x, int64_t y,
                 const ArrayInfo& array);
  // One SREF at a position already in scaled coordinates.
  bool WriteScaledSRef(const std::string& name, const Transformation* general,
                       const Point<int64_t>& position);
  // Every copy of an array placed at (x, y) as an SREF of its own, row by
  // row: for arrays whose copies coincide at the output unit, which an AREF
  // cannot carry.
  bool WriteArrayCopies(const std::string& name, const Transformation* general, int64_t x,
                        int64_t y, const ArrayInfo& array);
  // One part of an array in scaled coordinates: rows [row, row + rows) and
  // columns [column, column + columns), both counts at most 32767.
  bool WriteArrayPart(const std::string& name, const Transformation* general,
                      const Point<int64_t>& origin, const Point<int64_t>& step_a,
                      const Point<int64_t>& step_b, uint64_t row, uint64_t rows, uint64_t column,
                      uint64_t columns);
  void WriteStrAnsContents(const Transformation& t);
  void WriteStrAns(bool reflect, double mag, double angle);
  // After an element: fails on coordinates out of range and sends a full
  // buffer.
  bool ElementDone();
  // Appends the buffer to the output (first waiting for the cell's turn
  // when shared) and empties it.
  bool Flush();
  // Sends the rest of the cell: appended at once, or handed to the shared
  // output, which appends it in its turn.
  bool FinishCell();

  GdsiiRecordEncoder records_;
  ReplacingFile& output_;
  OrderedOutput<std::string>* ordered_;
  size_t task_ = 0;
  bool has_turn_ = false;  // the cell has written parts itself
  PolygonSplitter splitter_;
  const Cell* cell_ = nullptr;
  bool buffer_only_ = false;      // parts: collect everything, send nothing
  std::vector<Point<int>> ring_;  // scratch for one polygon ring
  // The pieces of the polygon split last (split_source_; null for none).
  // The layout does not change during a write, so the address identifies
  // the polygon.
  const Polygon<int>* split_source_ = nullptr;
  std::vector<Polygon<int>> split_pieces_;
  // Where those pieces are: split_pieces_ (null) or a presplit entry.
  const std::vector<Polygon<int>>* split_view_ = nullptr;
  const PresplitPolygons* presplit_ = nullptr;
};

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_WRITE_CELL_H_
