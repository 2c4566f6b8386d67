// The engine's block input for the Manhattan kernel: block shapes into
// corner sets.

#include "boolean/manhattan_block_shapes.h"

#include <algorithm>
#include <cstdint>

#include "model/boolean_type.h"
#include "model/polygon.h"

namespace zoru2 {

namespace {

// Corners a polygon adds: one per stored point, two per point when stored
// compressed.
uint64_t CornerCount(const Polygon<int>& polygon) {
  return polygon.CompressType() != kNoCompress ? uint64_t{polygon.count()} * 2 : polygon.count();
}

}  // namespace

template <>
void ShapeSet::MoveInto<ManhattanCornerSet>(ManhattanCornerSet& out) {
  uint64_t needed = out.corners.size() + uint64_t{4} * boxes_.size();
  for (const Polygon<int>* polygon : polygons_) needed += CornerCount(*polygon);
  if (out.corners.capacity() < needed) out.corners.reserve(needed);
  for (const Polygon<int>* polygon : polygons_) out.AddPolygon(*polygon);
  decltype(polygons_)().swap(polygons_);
  for (const Box<int>* box : boxes_) {
    if (box->IsValid()) out.AddBox(*box);
  }
  decltype(boxes_)().swap(boxes_);
}

ManhattanCornerSet CollectManhattanBlockShapes(ClassifiedShapeSet& shapes, const BlockInfo& block,
                                               bool attached) {
  ManhattanCornerSet result;
  const Box<int>& bb = block.box;
  // A crossing box clipped to the block is a box: only crossing polygons
  // need the clipping scan.
  auto boxes = std::move(shapes.crossing_.boxes_);
  shapes.crossing_.boxes_.clear();
  if (!shapes.crossing_.polygons_.empty()) {
    ManhattanCornerSet clip;
    if (bb.IsValid()) clip.AddBox(bb);
    shapes.crossing_.MoveInto(result);
    ManhattanCornerSet::Boolean(result, result, clip, kBooleanIntersection);
  }
  if (bb.IsValid()) {
    result.corners.reserve(result.corners.size() + 4 * boxes.size());
    for (const Box<int>* box : boxes) {
      const Box<int> c(std::max(box->low.x, bb.low.x), std::max(box->low.y, bb.low.y),
                       std::min(box->high.x, bb.high.x), std::min(box->high.y, bb.high.y));
      if (c.low.x < c.high.x && c.low.y < c.high.y) result.AddBox(c);
    }
  }
  if (attached) {
    shapes.attached_.MoveInto(result);
  } else {
    shapes.inside_.MoveInto(result);
  }
  shapes.cut_.MoveInto(result);
  return result;
}

}  // namespace zoru2
