#ifndef ZORU_MODEL_FLATTEN_COPY_H_
#define ZORU_MODEL_FLATTEN_COPY_H_

#include "model/box.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shape_transform.h"
#include "model/text.h"
#include "model/transformation.h"

namespace zoru2 {

// A copy of one stored shape moved by a SimpleTransformation or a
// Transformation, by the same rules as TransformShapes (saturation at the
// 32-bit limits; a text moves its anchor only; repetitions turn without the
// translation). The source is only read, so many threads may copy from one
// store at once as long as nobody writes it.
template <typename Trans>
Box<int> TransformedCopy(const Box<int>& box, const Trans& t) {
  return box.Transformed(t);
}
template <typename Trans>
Polygon<int> TransformedCopy(const Polygon<int>& polygon, const Trans& t) {
  Polygon<int> copy(polygon);
  copy.Transform(t);
  return copy;
}
template <typename Trans>
Text TransformedCopy(const Text& text, const Trans& t) {
  Text copy(text);
  TransformText(copy, t);
  return copy;
}
template <typename Trans>
Path<int> TransformedCopy(const Path<int>& path, const Trans& t) {
  Path<int> copy(path);
  TransformPath(copy, t);
  return copy;
}
template <typename S, typename Trans>
ShapeRepetition<S> TransformedCopy(const ShapeRepetition<S>& repeated, const Trans& t) {
  ShapeRepetition<S> copy(repeated);
  copy.shape.Transform(t);
  copy.repetition.TransformWithoutTranslation(t);
  return copy;
}

}  // namespace zoru2

#endif  // ZORU_MODEL_FLATTEN_COPY_H_
