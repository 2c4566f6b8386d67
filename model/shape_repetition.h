#ifndef ZORU_MODEL_SHAPE_REPETITION_H_
#define ZORU_MODEL_SHAPE_REPETITION_H_

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/polygon.h"
#include "model/repetition.h"

namespace zoru2 {

// One box or polygon (S = Box<int> or Polygon<int>) standing at every offset
// of a repetition: copy k is shape translated by repetition.Offset(k).
//
// The const queries below never build a copy. For a polygon they refresh the
// polygon's cached bounding box (a mutable cache), so one repeated polygon
// must not be queried from two threads while that cache is stale. An empty
// polygon has no geometry: it contributes no box and meets nothing.
//
// Copies are deep; a move takes the polygon's points and the repetition's
// storage and leaves the source empty (an ArrayInfo is copied).
template <typename S>
struct ShapeRepetition {
  S shape;
  Repetition repetition;

  ShapeRepetition() = default;
  ShapeRepetition(S s, Repetition r) : shape(std::move(s)), repetition(std::move(r)) {}

  unsigned long Size() const { return repetition.Size(); }
  // The box of all copies; the zero box without copies or without geometry.
  // Corner sums saturate at the 32-bit limits, like the copies GetAllShape
  // builds.
  Box<int> BoundingBox() const;
  // The bounding box of at least one copy meets the closed box.
  bool HasShapeIntersect(const Box<int>& box) const;
  // The first k >= start whose copy's bounding box meets the closed box, or
  // Size(). Callers walk all hits by calling again with the result + 1.
  unsigned long FindIntersected(const Box<int>& box, unsigned long start) const;
  // Appends every copy as a plain shape, in index order, translated with
  // saturation. Reserves Size() elements first when out is empty.
  void GetAllShape(std::vector<S, Allocator<S>>& out) const;

  friend bool operator==(const ShapeRepetition& a, const ShapeRepetition& b) {
    return a.shape == b.shape && a.repetition == b.repetition;
  }
  friend bool operator!=(const ShapeRepetition& a, const ShapeRepetition& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& os, const ShapeRepetition& r) {
    return os << "repeated " << r.shape << " at " << r.repetition;
  }
};

extern template struct ShapeRepetition<Box<int>>;
extern template struct ShapeRepetition<Polygon<int>>;

}  // namespace zoru2

#endif  // ZORU_MODEL_SHAPE_REPETITION_H_
