/*
 * Gathers every area shape of one layer of a cell into a ShapeSet of pointers, moves it into a
 * Manhattan or octangular kernel set, and separately writes rings per layer into a one-cell OASIS
 * layout. LayerShapes expands repeated shapes into local copy vectors and turns each path into its
 * polygon outline before taking addresses, so every pointed-to shape must outlive the move into
 * the kernel set. Only the two explicitly instantiated kernel types are built by this file.
 */
#include "tests/geometry/layer_shapes_helper.h"

#include "boolean/manhattan_block_shapes.h"
#include "boolean/octangular_block_shapes.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "io/oasis/oasis_write.h"
#include "io/oasis/oasis_write_option.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace zoru2::test {

template <typename KernelSet>
KernelSet LayerShapes(const Cell& cell, const Layer& layer, ShapeManhattanType max_class,
                      size_t* skipped) {
  const Shapes& shapes = cell.GetShapes(layer);
  ShapeSet set;
  // The set stores pointers into these vectors, so they must stay alive and unresized until the
  // move into the kernel set below.
  ShapeVector<Box<int>> box_copies;
  ShapeVector<Polygon<int>> polygon_copies;
  for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) r.GetAllShape(box_copies);
  for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) r.GetAllShape(polygon_copies);
  size_t other = 0;
  auto add_polygon = [&](const Polygon<int>& p) {
    // Polygons whose Manhattan class ranks above max_class are only counted, never added; with a
    // null skipped pointer that count is simply dropped.
    if (p.ManhattanClass() > max_class) {
      ++other;
    } else {
      set.polygons_.push_back(&p);
    }
  };
  for (const auto& b : shapes.Raw<Box<int>>()) set.boxes_.push_back(&b);
  for (const auto& b : box_copies) set.boxes_.push_back(&b);
  for (const auto& p : shapes.Raw<Polygon<int>>()) add_polygon(p);
  for (const auto& p : polygon_copies) add_polygon(p);
  for (const auto& path : shapes.Raw<Path<int>>()) {
    // The outline is rebuilt before its address is taken, so the set points at the current polygon
    // of the path.
    path.UpdatePolygon();
    add_polygon(path.polygon_);
  }
  KernelSet out;
  set.MoveInto(out);
  if (skipped != nullptr) *skipped = other;
  return out;
}

template ManhattanCornerSet LayerShapes<ManhattanCornerSet>(const Cell&, const Layer&,
                                                            ShapeManhattanType, size_t*);
template OctangularVertexSet<int> LayerShapes<OctangularVertexSet<int>>(const Cell&, const Layer&,
                                                                        ShapeManhattanType,
                                                                        size_t*);

bool WriteLayerRingsOasis(const std::string& path, double unit,
                          const std::vector<std::pair<Layer, IntRings>>& layers, PointsFlag flag) {
  Layout layout;
  layout.SetDatabaseUnit(unit);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  layout.SetTopCell("TOP");
  for (const auto& [layer, rings] : layers) {
    Shapes& shapes = top->GetShapesForWrite(layer);
    auto& polygons = shapes.Mutable<Polygon<int>>();
    for (const auto& ring : rings) {
      polygons.emplace_back(ring.data(), static_cast<uint32_t>(ring.size()), flag);
    }
    // The polygons were appended straight through the mutable storage, so the kBoxDirty bit is set
    // on the shapes' flags.
    shapes.dirty_ |= Shapes::kBoxDirty;
  }
  oasis::OasisWriteOption option;
  // The result is whatever oasis::Write reports, using default write options.
  return oasis::Write(&layout, path, option);
}

}  // namespace zoru2::test
