#include "boolean/shape_querier.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "model/cell.h"
#include "model/element_iterator.h"
#include "model/path.h"
#include "model/shape_repetition.h"

namespace zoru2 {
namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool StrictlyInside(const Box<int>& s, const Box<int>& box) {
  return s.low.x > box.low.x && s.high.x < box.high.x && s.low.y > box.low.y &&
         s.high.y < box.high.y;
}

bool ClosedMeet(const Box<int>& s, const Box<int>& box) {
  return s.low.x <= box.high.x && s.high.x >= box.low.x && s.low.y <= box.high.y &&
         s.high.y >= box.low.y;
}

uint8_t ClassOf(const Polygon<int>& p) {
  const uint8_t c = p.ManhattanClass();
  return c == 0 ? 1 : c;
}

// The offsets p for which the shape moved by p can meet the region: from
// (region low - shape high) to (region high - shape low), saturated.
Box<int> WidenedOffsetRegion(const Box<int>& region, const Box<int>& shape) {
  return Box<int>(
      Clamp32(int64_t{region.low.x} - shape.high.x), Clamp32(int64_t{region.low.y} - shape.high.y),
      Clamp32(int64_t{region.high.x} - shape.low.x), Clamp32(int64_t{region.high.y} - shape.low.y));
}

Box<int> ShapeBox(const Box<int>& b) { return b; }
Box<int> ShapeBox(const Polygon<int>& p) { return p.IsEmpty() ? Box<int>() : p.BoundingBox(); }

template <typename S, typename Trans>
void AppendTransformed(ClassifiedShapeSet& set, const S& shape, const Trans& t) {
  if constexpr (std::is_same_v<S, Box<int>>) {
    set.owned_boxes_.push_back(shape.Transformed(t));
  } else {
    Polygon<int> copy = shape;
    copy.Transform(t);
    set.owned_polygons_.push_back(std::move(copy));
  }
}

// Every copy of a repeated shape that can meet the local region (the query
// box in the shape's own coordinates), moved into the queried cell's
// coordinates by t applied after the copy's offset.
template <typename S>
void ExpandRepetition(ClassifiedShapeSet& set, const ShapeRepetition<S>& rep, const Box<int>& local,
                      const TransformationVariant& t) {
  const Box<int> shape_box = ShapeBox(rep.shape);
  const auto offsets = rep.repetition.RegionQuery(WidenedOffsetRegion(local, shape_box));
  for (const Point<int>& p : offsets) {
    if (const auto* s = std::get_if<SimpleTransformation>(&t)) {
      const SimpleTransformation moved{SaturatingAdd(s->dx, p.x), SaturatingAdd(s->dy, p.y)};
      AppendTransformed(set, rep.shape, moved);
    } else {
      Transformation moved = std::get<Transformation>(t);
      const Point<double> d = moved.ApplyLinear(p.x, p.y);
      moved.dx += d.x;
      moved.dy += d.y;
      AppendTransformed(set, rep.shape, moved);
    }
  }
}

}  // namespace

uint8_t InsertClassified(ClassifiedShapeSet& set, const Polygon<int>& polygon,
                         const Box<int>& box) {
  const Box<int> b = ShapeBox(polygon);
  if (StrictlyInside(b, box)) {
    set.inside_.polygons_.push_back(&polygon);
  } else if (ClosedMeet(b, box)) {
    set.crossing_.polygons_.push_back(&polygon);
  }
  return polygon.ManhattanClass();
}

void InsertClassified(ClassifiedShapeSet& set, const Box<int>& shape, const Box<int>& box) {
  if (StrictlyInside(shape, box)) {
    set.inside_.boxes_.push_back(&shape);
  } else if (ClosedMeet(shape, box)) {
    set.crossing_.boxes_.push_back(&shape);
  }
}

uint8_t ShapeQuerier::RegionQuery(const Cell& cell, const Layer& layer, const Box<int>& box,
                                  ClassifiedShapeSet& set) {
  ElementIteratorOption option;
  option.cell = &cell;
  option.layer = layer;
  option.region = box;
  option.max_level = 0xFFFFFFFFu;
  option.query = kQueryShapes;
  option.expand_repetitions = false;
  ElementIterator it(option);
  uint8_t klass = 1;
  for (it.Begin(); !it.IsEnd(); it.Next()) {
    const Element e = it.GetElement();
    const TransformationVariant& t = it.GetTransformation();
    const auto* simple = std::get_if<SimpleTransformation>(&t);
    const bool identity = simple != nullptr && simple->IsIdentity();
    if (e.type() == kRepeatedBoxElement || e.type() == kRepeatedPolygonElement) {
      const Box<int> local = identity ? box : it.GetInvertedRegion(t);
      if (e.type() == kRepeatedBoxElement) {
        ExpandRepetition(set, *e.As<const ShapeRepetition<Box<int>>>(), local, t);
      } else {
        ExpandRepetition(set, *e.As<const ShapeRepetition<Polygon<int>>>(), local, t);
      }
      continue;
    }
    const Polygon<int>* polygon = nullptr;
    const Box<int>* shape_box = nullptr;
    switch (e.type()) {
      case kBoxElement:
        shape_box = e.As<const Box<int>>();
        break;
      case kPolygonElement:
        polygon = e.As<const Polygon<int>>();
        break;
      case kPathElement: {
        const Path<int>* path = e.As<const Path<int>>();
        path->UpdatePolygon();
        polygon = &path->polygon_;
        break;
      }
      default:
        continue;
    }
    if (identity) {
      if (shape_box != nullptr) {
        InsertClassified(set, *shape_box, box);
      } else {
        const uint8_t c = InsertClassified(set, *polygon, box);
        klass = std::max<uint8_t>(klass, c == 0 ? 1 : c);
      }
    } else if (shape_box != nullptr) {
      std::visit([&](const auto& tr) { AppendTransformed(set, *shape_box, tr); }, t);
    } else {
      std::visit([&](const auto& tr) { AppendTransformed(set, *polygon, tr); }, t);
    }
  }
  return klass;
}

uint8_t ShapeQuerier::ClassifyOwned(ClassifiedShapeSet& set, const Box<int>& box, size_t first_box,
                                    size_t first_polygon) {
  for (size_t i = first_box; i < set.owned_boxes_.size(); ++i) {
    InsertClassified(set, set.owned_boxes_[i], box);
  }
  uint8_t klass = 1;
  for (size_t i = first_polygon; i < set.owned_polygons_.size(); ++i) {
    klass = std::max(klass, ClassOf(set.owned_polygons_[i]));
    InsertClassified(set, set.owned_polygons_[i], box);
  }
  return klass;
}

uint8_t ShapeQuerier::RegionQueryAndUpdate(const Cell& cell, const Layer& layer,
                                           const Box<int>& box, ClassifiedShapeSet& set) {
  // Only the copies made by this call are classified, so querying several
  // layers into one set with this call never lists a copy twice.
  const size_t first_box = set.owned_boxes_.size();
  const size_t first_polygon = set.owned_polygons_.size();
  const uint8_t a = RegionQuery(cell, layer, box, set);
  const uint8_t b = ClassifyOwned(set, box, first_box, first_polygon);
  return std::max(a, b);
}

}  // namespace zoru2
