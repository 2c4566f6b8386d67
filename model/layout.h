#ifndef ZORU_MODEL_LAYOUT_H_
#define ZORU_MODEL_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/cell.h"
#include "model/density_option.h"
#include "model/edge.h"
#include "model/error_code.h"
#include "model/layer.h"
#include "model/transformation.h"

namespace zoru2 {

struct DrcOption;

// Layout properties: a property name and its list of integer values. Filled
// and written by the compressed-format reader and writer.
using Properties = std::unordered_map<std::string, std::vector<long>, std::hash<std::string>,
                                      std::equal_to<std::string>,
                                      Allocator<std::pair<const std::string, std::vector<long>>>>;

// The settings the geometry operations of a layout read.
struct GeometryOperationOption {
  // Workers of the thread pools of the layer operations and the update;
  // 0 or 1 runs them on the calling thread.
  uint32_t thread_count = 16;
  // Side, in database units, of the square blocks of the boolean processor.
  uint32_t block_size = 500000;
};

// Mode of Layout::DeleteCell, one byte; only zero versus non-zero matters.
using DeleteCellType = uint8_t;
inline constexpr DeleteCellType kDeleteCellOnly = 0;
// The cell and every cell below it that no surviving cell still places (any
// non-zero value).
inline constexpr DeleteCellType kDeleteCellDeeply = 1;

// The layout database: the cells (owned, in a list whose elements never
// move), the top cell, a name index, the layer table with layer names, the
// properties, the database unit and the geometry-operation option.
//
// A Cell* stays valid until that cell is deleted. Names are unique and never
// empty. The layer table is maintained explicitly (SetLayerName, CreateLayer,
// the update's layer pass, the layer operations), not derived from the cells.
//
// Operations that return a status (or a Cell*) catch exceptions, log an
// ERROR and return their failure value; the plain queries, Merge and
// DeleteCellDeeply let std::bad_alloc through (the layout stays valid and
// destructible).
//
// No locks: changes (cells, names, layer table) must not overlap with any
// other use. Lookups that change nothing (GetOrCreateCell of an existing name,
// TopCell, GetLayerName, HasLayer(layer, false)) may run on several threads
// while nothing modifies the layout.
class Layout {
 public:
  using CellList = std::list<Cell, Allocator<Cell>>;
  using NameIndex = std::unordered_map<std::string, CellList::iterator, std::hash<std::string>,
                                       std::equal_to<std::string>,
                                       Allocator<std::pair<const std::string, CellList::iterator>>>;
  using LayerTable = std::unordered_map<Layer, std::string, std::hash<Layer>, std::equal_to<Layer>,
                                        Allocator<std::pair<const Layer, std::string>>>;

  Layout() = default;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout();

  // --- Settings ------------------------------------------------------------
  // Micrometres per database unit. Values of 1e-9 and below, and NaN, are
  // refused with kFailure and the old value stays (0 for a new layout).
  ErrorCode SetDatabaseUnit(double unit);
  double GetDatabaseUnit() const { return database_unit_; }
  // Stored unchecked.
  ErrorCode SetGeometryOperationOption(uint32_t thread_count, uint32_t block_size);
  const GeometryOperationOption& GetGeometryOperationOption() const { return option_; }
  uint32_t GetThreadCount() const { return option_.thread_count; }
  uint32_t GetBlockSize() const { return option_.block_size; }
  Properties& LayoutProperties() { return properties_; }
  const Properties& LayoutProperties() const { return properties_; }

  // --- Cells -----------------------------------------------------------------
  Cell* TopCell() const { return top_cell_; }
  // kFailure, top cell unchanged, when no cell has the name.
  ErrorCode SetTopCell(const std::string& name);
  // Points the top cell at `cell` (a cell of this layout) or clears it.
  void ResetTopCell(Cell* cell) { top_cell_ = cell; }

  // Refreshes derived data; flags: 8 parent sets and the top cell, 4 layer
  // table, 1 bounding boxes, 2 bounding boxes and spatial indexes. 0 on
  // success, kFailure for flag 8 on a layout without cells or with a cycle,
  // kNoTopCell when there is no top cell.
  ErrorCode Update(unsigned short flags);
  // Every cell in list order (the order they were added in).
  std::vector<Cell*> GetAllCells();
  // The cells without parents, in list order.
  std::vector<Cell*> GetRootCells();
  std::vector<const Cell*> GetRootCells() const;
  size_t CellCount() const { return cells_.size(); }
  const CellList& GetCellList() const { return cells_; }
  CellList& GetCellList() { return cells_; }

  // The named cell. When absent and `create` is true a new empty cell is
  // appended to the list and indexed; otherwise null. The empty name gives
  // null. Touches nothing else.
  Cell* GetOrCreateCell(const std::string& name, bool create);
  // Renames a cell; it keeps its address and its place in the hierarchy.
  // kFailure with an ERROR line for a missing old name, an empty new name or
  // a new name already taken (also the old name itself).
  ErrorCode RenameCell(const std::string& old_name, const std::string& new_name);
  // For readers: folds the cell `source` into `target`. When no cell is
  // named `target`, the source is renamed. Otherwise the source's content is
  // moved into the target and the source deleted, provided the source is not
  // placed anywhere and does not place the target (directly or deeper);
  // otherwise kFailure and nothing changes. kFailure also for a missing
  // source, an empty target or source equal to target. Silent.
  ErrorCode MergeCellForInternalUse(const std::string& source, const std::string& target);
  // Deletes the named cell (type 0) or the cell with every cell below it that
  // no surviving cell places (non-zero). A deleted top cell is replaced by the
  // first cell in list order without parents (or none). kFailure with an
  // ERROR line for an unknown name.
  ErrorCode DeleteCell(const std::string& name, DeleteCellType type);
  // The deep delete of DeleteCell, for a cell of this layout.
  void DeleteCellDeeply(Cell& cell);
  // Moves the cells of the other layouts into this one: a cell whose name
  // exists here gives its content to that cell; any other cell moves over
  // whole (same address). Afterwards every instance and parent link refers to
  // this layout's cells by name, and the affected cells are marked stale.
  // The other layouts may then only be destroyed. This layout's top cell,
  // layer table and properties do not change. Null entries and this layout
  // itself are skipped.
  void Merge(const std::vector<Layout*>& others);

  // --- Layers ----------------------------------------------------------------
  // The layer's name; empty for a layer without a name or not in the table.
  std::string GetLayerName(const Layer& layer) const;
  // Sets the name, adding the layer when absent.
  ErrorCode SetLayerName(const Layer& layer, const std::string& name);
  // kLayerAlreadyExists when in the table (its name kept); else adds it with
  // the empty name.
  ErrorCode CreateLayer(const Layer& layer);
  // from_top_cell: the top cell's LayersIncludeChildren (empty without top
  // cell); else every layer of the table. Both ascending.
  std::vector<Layer> GetLayers(bool from_top_cell) const;
  bool HasLayer(const Layer& layer, bool from_top_cell) const;
  const LayerTable& GetLayerTable() const { return layer_table_; }
  LayerTable& GetLayerTable() { return layer_table_; }
  // A scratch layer not used in the top cell's hierarchy: (4294967295, d)
  // with the smallest free d. False, out untouched, when every d is taken.
  bool GetTempLayer(Layer& out);

  // --- Geometry queries ------------------------------------------------------
  // The top cell's box over all layers; the zero box without top cell.
  Box<int> GetBoundingBox();
  // The union of the top cell's boxes of the listed layers that occur in its
  // hierarchy; the zero box without top cell or without any such layer.
  Box<int> GetBoundingBox(const std::vector<Layer>& layers);
  // The cells below the top cell (down to `level` instance levels) of which a
  // placed copy meets the region, followed by the top cell itself; empty
  // without top cell or when the top cell's box misses the region.
  std::vector<Cell*> GetCellsInRegion(const Box<int>& region, unsigned level) const;

  // --- Layer copies, moves and counts (no geometry engine) --------------------
  // Appends copies of the source layers' shapes to `destination`, cell by
  // cell (no flattening). kInvalidArgument when the destination is in the
  // layer table already. Adds the destination to the table.
  ErrorCode CloneLayers(const std::vector<Layer>& sources, const Layer& destination);
  // Moves `from` to `to` in every cell; a cell's old `to` shapes are dropped.
  // kLayerNotFound when `from` is not in the layer table. The table gets `to`
  // (without `from`'s name) and loses `from`.
  ErrorCode MoveLayer(const Layer& from, const Layer& to);
  // Erases the layer from every cell and from the table. Always kSuccess.
  ErrorCode RemoveLayer(const Layer& layer);
  // Area elements the layer has over the top cell's hierarchy after
  // flattening; 0 without top cell or when the layer is not in it.
  size_t GetPolygonCount(const Layer& layer);

  // --- Layer operations through the boolean engine (defined in boolean/layout_ops.cpp) ---
  // Every operation below checks its arguments first and returns a status
  // before anything changes (Compare excepted, see there). It then runs the
  // block engine for the call: a thread pool of the thread count when that
  // is above 1 (else the calling thread) and the block size of the geometry
  // option. Inputs are read through the whole hierarchy below the cell; the
  // result is computed completely before it is stored, so an output layer may
  // also be an input. A failure inside the engine (an exception) is logged at
  // ERROR and gives kFailure, after every worker thread has been joined; the
  // output layer may then exist, empty or with shapes stored before.
  //
  // DoBooleanCell on the top cell; kNoTopCell without one.
  ErrorCode DoBoolean(BooleanType type, const std::vector<Layer>& inputs, const Layer& output);
  // Appends to `output` of the named cell: two inputs a OP b (every type);
  // three or more folded from the left ((a OP b) OP c)..., the union of them
  // once each. Fewer than two inputs: kSuccess, nothing changed. An empty
  // result leaves no output entry in the cell (but see the next sentence).
  // The output is added to the layer table. kFailure for an unknown name.
  ErrorCode DoBooleanCell(const std::string& name, BooleanType type,
                          const std::vector<Layer>& inputs, const Layer& output);
  // a OP b between the top cells of two layouts (any of them may be the same
  // object), stored in out's top cell under out's layer, which keeps its
  // entry even when the result is empty; no layer table changes. Thread
  // count and block size come from a's layout. kFailure for a null layout,
  // kNoTopCell, kLayerNotFound for an operand layer absent from its top
  // cell's hierarchy, kLayerAlreadyExists when out's layer is present in out's
  // top cell's hierarchy.
  static ErrorCode DoBoolean(BooleanType type, const std::pair<const Layout*, Layer>& a,
                             const std::pair<const Layout*, Layer>& b,
                             std::pair<Layout*, Layer>& out);
  // The input grown (size > 0) or shrunk (size < 0) by size database units
  // into the top cell's output layer; size 0 merges the input (binning).
  // kNoTopCell; kLayerNotFound for an input absent from the top cell's
  // hierarchy; kInvalidArgument when the top cell itself holds the output.
  // An empty result removes the output from every cell, but it stays in the
  // layer table. kFailure, with an ERROR line and the output layer this
  // call created removed again, when the size is refused ("calculate
  // overflow. ": |size| >= 2^30, or the input's box moved by the size, or
  // grown by the sizing margin, leaves the 32-bit range). Manhattan input
  // gets square corners, 45-degree and any-angle input mitered ones (up to
  // a turn of 135 degrees; sharper tips are cut); read on the layout's
  // threads and blocks, with the same result on any of them (any-angle
  // block borders up to the grid snap of their cuts).
  ErrorCode DoResize(const Layer& input, const Layer& output, int size);
  // Replaces the top cell's own `output` shapes by the merged input (read
  // through the hierarchy); children keep theirs. With input == output the
  // top cell's input shapes are replaced. An empty result leaves no output
  // entry in the top cell. kNoTopCell; kLayerNotFound for an input absent
  // from the top cell's hierarchy; kFailure when input == output and no
  // scratch layer is free.
  ErrorCode LayerBinning(const Layer& input, const Layer& output);
  // Where layer a[i] of this layout's top cell and b[i] of other's differ,
  // appended to layer a[i] of the cell of result named like this top cell
  // (created when absent; it becomes result's top cell and result takes this
  // layout's database unit). Null other means this layout; a layout in other
  // units is compared through a copy of its top cell scaled to this unit
  // (the other layout is not changed). 0 when nothing differs, -1 when
  // something does, else a status: kInvalidArgument for lists of different
  // length or with a repeated layer, kNoTopCell, kFailure when the result
  // cell cannot be created, kLayerNotFound for a layer absent from its top
  // cell's hierarchy (the result cell, unit and top cell are set by then).
  // Result's layer table is not changed.
  ErrorCode Compare(Layout* other, const std::vector<Layer>& a, const std::vector<Layer>& b,
                    Layout& result);
  // Per layer of the option (in order), then per window row from the bottom
  // of the region and column from the left (mode 0) or per polygon (mode 1),
  // the fraction of the window or polygon that the layer covers through the
  // top cell's hierarchy, in [0, 1]; overlapping shapes count once, and a
  // window or polygon of area at most 1e-9 gets 0. out is replaced.
  // kInvalidArgument without layers, for an invalid region or window size
  // (mode 0), without polygons (mode 1) or for another mode; kNoTopCell.
  // Windows are measured with blocks of the smaller window side. Const, but
  // refreshes the cached boxes and spatial indexes of the layers.
  ErrorCode Density(const DensityOption& option, std::vector<double>& out) const;

  // --- Spacing check (drc/drc.cpp) -------------------------------------------
  // Appends to out the pairs of edges of the option's layer (or between its
  // two layers) of the top cell and everything placed below it whose
  // corner-to-corner or edge-to-edge distance lies in the option's band.
  // Shapes are checked as drawn, one by one. To check a layer's region, bin
  // it into a layer that no cell uses (LayerBinning(layer, new layer)) and
  // check that one: LayerBinning(layer, layer) replaces only the top cell's
  // own shapes, so below a hierarchy the children's shapes would be checked
  // as drawn beside the merged ones. A two-layer check whose second layer is
  // the first checks that layer against itself, each pair once. Corner pairs
  // that share an x or a y belong to the corner-to-corner check, which
  // reports just their two facing arms. kInvalidArgument (out untouched) for
  // an option that is not valid, kNoTopCell; kFailure with an ERROR line when
  // the check fails part-way, out cut back to its size at entry. Runs on a
  // thread pool of the thread count (above 1); the result is the same for
  // any thread count. Const, but fills the model's caches (path outlines).
  ErrorCode Drc(const DrcOption& option, std::vector<std::pair<Edge<int>, Edge<int>>>& out) const;

  // --- Transformation ----------------------------------------------------------
  // Applies t in place to the named cell (kFailure for an unknown name).
  ErrorCode TransformCell(const std::string& name, const Transformation& t);
  // Expands every repeated box and polygon into plain ones. Always kSuccess.
  ErrorCode Decompress();

  // --- Flattening and compression (model/flatten.cpp, model/compress.cpp) ---
  // Replaces the named cell's instances by transformed copies of all shapes
  // of its sub-hierarchy; on the thread pool when the thread count is above
  // 1. With delete_children, former children left without parents are
  // deleted deeply (the top cell is kept). kFailure for an unknown name, or
  // with an ERROR line when the copying fails (the cell is then unchanged).
  ErrorCode FlattenCell(const std::string& name, bool delete_children);
  // FlattenCell of the top cell, keeping the children; kNoTopCell without
  // one.
  ErrorCode FlattenTopCell();
  // Cell::Compress on every cell in list order, on the calling thread, then
  // the spatial indexes of the ancestors are marked stale as well.
  void Compress(unsigned mode);

 private:
  // Unlinks and destroys a cell and drops its name; remembers a deleted top
  // cell for ReplaceTopCellIfDeleted.
  void EraseCell(CellList::iterator position);
  void EraseCell(Cell* cell);
  // After a deletion removed the top cell: the first parentless cell in list
  // order becomes the top cell (or none).
  void ReplaceTopCellIfDeleted();
  void DeleteCellDeeplyImpl(Cell& cell);
  // One step of Merge: the cell at `position` of the other layout moves here
  // or gives its content to this layout's cell of the same name, which is
  // then recorded in `redirect` (emptied cell -> survivor).
  void MergeImpl(Layout& other, CellList::iterator position,
                 std::unordered_map<const Cell*, Cell*>& redirect);
  // Re-points every parent link and instance of this layout's cells from the
  // emptied cells to their same-named survivors and marks every cell stale.
  void RelinkByName(const std::unordered_map<const Cell*, Cell*>& redirect);

  double database_unit_ = 0.0;
  CellList cells_;
  Cell* top_cell_ = nullptr;
  NameIndex name_index_;
  LayerTable layer_table_;
  Properties properties_;
  GeometryOperationOption option_;
  bool top_cell_deleted_ = false;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_LAYOUT_H_
