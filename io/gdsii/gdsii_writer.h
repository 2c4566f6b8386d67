#ifndef ZORU_IO_GDSII_GDSII_WRITER_H_
#define ZORU_IO_GDSII_GDSII_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/replacing_file.h"
#include "io/gdsii/gdsii_write.h"
#include "io/gdsii/gdsii_write_cell.h"

namespace zoru2 {
class Cell;
class Layout;
}  // namespace zoru2

namespace zoru2::gdsii {

class GdsiiRecordEncoder;
struct CellPart;

// The library frame around the cells: HEADER, BGNLIB, LIBNAME, UNITS, the
// structures, ENDLIB. Serves one Write call.
class GdsiiWriter {
 public:
  bool Write(Layout* layout, const std::string& path, const GdsiiWriteOption& option);

  // Decides the output unit and the scale, warning about invalid units, and
  // appends the UNITS record to header. layout_unit: micrometres per
  // database unit of the layout.
  void WriteUnits(double layout_unit, GdsiiRecordEncoder& header);
  bool Scaling() const { return scaling_; }
  // What the cell encoders cut large polygons with (null: SplitPolygon).
  // Tests set one that fails, to check the failure of a write.
  void SetPolygonSplitter(PolygonSplitter splitter) { splitter_ = splitter; }
  double Scale() const { return scale_; }

 private:
  bool DoWrite(Layout& layout);
  // Encodes the cells in list order: with several threads, each large cell
  // in parts on all of them, the runs of other cells between them a cell per
  // thread; true when every cell reached the file.
  bool WriteCells(const std::vector<Cell*>& cells);
  // Cells written whole, on up to thread_count_ threads, in list order.
  bool WriteWholeCells(const std::vector<Cell*>& cells);
  bool WriteCellsOnThreads(const std::vector<Cell*>& cells, unsigned threads);
  // Splits every polygon of the cells above kMaxXyPoints vertices into
  // presplit_, on up to thread_count_ threads, when there are at least two.
  // A polygon that cannot be split is only marked: its cell's encoder fails
  // with the ERROR line naming it. False (ERROR logged) on an exception.
  bool SplitLargePolygons(const std::vector<Cell*>& cells);
  // One cell cut into parts (at least two per thread), encoded on threads
  // and appended in order: the bytes of a one-thread write of the cell.
  // spare: part buffers the file has taken, kept from cell to cell so that
  // a layout of many large cells does not take fresh buffers for each.
  bool WriteCellInParts(const Cell& cell, const std::vector<CellPart>& parts, unsigned threads,
                        std::vector<std::string>& spare);

  ReplacingFile output_;
  double unit_ = 0;
  uint32_t thread_count_ = 1;
  bool scaling_ = false;
  double scale_ = 1.0;
  PolygonSplitter splitter_ = nullptr;
  // The pieces of the polygons split before encoding (several threads).
  PresplitPolygons presplit_;
};

// The cells a write emits, through the writers' cell filter without layers
// or regions: every cell of the layout. False when the selection failed.
bool CellsToWrite(Layout& layout, std::vector<Cell*>& out);

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_WRITER_H_
