#ifndef ZORU_IO_GDSII_GDSII_PROCESSOR_H_
#define ZORU_IO_GDSII_GDSII_PROCESSOR_H_

#include <cstdint>
#include <string>

#include "model/layer.h"
#include "model/placement_builder.h"
#include "parser/gds/process.h"

namespace zoru2 {

class Cell;
class Layout;
class Shapes;

// The cell that receives the elements a reader thread meets before its first
// STRNAME: a range that begins inside a structure does not know that
// structure's name. "#", a tab, "PLACE_HOLDER", a tab, "#": no GDSII
// structure name can contain a tab. The read driver renames it or merges it
// into the structure the previous range ended in.
extern const std::string kPlaceHolderCellName;

namespace gdsii {

// Turns the records of one reader thread into the cells, shapes and
// instances of one Layout (database units as stored; nothing is scaled).
//
// Elements go into the cell of the last STRNAME, or into the place-holder
// cell when there was none. Referenced cells are created on first mention.
// Instances are appended without linking the children's parent sets, so the
// driver must rebuild them (Layout::Update with the parent flag), which also
// finds recursive references. Degenerate shapes are dropped with one warning
// per processor unless keep_zero_area is set; angles that are not multiples
// of 90 degrees become 0 with one warning per processor.
//
// Only a failure to create a cell makes a callback return false. One
// processor serves one thread and touches only its own layout.
class GdsiiProcessor : public parser::gds::Process {
 public:
  // layout is borrowed and must outlive the processor.
  GdsiiProcessor(Layout* layout, bool path_to_polygon, bool keep_zero_area);
  ~GdsiiProcessor() override = default;
  GdsiiProcessor(const GdsiiProcessor&) = delete;
  GdsiiProcessor& operator=(const GdsiiProcessor&) = delete;

  bool UnitsProc(double user_units, double unit) override;
  bool StrNameProc(const std::string& name) override;
  bool BoundaryProc(const parser::gds::Boundary& boundary) override;
  bool PathProc(const parser::gds::Path& path) override;
  bool SRefProc(const parser::gds::SRef& sref) override;
  bool ARefProc(const parser::gds::ARef& aref) override;
  bool TextProc(const parser::gds::Text& text) override;
  bool BoxProc(const parser::gds::Box& box) override;

  // The cell of the last STRNAME, the place-holder cell, or null before any.
  Cell* GetCurrentCell() const { return current_cell_; }
  // Makes the place-holder cell current; false (with an ERROR) when it
  // cannot be created.
  bool CreatePlaceholderCell();

  // The rotation code (0 to 3) of an angle in degrees, counter-clockwise:
  // round(angle / 90) modulo 4. An angle that is not a multiple of 90
  // degrees (within 1e-9 of a quarter turn), or not finite, becomes 0 with a
  // warning, the first time for this processor.
  uint8_t CheckAngleValid(double& angle);
  // The PRESENTATION values: the value when in range (font 0-3,
  // justifications 0-2), else -1 (not set).
  static int8_t ToFrontType(int8_t value);
  static int8_t ToHorizonAlignType(int8_t value);
  static int8_t ToVerticalAlignType(int8_t value);

 private:
  // The cell that receives an element: the current cell, created as the
  // place-holder when there is none. Null when that fails.
  Cell* TargetCell();
  // The store of the layer in the target cell; remembers the last one, as
  // elements of one layer tend to come in runs.
  Shapes* TargetShapes(int16_t layer, int16_t data_type);
  // Writes the zero-area warning the first time and answers false (drop),
  // or answers true (keep) when zero-area shapes are kept.
  bool KeepZeroArea(const char* warning);
  bool CellFailed(const std::string& name);
  // Sets the builder to the reference's transformation; kind 1 or 2.
  void SetTransformation(bool reflection, double magnification, double angle,
                         const parser::gds::Point& position);
  bool AppendInstance(const std::string& name);

  Layout* layout_;
  Cell* current_cell_ = nullptr;
  PlacementBuilder builder_;
  bool path_to_polygon_;
  bool keep_zero_area_;
  bool angle_warned_ = false;
  bool zero_area_warned_ = false;
  // The store TargetShapes handed out last, with its cell and layer.
  Cell* shapes_cell_ = nullptr;
  Layer shapes_layer_;
  Shapes* shapes_ = nullptr;
};

}  // namespace gdsii
}  // namespace zoru2

#endif  // ZORU_IO_GDSII_GDSII_PROCESSOR_H_
