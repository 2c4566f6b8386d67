#ifndef ZORU_GEOMETRY_KERNELS_OCTANGULAR_VERTEX_SET_H_
#define ZORU_GEOMETRY_KERNELS_OCTANGULAR_VERTEX_SET_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/point.h"
#include "model/ring_types.h"
#include "model/shape_type.h"

namespace zoru2 {

template <typename T>
class Polygon;

// One input vertex of the 45-degree scans: a point and, per edge direction
// leaving it, a coverage step of type C (int32_t for one operand, CountPair
// for two). Slots: 0 the 135-degree direction (x up, y down), 1 horizontal,
// 2 the 45-degree direction (x and y up), 3 vertical (y up). A non-vertical
// edge u -> v of step c is +c in u's slot and -c in v's; the step is the
// change of coverage when the edge is crossed upwards (from left to right for
// vertical edges).
template <typename T, typename C>
struct OctangularVertex {
  Point<T> point;
  C count[4];
};

// Polygons with separate holes: ring 0 the outer ring (clockwise, y up), the
// others its holes (counter-clockwise).
template <typename T>
using OctangularPolygons = std::vector<std::vector<std::vector<Point<T>>>>;

// A 45-degree region (edges axis-parallel or at 45 degrees) as weighted
// vertices, coordinates in database units; T = int for stored geometry,
// long (64-bit) for doubled coordinates and sizing. The coverage of a point
// is the sum of the steps of the edges below it; the region is where it is
// above 0. Every ring is added so that its inside counts +1, whatever its
// orientation; overlapping shapes add up.
//
// dirty: vertices were appended since the last clean-up (they may overlap or
// be redundant). sorted: ascending (x, y) as signed integers. A clean set
// (dirty false, sorted true) is in normal form: one vertex per point, every
// count -1, 0 or +1.
//
// Two 45-degree edges of opposite slope whose intercepts differ by an odd
// amount cross half a unit off the grid. The operations below then redo the
// work once on 64-bit copies with doubled coordinates, cut off or fill the
// half-unit corners of that result with one-unit boxes (Rebuild) and halve it
// back (HalveRounded): the result stays on the grid, a half-grid corner
// moving by half a unit. The retry runs at most once per call: should the
// doubled pass fail too (it cannot on 32-bit input), an ERROR is logged and
// the result is empty. Input that is not made of closed rings (a vertex set
// filled by hand with unbalanced counts) has no region boundary: the
// operations log an ERROR and give an empty result.
//
// Single-threaded: a set belongs to one task; different sets share nothing.
// Allocation failure propagates as std::bad_alloc; no partial result is
// published into a set before its final swap.
template <typename T>
class OctangularVertexSet {
 public:
  using Vertex = OctangularVertex<T, int32_t>;
  using VertexVector = std::vector<Vertex, Allocator<Vertex>>;

  VertexVector vertices;
  bool dirty = false;
  bool sorted = true;

  // Appends the vertex of cur on the ring path prev, cur, next (consecutive
  // distinct points) for a ring whose inside counts weight. Flags untouched.
  void AddCorner(const Point<T>& prev, const Point<T>& cur, const Point<T>& next, int weight);

  // Adds one ring (plain or Manhattan-compressed storage), each coordinate
  // multiplied by scale (the 32-bit set takes scale 1 only). Repeated points
  // and a closing point equal to the first add nothing; fewer than two
  // distinct points add nothing and leave the flags; otherwise dirty is set
  // and sorted cleared.
  // A ring that crosses or touches itself covers every lobe once, whichever
  // way each turns (AddNonZeroRing); a simple ring counts +1 inside.
  void AddPolygon(const Polygon<int>& polygon, int scale = 1);
  // Adds the region where the ring of count points winds non-zero, counted
  // weight (+1 or -1), in normal form. Costs two merges of the ring alone.
  // Repeated points count once; fewer than 3 distinct points add nothing.
  void AddNonZeroRing(const Point<T>* points, size_t count, int weight);
  // Adds the ring of the points [first, last), read as closed: consecutive
  // equal points count once and a last point equal to the first is dropped.
  // The weight is +1 when flag_a equals flag_b and -1 otherwise, so at -1 a
  // clockwise ring (y up) counts +1 inside and a counter-clockwise ring -1;
  // the orientation is taken as given. Fewer than two distinct points add
  // nothing and leave the flags; otherwise dirty is set and sorted cleared.
  void AddRing(const Point<T>* first, const Point<T>* last, bool flag_a, bool flag_b);
  // The four vertices of every valid box; marks the set raw when one was.
  void AddBoxes(const std::vector<const Box<int>*, Allocator<const Box<int>*>>& boxes);
  // The four vertices of the box, no validity test; marks the set raw.
  void AddBox(const Box<T>& box);
  // The same with all signs negated (removes the box's area).
  void SubtractBox(const Box<T>& box);

  // Sorts by (x, y) and sets sorted: 32-bit sets take the radix sort above
  // kRadixSortThreshold vertices, 64-bit sets always the comparison sort.
  void Sort();
  // The radix path alone (32-bit sets only; sets sorted).
  void RadixSort();

  // Empties the vertices (capacity kept): dirty false, sorted true.
  void Clear();

  // --- conversions -------------------------------------------------------
  // FromInt (64-bit sets) widens every coordinate, FromLong (32-bit sets)
  // keeps its low 32 bits; counts and flags are copied.
  static OctangularVertexSet FromInt(const OctangularVertexSet<int>& source);
  static OctangularVertexSet FromLong(const OctangularVertexSet<long>& source);

  // Doubles every coordinate in place (64-bit sets).
  void Double();
  // Halves every coordinate in place with HalveRounded (64-bit sets).
  void Halve();

  // --- operations on 32-bit sets -------------------------------------------
  // this = a OP b in normal form (dirty false, sorted true); a and b end
  // cleared. this may be a (or b). Type 0 union, 1 intersection, 2 a minus
  // b, anything else the symmetric difference.
  void Boolean(OctangularVertexSet& a, OctangularVertexSet& b, BooleanType type);
  // out = a AND b; a and b must be sorted and stay unchanged; out ends clean.
  static void Intersect(const OctangularVertexSet& a, const OctangularVertexSet& b,
                        OctangularVertexSet& out);
  // One pass of the 32-bit two-operand scan; the result vertices are
  // appended to out (flags untouched). False at an off-grid crossing: out
  // then holds an incomplete result for the caller to discard. Both sets
  // sorted.
  bool TryIntersect(const OctangularVertexSet& other, OctangularVertexSet& out) const;
  bool TrySubtract(const OctangularVertexSet& other, OctangularVertexSet& out) const;
  bool TryXor(const OctangularVertexSet& other, OctangularVertexSet& out) const;
  bool TryUnion(const OctangularVertexSet& other, OctangularVertexSet& out) const;
  // Sorts and cleans the set in place, then appends its rings: outer rings
  // clockwise (y up), holes joined into them through vertical slits when
  // join_holes (else holes are dropped from the ring form).
  void GetRings(bool join_holes, IntRings& out);
  // Sorts and cleans the set in place (dirty false, sorted true).
  void Normalize();
  // Sorts and cleans the set in place, then replaces out's contents by the
  // rings of the region with every hole joined into the ring around it
  // through a vertical slit (self-touching rings), as (x, y) doubles.
  void GetDoubleRings(std::vector<std::vector<std::pair<double, double>>>& out);

  // --- operations on 64-bit sets -------------------------------------------
  // Sorts and cleans in place, then appends polygons with separate holes
  // (join_holes false) or one ring per outline (true).
  void GetRings(bool join_holes, OctangularPolygons<T>& out);
  // Removes the half-grid corners (odd x) of a doubled-coordinate set with
  // one-unit correction boxes; leaves the set sorted and clean.
  void Rebuild();
  // Replaces the vertices by their normal form; the flags are left to the
  // caller.
  void Clean();
  // out = this AND other; both sorted, both unchanged; out overwritten.
  void Intersect(const OctangularVertexSet& other, OctangularVertexSet& out) const;

  // Sizing (64-bit sets; geometry/resize/octangular_resize.cpp). Resize
  // grows (size > 0) or shrinks the region by size in the set's units,
  // corners mitered, and leaves the set clean; size 0 leaves it untouched.
  // AddResizedRing appends the sized region of one ring (outer ring
  // clockwise, hole counter-clockwise and counted negative); the set
  // becomes dirty and unsorted. ScaleDown divides every coordinate by
  // divisor (band rounding), straightens edges the rounding bent and
  // rebuilds the set (dirty, unsorted). OutputPolygons appends the polygons
  // (outer ring clockwise, then its holes; option != 0 joins the holes into
  // their ring) with the low 32 bits of each coordinate.
  void Resize(long size);
  void AddResizedRing(const std::vector<Point<T>>& ring, long size, bool is_hole);
  void ScaleDown(long divisor);
  void OutputPolygons(int option, std::vector<std::vector<std::vector<Point<int>>>>& out);

  // For the implementation: the same operations with the doubled retry
  // allowed or not (the retry runs at most once per call).
  bool CleanImpl(bool may_retry);
  bool RebuildImpl(bool may_retry);
  bool GetPolygonsImpl(bool join_holes, OctangularPolygons<T>& out, bool may_retry);
};

// The operations exist for one coordinate type each (defined with the set
// operations).
template <>
bool OctangularVertexSet<int>::TryIntersect(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<int>::TrySubtract(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<int>::TryXor(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<int>::TryUnion(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
void OctangularVertexSet<int>::Boolean(OctangularVertexSet&, OctangularVertexSet&, BooleanType);
template <>
void OctangularVertexSet<int>::Intersect(const OctangularVertexSet&, const OctangularVertexSet&,
                                         OctangularVertexSet&);
template <>
void OctangularVertexSet<int>::Normalize();
template <>
void OctangularVertexSet<int>::GetRings(bool, IntRings&);
template <>
void OctangularVertexSet<int>::GetDoubleRings(std::vector<std::vector<std::pair<double, double>>>&);
template <>
bool OctangularVertexSet<long>::TryIntersect(const OctangularVertexSet&,
                                             OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<long>::CleanImpl(bool);
template <>
void OctangularVertexSet<long>::Clean();
template <>
void OctangularVertexSet<long>::Normalize();
template <>
bool OctangularVertexSet<long>::GetPolygonsImpl(bool, OctangularPolygons<long>&, bool);
template <>
void OctangularVertexSet<long>::GetRings(bool, OctangularPolygons<long>&);
template <>
bool OctangularVertexSet<long>::RebuildImpl(bool);
template <>
void OctangularVertexSet<long>::Rebuild();
template <>
void OctangularVertexSet<long>::Intersect(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<long>::TrySubtract(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<long>::TryXor(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
bool OctangularVertexSet<long>::TryUnion(const OctangularVertexSet&, OctangularVertexSet&) const;
template <>
void OctangularVertexSet<long>::Boolean(OctangularVertexSet&, OctangularVertexSet&, BooleanType);
template <>
void OctangularVertexSet<long>::Resize(long);
template <>
void OctangularVertexSet<long>::AddResizedRing(const std::vector<Point<long>>&, long, bool);
template <>
void OctangularVertexSet<long>::ScaleDown(long);
template <>
void OctangularVertexSet<long>::OutputPolygons(int,
                                               std::vector<std::vector<std::vector<Point<int>>>>&);

// Halves both coordinates with the library's rounding band: exact halves go
// up (3 -> 2, -3 -> -1).
void HalveRounded(Point<long>& point);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_OCTANGULAR_VERTEX_SET_H_
