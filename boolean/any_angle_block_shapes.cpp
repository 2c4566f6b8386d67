#include "boolean/any_angle_block_shapes.h"

#include <algorithm>
#include <iterator>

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
    shapes.context_.MoveInto(result);
  } else {
    shapes.crossing_.Release();
    shapes.context_.Release();
  }
  (attached ? shapes.attached_ : shapes.inside_).MoveInto(result);
  shapes.cut_.MoveInto(result);
  return result;
}

void AnyAngleBlockRings(AnyAngleSegmentData<int>& set, const BlockInfo& block, IntRings& rings,
                        ClippedRings& clipped) {
  IntRings own;
  set.GetRings(own);
  if (!block.box.IsValid()) own.clear();
  if (!own.empty() && !ClipRingsToBlock(block.box, own, clipped)) {
    // Rings whose crossings do not alternate (never those of a region):
    // the ones that reach beyond the block are clipped as the region they
    // bound.
    AnyAngleSegmentData<int> reaching;
    size_t kept = 0;
    for (size_t i = 0; i < own.size(); ++i) {
      if (std::all_of(own[i].begin(), own[i].end(),
                      [&block](const Point<int>& p) { return block.box.Contains(p); })) {
        if (kept != i) own[kept] = std::move(own[i]);
        ++kept;
      } else {
        reaching.AddOrientedRing(own[i].data(), own[i].size());
      }
    }
    own.resize(kept);
    if (!reaching.chains.empty()) {
      AnyAngleSegmentData<int> box;
      box.AddBox(block.box);
      reaching.Boolean(reaching, box, kBooleanIntersection);
      reaching.GetRings(own);
    }
  }
  rings.insert(rings.end(), std::make_move_iterator(own.begin()),
               std::make_move_iterator(own.end()));
}

}  // namespace zoru2
