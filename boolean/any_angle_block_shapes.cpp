/*
 * Builds one block's any-angle input from the classified shape groups, then cuts the operation's
 * result back to the block's box. CollectAnyAngleBlockShapes moves each used group into an
 * AnyAngleSegmentData through MoveInto, which empties the group's pointer vectors. Crossing
 * polygons of kWindowedVertices or more vertices go through AddWindowedShapes instead, which adds
 * back original vertices wherever a shortened run is endangered. AnyAngleBlockRings then sends
 * polygons lying within the box straight to rings, and sends the others through ClipRingsToBlock
 * into clip, tagged with their polygon number.
 */
#include "boolean/any_angle_block_shapes.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/vector_reserve.h"
#include "geometry/resize/ring_window.h"
#include "model/polygon.h"

namespace zoru2 {

namespace {

// Chains to expect from a group: half its vertex count (a box has four).
size_t ExpectedChains(const ShapeSet& shapes) {
  // Each box counts as four vertices. For example, 10 boxes and one 100-vertex polygon give 140
  // vertices, so 70 chains are reserved.
  uint64_t vertices = uint64_t{4} * shapes.boxes_.size();
  for (const Polygon<int>* polygon : shapes.polygons_) vertices += polygon->VertexCount();
  return static_cast<size_t>(vertices / 2);
}

}  // namespace

template <>
void ShapeSet::MoveInto<AnyAngleSegmentData<int>>(AnyAngleSegmentData<int>& out) {
  ReserveForAppend(out.chains, ExpectedChains(*this));
  for (const Polygon<int>* polygon : polygons_) out.AddPolygon(*polygon);
  // Swapping with an empty temporary frees the capacity as well as the size; only the pointers go,
  // and the shapes stay where they are.
  decltype(polygons_)().swap(polygons_);
  for (const Box<int>* box : boxes_) out.AddBox(*box);
  decltype(boxes_)().swap(boxes_);
}

void AddWindowedShapes(ShapeSet& crossing, const Box<int>& work, uint64_t whole_below,
                       AnyAngleSegmentData<int>& out) {
  // When no polygon reaches whole_below vertices, nothing needs windowing, so the group is moved
  // exactly as MoveInto does and the work below is skipped.
  if (std::none_of(
          crossing.polygons_.begin(), crossing.polygons_.end(),
          [whole_below](const Polygon<int>* p) { return p->VertexCount() >= whole_below; })) {
    crossing.MoveInto(out);
    return;
  }
  // The shortcut flags hold one entry per ring vertex. For windowed rings, positions maps ring
  // index k to the polygon's vertex index, which the mending loop uses; whole rings leave it
  // empty.
  struct Windowed {
    std::vector<Point<int>> ring;
    std::vector<uint8_t> shortcut;
    std::vector<uint64_t> positions;
    bool whole = false;
  };
  std::vector<Windowed> windowed(crossing.polygons_.size());
  // Every ring and box goes into the guard in this first pass, so that the second pass can test
  // each ring's shortcuts against the edges of all the group's shapes.
  ShortcutGuard guard(work);
  for (size_t i = 0; i < windowed.size(); ++i) {
    Windowed& w = windowed[i];
    const Polygon<int>& polygon = *crossing.polygons_[i];
    if (polygon.VertexCount() < whole_below) {
      w.whole = true;
      for (uint64_t k = 0; k < polygon.VertexCount(); ++k) w.ring.push_back(polygon.Vertex(k));
      w.shortcut.assign(w.ring.size(), 0);
    } else {
      WindowRing(polygon, work, w.ring, &w.shortcut, &w.positions);
    }
    // A windowed ring of fewer than three points is left out of the guard and is skipped below.
    if (w.ring.size() >= 3) guard.AddRing(w.ring, w.shortcut);
  }
  for (const Box<int>* box : crossing.boxes_) guard.AddBox(*box);
  std::vector<uint8_t> endangered;
  std::vector<Point<int>> mended;
  for (size_t i = 0; i < windowed.size(); ++i) {
    const Windowed& w = windowed[i];
    const size_t n = w.ring.size();
    if (w.whole) {
      out.AddPolygon(*crossing.polygons_[i]);
      continue;
    }
    if (n < 3) continue;
    // The endangered entry k refers to the side from vertex k to vertex k + 1, as the mending loop
    // reads it. A count of zero adds the ring unchanged.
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
      // When the guard finds a way around, its two points are inserted between k and k + 1.
      if (guard.Detour(w.ring[k], w.ring[k + 1 == n ? 0 : k + 1], a, b)) {
        mended.push_back(a);
        mended.push_back(b);
        continue;
      }
      // Otherwise the original vertices strictly between positions[k] and positions[k + 1] are
      // copied, wrapping at count. For example, with count 200, 198 and 3, the loop copies 199, 0,
      // 1 and 2.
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
  // Marked dirty so that reading the rings merges the set first.
  out.dirty = true;
  crossing.Release();
}

AnyAngleSegmentData<int> CollectAnyAngleBlockShapes(ClassifiedShapeSet& shapes,
                                                    const BlockInfo& block, bool attached) {
  AnyAngleSegmentData<int> result;
  if (block.box.IsValid()) {
    // The block's reach: the block and a unit around it, where the result
    // must be the whole layout's.
    const Box<int>& b = block.box;
    // The one-unit margin is computed in 64 bits and clamped, so a box at the coordinate limit
    // cannot overflow.
    const Box<int> reach(ClampToCoord(int64_t{b.low.x} - 1), ClampToCoord(int64_t{b.low.y} - 1),
                         ClampToCoord(int64_t{b.high.x} + 1), ClampToCoord(int64_t{b.high.y} + 1));
    AddWindowedShapes(shapes.crossing_, reach, kWindowedVertices, result);
    shapes.context_.MoveInto(result);
  } else {
    // Even with an invalid box, the inside or attached group and the cut pieces are still moved in
    // below.
    shapes.crossing_.Release();
    shapes.context_.Release();
  }
  (attached ? shapes.attached_ : shapes.inside_).MoveInto(result);
  shapes.cut_.MoveInto(result);
  return result;
}

void AnyAngleBlockRings(AnyAngleSegmentData<int>& set, const BlockInfo& block, IntRings& rings,
                        BlockClip& clip) {
  const Box<int>& box = block.box;
  if (!box.IsValid()) return;
  IntRings own;
  std::vector<std::pair<size_t, IntRing>> apart;
  set.GetRingsWithin(box.low, box.high, own, apart);
  // The holes apart come in the order of their rings.
  size_t next_apart = 0;
  IntRings polygon;
  for (size_t i = 0; i < own.size(); ++i) {
    polygon.clear();
    polygon.push_back(std::move(own[i]));
    for (; next_apart < apart.size() && apart[next_apart].first == i; ++next_apart) {
      polygon.push_back(std::move(apart[next_apart].second));
    }
    // Only a polygon with no holes whose every vertex lies in the closed box skips clipping.
    if (polygon.size() == 1 &&
        std::all_of(polygon[0].begin(), polygon[0].end(),
                    [&box](const Point<int>& p) { return box.Contains(p); })) {
      rings.push_back(std::move(polygon[0]));
      continue;
    }
    ClippedRings pieces;
    if (!ClipRingsToBlock(box, polygon, pieces)) {
      // Rings whose crossings do not alternate (never those of a region):
      // the polygon is clipped as the region it bounds, by the kernel.
      AnyAngleSegmentData<int> reaching, window;
      for (const IntRing& ring : polygon) reaching.AddOrientedRing(ring.data(), ring.size());
      window.AddBox(box);
      // The intersection is written back into reaching, and its rings are appended to rings
      // directly, not to clip.
      reaching.Boolean(reaching, window, kBooleanIntersection);
      reaching.GetRings(rings);
      continue;
    }
    if (pieces.empty()) {
      // Nothing of it runs along the border: what lies within the box is
      // whole.
      std::vector<const IntRing*> within;
      for (const IntRing& ring : polygon) within.push_back(&ring);
      BridgeRings(within, rings);
      continue;
    }
    // The index i serves as the polygon number that ties this polygon's clipped pieces and loose
    // rings together in clip.
    const auto number = static_cast<uint32_t>(i);
    for (ClippedRing& piece : pieces) {
      clip.rings.push_back(std::move(piece));
      clip.polygon.push_back(number);
    }
    // After a successful clip, polygon holds the rings that lie within the box plus the closed
    // rings formed by the clip. All of them become loose rings.
    for (IntRing& ring : polygon) clip.loose.emplace_back(number, std::move(ring));
  }
}

}  // namespace zoru2
