#ifndef ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_
#define ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_

#include <cstdint>

#include "boolean/any_angle_clip.h"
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

// Crossing polygons of this many vertices or more are windowed to the
// block's reach rather than read whole (AddWindowedShapes).
inline constexpr uint64_t kWindowedVertices = 128;

// Adds the crossing shapes to out: polygons of `whole_below` vertices or
// more windowed to `work` (WindowRing: the runs of vertices beyond a side of
// it shortened to their end vertices, so that the region within it is the
// shape's own and no point is rounded; where a shortcut runs close to an
// edge reaching into `work`, with a way around or the run it replaced), the
// smaller ones whole, then the boxes; releases the group.
void AddWindowedShapes(ShapeSet& crossing, const Box<int>& work, uint64_t whole_below,
                       AnyAngleSegmentData<int>& out);

// The any-angle input of one block: the crossing group (large polygons
// windowed to the block's reach) and the context group whole, plus inside_
// (attached false) or attached_ (attached true) and the pieces of polygons
// cut along the grid. The crossing shapes are not clipped here: a clip
// rounds the points where slanted sides cross the border, and the rounding
// moves sides (and what snaps to them) that the operation on the whole
// layout leaves alone. The operation runs on whole shapes, with every shape
// whose sides decide how the block's sides are rounded (see
// AnyAngleContext), and AnyAngleBlockRings clips its result exactly. The
// groups used are emptied. An invalid block box drops the crossing and
// context groups.
AnyAngleSegmentData<int> CollectAnyAngleBlockShapes(ClassifiedShapeSet& shapes,
                                                    const BlockInfo& block, bool attached);

// The rings of the set (merged first when dirty) within the block's closed
// box. A polygon of the set that lies within the box is appended to rings
// as one ring, its holes bridged in (as GetRings writes it). A polygon that
// reaches beyond the box is clipped to it exactly, its outline and holes
// apart (ClipRingsToBlock), into clip: no bridge of it crosses the border,
// where a crossing off the grid would be rounded and the two runs of the
// bridge could be rounded apart. Only its holes whose bridges lie within
// the box are bridged in before the clip; the others, and whatever else of
// it lies within the box unclipped, go to clip's loose rings, to be bridged
// once the blocks are joined. An invalid box gives nothing.
void AnyAngleBlockRings(AnyAngleSegmentData<int>& set, const BlockInfo& block, IntRings& rings,
                        BlockClip& clip);

template <>
inline auto CollectBlockShapes<OrdinaryType>(ClassifiedShapeSet& shapes, const BlockInfo& block,
                                             bool attached) {
  return CollectAnyAngleBlockShapes(shapes, block, attached);
}

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_ANY_ANGLE_BLOCK_SHAPES_H_
