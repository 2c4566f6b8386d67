#include "boolean/any_angle_block_shapes.h"

#include <algorithm>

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
  if (block.box.IsValid()) {
    shapes.crossing_.MoveInto(result);
  } else {
    shapes.crossing_.Release();
  }
  (attached ? shapes.attached_ : shapes.inside_).MoveInto(result);
  shapes.cut_.MoveInto(result);
  return result;
}

void AnyAngleBlockRings(AnyAngleSegmentData<int>& set, const BlockInfo& block, IntRings& rings) {
  const size_t first = rings.size();
  set.GetRings(rings);
  // Rings within the block's closed box are its own already; the others
  // are clipped together, as the region they bound.
  AnyAngleSegmentData<int> reaching;
  size_t kept = first;
  for (size_t i = first; i < rings.size(); ++i) {
    if (std::all_of(rings[i].begin(), rings[i].end(),
                    [&block](const Point<int>& p) { return block.box.Contains(p); })) {
      if (kept != i) rings[kept] = std::move(rings[i]);
      ++kept;
    } else if (block.box.IsValid()) {
      reaching.AddOrientedRing(rings[i].data(), rings[i].size());
    }
  }
  rings.resize(kept);
  if (reaching.chains.empty()) return;
  AnyAngleSegmentData<int> box;
  box.AddBox(block.box);
  reaching.Boolean(reaching, box, kBooleanIntersection);
  reaching.GetRings(rings);
}

}  // namespace zoru2
