#ifndef ZORU_IO_OASIS_FRAME_LAYOUT_H_
#define ZORU_IO_OASIS_FRAME_LAYOUT_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/allocator.h"
#include "io/oasis/cell_shapes_loader.h"
#include "model/frame_cell.h"
#include "model/layer.h"

namespace zoru2 {

// The light form of a layout for OASIS files too large to load whole: cell
// names, each cell's box (own shapes, then placed children) and instances,
// but no shapes. Shapes come cell by cell from the loader.
//
// The cell vector is reserved once, when the loader is attached, to the
// number of cells the file's table names, and never grows past it: cells are
// referred to by address (instances, roots, top cell) and by position (the
// loader's table). Built by one OASIS frame read, then only read, by any
// number of tile workers at once.
class FrameLayout {
 public:
  using CellVector = std::vector<FrameCell, Allocator<FrameCell>>;
  using PropertyMap = std::unordered_map<std::string, std::vector<long>>;
  using LayerNameMap =
      std::unordered_map<Layer, std::string, std::hash<Layer>, std::equal_to<Layer>,
                         Allocator<std::pair<const Layer, std::string>>>;

  FrameLayout() = default;
  FrameLayout(const FrameLayout&) = delete;
  FrameLayout& operator=(const FrameLayout&) = delete;

  // Size of one database unit in user units; 0 until the reader sets it.
  double GetDatabaseUnit() const { return database_unit_; }
  // Keeps the old value unless unit > 1e-9.
  void SetDatabaseUnit(double unit) {
    if (unit > 1e-9) database_unit_ = unit;
  }

  // Attaches a new loader for the OASIS file and reserves the cell vector
  // to its table size. False when a loader exists already (it stays) or the
  // loader cannot be initialised (the uninitialised loader stays attached).
  bool InitCellShapesLoader(const std::string& path, const CellShapesLoader::LayerFilter& filter);

  // The cell of that name; with create, a new cell (zero box, no instances)
  // when it has none yet, a name unknown to the loader's table getting a
  // table entry without a file record. Null for an empty name, without a
  // loader, without create for a name without cell, and, with an ERROR, when
  // the reserved cell vector is full. Without create it only looks up, so it
  // is safe from several threads while nobody creates.
  FrameCell* GetOrCreateCell(const std::string& name, bool create);
  // The named cell becomes the top cell: 0; -1 when the name has no cell.
  int SetTopCell(const std::string& name);
  // Rebuilds the roots (cells no instance places, in cell order); the first
  // becomes the top cell. False with an ERROR when the instances form a cycle
  // (checked without recursion); the roots are then those found.
  bool UpdateRootCells();
  // Makes the old name's cell stand for the new name (see the source); 0 or
  // -1.
  int MergeCellForInternalUse(const std::string& old_name, const std::string& new_name);

  FrameCell* TopCell() const { return top_cell_; }
  const std::vector<FrameCell*>& GetRootCells() const { return roots_; }
  CellVector& GetCells() { return cells_; }
  const CellVector& GetCells() const { return cells_; }
  const std::shared_ptr<CellShapesLoader>& GetCellShapesLoader() const { return loader_; }
  PropertyMap& Properties() { return properties_; }
  LayerNameMap& LayerNames() { return layer_names_; }

 private:
  double database_unit_ = 0;
  FrameCell* top_cell_ = nullptr;
  CellVector cells_;
  std::vector<FrameCell*> roots_;
  std::shared_ptr<CellShapesLoader> loader_;
  PropertyMap properties_;
  LayerNameMap layer_names_;
};

}  // namespace zoru2

#endif  // ZORU_IO_OASIS_FRAME_LAYOUT_H_
