#ifndef ZORU_GEOMETRY_RESIZE_GOA_RESIZE_H_
#define ZORU_GEOMETRY_RESIZE_GOA_RESIZE_H_

#include <cstdint>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/resize/manhattan_resize_modes.h"
#include "model/point.h"

// Sizing of polygon sets given as plain rings (no Layout). Input rings are
// read as every goa operation reads them: outer rings clockwise, holes
// counter-clockwise (y up); a counter-clockwise outer ring counts as
// negative area. Output polygons are a clockwise outer ring followed by its
// counter-clockwise holes. Distances are database units. Single-threaded,
// no state between calls: concurrent calls on different data are
// independent. No exception leaves these calls: a failure (allocation
// included) is logged as an ERROR.

namespace zoru2 {
namespace goa {

// Sizes every polygon by size (> 0 grows, < 0 shrinks) or runs a closing
// (kGrowShrink: grow, merge, shrink back) or an opening (kShrinkGrow:
// shrink, grow back); the modes other than kPlain take size >= 0 only.
// Manhattan sets keep square corners; 45-degree and any-angle sets are
// mitered at turns up to 135 degrees and cut across beyond that. In a set
// with any-angle edges, the 45-degree shapes whose bounding boxes meet no
// any-angle shape's box, not even through other shapes' boxes, are sized
// by the 45-degree engine, as they would be alone (see
// MarkOctangularGroups): an unrelated any-angle shape does not change them.
//
// out is REPLACED by the result, except on the three silent refusals that
// leave it untouched: invalid input (CheckPolygonsInvalid logs why), an
// empty input, a negative size with a mode other than kPlain. Size 0 gives
// the union of the input. A result that would leave the 32-bit range logs
// "calculate overflow. " and leaves out empty; so does any other failure.
// An opening (kShrinkGrow) writes the regrown pieces of different polygons
// unmerged: they may touch or overlap, their union is the opening.
void Resize(const PolygonPtrSet& polygons, int size, ResizeMode mode, PolygonSet& out);

// Four side moves run one after the other. Sides: 0 right (+x), 1 top (+y),
// 2 left (-x), 3 bottom (-y).
struct GrowOrShrinkParam {
  // The sides in the order in which they move; each side exactly once.
  uint8_t order[4] = {0, 1, 2, 3};
  // Amount per side, indexed by side number (not by position in order):
  // positive moves the side outward, negative inward, 0 leaves it.
  int64_t sizes[4] = {0, 0, 0, 0};
};

// Moves the sides of the set in param's order, merging between steps only
// where the sign of the move changes, and after the last step. The result
// is APPENDED to out (out is never cleared). Refusals leave out as it was:
// invalid input (logged by CheckPolygonsInvalid), an order that does not
// name every side once (silent), an amount or a moved union box outside
// the 32-bit range ("GrowShrink calculate overflow. "), a moved union box
// that vanishes (silent). An outer ring of zero width logs " The outer ring
// of the polygon is empty. " and appends nothing. Mixed signs run in order:
// (right +10, then left -50) is not an anisotropic sizing.
void SequentialGrowOrShrink(const PolygonPtrSet& polygons, const GrowOrShrinkParam& param,
                            PolygonSet& out);

// The two engines behind SequentialGrowOrShrink, called after its checks:
// Manhattan input (every edge axis-parallel) and everything else. They may
// throw std::bad_alloc.
void SequentialGrowOrShrinkManhattanImpl(const PolygonPtrSet& polygons,
                                         const GrowOrShrinkParam& param, PolygonSet& out);
void SequentialGrowOrShrinkGeneralImpl(const PolygonPtrSet& polygons,
                                       const GrowOrShrinkParam& param, PolygonSet& out);

// One step of the Manhattan engine on the working list: side moved by
// amount; with merge set, the result is merged (after a shrink each
// polygon alone, after a growth all together) and written to merged, the
// surviving boxes (after a shrink) to boxes; without merge the moved
// polygons and boxes go to merged unmerged.
void ApplyManhattanSideStep(PolygonSet& polygons, int side, int amount, bool merge,
                            PolygonSet& boxes, PolygonSet& merged);

}  // namespace goa

// Moves one side of one ring in place: the vertices of the edges that face
// the side shift by amount along its axis, the others stay; the result may
// overlap itself (a later merge resolves it). For a clockwise outer ring the
// material grows by amount on that side; a counter-clockwise hole shrinks.
// A moved coordinate beyond the 32-bit range is clamped onto it: exact for
// horizontal and vertical edges (an inward move's inverted lobe then
// vanishes in the merge), not for slanted ones.
void MoveRingSide(int side, std::vector<Point<int>>& ring, int amount);

// Moves one side of a box ring (its bounding box) by amount. Returns false
// and empties the ring when a shrink collapses the box.
bool MoveBoxSide(int side, std::vector<Point<int>>& ring, int64_t amount);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_GOA_RESIZE_H_
