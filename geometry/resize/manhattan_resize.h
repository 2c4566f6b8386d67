#ifndef ZORU_GEOMETRY_RESIZE_MANHATTAN_RESIZE_H_
#define ZORU_GEOMETRY_RESIZE_MANHATTAN_RESIZE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"
#include "model/point.h"

namespace zoru2 {

// How far each side of Manhattan material moves outward, in database units
// (negative: inward), for material bounded by clockwise outer rings and
// counter-clockwise holes: [0] right, [1] left, [2] top, [3] bottom.
using SideAmounts = std::array<int32_t, 4>;

// Manhattan sizing works ring by ring: every vertex of a ring moves by the
// amounts of the sides it lies on, the moved rings are turned back into
// weighted corners (ManhattanCornerSet::AppendRing), and the coverage merge
// that follows (Clean, MergeToPolygons, Boolean) resolves what the moves made
// overlap, cross or turn inside out: it keeps exactly the places of positive
// coverage. Sizing itself never sweeps.
//
// The vertex rule, with A the four amounts as the ring offset uses them and
// p, n the unmoved neighbours of v: an incident edge running toward +x sets
// y = v.y - A[2], else one running toward -x sets y = v.y + A[3]; an edge
// toward +y sets x = v.x + A[1], else one toward -y sets x = v.x - A[0]. The
// +x and +y tests come first, so at a spike the +x side wins and a vertex
// between collinear edges moves along one axis only. Callers pass A = -S for
// the ring's amounts S (outer rings through negate, holes through negated
// amounts): an edge toward +x moves up by S[2], toward -x down by S[3],
// toward +y left by S[1], toward -y right by S[0] - the top, bottom, left and
// right sides of a clockwise ring, and the moves that grow material into a
// counter-clockwise hole.
//
// Moves are summed in 64 bits and each moved coordinate is clamped onto the
// 32-bit range: that keeps the coverage of every representable place, so an
// inverted lobe of a shrink that runs past a range end vanishes in the merge
// instead of wrapping. A growth that truly leaves the range is the caller's
// to refuse (the sizing entries check their grown boxes first). Stateless; safe from several
// threads on different rings.

// The vertex rule for one vertex v with its unmoved predecessor p and
// successor n and the amounts a (already negated where the caller wants).
void OffsetManhattanVertex(const Point<int>& p, const Point<int>& v, const Point<int>& n,
                           const SideAmounts& a, Point<int>& out);

// Offsets a ring (clockwise outer ring or counter-clockwise hole, implicitly
// closed) in place. First the vanishing test on the amounts as passed: when
// one of them is negative and the ring's bounding box is narrower than
// -(v[0] + v[1]) or lower than -(v[2] + v[3]) (compared as unsigned 32-bit
// numbers), the ring is emptied. Then every vertex moves by the vertex rule
// with the amounts (negated when negate), reading its neighbours unmoved;
// then repeated passes drop every vertex that has the same x or the same y
// as the kept vertex before it and the one after it (zero-length edges and
// collinear vertices), until a pass drops nothing. A ring left with 3
// points or fewer is emptied.
void OffsetManhattanRing(const SideAmounts& v, bool negate, std::vector<Point<int>>& ring);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_MANHATTAN_RESIZE_H_
