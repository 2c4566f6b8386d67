#ifndef ZORU_MODEL_PLACEMENT_H_
#define ZORU_MODEL_PLACEMENT_H_

#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/allocator.h"
#include "model/box.h"
#include "model/repetition.h"
#include "model/transformation.h"

namespace zoru2 {

template <typename T>
struct SinglePlacement;
template <typename T>
struct RepPlacement;

// How an instance places its cell. A placement is one of four records that
// all begin with the kind byte; there are no virtual functions, every query
// dispatches on the kind:
//
//   1  SinglePlacement<SimpleTransformation>  one copy, integer translation
//   2  SinglePlacement<Transformation>        one copy, general transformation
//   3  RepPlacement<SimpleTransformation>     translation + Repetition
//   4  RepPlacement<Transformation>           transformation + Repetition
//
// Kind 0 means "no placement": never allocated, but every query accepts it
// (no copies, identity, zero box). Each record is built in place in a
// zoru_malloc block of exactly its own size and owned through PlacementPtr,
// whose deleter destroys the repetition of kinds 3 and 4.
//
// Copy i of a repeated placement is the base transformation followed by a
// translation by the repetition's offset i: the offsets are in the placing
// cell's coordinates and are not transformed by the placement itself.
//
// All queries are read-only and safe from many threads at once.
struct Placement {
  enum Kind : uint8_t {
    kNone = 0,
    kSimple = 1,
    kGeneral = 2,
    kSimpleRepeated = 3,
    kGeneralRepeated = 4,
  };

  // Releases a record of any kind; ignores null.
  struct Deleter {
    void operator()(Placement* p) const noexcept;
  };

  uint8_t kind = kNone;

  // The transformation of copy i: a SimpleTransformation for kinds 1 and 3
  // (and unknown kinds), a Transformation for kinds 2 and 4. Out of range (i
  // >= Size()) gives the identity of the kind's type. Kind 3 adds the offset
  // with the 32-bit wrap (no saturation).
  TransformationVariant Trans(unsigned long i) const;
  // Number of copies: 1 for kinds 1 and 2, the repetition's size for 3 and
  // 4, 0 otherwise.
  unsigned long Size() const;
  // The box that covers child_box under every copy, without expanding the
  // repetition. Kinds 1 and 2 transform the box as given (the zero box
  // becomes a point box); kinds 3 and 4 give the zero box for an invalid
  // child box or a repetition without copies. Saturates at the 32-bit limits.
  Box<int> BoundingBox(const Box<int>& child_box) const;

  // A deep copy; null for null or an unknown kind.
  static std::unique_ptr<Placement, Deleter> CopyPlacement(const Placement* p);

  // This placement seen through an outer transformation (dispatches to the
  // record's TransformedImpl). Null for kind 0 or an unknown kind.
  std::unique_ptr<Placement, Deleter> Transformed(const TransformationVariant& outer) const;

  // The records of each kind (the caller checks kind first).
  template <typename T>
  const SinglePlacement<T>& AsSingle() const {
    return static_cast<const SinglePlacement<T>&>(*this);
  }
  template <typename T>
  const RepPlacement<T>& AsRepeated() const {
    return static_cast<const RepPlacement<T>&>(*this);
  }
  // The repetition of kinds 3 and 4; null for the others.
  const Repetition* GetRepetition() const;

  friend std::ostream& operator<<(std::ostream& os, const Placement& p);

  // A bare record of kind 0 is "no placement"; the kinds 1 to 4 are only
  // built through their records.
  Placement() = default;

 protected:
  explicit Placement(uint8_t k) : kind(k) {}
};

using PlacementPtr = std::unique_ptr<Placement, Placement::Deleter>;

template <typename T>
struct SinglePlacement : Placement {
  T trans;

  explicit SinglePlacement(const T& t)
      : Placement(std::is_same_v<T, SimpleTransformation> ? kSimple : kGeneral), trans(t) {}

  // This placement under an outer SimpleTransformation or Transformation.
  template <typename Outer>
  PlacementPtr TransformedImpl(const Outer& outer) const;
};

template <typename T>
struct RepPlacement : Placement {
  T trans;
  Repetition repetition;

  RepPlacement(const T& t, Repetition r)
      : Placement(std::is_same_v<T, SimpleTransformation> ? kSimpleRepeated : kGeneralRepeated),
        trans(t),
        repetition(std::move(r)) {}

  template <typename Outer>
  PlacementPtr TransformedImpl(const Outer& outer) const;
};

// Allocates a record of type R with zoru_malloc and constructs it from args;
// the block is released if construction throws.
template <typename R, typename... Args>
PlacementPtr MakePlacement(Args&&... args) {
  void* p = zoru_malloc(sizeof(R));
  if (p == nullptr) throw std::bad_alloc();
  try {
    return PlacementPtr(::new (p) R(std::forward<Args>(args)...));
  } catch (...) {
    zoru_free(p);
    throw;
  }
}

}  // namespace zoru2

#endif  // ZORU_MODEL_PLACEMENT_H_
