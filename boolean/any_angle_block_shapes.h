#ifndef ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_
#define ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_

#include "boolean/block_info.h"
#include "boolean/classified_shape_set.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "model/ring_types.h"
#include "model/shape_type.h"

namespace zoru2 {

// Adds every polygon (any storage form), then every box, as chains; then
// releases both pointer vectors. The shapes are neither changed nor freed.
template <>
void ShapeSet::MoveInto<AnyAngleSegmentData<int>>(AnyAngleSegmentData<int>& out);

// The any-angle input of one block: the crossing group whole, plus inside_
// (attached false) or attached_ (attached true) and the pieces of polygons
// cut along the grid. The crossing shapes are not clipped here: a clip
// rounds the points where slanted sides cross the border on each side's own
// line, and two sides that meet along a seam (a vertex of one within a unit
// of the other) would cross the border a unit apart and keep a slit there
// that the operation on whole shapes closes. The operation runs on whole
// shapes and AnyAngleBlockRings clips its result. The groups used are
// emptied. An invalid block box drops every crossing shape.
AnyAngleSegmentData<int> CollectAnyAngleBlockShapes(ClassifiedShapeSet& shapes,
                                                    const BlockInfo& block, bool attached);

// Appends the rings of the set (merged first when dirty) clipped to the
// block's box: rings within the closed box as they are, the others
// intersected with the box together. An invalid box keeps only the former.
void AnyAngleBlockRings(AnyAngleSegmentData<int>& set, const BlockInfo& block, IntRings& rings);

template <>
inline auto CollectBlockShapes<OrdinaryType>(ClassifiedShapeSet& shapes, const BlockInfo& block,
                                             bool attached) {
  return CollectAnyAngleBlockShapes(shapes, block, attached);
}

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_
