#ifndef ZORU_BOOLEAN_PARTITION_IDENTICAL_SHAPES_H_
#define ZORU_BOOLEAN_PARTITION_IDENTICAL_SHAPES_H_

#include <cstddef>
#include <vector>

#include "boolean/shape_set.h"
#include "core/allocator.h"
#include "model/box.h"
#include "model/polygon.h"

namespace zoru2 {

// Hash and equality of shape pointers by the shapes' values, for the tables
// that find shapes two layers hold identically. A box hashes its bottom,
// left, top and right; a polygon its bounding box (computed from the points
// when the cache is stale, without writing the cache, so several threads may
// hash one polygon). Two polygons are equal when they are the same object or
// store the same points in the same form (count, compress kind, edge class):
// a ring stored from another start vertex is not identical.
template <typename S>
struct PtrHash;
template <typename S>
struct PtrEqual;

template <>
struct PtrHash<Box<int>> {
  size_t operator()(const Box<int>* b) const;
};
template <>
struct PtrHash<Polygon<int>> {
  size_t operator()(const Polygon<int>* p) const;
};
template <>
struct PtrEqual<Box<int>> {
  bool operator()(const Box<int>* a, const Box<int>* b) const { return *a == *b; }
};
template <>
struct PtrEqual<Polygon<int>> {
  bool operator()(const Polygon<int>* a, const Polygon<int>* b) const;
};

// Splits the shapes of a and b into those only a holds, those only b holds
// and those both hold (a's pointer), appending to the boxes_ (S = Box<int>)
// or polygons_ (S = Polygon<int>) of the three sets. Equal shapes within one
// side count once. The order of the appended pointers carries no meaning.
template <typename S>
void PartitionIdenticalShapes(const std::vector<const S*, Allocator<const S*>>& a,
                              const std::vector<const S*, Allocator<const S*>>& b, ShapeSet& a_only,
                              ShapeSet& b_only, ShapeSet& common);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_PARTITION_IDENTICAL_SHAPES_H_
