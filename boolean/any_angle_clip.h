#ifndef ZORU_BOOLEAN_ANY_ANGLE_CLIP_H_
#define ZORU_BOOLEAN_ANY_ANGLE_CLIP_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "boolean/block_info.h"
#include "boolean/touch_info.h"
#include "model/point.h"
#include "model/ring_types.h"

namespace zoru2 {

// A point of a ring clipped to a block. Where a side of the ring crosses the
// border, the point lies there exactly; that crossing is rarely a grid
// point, so the ring holds it rounded to the grid along the border line
// (`crossing` set, `along` its exact place on the line), and it is no vertex
// of the result: where the neighbouring block's piece goes on from the same
// crossing, the joined ring passes it without a vertex, and the side is
// whole again. Every other point is a vertex of the result (`along` is its
// own coordinate along the line when it lies on the border). `run` is set
// when the edge to the next point runs along the border.
struct ClippedPoint {
  Point<int> position;
  bool crossing = false;
  bool run = false;
  // With run: the side of the box the run lies on (TouchInfo::Side).
  int8_t side = -1;
  BorderCoord along;
};
using ClippedRing = std::vector<ClippedPoint>;
using ClippedRings = std::vector<ClippedRing>;

// What a block's any-angle result hands the border joins: the outlines that
// its polygons reaching beyond the block leave within it, clipped (`rings`,
// each with the number of its polygon), and the rings of those polygons
// that lie within the block unclipped (`loose`: holes not bridged into
// their polygon there, since the bridge would cross the border, and parts
// that only touch the border), to join their polygon once the blocks are
// joined, each with its polygon's number.
struct BlockClip {
  ClippedRings rings;
  std::vector<uint32_t> polygon;
  std::vector<std::pair<uint32_t, IntRing>> loose;
  bool empty() const { return rings.empty() && loose.empty(); }
};

// Clips result rings (the region on their right: outlines clockwise with y
// up, holes counter-clockwise or bridged into their outlines) to the
// block's closed box without rounding anything but the crossing points'
// positions: rings within the box stay in `rings` untouched; the others
// are replaced by the outlines of their region within the box, appended to
// `clipped`, which run along the border between the places where the
// region meets it. A ring beyond the box is dropped, unless it encloses the
// box, which then comes out whole. Rings whose clipped outline does not
// reach the border (only touches it at vertices) go back to `rings`.
// False, with `clipped` untouched and every ring back in `rings`, when the
// crossings do not alternate between entering and leaving, which the rings
// of no region give: the caller clips some other way then.
//
// The border is read as lying an infinitesimal step inside the box, so
// that vertices on it and sides along it need no cases of their own: a side
// along the border lies outside, a ring passing a vertex on the border from
// inside to inside is cut there and joined again at once, and crossings at
// one point come in the order the sides leave it. Exact in 128-bit
// integers for every 32-bit coordinate; pure and thread-safe.
bool ClipRingsToBlock(const Box<int>& box, IntRings& rings, ClippedRings& clipped);

// Appends the region of the rings, read as drawn (clockwise counts +1
// inside, counter-clockwise -1), as rings with their holes bridged in: the
// kernel's merge, which gives back rings that neither cross nor touch as
// they are.
void BridgeRings(const std::vector<const IntRing*>& rings, IntRings& out);

// Appends the clipped rings of the block (ClipRingsToBlock) to touched and
// records each run along the border as a cut pair in info, as
// SeparateTouchedRings does for the edges of a ring on the border; rounded
// crossings are marked, with their exact places. The loose rings of a
// polygon go to info as a group with a cut point of each of its clipped
// rings; where none of them made a cut point (all degenerate), the loose
// rings are bridged here, within the block, and appended to `rest` for the
// block's own output. `clip` is emptied.
void SeparateClippedRings(BlockClip& clip, IntRings& touched, TouchInfo& info, IntRings& rest);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_ANY_ANGLE_CLIP_H_
