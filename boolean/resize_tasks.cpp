// Sizing in the block engine: the entry with its refusals and its grown
// region, the per-block query that reaches beyond the block, and the typed
// block tasks.
//
// A block sees every shape within the sizing reach of its box: the query
// and the working box W are the block box grown by the margin, so shapes
// just outside the block that grow into it take part, while shapes cut at
// W's border are cut far enough out that nothing the cut changes reaches the
// block. The task sizes the block's region and keeps what lies inside the
// block; the pieces cut by block borders are joined as for every other
// operation.

#include <algorithm>
#include <cmath>

#include "boolean/any_angle_context.h"
#include "boolean/any_angle_offset_cache.h"
#include "boolean/boolean_processor.h"
#include "boolean/manhattan_block_shapes.h"
#include "boolean/shape_querier.h"
#include "core/log.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_ring_builder.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/resize/manhattan_resize.h"
#include "geometry/resize/octangular_resize.h"
#include "model/cell.h"
#include "model/polygon.h"

namespace zoru2 {
namespace {

// Sizes from this magnitude are refused: the Manhattan engine moves sides
// by twice the size in 32 bits.
constexpr int64_t kMaxResize = int64_t{1} << 30;

// The scale of the 45-degree sizing: a hundredth of a database unit.
constexpr long kOctangularScale = 100;

Box<int> GrownClamped(const Box<int>& b, int64_t g) {
  const int32_t l = ClampToCoord(b.low.x - g), r = ClampToCoord(b.high.x + g);
  const int32_t d = ClampToCoord(b.low.y - g), u = ClampToCoord(b.high.y + g);
  return Box<int>(std::min(l, r), std::min(d, u), std::max(l, r), std::max(d, u));
}

bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

Box<long> Scaled(const Box<int>& b) {
  return Box<long>(b.low.x * kOctangularScale, b.low.y * kOctangularScale,
                   b.high.x * kOctangularScale, b.high.y * kOctangularScale);
}

// Adds the shapes of a set to a 45-degree set at the sizing scale, each
// ring counting +1 inside; releases the set's vectors.
void AddScaledShapes(ShapeSet& shapes, OctangularVertexSet<long>& out) {
  for (const Polygon<int>* p : shapes.polygons_) out.AddPolygon(*p, kOctangularScale);
  for (const Box<int>* b : shapes.boxes_) {
    const Box<int> n(std::min(b->low.x, b->high.x), std::min(b->low.y, b->high.y),
                     std::max(b->low.x, b->high.x), std::max(b->low.y, b->high.y));
    if (n.IsValid()) out.AddBox(Scaled(n));
  }
  shapes.Release();
}

// set = set AND box (scaled), set sorted on entry; the result is clean.
void ClipScaled(OctangularVertexSet<long>& set, const Box<int>& box) {
  OctangularVertexSet<long> clip;
  if (box.IsValid()) clip.AddBox(Scaled(box));
  clip.Sort();
  if (!set.sorted) set.Sort();
  OctangularVertexSet<long> result;
  set.Intersect(clip, result);
  set = std::move(result);
  set.dirty = false;
  set.sorted = true;
}

}  // namespace

int64_t BooleanProcessor::ResizeMargin(int size) {
  // Mitered corners up to 135 degrees put their tips |size| / sin(22.5
  // degrees) from the vertex; two units more cover the rounding of cut
  // points. A shorter margin loses tips at block borders; a longer one
  // changes no result.
  const double reach = std::ceil(std::fabs(static_cast<double>(size)) * 2.6131259297527531);
  return static_cast<int64_t>(reach) + 2;
}

bool BooleanProcessor::Resize(const Cell& cell, const Layer& layer, int size, Shapes& out) {
  const Box<int> box = cell.GetBoundingBox(layer);
  if (!box.IsValid()) return true;  // nothing to size
  const int64_t s = size;
  const int64_t g = ResizeMargin(size);
  const int64_t reach = s > 0 ? g : s;
  if (s >= kMaxResize || -s >= kMaxResize || !Fits32(box.low.x - reach) ||
      !Fits32(box.high.x + reach) || !Fits32(box.low.y - reach) || !Fits32(box.high.y + reach)) {
    LogError("calculate overflow. ");
    return false;
  }
  // A shrink that removes everything.
  if (box.low.x - s >= box.high.x + s || box.low.y - s >= box.high.y + s) return true;
  region_ = s > 0 ? GrownClamped(box, g) : box;
  output_ = &out;
  // Only blocks a shape reaches run: for a growth, those within the margin
  // of some shape, as growth reaches blocks no shape meets. No source is
  // named, so no polygon is cut along the grid: a block reads whole shapes
  // up to its working box and clips them there.
  //
  // Every block reads and sizes everything within a margin of it (and
  // windows every polygon reaching that far), so blocks narrower than a few
  // margins would read each shape many times over: where four margins pass
  // the requested side, blocks run at least that wide (a power-of-two
  // multiple of the side, so the grid lines stay lines of the requested
  // grid). A grid far finer than the shapes coarsens by their edges as for
  // the other operations. The region is the same on every grid: Manhattan
  // and 45-degree results exactly at their own scale, all up to the
  // rounding of the points where results meet block borders.
  const bool wide_reach = block_size_ != 0 && static_cast<uint64_t>(4 * g) > block_size_;
  struct SizingWalk {
    BooleanProcessor& p;
    ~SizingWalk() {
      p.occupied_reach_ = 0;
      p.min_block_side_ = 0;
      p.offset_cache_ = nullptr;
      p.block_work_ = nullptr;
    }
  } walk{*this};
  // A block reads whole every shape that crosses its reach, so its work
  // follows those shapes' vertices, which its area does not tell.
  block_work_ = [&cell, &layer, g](const BlockInfo& block) {
    ClassifiedShapeSet set;
    ShapeQuerier::RegionQuery(cell, layer, GrownClamped(block.box, g), set);
    uint64_t vertices = 0;
    for (const ShapeSet* group : {&set.crossing_, &set.inside_}) {
      for (const Polygon<int>* p : group->polygons_) vertices += p->VertexCount();
      vertices += 4 * group->boxes_.size();
    }
    for (const Polygon<int>& p : set.owned_polygons_) vertices += p.VertexCount();
    return vertices + 4 * set.owned_boxes_.size();
  };
  AnyAngleOffsetCache offsets(size);
  offset_cache_ = &offsets;
  occupied_reach_ = s > 0 ? g : 0;
  min_block_side_ = wide_reach ? static_cast<uint64_t>(4 * g) : 0;
  RunEntry({}, {{&cell, layer}},
           [&](const BlockInfo& block) { ResizeImpl(cell, layer, size, block); });
  return true;
}

template <>
void BooleanProcessor::ResizeTask<ManhattanType>(ClassifiedShapeSet& set, int size,
                                                 const BlockInfo& block) {
  BlockInfo work = block;
  work.box = GrownClamped(block.box, ResizeMargin(size));
  // The crossing shapes clipped to W, the inside ones as they are.
  ManhattanCornerSet corners = CollectManhattanBlockShapes(set, work, false);
  if (corners.corners.empty()) return;
  corners.Resize(size);
  ManhattanCornerSet clip;
  if (block.box.IsValid()) clip.AddBox(block.box);
  // The clip to the block and the ring building in one scan.
  IntRings rings;
  ManhattanBooleanToRings(kBooleanIntersection, corners, clip, rings);
  SeparateTouchedRings(block, kHorizontalFirst, rings);
}

void BooleanProcessor::ResizeOctangularShapes(ShapeSet& crossing, ShapeSet& inside, int size,
                                              const BlockInfo& block, IntRings& rings) {
  const Box<int> work = GrownClamped(block.box, ResizeMargin(size));
  OctangularVertexSet<long> region;
  AddScaledShapes(crossing, region);
  ClipScaled(region, work);
  AddScaledShapes(inside, region);
  if (region.vertices.empty()) return;
  region.Resize(static_cast<long>(size) * kOctangularScale);
  ClipScaled(region, block.box);
  // Back on the grid, edges straightened where the rounding bent them.
  region.ScaleDown(kOctangularScale);
  region.Normalize();
  OctangularRingBuilder<long>::BuildRings(
      region.vertices.data(), region.vertices.data() + region.vertices.size(), true, rings);
}

template <>
void BooleanProcessor::ResizeTask<HalfManhattanType>(ClassifiedShapeSet& set, int size,
                                                     const BlockInfo& block) {
  IntRings rings;
  ResizeOctangularShapes(set.crossing_, set.inside_, size, block, rings);
  if (rings.empty()) return;
  SeparateTouchedRings(block, kNoCompress, rings);
}

// Defined in boolean/any_angle_resize_task.cpp.
template <>
void BooleanProcessor::ResizeTask<OrdinaryType>(ClassifiedShapeSet& set, int size,
                                                const BlockInfo& block);

void BooleanProcessor::ResizeImpl(const Cell& cell, const Layer& layer, int size,
                                  const BlockInfo& block) {
  ClassifiedShapeSet set;
  const Box<int> query = GrownClamped(block.box, ResizeMargin(size));
  const uint8_t klass =
      std::max<uint8_t>(1, ShapeQuerier::RegionQueryAndUpdate(cell, layer, query, set));
  AnyAngleContext context;
  if (klass == 3) context.Gather({{&cell, layer}}, {&set}, query, block_side_);
  switch (klass) {
    case 1:
      ResizeTask<ManhattanType>(set, size, block);
      break;
    case 2:
      ResizeTask<HalfManhattanType>(set, size, block);
      break;
    default:
      ResizeTask<OrdinaryType>(set, size, block);
      break;
  }
}

}  // namespace zoru2
