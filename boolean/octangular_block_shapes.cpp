// The engine's block input for the 45-degree kernel: block shapes into
// vertex sets.

#include "boolean/octangular_block_shapes.h"

#include <cstdint>

#include "model/boolean_type.h"
#include "model/polygon.h"

namespace zoru2 {

template <>
void ShapeSet::MoveInto<OctangularVertexSet<int>>(OctangularVertexSet<int>& out) {
  // Four vertices per box, counting invalid boxes too, so this is an upper bound; it reserves only
  // when the current capacity falls short.
  uint64_t needed = uint64_t{4} * boxes_.size();
  for (const Polygon<int>* polygon : polygons_) needed += polygon->VertexCount();
  if (out.vertices.capacity() < out.vertices.size() + needed) {
    out.vertices.reserve(out.vertices.size() + needed);
  }
  for (const Polygon<int>* polygon : polygons_) out.AddPolygon(*polygon);
  // Swapping with an empty vector frees the capacity, not just the elements.
  decltype(polygons_)().swap(polygons_);
  out.AddBoxes(boxes_);
  decltype(boxes_)().swap(boxes_);
}

OctangularVertexSet<int> CollectOctangularBlockShapes(ClassifiedShapeSet& shapes,
                                                      const BlockInfo& block, bool attached) {
  OctangularVertexSet<int> result;
  OctangularVertexSet<int> clip;
  if (block.box.IsValid()) clip.AddBox(block.box);
  shapes.crossing_.MoveInto(result);
  // Only the crossing group is clipped; with an invalid block box the clip is empty and every
  // crossing shape drops.
  result.Boolean(result, clip, kBooleanIntersection);
  if (attached) {
    shapes.attached_.MoveInto(result);
  } else {
    shapes.inside_.MoveInto(result);
  }
  // The cut group is added unclipped whatever attached is.
  shapes.cut_.MoveInto(result);
  return result;
}

}  // namespace zoru2
