#ifndef ZORU_MODEL_CELL_ELEMENT_ITERATOR_H_
#define ZORU_MODEL_CELL_ELEMENT_ITERATOR_H_

#include <cstdint>
#include <memory>

#include "model/box.h"
#include "model/element.h"
#include "model/grid_iterator.h"
#include "model/layer.h"

namespace zoru2 {

class Cell;
class Shapes;
class SpatialIndex;

// Yields the elements of one cell on one layer that meet a closed region:
// its boxes, polygons, paths, repeated boxes and repeated polygons (never
// texts) kind by kind, then its instances whose child has something on the
// layer. An invalid region (the zero box) means no region: everything
// qualifies. A region containing the cell's layer box is dropped.
//
// Shapes are scanned in storage order, or walked through the layer's index in
// grid order when the index is current (its dirty bit clear) and the layer
// holds more than 100 shapes (copies of repeated shapes counted); instances
// likewise above 100 instances. In grid-candidate mode the index is used
// whatever the size, and its elements are yielded untested.
//
// Valid only while the model is not written. Fills lazily computed caches
// (polygon boxes, path outlines, store and cell boxes), so iterators may share
// cells across threads only while those caches are current. One thread per
// iterator.
class CellElementIterator {
 public:
  CellElementIterator(const Cell& cell, const Layer& layer, QueryElementType query,
                      const Box<int>& region, SpatialQueryMode mode);
  ~CellElementIterator();
  CellElementIterator(const CellElementIterator&) = delete;
  CellElementIterator& operator=(const CellElementIterator&) = delete;
  CellElementIterator(CellElementIterator&&) noexcept;
  CellElementIterator& operator=(CellElementIterator&&) noexcept;

  // Positions on the first element (none when there is none); restarts.
  void Begin();
  // Moves on; the current element becomes none at the end.
  void Next();
  Element current() const { return current_; }
  bool IsEnd() const { return current_.IsNone(); }

  // Whether the shapes (instances) are walked through the index.
  bool WalksShapeIndex() const { return shape_walk_ != nullptr; }
  bool WalksInstanceIndex() const { return instance_walk_ != nullptr; }

 private:
  enum class Phase : uint8_t { kShapes, kInstances, kDone };

  bool UpdateCurrentForShapes();
  Element NextInstance();
  void StartInstances();

  const Cell* cell_;
  Layer layer_;
  Box<int> region_;
  QueryElementType query_;
  const Shapes* shapes_ = nullptr;
  uint64_t kind_ = 0;
  uint64_t position_ = 0;
  uint64_t instance_position_ = 0;
  std::unique_ptr<SpatialIterator> shape_walk_;
  std::unique_ptr<SpatialIterator> instance_walk_;
  Element current_;
  Phase phase_ = Phase::kDone;
};

// The layer's spatial index when it is current (cache entry present, its
// spatial-index bit clear), else null: a stale index is never used.
const SpatialIndex* CurrentSpatialIndex(const Cell& cell, const Layer& layer);

}  // namespace zoru2

#endif  // ZORU_MODEL_CELL_ELEMENT_ITERATOR_H_
