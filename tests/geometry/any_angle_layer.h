// Loading a layer's shapes into the any-angle kernel, for the tests that
// compare its results with klayout's.
#pragma once

#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "model/path.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2::test {

// Every shape of one layer (repetitions expanded, paths as their outlines),
// as chains.
inline void AddLayer(const Shapes& shapes, AnyAngleSegmentData<int>& out) {
  for (const Box<int>& box : shapes.Raw<Box<int>>()) out.AddBox(box);
  for (const Polygon<int>& polygon : shapes.Raw<Polygon<int>>()) out.AddPolygon(polygon);
  for (const Path<int>& path : shapes.Raw<Path<int>>()) {
    path.UpdatePolygon();
    out.AddPolygon(path.polygon_);
  }
  std::vector<Box<int>, Allocator<Box<int>>> boxes;
  for (const auto& rep : shapes.Raw<ShapeRepetition<Box<int>>>()) rep.GetAllShape(boxes);
  for (const Box<int>& box : boxes) out.AddBox(box);
  std::vector<Polygon<int>, Allocator<Polygon<int>>> polygons;
  for (const auto& rep : shapes.Raw<ShapeRepetition<Polygon<int>>>()) rep.GetAllShape(polygons);
  for (const Polygon<int>& polygon : polygons) out.AddPolygon(polygon);
}

}  // namespace zoru2::test
