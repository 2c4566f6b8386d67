/*
 * Carries the shapes of a store through a transformation in place. Each function has one overload
 * per transformation type, so TransformAll is built twice and calls the matching per-kind
 * overload. Boxes, polygons and repetitions transform themselves; paths and texts are handled
 * here. TransformAll ends by setting the store's box-dirty bit, so the next BoundingBox is
 * computed from the moved shapes.
 */
#include "model/shape_transform.h"

#include <cmath>

namespace zoru2 {

namespace {

// The absolute magnification is used, so a negative magnification still gives a non-negative
// length from a non-negative one: width 10 under -2.5 becomes RoundToCoord(25).
int32_t ScaleLength(int32_t value, double magnification) {
  return RoundToCoord(static_cast<double>(value) * std::fabs(magnification));
}

template <typename T>
ShapeVector<T>* Kind(Shapes& shapes) {
  return shapes.Ptr<T>();
}

}  // namespace

void TransformPath(Path<int>& path, const SimpleTransformation& t) {
  for (uint32_t i = 0; i < path.count_; ++i) t.Transform(path.points_[i]);
  // The points have moved, so any cached outline is stale and is rebuilt from the new points on
  // demand.
  path.ResetOutline();
}

void TransformPath(Path<int>& path, const Transformation& t) {
  for (uint32_t i = 0; i < path.count_; ++i) t.Transform(path.points_[i]);
  // Width and extensions are lengths, not positions, so they are only scaled and never rotated,
  // mirrored or shifted.
  path.width_ = ScaleLength(path.width_, t.magnification);
  path.begin_extension_ = ScaleLength(path.begin_extension_, t.magnification);
  path.end_extension_ = ScaleLength(path.end_extension_, t.magnification);
  path.ResetOutline();
}

void TransformText(Text& text, const SimpleTransformation& t) {
  text.transformation.dx += t.dx;
  text.transformation.dy += t.dy;
}

void TransformText(Text& text, const Transformation& t) {
  // Only the anchor goes through the linear part and then the shift; the text's other
  // transformation fields are left as they were.
  const Point<double> anchor = t.ApplyLinear(text.transformation.dx, text.transformation.dy);
  text.transformation.dx = anchor.x + t.dx;
  text.transformation.dy = anchor.y + t.dy;
}

template <typename Trans>
static void TransformAll(Shapes& shapes, const Trans& t) {
  if (auto* boxes = Kind<Box<int>>(shapes)) {
    for (Box<int>& box : *boxes) box.Transform(t);
  }
  if (auto* polygons = Kind<Polygon<int>>(shapes)) {
    for (Polygon<int>& polygon : *polygons) polygon.Transform(t);
  }
  if (auto* texts = Kind<Text>(shapes)) {
    for (Text& text : *texts) TransformText(text, t);
  }
  if (auto* paths = Kind<Path<int>>(shapes)) {
    for (Path<int>& path : *paths) TransformPath(path, t);
  }
  if (auto* reps = Kind<ShapeRepetition<Box<int>>>(shapes)) {
    for (auto& rep : *reps) {
      rep.shape.Transform(t);
      // The base shape takes the whole transformation; the repetition's offsets are displacements
      // from it, so they take only the linear part.
      rep.repetition.TransformWithoutTranslation(t);
    }
  }
  if (auto* reps = Kind<ShapeRepetition<Polygon<int>>>(shapes)) {
    for (auto& rep : *reps) {
      rep.shape.Transform(t);
      rep.repetition.TransformWithoutTranslation(t);
    }
  }
  // The flag is set even when only texts moved, though texts never count in the box.
  shapes.dirty_ |= Shapes::kBoxDirty;
}

void TransformShapes(Shapes& shapes, const SimpleTransformation& t) { TransformAll(shapes, t); }
void TransformShapes(Shapes& shapes, const Transformation& t) { TransformAll(shapes, t); }

}  // namespace zoru2
