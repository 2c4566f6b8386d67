#ifndef ZORU_BOOLEAN_SHAPE_SET_H_
#define ZORU_BOOLEAN_SHAPE_SET_H_

#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/polygon.h"

namespace zoru2 {

// The plain pair of pointer vectors that the shape classifier and the
// kernels' input builders consume: polygons first, then boxes. The pointers
// do not own; they point into a cell's shapes, a path's outline or the owned
// copies of a ClassifiedShapeSet. Within a set a shape is known by its
// position: polygons in order, then boxes in order.
struct ShapeSet {
  std::vector<const Polygon<int>*, Allocator<const Polygon<int>*>> polygons_;
  std::vector<const Box<int>*, Allocator<const Box<int>*>> boxes_;

  bool Empty() const { return polygons_.empty() && boxes_.empty(); }

  // Appends the other set's polygons and boxes, order kept.
  void Merge(const ShapeSet& other) {
    polygons_.insert(polygons_.end(), other.polygons_.begin(), other.polygons_.end());
    boxes_.insert(boxes_.end(), other.boxes_.begin(), other.boxes_.end());
  }

  // Frees both pointer vectors (storage included); the shapes are untouched.
  void Release() {
    decltype(polygons_)().swap(polygons_);
    decltype(boxes_)().swap(boxes_);
  }

  // Adds every polygon, then every valid box, to a kernel set (each ring with
  // the orientation that makes its inside count +1), then releases both
  // vectors. The shapes themselves are neither changed nor freed. Each kernel
  // set type has its specialisation in this folder
  // (boolean/manhattan_block_shapes.h for ManhattanCornerSet): the kernels
  // know nothing of blocks.
  template <typename KernelSet>
  void MoveInto(KernelSet& out);
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_SHAPE_SET_H_
