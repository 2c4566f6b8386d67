#ifndef ZORU_MODEL_CELL_FILTER_H_
#define ZORU_MODEL_CELL_FILTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/ring_types.h"
#include "model/shape_repetition.h"
#include "model/transformation.h"

namespace zoru2 {

class Cell;
class Layout;
class Shapes;
struct Instance;
template <typename T>
class Path;

// Chooses the cells a writer puts into its file. Three modes, by what the
// writer gives:
//  - no layers and no regions: every cell of the layout;
//  - layers but no regions: the top cell and those of its descendants whose
//    sub-hierarchy holds one of the layers;
//  - regions: per region either the layout's own cells (the region covers
//    the whole selected design) or one new clone cell holding the design's
//    content inside the region; one new region top cell places every
//    region's result.
//
// A CellFilter is a short-lived value built once per region (or once
// without regions) and not changed afterwards; the region cloning reads its
// fields. Regions and boxes are closed: touching counts.
class CellFilter {
 public:
  using LayerSet =
      std::unordered_set<Layer, std::hash<Layer>, std::equal_to<Layer>, Allocator<Layer>>;
  using CellVector = std::vector<Cell*, Allocator<Cell*>>;
  using CloneVector = std::vector<std::unique_ptr<Cell>, Allocator<std::unique_ptr<Cell>>>;

  // What a writer writes: `cells` (owned by the layout, each once) then
  // `clones` (owned here: the region clones in region order, then the region
  // top cell). New cells are never entered into the layout; they place
  // layout cells, so the layout must stay unchanged while the result lives.
  // `failed` is set (and an ERROR logged) when the selection could not be
  // completed, for instance when memory ran out; the lists are then empty.
  struct FilterResult {
    CellVector cells;
    CloneVector clones;
    bool failed = false;

    FilterResult() = default;
    FilterResult(FilterResult&&) = default;
    FilterResult& operator=(FilterResult&& other) noexcept {
      if (this != &other) {
        ReleaseClones();
        cells = std::move(other.cells);
        clones = std::move(other.clones);
        failed = other.failed;
      }
      return *this;
    }
    ~FilterResult() { ReleaseClones(); }

    // Last first: the region top cell places the clones, and a cell being
    // destroyed still looks at the cells it places.
    void ReleaseClones() {
      while (!clones.empty()) clones.pop_back();
    }
  };

  // The selection of one filter: layout cells and at most one region clone.
  struct RegionSelection {
    CellVector cells;
    std::unique_ptr<Cell> clone;
  };

  Layout* layout_ = nullptr;
  // An empty set selects every layer.
  const LayerSet* layers_ = nullptr;
  // In top-cell coordinates; a box that is not valid means no region.
  const Box<int>* region_ = nullptr;
  // true: shapes that cross the region border are cut at it (the writers
  // call this their filter_flag): boxes exactly, polygons, paths and the
  // copies of repeated polygons through the sweep kernels (ClipAndInsert),
  // a cut path turning into the boxes and polygons of its outline; shapes
  // that only touch the border are dropped. false: every shape that meets
  // the region is copied whole.
  bool clip_ = false;
  // The region's position in the caller's list; names the clone.
  int32_t index_ = 0;

  // The writers' entry point. Regions are handled in parallel on up to
  // min(regions, thread_count) threads (all joined before it returns); each
  // clone is compressed with compress_mode (Cell::Compress). With regions
  // and two or more threads, the layout's derived caches (layer lists,
  // per-layer boxes, store boxes, polygon boxes, path outlines) are
  // refreshed on the calling thread first, so the workers only read the
  // layout. Nothing is logged for empty selections; a failure logs an ERROR
  // and sets `failed`.
  static FilterResult GetCellsToWrite(Layout& layout, const LayerSet& layers,
                                      const std::vector<Box<int>>& regions, bool clip,
                                      unsigned thread_count, unsigned compress_mode);
  // The same with a layer set on the standard allocator.
  static FilterResult GetCellsToWrite(Layout& layout, const std::unordered_set<Layer>& layers,
                                      const std::vector<Box<int>>& regions, bool clip,
                                      unsigned thread_count, unsigned compress_mode);

  // This filter's selection: by layers and region when the region is
  // valid, else by layers when some are given, else every cell.
  RegionSelection GetCellsToWrite() const;
  // The cells below `cell` (and `cell` itself, last, when it is the layout's
  // top cell) whose sub-hierarchy holds a shape on one of `layers` (on any
  // layer when the set is empty). Null gives nothing.
  CellVector GetCellsToWriteByLayers(const LayerSet& layers, Cell* cell) const;
  // The selection of this filter's region.
  RegionSelection GetCellsToWriteByLayersAndRegion() const;
  // base + "_" + index, with "_" + the next index appended while the layout
  // has a cell of that name (TOP_3, then TOP_3_4, TOP_3_4_5, ...).
  static std::string GetNewCellName(const std::string& base, Layout& layout, long index);

  // --- Region clones (T is SimpleTransformation or Transformation) --------
  // Clones the part of `src` placed by t (into top-cell coordinates) that
  // the region covers into `dst`: nothing when src misses the region, one
  // instance of src when it lies inside, else its shapes copied (and cut)
  // and its instances handled one by one.
  template <typename T>
  void CloneCell(Cell& src, const T& t, const LayerSet& layers, Cell& dst) const;
  // Copies, transforms and cuts the shapes of `src` on the selected layers.
  template <typename T>
  void CloneCellShapes(const Cell& src, const T& t, const LayerSet& layers, Cell& dst) const;
  // Clones a partly covered instance element by element.
  template <typename T>
  void CloneCellInstance(const Instance& instance, const T& t, const LayerSet& layers,
                         Cell& dst) const;
  // Stores a repeated shape already in clone coordinates: whole when it
  // lies inside the region, else copy by copy (copies that miss are
  // dropped, boxes cut when clipping).
  void InsertShapeToShapes(ShapeRepetition<Box<int>>&& shape, Shapes& out) const;
  void InsertShapeToShapes(ShapeRepetition<Polygon<int>>&& shape, Shapes& out) const;

  // --- Cutting at the region border (database units, clone coordinates) --
  // The pieces of `polygon` inside the region, one closed ring each (the
  // closing edge implied), every vertex listed once. Rings touching
  // themselves are possible: a piece with a hole comes back as one ring
  // that reaches the hole through a zero-width vertical cut. A region that
  // is not valid, an empty polygon or a piece of no area gives no ring.
  // Tag: ManhattanType for class 1 polygons (corner sweep),
  // HalfManhattanType for class 2 (45-degree sweep; crossings half a unit
  // off the grid are redone at twice the scale and rounded back), and
  // OrdinaryType for anything (any-angle sweep with snap rounding).
  // The coverage of the polygon is taken from its orientation, so a ring
  // run either way has its inside counted once.
  template <typename Tag>
  IntRings ClipOnePolygon(const Polygon<int>& polygon) const;
  // Cuts a polygon, or a path's outline (built here when not cached), at
  // the region border and appends the pieces to `shapes`: axis-parallel
  // four-point pieces as boxes, others as polygons (Manhattan ones stored
  // compressed), each cleaned of repeated and collinear points; a piece
  // that cleans to fewer than 3 points is dropped. A cut path leaves no
  // path. A shape outside the region, or meeting it only along an edge or
  // at a point, adds nothing. Callers pass only shapes whose box is not
  // inside the region (it works for any, at the cost of a sweep).
  template <typename S>
  void ClipAndInsert(S shape, Shapes& shapes) const;

 private:
  // For an array of `child` translated by `base` inside a cell placed by t:
  // the box of offsets whose elements can meet the region (invalid when
  // every element must be tested). False when the child has nothing on the
  // selected layers, so no element can contribute.
  template <typename T>
  bool ElementCandidates(const Cell& child, const SimpleTransformation& base, const T& t,
                         const LayerSet& layers, Box<int>& candidates) const;
  // Store one polygon or path already in clone coordinates: whole without
  // clipping or when it lies inside the region, else cut (ClipAndInsert).
  void StorePolygon(Polygon<int>&& polygon, Shapes& out) const;
  void StorePath(Path<int>&& path, Shapes& out) const;
  // The region mapped into the coordinates of a cell placed by t.
  Box<int> RegionIn(const SimpleTransformation& t) const;
  Box<int> RegionIn(const Transformation& t) const;
};

template <>
void CellFilter::ClipAndInsert<Polygon<int>&>(Polygon<int>& polygon, Shapes& shapes) const;
template <>
void CellFilter::ClipAndInsert<Path<int>&>(Path<int>& path, Shapes& shapes) const;
template <>
IntRings CellFilter::ClipOnePolygon<ManhattanType>(const Polygon<int>& polygon) const;
template <>
IntRings CellFilter::ClipOnePolygon<HalfManhattanType>(const Polygon<int>& polygon) const;
template <>
IntRings CellFilter::ClipOnePolygon<OrdinaryType>(const Polygon<int>& polygon) const;

// The box of a cell with its sub-hierarchy over the layers of the set (the
// zero box when none occurs). Only per-layer cell boxes are refreshed; the
// presence test reads layer lists and shape maps as they are.
Box<int> SelectedLayersBox(const Cell& cell, const CellFilter::LayerSet& layers);

// The inverse of a general transformation (magnification 1/m; a mirrored
// transformation keeps its rotation code), used to map a region into a
// placed cell's coordinates.
Transformation InverseTransformation(const Transformation& t);

}  // namespace zoru2

#endif  // ZORU_MODEL_CELL_FILTER_H_
