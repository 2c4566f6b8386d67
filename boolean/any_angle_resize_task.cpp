// The sizing task of a block holding any-angle shapes.
//
// The block reads every shape within the sizing reach of its box, each one
// whole: a shape is not clipped to a working box before it is sized, as the
// Manhattan and 45-degree tasks do. Cut points on a working box border snap
// to the grid, and where a notch or spike narrower than a unit crosses that
// border both of its sides snap to one point: the cut pinches it off, and a
// shrink (or a growth) of what is left differs from the sizing of the whole
// shape far inside the block, well beyond the reach. Each polygon of the
// block's region is offset ring by ring, the offset rings are merged together
// with the clip to the block, and the rings cut by the block border are
// joined with those of the neighbours as for every operation.

#include <stdexcept>

#include "boolean/any_angle_block_shapes.h"
#include "boolean/boolean_processor.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"

namespace zoru2 {

template <>
void BooleanProcessor::ResizeTask<OrdinaryType>(ClassifiedShapeSet& set, int size,
                                                const BlockInfo& block) {
  const Box<int>& b = block.box;
  AnyAngleSegmentData<int> region;
  set.crossing_.MoveInto(region);
  set.inside_.MoveInto(region);
  set.cut_.MoveInto(region);
  if (region.chains.empty()) return;
  // A ring whose offset leaves the 32-bit range would vanish and take its
  // polygon, or fill its hole: the whole call fails instead.
  if (!region.Resize(size)) throw std::runtime_error("calculate overflow. ");
  AnyAngleSegmentData<int> clip;
  if (b.IsValid()) clip.AddBox(b);
  region.Boolean(region, clip, kBooleanIntersection);
  IntRings rings;
  region.GetRings(rings);
  SeparateTouchedRings(block, kNoCompress, rings);
}

}  // namespace zoru2
