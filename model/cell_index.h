#ifndef ZORU_MODEL_CELL_INDEX_H_
#define ZORU_MODEL_CELL_INDEX_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "model/layer.h"
#include "model/spatial_index.h"

namespace zoru2 {

class Cell;
class Shapes;

// Builds or refreshes the spatial index of each listed layer of the cell, in
// list order. A layer is skipped (its cache entry, if any, left as it was)
// when it is absent from the cell's sub-hierarchy, when it has nothing to
// index (texts never count), or when the grid would be 1 x 1 (the automatic
// grid below 4000 elements). A current index is kept when the requested grid
// size is greater than the one it was built with; otherwise it is rebuilt.
// The index always measures instances on the indexed layer; with a grid size
// and no valid extent the grid covers the layer's box over the sub-hierarchy.
// Installing an index clears the entry's spatial-index bit; a new entry gets
// the zero box with its box bit set.
//
// With create_entries_only, only makes sure each listed layer has a cache
// entry (the zero box, no index, all bits set); nothing is built.
//
// Also sorts the offsets of vector repetitions on the layer (by x, then y) so
// that copy queries can search instead of scanning; the set of copies does not
// change, their numbering does.
//
// Writes the cell's caches and shape caches: two calls on one cell must not
// overlap, and no iterator may walk the cell meanwhile. Calls on different
// cells may run at once when their cache entries already exist (or nothing
// else reads those cells' cache maps).
void CreateSpatialIndex(Cell& cell, const SpatialIndexOption& option,
                        const std::vector<Layer>& layers, bool create_entries_only);

// The two halves of CreateSpatialIndex (without create_entries_only), for
// callers that build the indexes of many cells on a pool: building reads the
// cell's children's caches and writes only the cell's own shape caches;
// installing writes the cell's cache map. Installing on the calling thread
// after all builds keeps a build from reading a child's cache entry while the
// child's index is being installed into it.
struct BuiltIndex {
  Layer layer;
  std::unique_ptr<SpatialIndex> index;
};
// With a runner, a large layer is indexed by several tasks (see
// SpatialIndex::Build); its shape caches must be filled beforehand.
std::vector<BuiltIndex> BuildSpatialIndexes(Cell& cell, const SpatialIndexOption& option,
                                            const std::vector<Layer>& layers,
                                            const TaskRunner* runner = nullptr);
void InstallSpatialIndexes(const Cell& cell, std::vector<BuiltIndex>& built);

// With the kUpdateSpatialIndex bit in flags, CreateSpatialIndex with the
// option's layers (all layers of the sub-hierarchy when empty). Other bits do
// nothing here. Runs as a thread-pool task of block processors, one cell per
// task after the entries were created on the calling thread; cells placed by
// other cells of the same batch are read (their box entries) while their own
// task installs an index into them, so batches over a hierarchy should build
// in the tasks and install afterwards, as the layout update does.
void UpdateCell(Cell& cell, unsigned short flags, const CellUpdateOption& option);

// Fills the lazily computed shape caches that index builds and region queries
// read (polygon boxes, path outlines and their boxes, the boxes of repeated
// polygons) and sorts the offsets of vector repetitions as an index build
// does, so that builds and queries on other threads write nothing in the
// stores. With a runner the work is split over tasks, long offset lists
// included, and stores with little to do share one. A store must not be
// listed twice, nor prepared by two calls at once.
void PrepareIndexShapes(const std::vector<const Shapes*>& stores,
                        const TaskRunner* runner = nullptr);

// The number of stored shape elements (a repetition counts once, texts never):
// what a walk without the index tests one by one. Unlike Shapes::Size, it does
// not visit the repetitions.
uint64_t StoredElementCount(const Shapes& shapes);

// The elements a layer's index holds, in registration order: boxes, polygons,
// paths, repeated boxes, repeated polygons (storage order each), then every
// instance of the cell. Texts are never collected. With a runner a large
// list is written by several tasks.
void CollectIndexElements(const Cell& cell, const Layer& layer, ElementVector& out,
                          const TaskRunner* runner = nullptr);

}  // namespace zoru2

#endif  // ZORU_MODEL_CELL_INDEX_H_
