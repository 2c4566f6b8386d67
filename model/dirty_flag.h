#ifndef ZORU_MODEL_DIRTY_FLAG_H_
#define ZORU_MODEL_DIRTY_FLAG_H_

#include <cstdint>

namespace zoru2 {

// Staleness marks of a cell's derived data, combined and tested bit by bit.
// Writers only set bits; the operation that rebuilds a piece of data is the
// only one that clears its bit.
enum DirtyFlag : uint8_t {
  kNotDirty = 0,
  kBoundingBoxDirty = 1,   // a cached per-layer box is stale
  kSpatialIndexDirty = 2,  // a per-layer spatial index is stale
  kLayerListDirty = 4,     // the cell's sorted layer list is stale
  kBoundingBoxSpatialIndexDirty = 3,
  kAllDirty = 7,
};

constexpr DirtyFlag operator|(DirtyFlag a, DirtyFlag b) {
  return static_cast<DirtyFlag>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr DirtyFlag operator&(DirtyFlag a, DirtyFlag b) {
  return static_cast<DirtyFlag>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr DirtyFlag operator~(DirtyFlag a) {
  return static_cast<DirtyFlag>(~static_cast<uint8_t>(a) & 7);
}
constexpr DirtyFlag& operator|=(DirtyFlag& a, DirtyFlag b) { return a = a | b; }
constexpr DirtyFlag& operator&=(DirtyFlag& a, DirtyFlag b) { return a = a & b; }

}  // namespace zoru2

#endif  // ZORU_MODEL_DIRTY_FLAG_H_
