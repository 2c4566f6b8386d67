// The sizing task of a block holding any-angle shapes.
//
// The block reads every shape within the sizing reach of its box: the query
// and the working box W are the block box grown by the margin. A shape
// crossing W's border is not clipped there: cut points on a slanted edge
// snap to the grid, and where a notch or spike narrower than a unit crosses
// the border both of its sides snap to one point, which pinches it off and
// changes the sizing far inside the block. The merge before the offset must
// see what the merge of the whole layer sees within W: a side reaching into
// W moves (by a fraction of a unit, enough to close a crack that the shrink
// should open into a channel) where anything along it splits it, however far
// beyond W. So crossing polygons of fewer vertices than the engine cuts
// along the grid are read whole, and so are the shapes near their sides
// beyond W (AnyAngleContext). A larger crossing polygon is not sized whole,
// which would size it once in every block it spans: its ring is windowed
// instead, the runs of vertices beyond a side of W shortened to their end
// vertices, so that the region within W is the shape's own and what the
// shortcuts change lies beyond W, where no offset from it reaches the block.
// A shortcut that comes close to an edge reaching into W (where its
// crossings could split that edge) takes a way around, out beyond every such
// edge and back, or gives way to the run it replaced. The region is offset
// ring by ring, the offset rings are merged and clipped to the block exactly
// (AnyAngleBlockRings), and the rings cut by the block border are joined
// with those of the neighbours as for every operation. A ring that several
// blocks merge alike (a polygon read whole by each block it spans) is
// offset once for all of them (AnyAngleOffsetCache).
//
// The 45-degree shapes of the block whose boxes (within W) meet no
// any-angle shape's box are not part of that region: they are sized by the
// 45-degree task's own engine, exactly as in a block without any-angle
// shapes, and their result joins the offset rings in the merge with the
// clip.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "boolean/any_angle_block_shapes.h"
#include "boolean/any_angle_offset_cache.h"
#include "boolean/boolean_processor.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/octangular_groups.h"
#include "model/polygon.h"

namespace zoru2 {

namespace {

// The block box grown by g on every side, held in the 32-bit range.
Box<int> WorkingBox(const Box<int>& b, int64_t g) {
  const int32_t l = ClampToCoord(int64_t{b.low.x} - g), r = ClampToCoord(int64_t{b.high.x} + g);
  const int32_t d = ClampToCoord(int64_t{b.low.y} - g), u = ClampToCoord(int64_t{b.high.y} + g);
  return Box<int>(std::min(l, r), std::min(d, u), std::max(l, r), std::max(d, u));
}

// Moves the shapes of the groups that the 45-degree engine sizes (see
// MarkOctangularGroups) from set to crossing and inside. A crossing
// polygon's box counts within W only, as only that part is sized. A set with
// pieces cut along the grid is left whole.
void TakeOctangularGroups(ClassifiedShapeSet& set, const Box<int>& work, ShapeSet& crossing,
                          ShapeSet& inside) {
  if (!set.cut_.Empty()) return;
  const auto octangular = [](const Polygon<int>* p) { return p->ManhattanClass() == 2; };
  if (std::none_of(set.crossing_.polygons_.begin(), set.crossing_.polygons_.end(), octangular) &&
      std::none_of(set.inside_.polygons_.begin(), set.inside_.polygons_.end(), octangular)) {
    return;
  }
  std::vector<Box<int>> boxes;
  std::vector<uint8_t> classes;
  const auto meet = [&work](const Box<int>& b) {
    return Box<int>(std::max(b.low.x, work.low.x), std::max(b.low.y, work.low.y),
                    std::min(b.high.x, work.high.x), std::min(b.high.y, work.high.y));
  };
  const auto add = [&](const ShapeSet& shapes, bool clipped) {
    for (const Polygon<int>* p : shapes.polygons_) {
      const Box<int> b = p->IsEmpty() ? Box<int>() : p->BoundingBox();
      boxes.push_back(clipped && b.IsValid() ? meet(b) : b);
      classes.push_back(std::max<uint8_t>(1, p->ManhattanClass()));
    }
    for (const Box<int>* b : shapes.boxes_) {
      // Stored corners may come in either order.
      const Box<int> n(std::min(b->low.x, b->high.x), std::min(b->low.y, b->high.y),
                       std::max(b->low.x, b->high.x), std::max(b->low.y, b->high.y));
      boxes.push_back(clipped ? meet(n) : n);
      classes.push_back(1);
    }
  };
  add(set.crossing_, true);
  add(set.inside_, false);
  const std::vector<uint8_t> marks = MarkOctangularGroups(boxes, classes, 0);
  // The marks run over crossing polygons, crossing boxes, inside polygons
  // and inside boxes, as the boxes were listed.
  size_t k = 0;
  const auto move = [&marks, &k](auto& from, auto& to) {
    size_t kept = 0;
    for (const auto* shape : from) {
      if (marks[k++] != 0) {
        to.push_back(shape);
      } else {
        from[kept++] = shape;
      }
    }
    from.resize(kept);
  };
  move(set.crossing_.polygons_, crossing.polygons_);
  move(set.crossing_.boxes_, crossing.boxes_);
  move(set.inside_.polygons_, inside.polygons_);
  move(set.inside_.boxes_, inside.boxes_);
}

}  // namespace

template <>
void BooleanProcessor::ResizeTask<OrdinaryType>(ClassifiedShapeSet& set, int size,
                                                const BlockInfo& block) {
  const Box<int>& b = block.box;
  const Box<int> work = WorkingBox(b, ResizeMargin(size));
  // The 45-degree groups that meet no any-angle shape are sized exactly by
  // the 45-degree engine, as in a block without any-angle shapes; their
  // result joins the any-angle offset rings in the merge with the clip.
  ShapeSet octangular_crossing, octangular_inside;
  TakeOctangularGroups(set, work, octangular_crossing, octangular_inside);
  IntRings apart;
  if (!octangular_crossing.Empty() || !octangular_inside.Empty()) {
    ResizeOctangularShapes(octangular_crossing, octangular_inside, size, block, apart);
  }
  AnyAngleSegmentData<int> region;
  AddWindowedShapes(set.crossing_, work, cut_vertices_, region);
  set.context_.MoveInto(region);
  set.inside_.MoveInto(region);
  set.cut_.MoveInto(region);
  if (region.chains.empty() && apart.empty()) return;
  // A ring whose offset leaves the 32-bit range would vanish and take its
  // polygon, or fill its hole: the whole call fails instead.
  const auto resize = [&] {
    return offset_cache_ != nullptr
               ? ResizeWithCache(region, size, work, MergerPool(), *offset_cache_)
               : region.Resize(size, MergerPool());
  };
  if (!region.chains.empty() && !resize()) {
    throw std::runtime_error("calculate overflow. ");
  }
  for (const IntRing& ring : apart) region.AddOrientedRing(ring.data(), ring.size());
  IntRings rings;
  BlockClip clipped;
  AnyAngleBlockRings(region, block, rings, clipped);
  SeparateRings(block, kNoCompress, rings, clipped);
}

}  // namespace zoru2
