#ifndef ZORU_BOOLEAN_MANHATTAN_BLOCK_SHAPES_H_
#define ZORU_BOOLEAN_MANHATTAN_BLOCK_SHAPES_H_

#include "boolean/block_info.h"
#include "boolean/classified_shape_set.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "model/shape_type.h"

namespace zoru2 {

// Adds every polygon (any storage form), then every valid box, each ring
// counting +1 inside; then releases both pointer vectors.
template <>
void ShapeSet::MoveInto<ManhattanCornerSet>(ManhattanCornerSet& out);

// The Manhattan input of one block: the crossing group clipped to the block
// box, plus an unclipped group: inside_ (attached false) or attached_
// (attached true). The groups used are emptied. An invalid block box drops
// every crossing shape.
ManhattanCornerSet CollectManhattanBlockShapes(ClassifiedShapeSet& shapes, const BlockInfo& block,
                                               bool attached);

template <>
inline auto CollectBlockShapes<ManhattanType>(ClassifiedShapeSet& shapes, const BlockInfo& block,
                                              bool attached) {
  return CollectManhattanBlockShapes(shapes, block, attached);
}

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_MANHATTAN_BLOCK_SHAPES_H_
