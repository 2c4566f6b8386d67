#ifndef ZORU_MODEL_ELEMENT_H_
#define ZORU_MODEL_ELEMENT_H_

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "core/allocator.h"

namespace zoru2 {

// Kinds of stored object. 0..5 are also the order of the six shape vectors of
// a Shapes store.
enum ElementType : uint8_t {
  kBoxElement = 0,
  kPolygonElement = 1,
  kTextElement = 2,
  kPathElement = 3,
  kRepeatedBoxElement = 4,
  kRepeatedPolygonElement = 5,
  kInstanceElement = 6,
};

using ElementTypeSet = std::unordered_set<ElementType, std::hash<ElementType>,
                                          std::equal_to<ElementType>, Allocator<ElementType>>;

// A reference to one stored shape or instance packed into 64 bits: the kind in
// the top 3 bits, the address in the low 61. Owns nothing; valid while the
// object is neither moved nor destroyed (any write to the cell's shape or
// instance vectors invalidates it).
class Element {
 public:
  static constexpr uint64_t kNone = 0xE000000000000000ull;
  static constexpr uint64_t kAddressMask = 0x1FFFFFFFFFFFFFFFull;

  // All kinds, and the kinds that have an area (no texts, no instances).
  // Inline statics: built once per process at load time, shared by the
  // library and the programs.
  static inline const ElementTypeSet kAllTypes{kBoxElement,          kPolygonElement,
                                               kTextElement,         kPathElement,
                                               kRepeatedBoxElement,  kRepeatedPolygonElement,
                                               kInstanceElement};
  static inline const ElementTypeSet kElementWithAreaTypes{
      kBoxElement, kPolygonElement, kPathElement, kRepeatedBoxElement, kRepeatedPolygonElement};

  constexpr Element() = default;
  constexpr explicit Element(uint64_t value) : value_(value) {}
  Element(ElementType type, const void* address)
      : value_((static_cast<uint64_t>(type) << 61) |
               (reinterpret_cast<uint64_t>(address) & kAddressMask)) {}

  ElementType type() const { return static_cast<ElementType>(value_ >> 61); }
  bool IsNone() const { return value_ == kNone; }
  uint64_t value() const { return value_; }
  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(value_ & kAddressMask);
  }

  bool operator==(const Element& o) const { return value_ == o.value_; }
  bool operator!=(const Element& o) const { return value_ != o.value_; }

 private:
  uint64_t value_ = kNone;
};

}  // namespace zoru2

template <>
struct std::hash<zoru2::Element> {
  size_t operator()(const zoru2::Element& e) const noexcept { return e.value(); }
};

#endif  // ZORU_MODEL_ELEMENT_H_
