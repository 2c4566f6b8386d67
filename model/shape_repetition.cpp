#include "model/shape_repetition.h"

#include <algorithm>

namespace zoru2 {

namespace {

// The shape's own box; for a polygon its refreshed cache. valid is false for
// a shape without geometry (an empty polygon).
Box<int> ShapeBox(const Box<int>& b, bool& valid) {
  valid = true;
  return b;
}
Box<int> ShapeBox(const Polygon<int>& p, bool& valid) {
  valid = p.count_ != 0;
  return p.BoundingBox();
}

int32_t SaturatingSub(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return ClampToCoord(d);
}

Box<int> Translated(const Box<int>& b, const Point<int>& o) {
  return b.Transformed(SimpleTransformation{o.x, o.y});
}
Polygon<int> Translated(const Polygon<int>& p, const Point<int>& o) {
  Polygon<int> c(p);
  c.Transform(SimpleTransformation{o.x, o.y});
  return c;
}

}  // namespace

template <typename S>
Box<int> ShapeRepetition<S>::BoundingBox() const {
  if (repetition.Size() == 0) return Box<int>();
  bool valid;
  const Box<int> s = ShapeBox(shape, valid);
  if (!valid) return Box<int>();
  const Box<int> r = repetition.BoundingBox();
  const Point<int> a(SaturatingAdd(s.low.x, r.low.x), SaturatingAdd(s.low.y, r.low.y));
  const Point<int> b(SaturatingAdd(s.high.x, r.high.x), SaturatingAdd(s.high.y, r.high.y));
  return Box<int>(a, b);
}

// A copy at offset o meets the box exactly when o lies in the box grown by
// the shape's extent: [box.low - s.high, box.high - s.low]. Clamping that box
// to the 32-bit range loses nothing, since offsets are 32-bit.
template <typename S>
bool ShapeRepetition<S>::HasShapeIntersect(const Box<int>& box) const {
  bool valid;
  const Box<int> s = ShapeBox(shape, valid);
  if (!valid) return false;
  const Box<int> q(
      Point<int>(SaturatingSub(box.low.x, s.high.x), SaturatingSub(box.low.y, s.high.y)),
      Point<int>(SaturatingSub(box.high.x, s.low.x), SaturatingSub(box.high.y, s.low.y)));
  return repetition.HasOffsetIn(q);
}

template <typename S>
unsigned long ShapeRepetition<S>::FindIntersected(const Box<int>& box, unsigned long start) const {
  const unsigned long size = repetition.Size();
  bool valid;
  const Box<int> s = ShapeBox(shape, valid);
  if (!valid || start >= size) return size;
  const Box<int> q(
      Point<int>(SaturatingSub(box.low.x, s.high.x), SaturatingSub(box.low.y, s.high.y)),
      Point<int>(SaturatingSub(box.high.x, s.low.x), SaturatingSub(box.high.y, s.low.y)));
  return repetition.FirstOffsetIn(q, start);
}

template <typename S>
void ShapeRepetition<S>::GetAllShape(std::vector<S, Allocator<S>>& out) const {
  if (out.empty()) out.reserve(repetition.Size());
  repetition.ForEachOffset(
      [this, &out](const Point<int>& o) { out.push_back(Translated(shape, o)); });
}

template struct ShapeRepetition<Box<int>>;
template struct ShapeRepetition<Polygon<int>>;

}  // namespace zoru2
