#ifndef ZORU_TESTS_BOOLEAN_ENGINE_FIXTURE_H_
#define ZORU_TESTS_BOOLEAN_ENGINE_FIXTURE_H_

#include <cstdint>
#include <vector>

#include "model/box.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layer.h"
#include "model/placement_builder.h"
#include "model/point.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shapes.h"
#include "model/transformation.h"

// Builders of the small hierarchical fixtures the engine tests run on.
namespace zoru2::engine_fixture {

inline void AddBox(Cell& c, const Layer& l, const Box<int>& b) {
  c.GetShapesForWrite(l).Mutable<Box<int>>().push_back(b);
}

inline void AddPolygon(Cell& c, const Layer& l, std::vector<Point<int>> p) {
  c.GetShapesForWrite(l).Mutable<Polygon<int>>().emplace_back(p.data(),
                                                              static_cast<uint32_t>(p.size()));
}

// Places child in parent by t (SimpleTransformation or Transformation),
// repeated by array when given.
template <typename T>
void Place(Cell& parent, Cell& child, const T& t, const ArrayInfo* array = nullptr) {
  PlacementBuilder builder(t);
  if (array != nullptr) builder.SetRepetition(*array);
  parent.InsertInstance(Instance(&child, builder.GetPlacement()));
}

inline Transformation Trans(double dx, double dy, double m, uint8_t r) {
  Transformation t;
  t.dx = dx;
  t.dy = dy;
  t.magnification = m;
  t.rotation = r;
  return t;
}

}  // namespace zoru2::engine_fixture

#endif  // ZORU_TESTS_BOOLEAN_ENGINE_FIXTURE_H_
