// Small builders shared by the index, iterator and update tests.
#ifndef ZORU_TESTS_MODEL_INDEX_FIXTURE_H_
#define ZORU_TESTS_MODEL_INDEX_FIXTURE_H_

#include <vector>

#include "model/cell.h"
#include "model/placement_builder.h"
#include "model/shapes.h"
#include "model/spatial_index.h"

namespace zoru2::test {

inline void AddBox(Cell& cell, const Layer& layer, const Box<int>& box) {
  cell.GetShapesForWrite(layer).Mutable<Box<int>>().push_back(box);
}

// Elements referring to the boxes of a vector (which must outlive them).
inline ElementVector BoxElements(const std::vector<Box<int>>& boxes) {
  ElementVector out;
  for (const Box<int>& b : boxes) out.emplace_back(kBoxElement, &b);
  return out;
}

template <typename T>
void AddInstance(Cell& parent, Cell& child, const T& transformation) {
  parent.InsertInstance(Instance(&child, PlacementBuilder(transformation).GetPlacement()));
}

template <typename T>
void AddArrayInstance(Cell& parent, Cell& child, const T& transformation, const ArrayInfo& array) {
  PlacementBuilder builder(transformation);
  builder.BuildRepetition(array);
  parent.InsertInstance(Instance(&child, builder.GetPlacement()));
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_MODEL_INDEX_FIXTURE_H_
