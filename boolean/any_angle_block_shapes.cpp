#include "boolean/any_angle_block_shapes.h"

#include "core/vector_reserve.h"
#include "model/polygon.h"

namespace zoru2 {

namespace {

// Chains to expect from a group: half its vertex count (a box has four).
size_t ExpectedChains(const ShapeSet& shapes) {
  uint64_t vertices = uint64_t{4} * shapes.boxes_.size();
  for (const Polygon<int>* polygon : shapes.polygons_) vertices += polygon->VertexCount();
  return static_cast<size_t>(vertices / 2);
}

}  // namespace

template <>
void ShapeSet::MoveInto<AnyAngleSegmentData<int>>(AnyAngleSegmentData<int>& out) {
  ReserveForAppend(out.chains, ExpectedChains(*this));
  for (const Polygon<int>* polygon : polygons_) out.AddPolygon(*polygon);
  decltype(polygons_)().swap(polygons_);
  for (const Box<int>* box : boxes_) out.AddBox(*box);
  decltype(boxes_)().swap(boxes_);
}

AnyAngleSegmentData<int> CollectAnyAngleBlockShapes(ClassifiedShapeSet& shapes,
                                                    const BlockInfo& block, bool attached) {
  AnyAngleSegmentData<int> result;
  shapes.crossing_.MoveInto(result);
  if (block.box.IsValid()) {
    AnyAngleSegmentData<int> box;
    box.AddBox(block.box);
    result.Boolean(result, box, kBooleanIntersection);
  } else {
    result.chains.clear();
  }
  (attached ? shapes.attached_ : shapes.inside_).MoveInto(result);
  shapes.cut_.MoveInto(result);
  return result;
}

}  // namespace zoru2
