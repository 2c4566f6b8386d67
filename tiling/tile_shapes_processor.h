#ifndef ZORU_TILING_TILE_SHAPES_PROCESSOR_H_
#define ZORU_TILING_TILE_SHAPES_PROCESSOR_H_

#include <algorithm>
#include <climits>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/cache_grid_param.h"
#include "model/cell.h"
#include "model/layer.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shape_transform.h"
#include "model/shapes.h"
#include "model/shapes_grid_index.h"
#include "model/transformation.h"

namespace zoru2 {

// Copies the shapes of one source layer that meet a tile window into the
// tile cell, on the same layer, under the transformation of the visited copy
// (a SimpleTransformation or a Transformation). Shapes are selected by their
// transformed box and copied whole, never cut; repeated shapes become single
// shapes, each kept or dropped by itself, once the repetition's whole box met
// the window; texts are never copied. The source is only read.
class TileShapesProcessor {
 public:
  TileShapesProcessor(const Shapes& shapes, const Layer& layer, const Box<int>& window,
                      Cell& tile_cell)
      : shapes_(shapes), layer_(layer), window_(window), tile_cell_(tile_cell) {}

  // The rules in the order boxes, polygons, paths, repeated boxes, repeated
  // polygons.
  template <typename Trans>
  void ProcessAll(const Trans& t) {
    ProcessShapes<kBoxElement>(t);
    ProcessShapes<kPolygonElement>(t);
    ProcessShapes<kPathElement>(t);
    ProcessShapes<kRepeatedBoxElement>(t);
    ProcessShapes<kRepeatedPolygonElement>(t);
  }

  template <int k, typename Trans>
  void ProcessShapes(const Trans& t) {
    for (const ShapeOfKind<k>& source : shapes_.Raw<ShapeOfKind<k>>()) ProcessOne<k>(source, t);
  }

  // The rules for the listed elements only (an index's candidates).
  template <typename Trans>
  void ProcessCandidates(const Trans& t, const std::vector<ShapesGridIndex::Entry>& entries) {
    for (const ShapesGridIndex::Entry& e : entries) {
      switch (e.kind) {
        case kBoxElement:
          ProcessOne<kBoxElement>(shapes_.Raw<Box<int>>()[e.index], t);
          break;
        case kPolygonElement:
          ProcessOne<kPolygonElement>(shapes_.Raw<Polygon<int>>()[e.index], t);
          break;
        case kPathElement:
          ProcessOne<kPathElement>(shapes_.Raw<Path<int>>()[e.index], t);
          break;
        case kRepeatedBoxElement:
          ProcessOne<kRepeatedBoxElement>(shapes_.Raw<ShapeRepetition<Box<int>>>()[e.index], t);
          break;
        case kRepeatedPolygonElement:
          ProcessOne<kRepeatedPolygonElement>(shapes_.Raw<ShapeRepetition<Polygon<int>>>()[e.index],
                                              t);
          break;
        default:
          break;
      }
    }
  }

  // The rule of kind k for one source element.
  template <int k, typename Trans>
  void ProcessOne(const ShapeOfKind<k>& source, const Trans& t);

  // One repeated polygon, already transformed, with its whole box.
  void InsertShapeAbsolute(ShapeRepetition<Polygon<int>>&& shape, const Box<int>& bbox);

 private:
  static constexpr bool IsGeneral(const SimpleTransformation&) { return false; }
  static constexpr bool IsGeneral(const Transformation&) { return true; }

  template <typename T>
  ShapeVector<T>& Target() {
    if (target_ == nullptr) target_ = &tile_cell_.GetShapesForWrite(layer_);
    return target_->Mutable<T>();
  }
  // The closed box of the offsets that can move b onto the window.
  Box<int> OffsetRange(const Box<int>& b) const {
    return Box<int>(ClampToCoord(int64_t{window_.low.x} - b.high.x),
                    ClampToCoord(int64_t{window_.low.y} - b.high.y),
                    ClampToCoord(int64_t{window_.high.x} - b.low.x),
                    ClampToCoord(int64_t{window_.high.y} - b.low.y));
  }
  static Box<int> Moved(const Box<int>& b, const Point<int>& offset) {
    const SimpleTransformation t{offset.x, offset.y};
    return b.Transformed(t);
  }

  const Shapes& shapes_;
  Layer layer_;
  Box<int> window_;
  Cell& tile_cell_;
  Shapes* target_ = nullptr;
};

template <int k, typename Trans>
void TileShapesProcessor::ProcessOne(const ShapeOfKind<k>& source, const Trans& t) {
  {
    if constexpr (k == kBoxElement) {
      const Box<int> b = source.Transformed(t);
      if (StrictlyMeets(window_, b)) Target<Box<int>>().push_back(b);
    } else if constexpr (k == kPolygonElement) {
      Polygon<int> copy(source);
      copy.Transform(t);
      if (StrictlyMeets(window_, copy.BoundingBox()))
        Target<Polygon<int>>().push_back(std::move(copy));
    } else if constexpr (k == kPathElement) {
      Path<int> copy(source);
      TransformPath(copy, t);
      copy.UpdatePolygon();
      if (StrictlyMeets(window_, copy.polygon_.BoundingBox()))
        Target<Path<int>>().push_back(std::move(copy));
    } else if constexpr (k == kRepeatedBoxElement) {
      ShapeRepetition<Box<int>> copy(source);
      copy.shape.Transform(t);
      if constexpr (IsGeneral(Trans())) copy.repetition.TransformWithoutTranslation(t);
      if (!StrictlyMeets(window_, copy.BoundingBox())) return;
      // Only the offsets that can place the box on the window are visited;
      // each is still tested exactly.
      for (const Point<int>& offset : copy.repetition.RegionQuery(OffsetRange(copy.shape))) {
        const Box<int> b = Moved(copy.shape, offset);
        if (StrictlyMeets(window_, b)) Target<Box<int>>().push_back(b);
      }
    } else if constexpr (k == kRepeatedPolygonElement) {
      ShapeRepetition<Polygon<int>> copy(source);
      copy.shape.Transform(t);
      if constexpr (IsGeneral(Trans())) copy.repetition.TransformWithoutTranslation(t);
      const Box<int> bbox = copy.BoundingBox();
      InsertShapeAbsolute(std::move(copy), bbox);
    }
  }
}

inline void TileShapesProcessor::InsertShapeAbsolute(ShapeRepetition<Polygon<int>>&& shape,
                                                     const Box<int>& bbox) {
  if (!StrictlyMeets(window_, bbox)) return;
  const Box<int> box = shape.shape.BoundingBox();
  for (const Point<int>& offset : shape.repetition.RegionQuery(OffsetRange(box))) {
    if (!StrictlyMeets(window_, Moved(box, offset))) continue;
    Polygon<int> copy(shape.shape);
    copy.Transform(SimpleTransformation{offset.x, offset.y});
    Target<Polygon<int>>().push_back(std::move(copy));
  }
}

}  // namespace zoru2

#endif  // ZORU_TILING_TILE_SHAPES_PROCESSOR_H_
