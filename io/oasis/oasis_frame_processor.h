#ifndef ZORU_IO_OASIS_OASIS_FRAME_PROCESSOR_H_
#define ZORU_IO_OASIS_OASIS_FRAME_PROCESSOR_H_

#include <cstddef>
#include <memory>
#include <string>

#include "io/oasis/oasis_processor.h"
#include "model/layer.h"
#include "parser/oasis/process.h"

namespace zoru2 {

class Cell;
class FrameLayout;
struct FrameCell;

namespace oasis {

// Turns the records of one OASIS reader into the cells of a FrameLayout:
// names, instances and the box of each cell's own shapes, but no shapes.
//
// Every decision about a shape or a placement (area tests, rectangle
// detection, path outlines, circles, trapezoids, repetitions, angles,
// magnifications, warnings) is the Layout processor's: the records go to an
// OasisProcessor<Layout> that fills a private scratch cell, and each stored
// shape's box is folded into the current frame cell's box before the scratch
// cell is emptied again. So a frame box covers exactly what a read of the
// cell delivers with the same options.
//
// Only cells named in the loader's table (the file's CELLNAME table) are
// made; any other name (a cell given by a reference number the table does
// not list) fails the read with an ERROR. In multi-thread mode the processor
// creates nothing: it looks cells up and claims the ones it defines. Texts,
// CELLNAME and TEXTSTRING records are ignored. The frame layout needs its
// loader before the first CELL record.
template <>
class OasisProcessor<FrameLayout> : public parser::oasis::Process {
 public:
  OasisProcessor();
  ~OasisProcessor() override;
  OasisProcessor(const OasisProcessor&) = delete;
  OasisProcessor& operator=(const OasisProcessor&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

  // The target (borrowed); forgets the current cell.
  void SetLayoutPtr(FrameLayout* layout);
  FrameLayout* LayoutPtr() const { return layout_; }
  // A frame read reads every cell; kept for the driver's common code.
  void SetReadCellsByCellOffsets(bool) {}
  void SetIsPathToPolygon(bool on) { shapes_.SetIsPathToPolygon(on); }
  void SetIsReadZeroAreaShape(bool on) { shapes_.SetIsReadZeroAreaShape(on); }
  void SetMultiThreadMode(bool on, CellClaims* claims = nullptr) {
    multi_thread_mode_ = on;
    claims_ = on ? claims : nullptr;
  }
  // Hands the file-level properties collected so far to the frame layout
  // (call on the thread that owns the target, after the read).
  void FlushProperties();

  bool StartProc(double unit, bool offset_flag, const parser::oasis::TableOffset&) override;
  bool CellNameProc(uint8_t, uint64_t, const std::string&) override { return true; }
  bool TextStringProc(uint8_t, uint64_t, const std::string&) override { return true; }
  bool PropNameProc(uint8_t record_id, uint64_t ref, const std::string& name) override;
  bool LayerNameProc(uint8_t record_id, const std::string& name,
                     const parser::oasis::Interval& layers,
                     const parser::oasis::Interval& types) override;
  bool CellProc(uint8_t record_id, uint64_t ref, const std::string& name) override;
  bool PlacementProc(const parser::oasis::Placement& p) override;
  bool TextProc(const parser::oasis::Text&) override { return true; }
  bool RectangleProc(const parser::oasis::Rectangle& r) override;
  bool PolygonProc(const parser::oasis::Polygon& p) override;
  bool PathProc(const parser::oasis::Path& p) override;
  bool TrapezoidProc(const parser::oasis::Trapezoid& t) override;
  bool CTrapezoidProc(const parser::oasis::CTrapezoid& t) override;
  bool CircleProc(const parser::oasis::Circle& c) override;
  bool PropertyProc(const parser::oasis::Property& p) override;

 private:
  // The frame cell of a name of the file's table; null with an ERROR
  // otherwise (ok false: the read stops).
  FrameCell* KnownCell(const std::string& name, bool create);
  // A shape record outside any cell.
  static bool NoCell();
  // Folds what the last record stored on `layer` into the current cell's box.
  bool Fold(bool ok, const Layer& layer);

  FrameLayout* layout_ = nullptr;
  FrameCell* current_cell_ = nullptr;
  std::unique_ptr<Layout> scratch_;
  Cell* scratch_cell_ = nullptr;
  OasisProcessor<Layout> shapes_;
  bool multi_thread_mode_ = false;
  CellClaims* claims_ = nullptr;
};

}  // namespace oasis
}  // namespace zoru2

#endif  // ZORU_IO_OASIS_OASIS_FRAME_PROCESSOR_H_
