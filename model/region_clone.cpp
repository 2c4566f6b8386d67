// Region clones: the part of the hierarchy below the top cell that a region
// covers, gathered into one new cell. Whatever lies wholly inside the region
// is placed as an instance of the layout's own cell; whatever crosses the
// border is flattened into the clone (and cut when clipping); whatever lies
// outside is dropped. Every test is closed (touching counts) and is made in
// the coordinates of the cell being looked at, against the region mapped
// there by the inverse of the placement path.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <variant>

#include "model/cell.h"
#include "model/cell_element_iterator.h"
#include "model/cell_filter.h"
#include "model/flatten_copy.h"
#include "model/placement_builder.h"
#include "model/shape_transform.h"
#include "model/shapes.h"

namespace zoru2 {

namespace {

using LayerSet = CellFilter::LayerSet;

int32_t SaturatingNegate(int32_t v) {
  return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v;
}

// The part of a box inside the region; false when it has no area.
bool Intersect(const Box<int>& box, const Box<int>& region, Box<int>& out) {
  out = Box<int>(std::max(box.low.x, region.low.x), std::max(box.low.y, region.low.y),
                 std::min(box.high.x, region.high.x), std::min(box.high.y, region.high.y));
  return out.IsValid();
}

PlacementPtr SinglePlacementOf(const SimpleTransformation& t) {
  return PlacementBuilder(t).GetPlacement();
}
PlacementPtr SinglePlacementOf(const Transformation& t) {
  return PlacementBuilder(t).GetPlacement();
}

// Appends an instance to the clone without linking the child's parent set:
// the clone never becomes part of the layout's hierarchy.
void AppendInstance(Cell& dst, Cell* child, PlacementPtr placement) {
  dst.SetDirty();
  dst.ClearMaxLevel();
  dst.GetInstancesForWrite().emplace_back(child, std::move(placement));
}

// The box of an instance with all its copies over the selected layers.
Box<int> InstanceBox(const Instance& instance, const LayerSet& layers) {
  Box<int> box;
  for (const Layer& layer : layers) BoxUnion(box, instance.GetBoundingBox(layer));
  return box;
}

template <typename T>
void AppendShape(Shapes& out, T&& shape) {
  out.Mutable<std::decay_t<T>>().push_back(std::forward<T>(shape));
}

// A box that meets the region: whole without clipping or when inside, else
// the part inside (nothing when that has no area).
void StoreBox(const Box<int>& box, const Box<int>& region, bool clip, Shapes& out) {
  Box<int> cut;
  if (!clip || region.Contains(box)) {
    AppendShape(out, box);
  } else if (Intersect(box, region, cut)) {
    AppendShape(out, cut);
  }
}

// A repeated shape in clone coordinates: kept whole when it lies inside the
// region, else store(copy) for each copy whose box meets the region.
template <typename S, typename Store>
void StoreRepeated(ShapeRepetition<S>&& repeated, const Box<int>& region, Shapes& out,
                   Store&& store) {
  if (region.Contains(repeated.BoundingBox())) {
    AppendShape(out, std::move(repeated));
    return;
  }
  const unsigned long n = repeated.Size();
  for (unsigned long k = repeated.FindIntersected(region, 0); k < n;
       k = repeated.FindIntersected(region, k + 1)) {
    const Point<int> offset = repeated.repetition.Offset(k);
    S copy(repeated.shape);
    copy.Transform(SimpleTransformation{offset.x, offset.y});
    store(std::move(copy));
  }
}

}  // namespace

Transformation InverseTransformation(const Transformation& t) {
  Transformation inverse;
  inverse.magnification = 1.0 / t.magnification;
  const uint8_t r = t.rotation <= 3 ? t.rotation : 0;
  inverse.rotation = t.magnification > 1e-9 ? static_cast<uint8_t>((4 - r) % 4) : r;
  const double a = std::fabs(inverse.magnification);
  double x = -t.dx * a;
  double y = inverse.magnification < -1e-9 ? t.dy * a : -t.dy * a;
  switch (inverse.rotation) {
    case 1:
      std::tie(x, y) = std::make_pair(-y, x);
      break;
    case 2:
      std::tie(x, y) = std::make_pair(-x, -y);
      break;
    case 3:
      std::tie(x, y) = std::make_pair(y, -x);
      break;
    default:
      break;
  }
  inverse.dx = x + 0.0;
  inverse.dy = y + 0.0;
  return inverse;
}

Box<int> CellFilter::RegionIn(const SimpleTransformation& t) const {
  return region_->Transformed(SimpleTransformation{SaturatingNegate(t.dx), SaturatingNegate(t.dy)});
}

Box<int> CellFilter::RegionIn(const Transformation& t) const {
  return region_->Transformed(InverseTransformation(t));
}

template <typename T>
void CellFilter::CloneCell(Cell& src, const T& t, const LayerSet& layers, Cell& dst) const {
  const Box<int> box = SelectedLayersBox(src, layers);
  if (!box.IsValid()) return;
  const Box<int> r = RegionIn(t);
  if (!r.Meets(box)) return;
  if (r.Contains(box)) {
    AppendInstance(dst, &src, SinglePlacementOf(t));
    return;
  }
  CloneCellShapes(src, t, layers, dst);
  for (const Instance& instance : src.GetInstances()) {
    if (instance.cell == nullptr || instance.placement == nullptr) continue;
    const Box<int> ibox = InstanceBox(instance, layers);
    if (!ibox.IsValid() || !r.Meets(ibox)) continue;
    if (r.Contains(ibox)) {
      // A wholly covered instance keeps its repetition.
      AppendInstance(dst, instance.cell, instance.placement->Transformed(TransformationVariant(t)));
    } else {
      CloneCellInstance(instance, t, layers, dst);
    }
  }
}

template <typename T>
void CellFilter::CloneCellInstance(const Instance& instance, const T& t, const LayerSet& layers,
                                   Cell& dst) const {
  const Placement& placement = *instance.placement;
  const TransformationVariant outer(t);
  auto clone_element = [&](const TransformationVariant& e) {
    const TransformationVariant c = Compose(outer, e);
    std::visit([&](const auto& ck) { CloneCell(*instance.cell, ck, layers, dst); }, c);
  };
  // A large translated array that crosses the border: only the elements
  // near the region need the full test, the others miss it anyway.
  if (placement.kind == Placement::kSimpleRepeated) {
    const auto& repeated = placement.AsRepeated<SimpleTransformation>();
    Box<int> candidates;
    if (!ElementCandidates(*instance.cell, repeated.trans, t, layers, candidates)) return;
    if (candidates.IsValid()) {
      for (const Point<int>& off : repeated.repetition.RegionQuery(candidates))
        clone_element(SimpleTransformation{WrappingAdd(repeated.trans.dx, off.x),
                                           WrappingAdd(repeated.trans.dy, off.y)});
      return;
    }
  }
  const unsigned long n = placement.Size();
  for (unsigned long k = 0; k < n; ++k) clone_element(placement.Trans(k));
}

template <typename T>
bool CellFilter::ElementCandidates(const Cell& child, const SimpleTransformation& base, const T& t,
                                   const LayerSet& layers, Box<int>& candidates) const {
  const Box<int> box = SelectedLayersBox(child, layers);
  if (!box.IsValid()) return false;
  // Element k stands at base + offset k; it can meet the region (mapped
  // into this cell) only when its offset lies in this box. Two units of
  // margin cover the rounding of a region mapped through a general
  // transformation; the elements found still get the exact test.
  const Box<int> r = RegionIn(t);
  constexpr int64_t kMargin = 2;
  const int64_t x0 = int64_t{r.low.x} - box.high.x - base.dx - kMargin;
  const int64_t y0 = int64_t{r.low.y} - box.high.y - base.dy - kMargin;
  const int64_t x1 = int64_t{r.high.x} - box.low.x - base.dx + kMargin;
  const int64_t y1 = int64_t{r.high.y} - box.low.y - base.dy + kMargin;
  // Near the coordinate limits saturation makes the shortcut inexact: leave
  // candidates invalid so that every element is tested.
  constexpr int64_t kLimit = int64_t{1} << 30;
  candidates = Box<int>();
  if (std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) < kLimit)
    candidates = Box<int>(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                          static_cast<int>(y1));
  return true;
}

template <typename T>
void CellFilter::CloneCellShapes(const Cell& src, const T& t, const LayerSet& layers,
                                 Cell& dst) const {
  const Box<int> r = RegionIn(t);
  const Box<int>& region = *region_;
  for (const auto& [layer, source] : src.GetShapeMap()) {
    if (layers.count(layer) == 0) continue;
    if (!r.Meets(source.BoundingBox())) continue;
    Shapes& out = dst.GetShapesForWrite(layer);
    if (r.Contains(source.BoundingBox())) {
      Shapes copy(source);
      TransformShapes(copy, t);
      out.Merge(std::move(copy));
      continue;
    }
    CellElementIterator it(src, layer, kQueryShapes, r, kQueryExact);
    for (it.Begin(); !it.IsEnd(); it.Next()) {
      const Element e = it.current();
      switch (e.type()) {
        case kBoxElement:
          StoreBox(TransformedCopy(*e.As<const Box<int>>(), t), region, clip_, out);
          break;
        case kPolygonElement:
          StorePolygon(TransformedCopy(*e.As<const Polygon<int>>(), t), out);
          break;
        case kPathElement:
          StorePath(TransformedCopy(*e.As<const Path<int>>(), t), out);
          break;
        case kRepeatedBoxElement:
          InsertShapeToShapes(TransformedCopy(*e.As<const ShapeRepetition<Box<int>>>(), t), out);
          break;
        case kRepeatedPolygonElement:
          InsertShapeToShapes(TransformedCopy(*e.As<const ShapeRepetition<Polygon<int>>>(), t),
                              out);
          break;
        default:
          break;
      }
    }
    // Nothing of this layer reached the clone: drop the entry made above.
    // Texts that wholly covered stores put here earlier are kept.
    if (out.IsEmpty()) {
      dst.RemoveLayer(layer);
      dst.SetDirty(kAllDirty, &layer, 1);
    }
  }
}

void CellFilter::InsertShapeToShapes(ShapeRepetition<Box<int>>&& shape, Shapes& out) const {
  StoreRepeated(std::move(shape), *region_, out,
                [&](Box<int>&& box) { StoreBox(box, *region_, clip_, out); });
}

void CellFilter::InsertShapeToShapes(ShapeRepetition<Polygon<int>>&& shape, Shapes& out) const {
  StoreRepeated(std::move(shape), *region_, out,
                [&](Polygon<int>&& polygon) { StorePolygon(std::move(polygon), out); });
}

void CellFilter::StorePolygon(Polygon<int>&& polygon, Shapes& out) const {
  if (!clip_ || region_->Contains(polygon.BoundingBox())) {
    AppendShape(out, std::move(polygon));
  } else {
    ClipAndInsert<Polygon<int>&>(polygon, out);
  }
}

void CellFilter::StorePath(Path<int>&& path, Shapes& out) const {
  if (!clip_) {
    AppendShape(out, std::move(path));
    return;
  }
  // The outline decides: a path whose outline lies inside stays a path. A
  // path without an outline (zero width) has no area to cut; it stays when
  // its centre line lies inside and is dropped otherwise.
  path.UpdatePolygon();
  const Box<int> box = path.polygon_.IsEmpty() ? GetBoundingBox(path.points(), path.count())
                                               : path.polygon_.BoundingBox();
  if (region_->Contains(box)) {
    AppendShape(out, std::move(path));
  } else {
    ClipAndInsert<Path<int>&>(path, out);
  }
}

template void CellFilter::CloneCell(Cell&, const SimpleTransformation&, const LayerSet&,
                                    Cell&) const;
template void CellFilter::CloneCell(Cell&, const Transformation&, const LayerSet&, Cell&) const;
template void CellFilter::CloneCellShapes(const Cell&, const SimpleTransformation&, const LayerSet&,
                                          Cell&) const;
template void CellFilter::CloneCellShapes(const Cell&, const Transformation&, const LayerSet&,
                                          Cell&) const;
template void CellFilter::CloneCellInstance(const Instance&, const SimpleTransformation&,
                                            const LayerSet&, Cell&) const;
template void CellFilter::CloneCellInstance(const Instance&, const Transformation&, const LayerSet&,
                                            Cell&) const;

}  // namespace zoru2
