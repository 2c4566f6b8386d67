#ifndef ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_
#define ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_

#include "boolean/block_info.h"
#include "boolean/classified_shape_set.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "model/shape_type.h"

namespace zoru2 {

// Adds every polygon (any storage form), then every box, as chains; then
// releases both pointer vectors. The shapes are neither changed nor freed.
template <>
void ShapeSet::MoveInto<AnyAngleSegmentData<int>>(AnyAngleSegmentData<int>& out);

// The any-angle input of one block: the crossing group clipped to the block
// box (an intersection with the box, so the clipped part comes back as
// boundary chains), plus an unclipped group: inside_ (attached false) or
// attached_ (attached true). The groups used are emptied. When unclipped
// shapes were added the set is dirty again, so a later GetRings merges
// clipped and unclipped shapes together. An invalid block box drops every
// crossing shape.
AnyAngleSegmentData<int> CollectAnyAngleBlockShapes(ClassifiedShapeSet& shapes,
                                                    const BlockInfo& block, bool attached);

template <>
inline auto CollectBlockShapes<OrdinaryType>(ClassifiedShapeSet& shapes, const BlockInfo& block,
                                             bool attached) {
  return CollectAnyAngleBlockShapes(shapes, block, attached);
}

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_
