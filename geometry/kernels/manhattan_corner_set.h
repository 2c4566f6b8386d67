#ifndef ZORU_GEOMETRY_KERNELS_MANHATTAN_CORNER_SET_H_
#define ZORU_GEOMETRY_KERNELS_MANHATTAN_CORNER_SET_H_

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/point.h"
#include "model/polygon.h"
#include "model/ring_types.h"
#include "model/shape_type.h"

namespace zoru2 {

// A Manhattan region as weighted corners (database units). The coverage at a
// point (px, py) is the sum of the weights of all corners with x <= px and
// y <= py; the region is where the coverage is above 0. A box (x0, y0)-(x1,
// y1) is (x0, y0, +1), (x0, y1, -1), (x1, y1, +1), (x1, y0, -1); shapes added
// one after the other add their coverage, so overlaps count 2 or more.
//
// dirty: corners were appended since the last scan (they may describe
// overlapping shapes and coinciding corners). sorted: ascending (x, y).
// A set written by a scan (Boolean) is in normal form: sorted, no two corners
// at one position, weights +-1, or +-2 where two boundaries touch at a point.
//
// Single-threaded: a set belongs to one block task or one call. Movable; a
// moved-from set is empty, clean and sorted.
class ManhattanCornerSet {
 public:
  struct Corner {
    int32_t x;
    int32_t y;
    int32_t weight;
    friend bool operator==(const Corner& a, const Corner& b) {
      return a.x == b.x && a.y == b.y && a.weight == b.weight;
    }
  };
  using CornerVector = std::vector<Corner, Allocator<Corner>>;

  CornerVector corners;
  bool dirty = false;
  bool sorted = true;

  ManhattanCornerSet() = default;
  ManhattanCornerSet(ManhattanCornerSet&& other) noexcept;
  ManhattanCornerSet& operator=(ManhattanCornerSet&& other) noexcept;
  ManhattanCornerSet(const ManhattanCornerSet&) = default;
  ManhattanCornerSet& operator=(const ManhattanCornerSet&) = default;

  // Appends one corner; the flags are the caller's.
  void Push(const Corner& c) { corners.push_back(c); }
  void Push(int32_t x, int32_t y, int32_t weight) { corners.push_back(Corner{x, y, weight}); }

  // Appends the four corners of a valid box (not tested: callers pass only
  // x0 < x1 and y0 < y1) and marks the set dirty and unsorted.
  void AddBox(const Box<int>& box);

  // Adds one ring given as a full vertex list (form 0), cleaned of repeated
  // points, zero-length edges and collinear mid-points first. A simple ring
  // counts +1 inside whatever its orientation; a ring that crosses or
  // touches itself counts +1 wherever it winds at all, every lobe whichever
  // way it turns (the non-zero rule, through AddNonZeroRing). Rings that are
  // not rectilinear after cleaning add nothing (false). Marks the set dirty
  // and unsorted when corners were added.
  bool AddRing(const Point<int>* points, uint32_t count);

  // Adds the region where the ring's winding number is not 0, counted
  // weight (+1 or -1), as corners in normal form. Costs one scan of the
  // ring alone. False, nothing added, for a ring that is not rectilinear
  // after cleaning or winds nowhere.
  bool AddNonZeroRing(const Point<int>* points, uint32_t count, int32_t weight);

  // Adds one polygon in any of its three storage forms (full, or compressed
  // Manhattan), read like AddRing.
  void AddPolygon(const Polygon<int>& polygon);

  // Sets sorted and sorts by (x, y): radix sort above kRadixSortThreshold
  // corners, else introsort. Always sorts.
  void Sort();
  // The radix path of Sort, callable on its own (sets sorted too).
  void RadixSort();

  // out = a OP b in normal form; a and b are emptied (capacity kept, clean
  // and sorted). out may be a or b. Type 0 union, 1 intersection, 2 a minus
  // b, anything else the symmetric difference.
  static void Boolean(ManhattanCornerSet& out, ManhattanCornerSet& a, ManhattanCornerSet& b,
                      BooleanType type);

  // Replaces the set by its own normal form (the union of its shapes).
  void Merge();

  // Appends the rings of the region (union of the shapes) to out: clockwise
  // outer boundaries (y up) with holes spliced in along vertical cuts, in
  // ManhattanCompressType 1 form. Sorts the set when unsorted; keeps its
  // corners otherwise.
  void MergeToRings(IntRings& out);

  // Caller polygon sets (geometry/goa). AddPolygons adds every ring by its
  // given orientation: with sign true a clockwise ring counts +1 (false
  // flips it); rings stored in compress form ct (fewer than 4 points, or 2
  // when compressed, add nothing).
  void AddPolygons(const std::vector<std::vector<std::vector<Point<int>>*>>& polygons, bool sign,
                   ManhattanCompressType ct);
  // Appends the union as polygons (outer ring clockwise, holes after it),
  // every vertex written. Keeps the corners (sorted).
  void MergeToPolygons(std::vector<std::vector<std::vector<Point<int>>>>& out);
  // Sorts; a dirty set is replaced by its normal form.
  void Clean();
  // Replaces out by the rings of the union, each hole joined to the ring
  // around it through a vertical slit (self-touching rings).
  void MergeToSelfTouchingRings(std::vector<std::vector<std::pair<double, double>>>& out);

  // Sizing (geometry/resize/manhattan_resize.cpp). Resize moves every side
  // of the region out by size (in by -size); ResizeSides moves the right,
  // left, top and bottom sides by amounts[0..3]. Both leave the corners of
  // the sized rings unmerged (dirty, unsorted) for the caller's merge, or an
  // empty set (clean, sorted) when no ring survived. The caller keeps
  // |size| below 2^30 and every coordinate moved by the amounts inside the
  // 32-bit range.
  void Resize(int size);
  void ResizeSides(const std::array<int32_t, 4>& amounts);
  // Appends the corners of one ring whose edges alternate between
  // horizontal and vertical (no repeated or collinear points), by its given
  // orientation: coverage +1 inside a clockwise ring, -1 inside a
  // counter-clockwise one (sign false flips it). Rings of 3 points or
  // fewer add nothing and leave the flags; otherwise the set becomes dirty
  // and unsorted. AddPolygons adds uncompressed rings through it.
  void AppendRing(const std::vector<Point<int>>& ring, bool sign = true);
};

// a OP b straight to rings (same form as MergeToRings). Sorts a and b when
// unsorted; both keep their corners.
void ManhattanBooleanToRings(BooleanType type, ManhattanCornerSet& a, ManhattanCornerSet& b,
                             IntRings& out);

// a OP b as polygons (outer ring, then holes) written in the compress form
// ct. Sorts a and b when unsorted; both keep their corners.
void ManhattanBooleanToPolygons(BooleanType type, ManhattanCornerSet& a, ManhattanCornerSet& b,
                                ManhattanCompressType ct,
                                std::vector<std::vector<std::vector<Point<int>>>>& out);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_MANHATTAN_CORNER_SET_H_
