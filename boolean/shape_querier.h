#ifndef ZORU_BOOLEAN_SHAPE_QUERIER_H_
#define ZORU_BOOLEAN_SHAPE_QUERIER_H_

#include "boolean/classified_shape_set.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/polygon.h"
#include "model/shape_type.h"

namespace zoru2 {

class Cell;

// Sorts one polygon (by pointer) or box into set.crossing_ or set.inside_ by
// its bounding box against the query box: strictly inside on all four sides
// goes to inside_, a closed overlap (touching included) to crossing_, the
// rest nowhere. A polygon's stale cached box is refreshed (the cache is
// mutable); a polygon without points counts as the zero box. Returns the
// polygon's edge class whether or not it was inserted.
uint8_t InsertClassified(ClassifiedShapeSet& set, const Polygon<int>& polygon, const Box<int>& box);
void InsertClassified(ClassifiedShapeSet& set, const Box<int>& shape, const Box<int>& box);

// Gathers the shapes of one cell layer, through the whole placement hierarchy
// below the cell, that meet a box (database units, the cell's coordinates).
// Shapes of the cell itself, and of children placed by a plain (0, 0)
// translation, are referenced by pointer; all others (transformed shapes,
// path outlines reached through placements, every copy of a repeated shape)
// are copied into the set's owned vectors. Both calls append and never clear,
// so several layers can be queried into one set.
//
// Reads the layout without locks: safe from several threads at once as long
// as the caches of the queried cells (boxes, path outlines, spatial indexes)
// are current, which the engine ensures before it spreads blocks.
class ShapeQuerier {
 public:
  // The pointer-referenced shapes are classified; the owned copies are only
  // appended. Returns the highest edge class (at least 1) among the shapes
  // met by pointer.
  static uint8_t RegionQuery(const Cell& cell, const Layer& layer, const Box<int>& box,
                             ClassifiedShapeSet& set);
  // RegionQuery, then classifies the owned copies too; returns the highest
  // edge class of both.
  static uint8_t RegionQueryAndUpdate(const Cell& cell, const Layer& layer, const Box<int>& box,
                                      ClassifiedShapeSet& set);
  // Classifies the owned copies from position (boxes, polygons) on; returns
  // their highest edge class (at least 1).
  static uint8_t ClassifyOwned(ClassifiedShapeSet& set, const Box<int>& box, size_t first_box = 0,
                               size_t first_polygon = 0);
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_SHAPE_QUERIER_H_
