/*
 * Implements the ownership and bookkeeping of a Shapes store: copying and moving its six
 * separately allocated kind vectors, releasing them, counting elements and lazily recomputing the
 * cached box. Each vector comes from NewVector and goes back through DeleteVector, which also
 * nulls the pointer, so a later ReleaseAll finds only nulls. The copy constructor copies kind by
 * kind and frees what it already built if a copy throws; copy assignment reuses the vectors it
 * has. BoundingBox refreshes the cache and clears only the bit it tests.
 */
#include "model/shapes.h"

namespace zoru2 {

template <typename T>
void Shapes::CopyKind(const Shapes& other) {
  const ShapeVector<T>* src = other.Ptr<T>();
  if (src == nullptr) return;
  // The vector is attached only after its elements are copied; if copying throws it is freed here
  // and the member stays null, so the constructor's cleanup frees only attached vectors.
  ShapeVector<T>* v = NewVector<T>();
  try {
    *v = *src;
  } catch (...) {
    DeleteVector(v);
    throw;
  }
  Ptr<T>() = v;
}

Shapes::Shapes(const Shapes& other) : box_(other.box_), dirty_(other.dirty_) {
  try {
    CopyKind<Box<int>>(other);
    CopyKind<Polygon<int>>(other);
    CopyKind<Text>(other);
    CopyKind<Path<int>>(other);
    CopyKind<ShapeRepetition<Box<int>>>(other);
    CopyKind<ShapeRepetition<Polygon<int>>>(other);
  } catch (...) {
    // A throwing constructor never runs the destructor, so the vectors already attached are freed
    // here; kinds not yet reached are still null.
    ReleaseAll();
    throw;
  }
}

// Returns true when this store keeps a vector of a kind other lacks.
template <typename T>
bool Shapes::AssignKind(const Shapes& other) {
  const ShapeVector<T>* src = other.Ptr<T>();
  ShapeVector<T>*& mine = Ptr<T>();
  // A kind absent in other is kept as is; returning true lets operator= know other's box does not
  // cover it.
  if (src == nullptr) return mine != nullptr;
  if (mine == nullptr) mine = NewVector<T>();
  *mine = *src;
  return false;
}

Shapes& Shapes::operator=(const Shapes& other) {
  if (this == &other) return *this;
  bool kept = false;
  kept |= AssignKind<Box<int>>(other);
  kept |= AssignKind<Polygon<int>>(other);
  kept |= AssignKind<Text>(other);
  kept |= AssignKind<Path<int>>(other);
  kept |= AssignKind<ShapeRepetition<Box<int>>>(other);
  kept |= AssignKind<ShapeRepetition<Polygon<int>>>(other);
  box_ = other.box_;
  dirty_ = other.dirty_;
  // Suppose this store holds paths and other holds only boxes: the paths survive, other's box
  // misses them, so bit value 1 is set.
  if (kept) dirty_ |= kBoxDirty;
  return *this;
}

Shapes::Shapes(Shapes&& other) noexcept
    : boxes_(other.boxes_),
      polygons_(other.polygons_),
      texts_(other.texts_),
      paths_(other.paths_),
      box_repetitions_(other.box_repetitions_),
      polygon_repetitions_(other.polygon_repetitions_),
      box_(other.box_),
      dirty_(other.dirty_) {
  other.boxes_ = nullptr;
  other.polygons_ = nullptr;
  other.texts_ = nullptr;
  other.paths_ = nullptr;
  other.box_repetitions_ = nullptr;
  other.polygon_repetitions_ = nullptr;
  other.box_ = Box<int>();
  // Value 7 makes other look like a new store, whose next BoundingBox recomputes the zero box.
  other.dirty_ = kAllDirty;
}

Shapes& Shapes::operator=(Shapes&& other) noexcept {
  if (this == &other) return *this;
  // This store's vectors are freed first, so after the swaps other is left holding only nulls.
  ReleaseAll();
  std::swap(boxes_, other.boxes_);
  std::swap(polygons_, other.polygons_);
  std::swap(texts_, other.texts_);
  std::swap(paths_, other.paths_);
  std::swap(box_repetitions_, other.box_repetitions_);
  std::swap(polygon_repetitions_, other.polygon_repetitions_);
  box_ = other.box_;
  dirty_ = other.dirty_;
  other.box_ = Box<int>();
  other.dirty_ = kAllDirty;
  return *this;
}

void Shapes::ReleaseAll() {
  DeleteVector(boxes_);
  DeleteVector(polygons_);
  DeleteVector(texts_);
  DeleteVector(paths_);
  DeleteVector(box_repetitions_);
  DeleteVector(polygon_repetitions_);
}

void Shapes::Clear() {
  ReleaseAll();
  dirty_ |= kBoxDirty;
}

size_t Shapes::KindSize(int kind) const {
  switch (kind) {
    case kBoxElement:
      return Raw<Box<int>>().size();
    case kPolygonElement:
      return Raw<Polygon<int>>().size();
    case kTextElement:
      return Raw<Text>().size();
    case kPathElement:
      return Raw<Path<int>>().size();
    case kRepeatedBoxElement:
      return Raw<ShapeRepetition<Box<int>>>().size();
    case kRepeatedPolygonElement:
      return Raw<ShapeRepetition<Polygon<int>>>().size();
    default:
      return 0;
  }
}

// A repetition adds repetition.Size() copies, whereas KindSize counts it once.
uint64_t Shapes::Size(bool with_text) const {
  uint64_t n = 0;
  if (boxes_ != nullptr) n += boxes_->size();
  if (polygons_ != nullptr) n += polygons_->size();
  if (paths_ != nullptr) n += paths_->size();
  if (with_text && texts_ != nullptr) n += texts_->size();
  if (box_repetitions_ != nullptr) {
    for (const auto& r : *box_repetitions_) n += r.repetition.Size();
  }
  if (polygon_repetitions_ != nullptr) {
    for (const auto& r : *polygon_repetitions_) n += r.repetition.Size();
  }
  return n;
}

namespace {
Box<int> ElementBox(const Box<int>& b) { return b; }
Box<int> ElementBox(const Polygon<int>& p) { return p.BoundingBox(); }
Box<int> ElementBox(const Path<int>& p) {
  // The path's outline polygon is built here on demand, which is why a const BoundingBox still
  // changes path state.
  p.UpdatePolygon();
  return p.polygon_.BoundingBox();
}
template <typename S>
Box<int> ElementBox(const ShapeRepetition<S>& r) {
  return r.BoundingBox();
}

template <typename T>
void UniteKind(const ShapeVector<T>* v, Box<int>& box) {
  if (v == nullptr) return;
  Box<int> kind_box;
  // Each kind is united into its own box first, then into the total.
  for (const auto& e : *v) BoxUnion(kind_box, ElementBox(e));
  BoxUnion(box, kind_box);
}
}  // namespace

const Box<int>& Shapes::BoundingBox() const {
  if ((dirty_ & kBoxDirty) == 0) return box_;
  // Texts are not visited, so they never widen the box.
  Box<int> box;
  UniteKind(boxes_, box);
  UniteKind(polygons_, box);
  UniteKind(paths_, box);
  UniteKind(box_repetitions_, box);
  UniteKind(polygon_repetitions_, box);
  box_ = box;
  // Only bit value 1 is cleared; bits 2 and 4 belong to the cell's other caches and stay.
  dirty_ &= static_cast<uint8_t>(~kBoxDirty);
  return box_;
}

}  // namespace zoru2
