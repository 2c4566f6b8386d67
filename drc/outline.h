#ifndef ZORU_DRC_OUTLINE_H_
#define ZORU_DRC_OUTLINE_H_

#include <vector>

#include "model/point.h"
#include "model/polygon.h"

namespace zoru2 {

// The outline of one polygon as the spacing scanners read it: polygons, each
// an outer ring (clockwise, y up) followed by its holes (counter-clockwise),
// so that the material lies on the right of every directed edge.
using DrcOutline = std::vector<std::vector<std::vector<Point<int>>>>;

// Rebuilds the region one polygon covers through the builder of its edge
// class (Manhattan corners, 45-degree vertices, any-angle chains), which
// removes self-overlaps, repeated and collinear points and fixes the
// orientation. Every resulting polygon is appended (a figure eight gives
// two), each ring cleaned of repeated and collinear points; rings that clean
// to fewer than 3 points are dropped. An empty or zero-area polygon appends
// nothing.
void NormaliseOutline(const Polygon<int>& polygon, DrcOutline& out);

// The Manhattan path of NormaliseOutline, for polygons of edge class 1.
void NormaliseManhattanOutline(const Polygon<int>& polygon, DrcOutline& out);

}  // namespace zoru2

#endif  // ZORU_DRC_OUTLINE_H_
