#ifndef ZORU_MODEL_LAYER_H_
#define ZORU_MODEL_LAYER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>

namespace zoru2 {

// The key of every per-layer map: a layer number and a data type number.
// Ordered by layer, then datatype, both unsigned.
struct Layer {
  uint32_t layer = 0;
  uint32_t datatype = 0;

  friend constexpr bool operator==(const Layer& a, const Layer& b) {
    return a.layer == b.layer && a.datatype == b.datatype;
  }
  friend constexpr bool operator!=(const Layer& a, const Layer& b) { return !(a == b); }
  friend constexpr bool operator<(const Layer& a, const Layer& b) {
    return a.layer < b.layer || (a.layer == b.layer && a.datatype < b.datatype);
  }
  friend constexpr bool operator>(const Layer& a, const Layer& b) { return b < a; }
  friend constexpr bool operator<=(const Layer& a, const Layer& b) { return !(b < a); }
  friend constexpr bool operator>=(const Layer& a, const Layer& b) { return !(a < b); }

  // "layer/datatype", the form used in logs and dumps.
  friend std::ostream& operator<<(std::ostream& os, const Layer& l) {
    return os << l.layer << '/' << l.datatype;
  }
};

}  // namespace zoru2

// The two fields read as one 64-bit number: layer in the low half, datatype in
// the high half.
template <>
struct std::hash<zoru2::Layer> {
  size_t operator()(const zoru2::Layer& l) const noexcept {
    return static_cast<size_t>(static_cast<uint64_t>(l.layer) |
                               (static_cast<uint64_t>(l.datatype) << 32));
  }
};

#endif  // ZORU_MODEL_LAYER_H_
