#ifndef ZORU_DRC_SHAPE_FEED_H_
#define ZORU_DRC_SHAPE_FEED_H_

#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/cell.h"
#include "model/element_iterator.h"
#include "model/layer.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/transformation.h"

namespace zoru2 {

// Whether every polygon, path outline and repeated polygon of the store is
// axis-parallel (edge class 1); boxes always are, texts are not looked at.
// Builds missing path outlines. Empty polygons pass: they feed nothing.
bool IsManhattanType(const Shapes& shapes);

// IsManhattanType over the layer's shapes in the cell and in every cell
// placed below it, so that a non-axis-parallel shape deep in the hierarchy
// never reaches an axis-parallel scanner.
bool IsManhattanLayer(const Cell& cell, const Layer& layer);

// The tag every scanner record carries: unique per shape of one check.
inline uint32_t DrcTag(uint32_t index, bool layer_bit) {
  return index * 2u + (layer_bit ? 1u : 0u);
}

namespace drc_detail {

template <typename Trans>
Polygon<int> TransformedCopy(const Polygon<int>& polygon, const Trans& t) {
  Polygon<int> copy(polygon);
  copy.Transform(t);
  return copy;
}

}  // namespace drc_detail

// A sink that takes a plain polygon of the model with its transformation, to
// copy it later (on another thread): the polygon stays where it is while the
// layout is not changed.
template <typename Sink>
concept DeferringSink = requires(Sink& sink, const Polygon<int>* polygon,
                                 const TransformationVariant& t) {
  sink.DeferPolygon(polygon, t, true, uint32_t{0});
};

// Feeds every box, polygon, path outline and repeated shape of `layer` in
// `cell` and below it, in the cell's coordinates, to the sink:
//   sink.InsertBox(const Box<int>&, bool layer_bit, uint32_t index)
//   sink.InsertPolygon(const Polygon<int>&, bool layer_bit, uint32_t index)
// A DeferringSink gets the plain polygons through DeferPolygon instead.
// The index counts elements from 0: +1 per element (texts are not walked), and a
// repetition of n copies gives its copies index .. index + n - 1 and
// advances by n + 1. Shapes are not merged with one another.
template <typename Sink>
void InsertShapesToScanner(const Cell& cell, const Layer& layer, bool layer_bit, Sink& sink) {
  ElementIteratorOption option;
  option.cell = &cell;
  option.layer = layer;
  option.max_level = 0xFFFFFFFFu;
  ElementIterator it(option);
  uint32_t index = 0;
  std::vector<Box<int>, Allocator<Box<int>>> boxes;
  std::vector<Polygon<int>, Allocator<Polygon<int>>> polygons;
  for (it.Begin(); !it.IsEnd(); it.Next()) {
    const Element element = it.GetElement();
    uint32_t advance = 1;
    std::visit(
        [&](const auto& t) {
          using Trans = std::decay_t<decltype(t)>;
          switch (element.type()) {
            case kBoxElement:
              sink.InsertBox(element.As<Box<int>>()->Transformed(t), layer_bit, index);
              break;
            case kPolygonElement:
              if constexpr (DeferringSink<Sink>) {
                sink.DeferPolygon(element.As<Polygon<int>>(), it.GetTransformation(), layer_bit,
                                  index);
              } else {
                sink.InsertPolygon(drc_detail::TransformedCopy(*element.As<Polygon<int>>(), t),
                                   layer_bit, index);
              }
              break;
            case kPathElement: {
              const Path<int>& path = *element.As<Path<int>>();
              path.UpdatePolygon();
              sink.InsertPolygon(drc_detail::TransformedCopy(path.polygon_, t), layer_bit, index);
              break;
            }
            case kRepeatedBoxElement: {
              const auto& r = *element.As<ShapeRepetition<Box<int>>>();
              boxes.clear();
              if constexpr (std::is_same_v<Trans, SimpleTransformation>) {
                ShapeRepetition<Box<int>> moved(r.shape.Transformed(t), r.repetition);
                moved.GetAllShape(boxes);
              } else {
                ShapeRepetition<Box<int>> moved(r.shape.Transformed(t), r.repetition);
                moved.repetition.TransformWithoutTranslation(t);
                moved.GetAllShape(boxes);
              }
              for (size_t k = 0; k < boxes.size(); ++k) {
                sink.InsertBox(boxes[k], layer_bit, index + static_cast<uint32_t>(k));
              }
              advance = static_cast<uint32_t>(r.Size()) + 1;
              break;
            }
            case kRepeatedPolygonElement: {
              const auto& r = *element.As<ShapeRepetition<Polygon<int>>>();
              polygons.clear();
              ShapeRepetition<Polygon<int>> moved(drc_detail::TransformedCopy(r.shape, t),
                                                  r.repetition);
              if constexpr (!std::is_same_v<Trans, SimpleTransformation>) {
                moved.repetition.TransformWithoutTranslation(t);
              }
              moved.GetAllShape(polygons);
              for (size_t k = 0; k < polygons.size(); ++k) {
                sink.InsertPolygon(std::move(polygons[k]), layer_bit,
                                   index + static_cast<uint32_t>(k));
              }
              polygons.clear();
              advance = static_cast<uint32_t>(r.Size()) + 1;
              break;
            }
            default:
              break;
          }
        },
        it.GetTransformation());
    index += advance;
  }
}

}  // namespace zoru2

#endif  // ZORU_DRC_SHAPE_FEED_H_
