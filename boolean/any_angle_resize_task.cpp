// The sizing task of a block holding any-angle shapes.
//
// The block reads every shape within the sizing reach of its box: shapes
// meeting the border of the working box W (the block box grown by the
// margin) are clipped to W, far enough out that the cut changes nothing the
// sizing carries into the block; the others are taken whole. Each polygon
// of the block's region is offset ring by ring, the offset rings are merged
// together with the clip to the block, and the rings cut by the block
// border are joined with those of the neighbours as for every operation.

#include <algorithm>
#include <stdexcept>

#include "boolean/any_angle_block_shapes.h"
#include "boolean/boolean_processor.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"

namespace zoru2 {

template <>
void BooleanProcessor::ResizeTask<OrdinaryType>(ClassifiedShapeSet& set, int size,
                                                const BlockInfo& block) {
  const int64_t g = ResizeMargin(size);
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  BlockInfo work = block;
  const Box<int>& b = block.box;
  work.box = Box<int>(clamp(int64_t{b.low.x} - g), clamp(int64_t{b.low.y} - g),
                      clamp(int64_t{b.high.x} + g), clamp(int64_t{b.high.y} + g));
  AnyAngleSegmentData<int> region = CollectAnyAngleBlockShapes(set, work, false);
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
