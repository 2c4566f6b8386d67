#ifndef ZORU_MODEL_CELL_H_
#define ZORU_MODEL_CELL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "core/log.h"
#include "model/box.h"
#include "model/dirty_flag.h"
#include "model/instance.h"
#include "model/layer.h"
#include "model/shapes.h"
#include "model/transformation.h"

namespace zoru2 {

class SpatialIndex;

// One node of the layout hierarchy: shapes per layer, instances of other
// cells, the set of cells that place this one, and derived data (per-layer
// boxes and spatial indexes over the sub-hierarchy, the sorted layer list of
// the sub-hierarchy, the level).
//
// Derived data is never recomputed on a write. Writers set dirty bits, which
// climb the parent sets and stop at the first cell where nothing changed;
// const queries rebuild what they need through mutable members. So a const
// query writes caches: several threads may read one layout only while its
// caches are fresh (after Layout::Update with flag 1 or 2), and no two threads
// may touch one cell (or cells reached from it) otherwise.
//
// Cells live in a Layout's cell list and never move; a Cell* stays valid until
// the layout deletes that cell. The hierarchy is kept acyclic: InsertInstance
// refuses an instance of the cell itself or of any ancestor. Walks over the
// hierarchy use explicit stacks, so depth is not limited by the call stack.
class Cell {
 public:
  // Derived data of one layer over the cell's sub-hierarchy.
  struct CellCache {
    // The zero box, no index, every bit set.
    CellCache();
    // That box, no index, bits kSpatialIndexDirty | kLayerListDirty.
    explicit CellCache(const Box<int>& box);
    // A freshly built index with the zero box; bits kBoundingBoxDirty |
    // kLayerListDirty (for the index builder).
    explicit CellCache(std::unique_ptr<SpatialIndex> index);
    // Copies the box and the source's box bit; the index is not copied and
    // the index and layer-list bits are set.
    CellCache(const CellCache& other);
    CellCache(CellCache&& other) noexcept;
    CellCache& operator=(CellCache&& other) noexcept;
    CellCache& operator=(const CellCache& other) = delete;
    ~CellCache();

    // In the cell's own coordinates; the zero box when the layer holds
    // nothing with an area there.
    Box<int> bounding_box;
    std::unique_ptr<SpatialIndex> spatial_index;
    DirtyFlag dirty = kAllDirty;
  };

  using ShapeMap =
      std::map<Layer, Shapes, std::less<Layer>, Allocator<std::pair<const Layer, Shapes>>>;
  using InstanceVector = std::vector<Instance, Allocator<Instance>>;
  using ParentSet =
      std::unordered_set<Cell*, std::hash<Cell*>, std::equal_to<Cell*>, Allocator<Cell*>>;
  using LayerList = std::vector<Layer, Allocator<Layer>>;
  using CacheMap =
      std::map<Layer, CellCache, std::less<Layer>, Allocator<std::pair<const Layer, CellCache>>>;

  // The level of a cell whose sub-hierarchy height is unknown (or 255 and
  // more).
  static constexpr uint8_t kUnknownLevel = 255;

  // An empty, fully dirty cell with an unknown level. Cells are created by
  // their layout (Layout::GetOrCreateCell) or by the cell filter.
  explicit Cell(std::string name);
  // Member-wise copy: shapes, instances (placements deep-copied), name, parent
  // set, layer list, caches (without indexes), dirty bits and level. The
  // parents get no instance of the copy and the children do not list it as a
  // parent: the copy stands outside the hierarchy's links.
  Cell(const Cell& other);
  Cell& operator=(const Cell&) = delete;
  // Unlinks the cell: drops it from its children's parent sets, removes every
  // instance of it from its parents (the others keep their order) and marks
  // the parents dirty.
  ~Cell();

  // --- Plain reads -------------------------------------------------------
  const std::string& GetName() const { return name_; }
  const InstanceVector& GetInstances() const { return instances_; }
  const ParentSet& GetParents() const { return parents_; }
  const ShapeMap& GetShapeMap() const { return shapes_; }
  uint8_t GetLevel() const { return level_; }
  DirtyFlag GetDirtyFlag() const { return dirty_; }

  // The layer's shapes, or a shared empty store (one per process) when the
  // cell has no entry for it. The shared store comes with its box current,
  // so any number of threads may read it (its box included) at once.
  const Shapes& GetShapes(const Layer& layer) const;
  // The cell's own layers (entries without shapes included), ascending.
  std::vector<Layer> Layers() const;
  // The layers of the cell and its whole sub-hierarchy, ascending, without
  // repeats. Rebuilds stale lists below first and prunes cache entries of
  // layers no longer used.
  std::vector<Layer> LayersIncludeChildren() const;

  // Box of the layer over the sub-hierarchy in this cell's coordinates, from
  // the cache or computed (and cached, here and in every cell passed). An
  // absent layer gives the zero box and still gets a cache entry here.
  // Children without the layer get no entry; their stale layer lists are
  // rebuilt to tell (so that later writes below them reach this box).
  Box<int> GetOrCalculateBoundingBox(const Layer& layer) const;
  // The same, but an absent layer gives the zero box without creating any
  // cache entry. A stale layer list is rebuilt first to tell.
  Box<int> GetBoundingBox(const Layer& layer) const;
  // Union over all layers of the sub-hierarchy; the zero box for nothing.
  Box<int> GetBoundingBox() const;

  // Every cell reachable through instances with copies below this one, each
  // once, in no particular order.
  std::vector<Cell*> GetDescendantCells() const;
  // The cells down to `level` instance levels below this one of which at
  // least one placed copy has a box meeting `region` (this cell's
  // coordinates, closed test). Level 0 gives nothing. Any order.
  std::vector<Cell*> GetDescendantCells(const Box<int>& region, unsigned level) const;

  // Number of area elements (boxes, polygons, paths, each copy of a repeated
  // shape; no texts) the layer would have in this cell after flattening.
  // Counted modulo 2^64.
  size_t GetPolygonCount(const Layer& layer) const;

  // --- Writes --------------------------------------------------------------
  // Marks the layer stale here and up the ancestors and returns its store,
  // created empty when absent. Every writer of shapes goes through this (or
  // calls SetDirty itself); a writer that creates a kind's vector and appends
  // also sets the store's box bit. The layer-list bit is set only when the
  // layer is new to the cell: an existing layer cannot change the list.
  Shapes& GetShapesForWrite(const Layer& layer);

  // Appends an instance (moved from an rvalue, copied with a deep-copied
  // placement from an lvalue), adds this cell to the child's parent set,
  // marks this cell and its ancestors dirty and resets the levels up the
  // ancestors. An instance of this cell itself or of any ancestor would close
  // a cycle: it is refused with an ERROR line and nothing changes (the
  // argument is not moved from).
  template <typename T>
  void InsertInstance(T&& instance);

  // The reader's path: appends the instance without touching the child's
  // parent set, so several threads may fill distinct cells at once as long as
  // no parent sets are linked yet (they are rebuilt by Layout::Update with
  // flag 8, which also detects cycles). Marks this cell dirty and its level
  // unknown.
  void AppendInstanceUnlinked(Instance&& instance);
  // Removes every instance, dropping this cell from the children's parent
  // sets; marks this cell dirty and its level unknown.
  void ClearInstances();
  // Direct access to the instance vector for readers and the update. Changes
  // through it set no dirty bit and keep no parent set in step: a caller that
  // removes instances this way must fix the children's parent sets itself.
  InstanceVector& GetInstancesForWrite() { return instances_; }
  // Direct access for the parent-set rebuild of the layout update.
  ParentSet& GetParentsForWrite() { return parents_; }
  // The per-layer caches, for the layout update and the index builder. The
  // map is a cache: const queries change it.
  CacheMap& GetCacheMap() const { return caches_; }
  // Stores the level computed by the layout update.
  void SetLevel(uint8_t level) { level_ = level; }

  // Puts the shapes of `from` under `to`. Nothing happens when `from` has no
  // entry or `to` already has one.
  void MoveLayer(const Layer& from, const Layer& to);
  // Drops the layer's shapes; true when the cell had the layer.
  bool RemoveLayer(const Layer& layer);

  // Marks every layer cache and the layer list dirty, up the ancestors.
  void SetDirty() const;
  // Marks the given bits for the n given layers (n read as a signed 32-bit
  // count), up the ancestors. Layers without a cache entry get none. The
  // climb stops at the first cell where no bit changed.
  //
  // A layer list that goes stale means the set of layers below may have
  // changed, and an ancestor may hold a box that relied on a layer being
  // absent below (such a cell has no entry to mark). So from a cell whose
  // list bit this mark set, the climb marks every entry of the ancestors, as
  // SetDirty() does.
  void SetDirty(const DirtyFlag& flag, const Layer* layers, size_t n) const;
  // Makes the level of this cell and its ancestors unknown; stops at cells
  // already unknown.
  void ClearMaxLevel();

  // Moves (rvalue) or copies (lvalue) the source's shapes and instances into
  // this cell. Refused with an ERROR line when the source is this cell or a
  // direct parent of it. Instances that would close a cycle are refused one
  // by one by InsertInstance (the move form drops them). The move form leaves
  // the source with empty shape entries and no instances.
  void CopyFromCell(Cell&& source);
  void CopyFromCell(Cell& source);
  // Takes over the source's shapes, parent links and instances without any
  // check, message, dirty mark or level reset; the children's parent sets
  // still name the source. For Layout::Merge, which re-points the links.
  void MoveCellForInternalUse(Cell& source);
  // Makes room in each layer's store for the shapes of the same layer in
  // sources, which are about to be moved in.
  void ReserveForMerge(const std::vector<const Cell*>& sources);

  // Applies t in place to every shape and to every instance's placement; the
  // referenced cells are not changed. Marks the boxes and indexes stale.
  void Transform(const Transformation& t);

  // Gathers equal boxes and polygons of every layer into repeated shapes for
  // a writer's compression mode (model/compress.h) and marks the spatial
  // indexes of this cell's layers stale. Touches only this cell (no dirty
  // bit climbs to the parents, whose boxes and indexes stay right since no
  // geometry moves), so different cells may be compressed on different
  // threads at once.
  void Compress(unsigned mode);

 private:
  friend class CellWalk;
  friend class Layout;

  // Only the layout renames cells, together with its name index.
  void SetName(std::string name) { name_ = std::move(name); }

  // What a mark did to one cell.
  struct MarkResult {
    bool changed = false;      // some bit went from clear to set
    bool list_staled = false;  // among them the layer-list bit
  };
  // Sets the bits on this cell only.
  MarkResult MarkDirty(DirtyFlag flag, const Layer* layers, int32_t n) const;
  MarkResult MarkAllDirty() const;
  // Carries a mark from this cell's parents upwards (see SetDirty).
  void ClimbDirty(DirtyFlag flag, const Layer* layers, int32_t n, bool all) const;
  // True when `child` is this cell or one of its ancestors (through the
  // parent sets), so that placing it here would close a cycle.
  bool WouldCloseCycle(const Cell* child) const;
  // After an instance of `child` was appended.
  void LinkAppendedInstance(Cell* child);
  // Rebuilds the layer lists of this cell and every stale cell below.
  void RefreshLayerList() const;
  // Rebuilds this cell's layer list from its children's fresh lists.
  void RebuildOwnLayerList() const;
  // Refuses, with an ERROR line, this cell itself and a direct parent.
  bool AcceptsCopySource(const Cell& source) const;

  ShapeMap shapes_;
  InstanceVector instances_;
  std::string name_;
  ParentSet parents_;
  mutable LayerList layers_;
  mutable CacheMap caches_;
  mutable DirtyFlag dirty_ = kAllDirty;
  uint8_t level_ = kUnknownLevel;
  // Set while the cell is on the path of a hierarchy walk: finding it again
  // below itself means a cycle, which the walk then cuts.
  mutable bool on_walk_ = false;
};

// Whether any cell below `cell` uses `layer` (the cell's own shape map is not
// consulted). Reads fresh layer lists and the own shape maps of cells whose
// lists are stale; refreshes nothing.
bool IsLayerInChildren(const Cell& cell, const Layer& layer);

// Whether an instance places at least one copy of a cell: it refers to a cell
// and holds a placement with copies. Every walk over the hierarchy (layer
// lists, boxes, counts, descendants, region queries) skips the others; a null
// placement counts as kind 0. Parent sets still link them.
inline bool PlacesCopies(const Instance& instance) {
  return instance.cell != nullptr && instance.placement != nullptr &&
         instance.placement->Size() > 0;
}

inline constexpr const char* kParentAsInstanceError =
    "Cannot use the parent cell of the current cell as an instance!";

template <typename T>
void Cell::InsertInstance(T&& instance) {
  Cell* child = instance.cell;
  if (WouldCloseCycle(child)) {
    LogError(kParentAsInstanceError);
    return;
  }
  instances_.push_back(std::forward<T>(instance));
  LinkAppendedInstance(child);
}

}  // namespace zoru2

#endif  // ZORU_MODEL_CELL_H_
