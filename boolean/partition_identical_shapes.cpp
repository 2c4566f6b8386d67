/*
 * Splits the box or polygon pointers of two sides by the shapes' values. A table keyed on a's
 * shapes counts how many of b's shapes match each entry, and b's shapes with no match go into a
 * second table. The three output sets are then filled from these two tables. The hash and equality
 * functors compare the pointed-to shapes, never the pointer values.
 */
#include "boolean/partition_identical_shapes.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace zoru2 {
namespace {

size_t HashBox(const Box<int>& b) {
  constexpr size_t kGolden = 0x9e3779b9;
  const int64_t c[4] = {b.low.y, b.low.x, b.high.y, b.high.x};
  size_t h = static_cast<size_t>(c[0]) + kGolden;
  // Each step mixes shifted copies of the running hash with the next coordinate, so order matters:
  // a box with x and y swapped usually hashes differently.
  for (int i = 1; i < 4; ++i) h ^= (h >> 2) + (h << 6) + static_cast<size_t>(c[i]) + kGolden;
  return h;
}

}  // namespace

size_t PtrHash<Box<int>>::operator()(const Box<int>* b) const { return HashBox(*b); }

size_t PtrHash<Polygon<int>>::operator()(const Polygon<int>* p) const {
  // Every x and y of a compressed ring is among its stored points.
  return HashBox(p->box_.IsValid() ? p->box_ : GetBoundingBox(p->points(), p->count()));
}

bool PtrEqual<Polygon<int>>::operator()(const Polygon<int>* a, const Polygon<int>* b) const {
  if (a == b) return true;
  // Flag bits above the low five take no part in equality.
  if (a->count() != b->count() || (a->flags_ & 0x1F) != (b->flags_ & 0x1F)) return false;
  // Empty rings compare equal without reading their points.
  return a->count() == 0 ||
         std::memcmp(a->points(), b->points(), sizeof(Point<int>) * a->count()) == 0;
}

template <typename S>
void PartitionIdenticalShapes(const std::vector<const S*, Allocator<const S*>>& a,
                              const std::vector<const S*, Allocator<const S*>>& b, ShapeSet& a_only,
                              ShapeSet& b_only, ShapeSet& common) {
  using Map = std::unordered_map<const S*, uint32_t, PtrHash<S>, PtrEqual<S>,
                                 Allocator<std::pair<const S* const, uint32_t>>>;
  using Set = std::unordered_set<const S*, PtrHash<S>, PtrEqual<S>, Allocator<const S*>>;
  // A duplicate within a is not inserted again, so the first equal pointer stands for all of them.
  Map ta(a.size());
  for (const S* s : a) ta.emplace(s, 0);
  Set tb;
  for (const S* s : b) {
    auto it = ta.find(s);
    if (it != ta.end()) {
      ++it->second;
    } else {
      // A duplicate within b is kept once.
      tb.insert(s);
    }
  }
  auto pick = [](ShapeSet & set) -> auto& {
    if constexpr (std::is_same_v<S, Box<int>>) {
      return set.boxes_;
    } else {
      return set.polygons_;
    }
  };
  // Every entry of ta could land in common, so this reserve is an upper bound.
  pick(common).reserve(pick(common).size() + ta.size());
  for (const auto& [s, hits] : ta) pick(hits > 0 ? common : a_only).push_back(s);
  for (const S* s : tb) pick(b_only).push_back(s);
}

// The template is defined only here, so both shape kinds are instantiated explicitly.
template void PartitionIdenticalShapes<Box<int>>(
    const std::vector<const Box<int>*, Allocator<const Box<int>*>>&,
    const std::vector<const Box<int>*, Allocator<const Box<int>*>>&, ShapeSet&, ShapeSet&,
    ShapeSet&);
template void PartitionIdenticalShapes<Polygon<int>>(
    const std::vector<const Polygon<int>*, Allocator<const Polygon<int>*>>&,
    const std::vector<const Polygon<int>*, Allocator<const Polygon<int>*>>&, ShapeSet&, ShapeSet&,
    ShapeSet&);

}  // namespace zoru2
