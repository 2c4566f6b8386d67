/*
 * Appends copies of one store's elements to another, kind by kind, reading through Raw and writing
 * through Mutable.
 */
#include "model/shapes_copy.h"

namespace zoru2 {

namespace {

template <typename T>
void AppendKind(Shapes& target, const Shapes& source) {
  const ShapeVector<T>& from = source.Raw<T>();
  // Returning here keeps an empty source kind from creating a target vector and setting dirty
  // through Mutable.
  if (from.empty()) return;
  ShapeVector<T>& to = target.Mutable<T>();
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

void AppendShapeCopies(Shapes& target, const Shapes& source) {
  if (source.Size(true) == 0) return;
  AppendKind<Box<int>>(target, source);
  AppendKind<Polygon<int>>(target, source);
  AppendKind<Text>(target, source);
  AppendKind<Path<int>>(target, source);
  AppendKind<ShapeRepetition<Box<int>>>(target, source);
  AppendKind<ShapeRepetition<Polygon<int>>>(target, source);
  target.dirty_ |= Shapes::kBoxDirty;
}

}  // namespace zoru2
