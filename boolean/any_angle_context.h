#ifndef ZORU_BOOLEAN_ANY_ANGLE_CONTEXT_H_
#define ZORU_BOOLEAN_ANY_ANGLE_CONTEXT_H_

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "boolean/classified_shape_set.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/polygon.h"

namespace zoru2 {

class Cell;

// The shapes a block's any-angle work needs beyond the shapes it reads, so
// that its result within its reach is the one the whole layout gives.
//
// The snap rounding moves a side only where the side is split (another
// side crosses it, or a vertex touches it), and then to every grid point
// within half a unit of it, anywhere along it (see SplitAtSnapPoints). A
// side that reaches into the block can run far beyond it, and what happens
// to it there (a crossing that splits it, a vertex it then bends to) moves
// it inside the block too. So for every slanted side of a crossing shape
// that reaches into the block and leaves it, every shape with a side within
// a unit of that side's part outside is read as well, whole. Their own
// sides need nothing more: what a side does is decided within half a unit
// of it, so sides that do not come that near the block cannot move inside
// it.
//
// Shapes are found through the spatial index along each such part (boxes of
// about `step` along it) and kept when their box, grown by one unit, meets
// the part. Shapes already in the block's sets are not read again; copies
// the queries make (shapes reached through transformed placements) live in
// this object, which must outlive the block's use of the sets.
class AnyAngleContext {
 public:
  // sources[i] is read into sets[i]; reach is the box within which the
  // block's result must be exact (the block, or a sizing's working box,
  // grown by a unit). Adds what it finds to each set's context_ group.
  void Gather(const std::vector<std::pair<const Cell*, Layer>>& sources,
              const std::vector<ClassifiedShapeSet*>& sets, const Box<int>& reach, uint64_t step);

 private:
  std::deque<Polygon<int>> polygons_;
  std::deque<Box<int>> boxes_;
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_ANY_ANGLE_CONTEXT_H_
