#ifndef ZORU_BOOLEAN_OCTANGULAR_BLOCK_SHAPES_H_
#define ZORU_BOOLEAN_OCTANGULAR_BLOCK_SHAPES_H_

#include "boolean/block_info.h"
#include "boolean/classified_shape_set.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/shape_type.h"

namespace zoru2 {

// Adds every polygon, then every valid box; then releases both pointer
// vectors.
template <>
void ShapeSet::MoveInto<OctangularVertexSet<int>>(OctangularVertexSet<int>& out);

// The 45-degree input of one block: the crossing group clipped to the block
// box, plus inside_ (attached false) or attached_ (attached true) unclipped.
// The groups used are emptied; an invalid block box drops every crossing
// shape.
OctangularVertexSet<int> CollectOctangularBlockShapes(ClassifiedShapeSet& shapes,
                                                      const BlockInfo& block, bool attached);

template <>
inline auto CollectBlockShapes<HalfManhattanType>(ClassifiedShapeSet& shapes,
                                                  const BlockInfo& block, bool attached) {
  return CollectOctangularBlockShapes(shapes, block, attached);
}

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_OCTANGULAR_BLOCK_SHAPES_H_
