#ifndef ZORU_IO_GDSII_GDSII_WRITE_CELL_H_
#define ZORU_IO_GDSII_GDSII_WRITE_CELL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write_records.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/point.h"
#include "model/repetition.h"
#include "model/transformation.h"

namespace zoru2 {
class Cell;
class Shapes;
struct Instance;
struct Text;
template <typename T>
class Polygon;
template <typename T>
class Path;
template <typename S>
struct ShapeRepetition;
}  // namespace zoru2

namespace zoru2::gdsii {

class GdsiiWriteOutput;

// Turns one Cell into its self-contained BGNSTR ... ENDSTR block.
//
// Element order: per layer in ascending Layer order its boxes, polygons,
// texts, paths, repeated boxes and repeated polygons, then the instances in
// order. Repeated shapes become one element per copy; an instance with an
// array repetition becomes AREF records (split so that every count fits
// 16 bits and every corner 32 bits), any other repetition one SREF per copy.
//
// WriteCell fails, with an ERROR line naming the cell, on content GDSII cannot
// carry: a name longer than 65530 bytes, a polygon of more than 8000
// vertices, coordinates outside the 32-bit range after scaling. Texts whose
// string is too long, paths of more than 8000 points and instances without
// cell are left out with an ERROR line and the cell goes on.
//
// The block collects in Buffer(). With a direct output set, the buffer is
// appended to it whenever it passes a few MiB and at the end of the cell, so
// a single-threaded write never holds a whole large cell in memory; a failed
// append fails the cell at once. One encoder per thread; the cell is only
// read.
class GdsiiCellEncoder {
 public:
  GdsiiCellEncoder(bool scaling, double scale, GdsiiWriteOutput* direct)
      : records_(scaling, scale), direct_(direct) {}

  bool WriteCell(const Cell& cell);
  std::string& Buffer() { return records_.Buffer(); }
  GdsiiRecordEncoder& Records() { return records_; }

  // Appends the buffer to the direct output and empties it; true without a
  // direct output.
  bool Flush();

 private:
  bool WriteLayer(const Layer& layer, const Shapes& shapes);
  bool WriteShape(const Box<int>& box, const Layer& layer, Point<int> offset);
  bool WriteShape(const ShapeRepetition<Box<int>>& shapes, const Layer& layer);
  bool WriteShape(const Polygon<int>& polygon, const Layer& layer, Point<int> offset);
  bool WriteShape(const ShapeRepetition<Polygon<int>>& shapes, const Layer& layer);
  bool WriteShape(const Path<int>& path, const Layer& layer);
  bool WriteShape(const Text& text, const Layer& layer);
  bool WriteRing(const Point<int>* vertices, uint64_t count, const Layer& layer);
  bool WriteInstance(const Instance& instance);
  // One SREF; general is null for a plain translation.
  void WriteSRef(const std::string& name, const Transformation* general, int64_t x, int64_t y);
  // The copies of an array repetition placed at (x, y).
  bool WriteARef(const std::string& name, const Transformation* general, int64_t x, int64_t y,
                 const ArrayInfo& array);
  // One part of an array in scaled coordinates: rows [row, row + rows) and
  // columns [column, column + columns), both counts at most 32767.
  bool WriteArrayPart(const std::string& name, const Transformation* general,
                      const Point<int64_t>& origin, const Point<int64_t>& step_a,
                      const Point<int64_t>& step_b, uint64_t row, uint64_t rows, uint64_t column,
                      uint64_t columns);
  void WriteStrAnsContents(const Transformation& t);
  void WriteStrAns(bool reflect, double mag, double angle);
  // After an element: fails on coordinates out of range and flushes.
  bool ElementDone();

  GdsiiRecordEncoder records_;
  GdsiiWriteOutput* direct_;
  const Cell* cell_ = nullptr;
  std::vector<Point<int>> ring_;  // scratch for one polygon ring
};

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_WRITE_CELL_H_
