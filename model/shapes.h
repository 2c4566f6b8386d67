#ifndef ZORU_MODEL_SHAPES_H_
#define ZORU_MODEL_SHAPES_H_

#include <cstdint>
#include <iterator>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/element.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/text.h"

namespace zoru2 {

template <typename T>
using ShapeVector = std::vector<T, Allocator<T>>;

// The kind number (ElementType) of each stored shape type; also the order of
// the six vectors of a Shapes store.
template <typename T>
struct ShapeKind;
template <>
struct ShapeKind<Box<int>> : std::integral_constant<int, kBoxElement> {};
template <>
struct ShapeKind<Polygon<int>> : std::integral_constant<int, kPolygonElement> {};
template <>
struct ShapeKind<Text> : std::integral_constant<int, kTextElement> {};
template <>
struct ShapeKind<Path<int>> : std::integral_constant<int, kPathElement> {};
template <>
struct ShapeKind<ShapeRepetition<Box<int>>> : std::integral_constant<int, kRepeatedBoxElement> {};
template <>
struct ShapeKind<ShapeRepetition<Polygon<int>>>
    : std::integral_constant<int, kRepeatedPolygonElement> {};

// Everything one cell holds on one layer: one vector per shape kind, each
// absent (null) until something of its kind is stored, a cached bounding box
// and dirty bits. A store is six pointers, a box and a byte.
//
// Writers (readers, boolean output, flattening) use the pointer of the kind
// directly: create the vector when null (NewVector, or Mutable<T>()), append,
// and set dirty bit value 1 (kBoxDirty). Readers use Raw<T>(), which gives a
// shared empty vector for an absent kind. An absent vector and a present
// empty one mean the same.
//
// dirty_: value 1 means the cached box is stale; a new store has 7; the
// values 2 and 4 are carried by copies and assignments for the cell's caches.
//
// Not thread-safe: BoundingBox() is const but refreshes the cached box and
// the caches of the polygons and paths it visits. Several threads may read
// one store only while its box and path outlines are current.
class Shapes {
 public:
  static constexpr uint8_t kBoxDirty = 1;
  static constexpr uint8_t kAllDirty = 7;

  ShapeVector<Box<int>>* boxes_ = nullptr;
  ShapeVector<Polygon<int>>* polygons_ = nullptr;
  ShapeVector<Text>* texts_ = nullptr;
  ShapeVector<Path<int>>* paths_ = nullptr;
  ShapeVector<ShapeRepetition<Box<int>>>* box_repetitions_ = nullptr;
  ShapeVector<ShapeRepetition<Polygon<int>>>* polygon_repetitions_ = nullptr;
  mutable Box<int> box_;
  mutable uint8_t dirty_ = kAllDirty;

  Shapes() = default;
  // Copies every present kind (a present empty vector stays present), the
  // cached box and the dirty bits. Path copies start without an outline.
  Shapes(const Shapes& other);
  // Copy-assigns every kind present in other; kinds other lacks keep their
  // elements. The cached box and dirty bits come from other, but when this
  // store kept a kind of its own the box is marked stale (bit value 1), since
  // other's box does not cover those shapes.
  Shapes& operator=(const Shapes& other);
  // Take over other's vectors, cached box and dirty bits; other is left
  // without vectors (zero box, dirty 7).
  Shapes(Shapes&& other) noexcept;
  Shapes& operator=(Shapes&& other) noexcept;
  ~Shapes() { ReleaseAll(); }

  // Destroys every vector with its elements and sets dirty bit value 1; the
  // box is recomputed (as the zero box) on the next BoundingBox.
  void Clear();

  // The stored vector of kind T, or a shared empty one when absent.
  template <typename T>
  const ShapeVector<T>& Raw() const {
    const ShapeVector<T>* v = Ptr<T>();
    return v != nullptr ? *v : EmptyVector<T>();
  }
  // The pointer member of kind T.
  template <typename T>
  ShapeVector<T>*& Ptr() {
    return PtrOf<T>(*this);
  }
  template <typename T>
  const ShapeVector<T>* Ptr() const {
    return PtrOf<T>(const_cast<Shapes&>(*this));
  }
  // The vector of kind T for writing: created when absent, and the cached box
  // marked stale (the caller is about to change it).
  template <typename T>
  ShapeVector<T>& Mutable() {
    ShapeVector<T>*& v = Ptr<T>();
    if (v == nullptr) v = NewVector<T>();
    dirty_ |= kBoxDirty;
    return *v;
  }

  // Boxes + polygons + paths (+ texts when with_text) + every copy of every
  // repeated box and polygon.
  uint64_t Size(bool with_text) const;
  // Stored elements of one kind (an ElementType value; a repeated shape
  // counts once); 0 for any other value.
  size_t KindSize(int kind) const;
  bool IsEmpty() const { return Size(true) == 0; }

  // The box of all shapes (texts never count), recomputed when dirty bit
  // value 1 is set; the zero box when there is nothing. Single-point boxes
  // (a polygon whose points coincide) do not widen it; line boxes do.
  const Box<int>& BoundingBox() const;

  // Moves every element of other into this store, kind by kind. An empty
  // other changes nothing anywhere. Otherwise an empty target kind takes
  // over other's buffer whole, a non-empty one gets other's elements
  // appended in order; other is left with six present, empty vectors.
  template <typename S = Shapes>
  void Merge(S&& other) {
    static_assert(std::is_same_v<S, Shapes>, "Merge takes a Shapes by rvalue");
    if (other.Size(true) == 0) return;
    MergeData<kBoxElement>(std::move(other));
    MergeData<kPolygonElement>(std::move(other));
    MergeData<kTextElement>(std::move(other));
    MergeData<kPathElement>(std::move(other));
    MergeData<kRepeatedBoxElement>(std::move(other));
    MergeData<kRepeatedPolygonElement>(std::move(other));
    dirty_ |= kBoxDirty;
  }
  // The same for the one kind k (0 to 5).
  template <int k>
  void MergeData(Shapes&& other);
  // Makes room, kind by kind, for what this store holds plus everything the
  // stores in sources hold, so that merging them in moves each kind once.
  void ReserveForMerge(const std::vector<const Shapes*>& sources) {
    ReserveData<kBoxElement>(sources);
    ReserveData<kPolygonElement>(sources);
    ReserveData<kTextElement>(sources);
    ReserveData<kPathElement>(sources);
    ReserveData<kRepeatedBoxElement>(sources);
    ReserveData<kRepeatedPolygonElement>(sources);
  }
  template <int k>
  void ReserveData(const std::vector<const Shapes*>& sources);

  // A new empty vector in a block from zoru_malloc; release with
  // DeleteVector.
  template <typename T>
  static ShapeVector<T>* NewVector() {
    void* p = zoru_malloc(sizeof(ShapeVector<T>));
    if (p == nullptr) throw std::bad_alloc();
    return ::new (p) ShapeVector<T>();
  }
  template <typename T>
  static void DeleteVector(ShapeVector<T>*& v) {
    if (v != nullptr) zoru_delete(v);
    v = nullptr;
  }

 private:
  template <typename T>
  static ShapeVector<T>*& PtrOf(Shapes& s);
  // One empty vector per T for the whole process (the library and the
  // programs share this inline function's static).
  template <typename T>
  static const ShapeVector<T>& EmptyVector() {
    static const ShapeVector<T> empty;
    return empty;
  }
  template <typename T>
  void CopyKind(const Shapes& other);
  template <typename T>
  bool AssignKind(const Shapes& other);
  void ReleaseAll();
};

template <typename T>
ShapeVector<T>*& Shapes::PtrOf(Shapes& s) {
  if constexpr (std::is_same_v<T, Box<int>>) {
    return s.boxes_;
  } else if constexpr (std::is_same_v<T, Polygon<int>>) {
    return s.polygons_;
  } else if constexpr (std::is_same_v<T, Text>) {
    return s.texts_;
  } else if constexpr (std::is_same_v<T, Path<int>>) {
    return s.paths_;
  } else if constexpr (std::is_same_v<T, ShapeRepetition<Box<int>>>) {
    return s.box_repetitions_;
  } else {
    static_assert(std::is_same_v<T, ShapeRepetition<Polygon<int>>>, "not a stored shape type");
    return s.polygon_repetitions_;
  }
}

// The stored type of kind k.
template <int k>
using ShapeOfKind =
    std::tuple_element_t<k, std::tuple<Box<int>, Polygon<int>, Text, Path<int>,
                                       ShapeRepetition<Box<int>>, ShapeRepetition<Polygon<int>>>>;

template <int k>
void Shapes::MergeData(Shapes&& other) {
  using T = ShapeOfKind<k>;
  ShapeVector<T>*& theirs = other.Ptr<T>();
  if (theirs == nullptr) theirs = NewVector<T>();
  if (theirs->empty()) return;
  ShapeVector<T>*& mine = Ptr<T>();
  if (mine == nullptr) mine = NewVector<T>();
  if (mine->empty()) {
    // Take the buffer whole: the elements stay where they are.
    *mine = std::move(*theirs);
    ShapeVector<T>().swap(*theirs);
  } else {
    mine->insert(mine->end(), std::make_move_iterator(theirs->begin()),
                 std::make_move_iterator(theirs->end()));
    // Released at once, not with the other store: merging many large stores
    // in a row then holds about one copy of the data, not two.
    ShapeVector<T>().swap(*theirs);
  }
  dirty_ |= kBoxDirty;
}

template <int k>
void Shapes::ReserveData(const std::vector<const Shapes*>& sources) {
  using T = ShapeOfKind<k>;
  ShapeVector<T>*& mine = Ptr<T>();
  size_t total = mine == nullptr ? 0 : mine->size();
  int filled = total != 0 ? 1 : 0;
  for (const Shapes* source : sources) {
    const ShapeVector<T>* theirs = source->Ptr<T>();
    if (theirs != nullptr && !theirs->empty()) {
      total += theirs->size();
      ++filled;
    }
  }
  // A single filled store is taken over whole by the merge: nothing to move.
  if (filled < 2) return;
  if (mine == nullptr) mine = NewVector<T>();
  mine->reserve(total);
}

}  // namespace zoru2

#endif  // ZORU_MODEL_SHAPES_H_
