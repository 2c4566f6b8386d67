/*
 * Supplies helpers that put shapes, placements and transformations into cells for tests, plus
 * oracles that recompute results the slow way for comparison. The Add helpers append to the
 * writable shape list of one layer through GetShapesForWrite, and the Instance builders configure
 * a PlacementBuilder and copy out its placement. BruteBoxes, BruteLayers and BruteHeight walk
 * shape maps and instance lists directly, so tests can check the layout's own answers against
 * them. ParentSetsConsistent rebuilds each cell's parent set from instance lists, and LogCapture
 * brackets gtest's stdout capture for its lifetime.
 */
#ifndef ZORU_TESTS_MODEL_LAYOUT_BUILDERS_H_
#define ZORU_TESTS_MODEL_LAYOUT_BUILDERS_H_

// Small builders for cell and layout tests, and brute-force oracles that
// recompute boxes, layers and heights by expanding every placement copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "model/placement_builder.h"

namespace zoru2::test {

inline const Layer kL1{1, 0};
inline const Layer kL2{2, 0};
inline const Layer kL3{3, 1};

inline void AddBox(Cell& cell, const Layer& layer, const Box<int>& box) {
  cell.GetShapesForWrite(layer).Mutable<Box<int>>().push_back(box);
}

inline void AddText(Cell& cell, const Layer& layer, const std::string& s, double x, double y) {
  Text text;
  text.string = s;
  // Only the offsets are set; magnification and rotation keep the defaults of a fresh Text.
  text.transformation.dx = x;
  text.transformation.dy = y;
  cell.GetShapesForWrite(layer).Mutable<Text>().push_back(text);
}

inline void AddPolygon(Cell& cell, const Layer& layer, std::initializer_list<Point<int>> points) {
  std::vector<Point<int>> p(points);
  cell.GetShapesForWrite(layer).Mutable<Polygon<int>>().emplace_back(
      p.data(), static_cast<uint32_t>(p.size()));
}

inline void AddPath(Cell& cell, const Layer& layer, std::initializer_list<Point<int>> points,
                    int32_t width) {
  std::vector<Point<int>> p(points);
  // The path gets the given width and zero begin and end extensions.
  cell.GetShapesForWrite(layer).Mutable<Path<int>>().emplace_back(
      p.data(), static_cast<uint32_t>(p.size()), width, 0, 0);
}

inline void AddRepeatedBox(Cell& cell, const Layer& layer, const Box<int>& box,
                           Repetition repetition) {
  cell.GetShapesForWrite(layer).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
      box, std::move(repetition));
}

// Array(10, 10, ...) yields 100 copies, which is why the polygon count test expects 100 * 7 from
// MID placed as an array.
inline ArrayInfo Array(uint32_t na, uint32_t nb, Point<int> a, Point<int> b) {
  ArrayInfo info;
  info.count_a = na;
  info.count_b = nb;
  info.step_a = a;
  info.step_b = b;
  return info;
}

// The placement is taken only after all setters have run, so ArrayAt and ArrayWith must call
// SetRepetition before this.
inline Instance MakeInstance(Cell* child, PlacementBuilder builder) {
  Instance instance;
  instance.cell = child;
  instance.placement = builder.GetPlacement();
  return instance;
}
// At places by translation only, while With takes a full Transformation that carries magnification
// and rotation.
inline Instance At(Cell* child, int dx, int dy) {
  return MakeInstance(child, PlacementBuilder(SimpleTransformation{dx, dy}));
}
inline Instance With(Cell* child, const Transformation& t) {
  return MakeInstance(child, PlacementBuilder(t));
}
inline Instance ArrayAt(Cell* child, int dx, int dy, const ArrayInfo& array) {
  PlacementBuilder builder(SimpleTransformation{dx, dy});
  builder.SetRepetition(array);
  return MakeInstance(child, builder);
}
inline Instance ArrayWith(Cell* child, const Transformation& t, const ArrayInfo& array) {
  PlacementBuilder builder(t);
  builder.SetRepetition(array);
  return MakeInstance(child, builder);
}
// Rotation counts quarter turns and a negative magnification mirrors, e.g. Trans(0, 0, -1, 0) maps
// box (0, 10, 5, 20) to (0, -20, 5, -10).
inline Transformation Trans(double dx, double dy, double magnification, uint8_t rotation) {
  Transformation t;
  t.dx = dx;
  t.dy = dy;
  t.magnification = magnification;
  t.rotation = rotation;
  return t;
}

inline Box<int> B(int x0, int y0, int x1, int y1) { return Box<int>(x0, y0, x1, y1); }

// Captures what the library logs (stdout) while it lives.
class LogCapture {
 public:
  LogCapture() { ::testing::internal::CaptureStdout(); }
  // If Take was never called, the captured output is still fetched so the capture ends with the
  // object; taken_ keeps it from being fetched twice.
  ~LogCapture() {
    if (!taken_) ::testing::internal::GetCapturedStdout();
  }
  std::string Take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// --- Oracles ---------------------------------------------------------------

// The box of a polygon's full vertex ring.
inline Box<int> VertexBox(const Polygon<int>& polygon) {
  std::vector<Point<int>> ring;
  // Every vertex is collected first so the box covers the whole ring.
  for (uint64_t i = 0; i < polygon.VertexCount(); ++i) ring.push_back(polygon.Vertex(i));
  return GetBoundingBox(ring.data(), ring.size());
}

// The box of a layer over a cell's sub-hierarchy, every placement copy
// expanded one by one (each cell's result memoised for one call).
class BruteBoxes {
 public:
  explicit BruteBoxes(const Layer& layer) : layer_(layer) {}

  Box<int> Of(const Cell& cell) {
    auto it = memo_.find(&cell);
    if (it != memo_.end()) return it->second;
    const Shapes& shapes = cell.GetShapes(layer_);
    Box<int> box;
    for (const Box<int>& b : shapes.Raw<Box<int>>()) BoxUnion(box, b);
    for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
      BoxUnion(box, VertexBox(p));
    }
    for (const Path<int>& path : shapes.Raw<Path<int>>()) {
      // The outline can be empty until rebuilt, so it is refreshed before polygon_ is read.
      path.UpdatePolygon();
      BoxUnion(box, VertexBox(path.polygon_));
    }
    for (const auto& rep : shapes.Raw<ShapeRepetition<Box<int>>>()) {
      // Each offset translates the shape once, so every repeated copy adds its own box.
      rep.repetition.ForEachOffset([&](const Point<int>& o) {
        BoxUnion(box, rep.shape.Transformed(SimpleTransformation{o.x, o.y}));
      });
    }
    for (const Instance& instance : cell.GetInstances()) {
      if (instance.cell == nullptr || instance.placement == nullptr) continue;
      const Box<int> child = Of(*instance.cell);
      // A child whose box is a single point is skipped and adds nothing to the union.
      if (child.IsPoint()) continue;
      for (unsigned long i = 0; i < instance.placement->Size(); ++i) {
        // Each placement copy may use a different transformation type, so the visit dispatches per
        // copy.
        const TransformationVariant t = instance.placement->Trans(i);
        std::visit([&](const auto& tt) { BoxUnion(box, child.Transformed(tt)); }, t);
      }
    }
    // Memoising means a cell placed many times is computed once per BruteBoxes object; after
    // edits, a fresh object is needed.
    memo_[&cell] = box;
    return box;
  }

 private:
  Layer layer_;
  std::map<const Cell*, Box<int>> memo_;
};

// The layers used in a cell's sub-hierarchy (shape-map keys).
inline std::vector<Layer> BruteLayers(const Cell& cell) {
  std::set<Layer> layers;
  std::vector<const Cell*> pending{&cell};
  std::set<const Cell*> seen;
  while (!pending.empty()) {
    const Cell* c = pending.back();
    pending.pop_back();
    // Cells reached through several parents are expanded only once.
    if (!seen.insert(c).second) continue;
    for (const auto& entry : c->GetShapeMap()) layers.insert(entry.first);
    for (const Instance& i : c->GetInstances()) {
      if (i.cell != nullptr) pending.push_back(i.cell);
    }
  }
  return std::vector<Layer>(layers.begin(), layers.end());
}

// Height of the sub-hierarchy: 0 without instances, capped at 255.
inline int BruteHeight(const Cell& cell, std::map<const Cell*, int>& memo) {
  auto it = memo.find(&cell);
  if (it != memo.end()) return it->second;
  int height = 0;
  for (const Instance& i : cell.GetInstances()) {
    // A cell's height is one more than its tallest child, e.g. LEAF 0, MID 1, TOP 2 in the test
    // hierarchy.
    if (i.cell != nullptr) height = std::max(height, BruteHeight(*i.cell, memo) + 1);
  }
  height = std::min(height, 255);
  memo[&cell] = height;
  return height;
}

// Parent sets mirror the instance lists exactly.
inline ::testing::AssertionResult ParentSetsConsistent(const Layout& layout) {
  std::map<const Cell*, std::set<const Cell*>> expected;
  // Every cell gets an entry, so a cell without parents is expected to have an empty set.
  for (const Cell& cell : layout.GetCellList()) expected[&cell];
  for (const Cell& cell : layout.GetCellList()) {
    for (const Instance& i : cell.GetInstances()) {
      if (i.cell != nullptr) expected[i.cell].insert(&cell);
    }
  }
  for (const Cell& cell : layout.GetCellList()) {
    // Comparing as sets ignores order and repeated placements by the same parent.
    std::set<const Cell*> actual(cell.GetParents().begin(), cell.GetParents().end());
    if (actual != expected[&cell]) {
      return ::testing::AssertionFailure()
             << "parent set of " << cell.GetName() << " has " << actual.size()
             << " entries, instances say " << expected[&cell].size();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_MODEL_LAYOUT_BUILDERS_H_
