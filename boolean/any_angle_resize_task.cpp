// The sizing task of a block holding any-angle shapes.
//
// The block reads every shape within the sizing reach of its box: the query
// and the working box W are the block box grown by the margin. A shape
// crossing W's border is not clipped there: cut points on a slanted edge
// snap to the grid, and where a notch or spike narrower than a unit crosses
// the border both of its sides snap to one point, which pinches it off and
// changes the sizing far inside the block. Nor is it sized whole, which
// sizes a large shape once in every block it spans. Its ring is windowed
// instead: the runs of vertices beyond a side of W are shortened to their
// end vertices, so the region within W is the shape's own, unrounded, and
// what the shortcuts change lies beyond W, where no offset from it reaches
// the block. Exactly, that is: the merge before the offset rounds the
// points where a shortcut crosses other edges to the grid and bends the
// edges passing there, and an edge reaching into W, bent by a fraction of a
// unit, can close a crack narrower than a unit that the shrink should open
// into a channel. A shortcut that close to such an edge takes a way around,
// out beyond every such edge and back, or gives way to the run it replaced.
// The region is offset ring by ring, the offset rings are merged together
// with the clip to the block, and the rings cut by the block border are
// joined with those of the neighbours as for every operation.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "boolean/any_angle_block_shapes.h"
#include "boolean/boolean_processor.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/ring_window.h"
#include "model/polygon.h"

namespace zoru2 {

namespace {

// The block box grown by g on every side, held in the 32-bit range.
Box<int> WorkingBox(const Box<int>& b, int64_t g) {
  const int32_t l = ClampToCoord(int64_t{b.low.x} - g), r = ClampToCoord(int64_t{b.high.x} + g);
  const int32_t d = ClampToCoord(int64_t{b.low.y} - g), u = ClampToCoord(int64_t{b.high.y} + g);
  return Box<int>(std::min(l, r), std::min(d, u), std::max(l, r), std::max(d, u));
}

// Adds the crossing shapes, polygons windowed to W (where a shortcut runs
// close to an edge reaching into W, with a way around or the run it
// replaced), and releases the group.
void AddWindowed(ShapeSet& crossing, const Box<int>& work, AnyAngleSegmentData<int>& out) {
  struct Windowed {
    std::vector<Point<int>> ring;
    std::vector<uint8_t> shortcut;
    std::vector<uint64_t> positions;
  };
  std::vector<Windowed> windowed(crossing.polygons_.size());
  ShortcutGuard guard(work);
  for (size_t i = 0; i < windowed.size(); ++i) {
    Windowed& w = windowed[i];
    WindowRing(*crossing.polygons_[i], work, w.ring, &w.shortcut, &w.positions);
    if (w.ring.size() >= 3) guard.AddRing(w.ring, w.shortcut);
  }
  for (const Box<int>* box : crossing.boxes_) guard.AddBox(*box);
  std::vector<uint8_t> endangered;
  std::vector<Point<int>> mended;
  for (size_t i = 0; i < windowed.size(); ++i) {
    const Windowed& w = windowed[i];
    const size_t n = w.ring.size();
    if (n < 3) continue;
    if (guard.MarkEndangered(w.ring, w.shortcut, endangered) == 0) {
      out.AddRing(w.ring.data(), n);
      continue;
    }
    const Polygon<int>& polygon = *crossing.polygons_[i];
    const uint64_t count = polygon.VertexCount();
    mended.clear();
    for (size_t k = 0; k < n; ++k) {
      mended.push_back(w.ring[k]);
      if (endangered[k] == 0) continue;
      Point<int> a, b;
      if (guard.Detour(w.ring[k], w.ring[k + 1 == n ? 0 : k + 1], a, b)) {
        mended.push_back(a);
        mended.push_back(b);
        continue;
      }
      const uint64_t to = w.positions[k + 1 == n ? 0 : k + 1];
      for (uint64_t j = w.positions[k] + 1;; ++j) {
        if (j == count) j = 0;
        if (j == to) break;
        mended.push_back(polygon.Vertex(j));
      }
    }
    out.AddRing(mended.data(), mended.size());
  }
  for (const Box<int>* box : crossing.boxes_) out.AddBox(*box);
  out.dirty = true;
  crossing.Release();
}

}  // namespace

template <>
void BooleanProcessor::ResizeTask<OrdinaryType>(ClassifiedShapeSet& set, int size,
                                                const BlockInfo& block) {
  const Box<int>& b = block.box;
  AnyAngleSegmentData<int> region;
  AddWindowed(set.crossing_, WorkingBox(b, ResizeMargin(size)), region);
  set.inside_.MoveInto(region);
  set.cut_.MoveInto(region);
  if (region.chains.empty()) return;
  // A ring whose offset leaves the 32-bit range would vanish and take its
  // polygon, or fill its hole: the whole call fails instead.
  if (!region.Resize(size, MergerPool())) throw std::runtime_error("calculate overflow. ");
  AnyAngleSegmentData<int> clip;
  if (b.IsValid()) clip.AddBox(b);
  region.Boolean(region, clip, kBooleanIntersection);
  IntRings rings;
  region.GetRings(rings);
  SeparateTouchedRings(block, kNoCompress, rings);
}

}  // namespace zoru2
