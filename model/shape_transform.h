#ifndef ZORU_MODEL_SHAPE_TRANSFORM_H_
#define ZORU_MODEL_SHAPE_TRANSFORM_H_

#include "model/path.h"
#include "model/shapes.h"
#include "model/text.h"
#include "model/transformation.h"

namespace zoru2 {

// How each kind of shape is carried under a transformation, in place. Cell
// transformation and flattening share these rules. Coordinates saturate at
// the 32-bit limits; doubles are rounded as Transformation::Transform rounds.
//
// Under a SimpleTransformation everything moves by saturating integer
// additions and repetitions stay as they are. Under a Transformation boxes
// are re-normalised, paths scale their width and extensions by the absolute
// magnification, a text moves its anchor only (its own magnification,
// rotation and presentation stay), and repetitions are rotated, mirrored and
// scaled without the translation.
void TransformPath(Path<int>& path, const SimpleTransformation& t);
void TransformPath(Path<int>& path, const Transformation& t);
void TransformText(Text& text, const SimpleTransformation& t);
void TransformText(Text& text, const Transformation& t);

// Every element of every kind, then the store's box is marked stale.
void TransformShapes(Shapes& shapes, const SimpleTransformation& t);
void TransformShapes(Shapes& shapes, const Transformation& t);

}  // namespace zoru2

#endif  // ZORU_MODEL_SHAPE_TRANSFORM_H_
