#ifndef ZORU_BOOLEAN_DENSITY_H_
#define ZORU_BOOLEAN_DENSITY_H_

#include <cstdint>

#include "boolean/classified_shape_set.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/point.h"
#include "model/polygon.h"
#include "model/shape_type.h"

namespace zoru2 {

class Cell;

// Clipped-area density: how much of a window or region polygon the shapes of
// one layer cover, through the whole placement hierarchy below a cell. The
// shapes met are merged and intersected with the region by the sweep kernel
// of their edge class (Manhattan, 45-degree, any angle), so overlapping
// shapes count once and the area is exact up to the grid rounding of
// any-angle crossings. Areas are in square database units.
//
// These calls only read the layout, apart from the lazily cached polygon
// boxes and path outlines that a region query refreshes; they are safe on
// several threads at once when those caches and the spatial indexes of the
// layer are current (BooleanOperator::Density refreshes them first).

// The signed area of one stored ring (positive counter-clockwise, y up), in
// doubles: every vertex stored (compress 0; fewer than 3 points give 0), or
// Manhattan-compressed with the first edge horizontal (1) or vertical (2),
// one stored point per two corners (fewer than 2 points give 0).
double PolygonArea(const Point<int>* points, uint32_t count, uint8_t compress_type);

// The area the layer covers inside the window (a box; an invalid box gives
// 0) or the region polygon (either orientation).
template <typename Shape>
double RegionQueryClipArea(const Cell& cell, const Layer& layer, const Shape& region);

// The area of (union of the set's shapes) AND region with the kernel of
// Class (ManhattanType, HalfManhattanType, OrdinaryType), for a set filled by
// a region query; the set's pointer groups are used up. Shape is Box<int> or
// Polygon<int>.
template <typename Class, typename Shape>
double RegionQueryClipAreaImpl(const Shape& region, ClassifiedShapeSet& set);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_DENSITY_H_
