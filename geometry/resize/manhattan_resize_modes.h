#ifndef ZORU_GEOMETRY_RESIZE_MANHATTAN_RESIZE_MODES_H_
#define ZORU_GEOMETRY_RESIZE_MANHATTAN_RESIZE_MODES_H_

#include <cstdint>
#include <vector>

#include "geometry/goa/goa.h"
#include "model/point.h"

namespace zoru2 {
namespace goa {

// The sizing modes of the polygon-set operations.
enum class ResizeMode : uint8_t {
  kPlain = 0,       // grow by size when size > 0, shrink by -size when size < 0
  kGrowShrink = 1,  // grow by size, merge, shrink back by size (closing)
  kShrinkGrow = 2,  // shrink by size, grow back by size (opening)
};

}  // namespace goa

// Pointers to polygons of the goa pointer form (ring 0 outer, clockwise;
// the others holes, counter-clockwise), in the caller's order.
using PolygonPtrList = std::vector<const std::vector<std::vector<Point<int>>*>*>;
// Pointers to polygons held by value.
using PolygonRefList = std::vector<std::vector<std::vector<Point<int>>>*>;

// The Manhattan sizing modes. The input is split into boxes (polygons of one
// ring of exactly 4 points) and the general list. Output polygons (appended
// to out) have a clockwise outer ring followed by its counter-clockwise
// holes, every vertex written. Input rings are read by their orientation,
// over the whole set as the union reads them: a counter-clockwise outer ring
// (a box too) counts negative and takes area from whatever it overlaps.
// Rings are cleaned of repeated and collinear points before they are sized. Sizes and
// coordinates: the caller keeps every coordinate plus or minus size inside
// the 32-bit range. Single-threaded; nothing is logged.

// Growth by size > 0 (mode kPlain or kGrowShrink). Growing distributes over
// union, so the input is not merged first: every ring is offset, all
// corners go into one set and one merge resolves the overlaps. With
// kGrowShrink the merged growth shrinks back by size (a closing).
void ResizeManhattanGrow(const PolygonPtrList& general, const PolygonPtrList& boxes, int size,
                         goa::ResizeMode mode,
                         std::vector<std::vector<std::vector<Point<int>>>>& out);

// Shrink by -size (kPlain, size < 0) or opening by size (kShrinkGrow,
// size > 0). The input is merged into disjoint polygons first, then every
// polygon and box is sized on its own. The opening writes the regrown pieces
// as they are, unmerged: pieces of one polygon may touch or overlap (their
// union is the opening). Output order: the results of the non-box polygons,
// then the boxes.
void ResizeManhattanShrinkOrOpen(const PolygonPtrList& general, const PolygonPtrList& boxes,
                                 int size, goa::ResizeMode mode,
                                 std::vector<std::vector<std::vector<Point<int>>>>& out);

// Sizes every polygon on its own by amount on all sides (in place) and
// appends its merge alone to out. A polygon whose outer ring vanishes adds
// nothing.
void SizeManhattanPolygonsApart(const PolygonRefList& polygons, int amount,
                                std::vector<std::vector<std::vector<Point<int>>>>& out);

// Appends, in order, a pointer to each polygon of one ring of exactly 4
// points to boxes and to every other polygon to others.
void SplitBoxPolygons(std::vector<std::vector<std::vector<Point<int>>>>& polygons,
                      PolygonRefList& others, PolygonRefList& boxes);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_MANHATTAN_RESIZE_MODES_H_
