#ifndef ZORU_MODEL_SHAPES_COPY_H_
#define ZORU_MODEL_SHAPES_COPY_H_

#include "model/shapes.h"

namespace zoru2 {

// Appends copies of every element of `source`, kind by kind, to the end of
// `target`'s vectors (created when absent; point arrays, strings and offset
// lists copied deeply), then marks target's box stale. An empty source
// changes nothing. source and target must be different stores.
void AppendShapeCopies(Shapes& target, const Shapes& source);

}  // namespace zoru2

#endif  // ZORU_MODEL_SHAPES_COPY_H_
