// Region helpers of the sizing tests: rings from coordinate lists, areas,
// goa::Resize, DoResize of a polygon set in one cell, and the XOR of two
// results beyond the rounding of their edges.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/goa_resize.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/geometry/any_angle_layer.h"
#include "tests/support/simple_ring.h"

namespace zoru2::test {

using SizingRing = std::vector<Point<int>>;

inline SizingRing FromXy(const std::vector<int>& xy) {
  SizingRing r;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) r.emplace_back(xy[i], xy[i + 1]);
  return r;
}

// Area of a polygon set with clockwise outer rings and counter-clockwise
// holes.
inline int64_t Area(const PolygonSet& set) {
  __int128 twice = 0;
  for (const auto& polygon : set) {
    for (const SizingRing& r : polygon) {
      for (size_t i = 0; i < r.size(); ++i) {
        const Point<int>& a = r[i];
        const Point<int>& b = r[(i + 1) % r.size()];
        twice += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
      }
    }
  }
  return static_cast<int64_t>(-twice / 2);
}

inline PolygonSet Sized(PolygonSet set, int size, goa::ResizeMode mode = goa::ResizeMode::kPlain) {
  PolygonPtrSet ptrs;
  PolygonToPtr(set, ptrs);
  PolygonSet out;
  goa::Resize(ptrs, size, mode, out);
  return out;
}

inline PolygonSet GoaBoolean(BooleanType type, PolygonSet a, PolygonSet b) {
  PolygonPtrSet pa, pb;
  PolygonToPtr(a, pa);
  PolygonToPtr(b, pb);
  PolygonSet out;
  goa::Boolean(type, pa, pb, out);
  return out;
}

// The area of (a XOR b) sized by -1: what differs by more than the grid
// rounding of the edges.
inline int64_t XorBeyondRounding(PolygonSet a, PolygonSet b) {
  PolygonSet x = GoaBoolean(kBooleanXor, std::move(a), std::move(b));
  if (x.empty()) return 0;
  return Area(Sized(std::move(x), -1));
}

// The outer rings of the polygons as shapes of layer 1/0 of the top cell of
// a new layout.
inline void FillLayout(const PolygonSet& set, uint32_t threads, uint32_t block, Layout& layout) {
  Cell* top = layout.GetOrCreateCell("TOP", true);
  auto& polygons = top->GetShapesForWrite(Layer{1, 0}).Mutable<Polygon<int>>();
  for (const auto& polygon : set) polygons.push_back(Polygon<int>(polygon[0]));
  layout.SetTopCell("TOP");
  layout.SetGeometryOperationOption(threads, block);
}

// The merged shapes of one layer of the top cell, as polygons with holes.
inline PolygonSet LayerPolygons(const Layout& layout, const Layer& layer) {
  AnyAngleSegmentData<int> data;
  AddLayer(layout.TopCell()->GetShapes(layer), data);
  PolygonSet result;
  data.GetPolygons(result);
  return result;
}

// A layout of one top cell: each ring set on its own layer (1/0, 2/0, ...).
// An anchor box on every layer, when given, fixes the block grid's origin,
// so that moved rings meet the block borders elsewhere.
inline void FillLayers(Layout& layout, const std::vector<std::vector<SizingRing>>& layers,
                       uint32_t threads, uint32_t block, const Box<int>* anchor = nullptr) {
  Cell* top = layout.GetOrCreateCell("TOP", true);
  for (uint32_t l = 0; l < layers.size(); ++l) {
    auto& polygons = top->GetShapesForWrite(Layer{l + 1, 0}).Mutable<Polygon<int>>();
    for (const SizingRing& r : layers[l]) polygons.push_back(Polygon<int>(r));
    if (anchor != nullptr)
      top->GetShapesForWrite(Layer{l + 1, 0}).Mutable<Box<int>>().push_back(*anchor);
  }
  layout.SetTopCell("TOP");
  layout.SetGeometryOperationOption(threads, block);
}

// Whether layers a and b of the top cell cover the same region, exactly.
inline bool SameRegion(const Layout& layout, const Layer& a, const Layer& b) {
  AnyAngleSegmentData<int> first, second;
  AddLayer(layout.TopCell()->GetShapes(a), first);
  AddLayer(layout.TopCell()->GetShapes(b), second);
  first.Boolean(first, second, kBooleanXor);
  return first.chains.empty();
}

// Layout::DoResize of the polygons (clockwise outer rings only) in one cell.
inline PolygonSet LayoutSized(const PolygonSet& set, int size, uint32_t threads, uint32_t block) {
  Layout layout;
  FillLayout(set, threads, block, layout);
  EXPECT_EQ(layout.DoResize(Layer{1, 0}, Layer{2, 0}, size), kSuccess);
  return LayerPolygons(layout, Layer{2, 0});
}

}  // namespace zoru2::test
