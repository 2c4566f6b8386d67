#ifndef ZORU_MODEL_RING_TYPES_H_
#define ZORU_MODEL_RING_TYPES_H_

#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/point.h"

namespace zoru2 {

// The output form of the kernels' ring builders: one point vector per ring,
// appended in the order in which the rings close.
using IntRing = std::vector<Point<int>, Allocator<Point<int>>>;
using IntRings = std::vector<IntRing, Allocator<IntRing>>;

// Replaces what out held by one ring of (x, y) doubles per ring of rings,
// in order: a ring kept from before would run into the new points.
template <typename Rings>
void ReplaceWithDoubleRings(const Rings& rings,
                            std::vector<std::vector<std::pair<double, double>>>& out) {
  out.resize(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    auto& o = out[i];
    o.clear();
    o.reserve(rings[i].size());
    for (const auto& p : rings[i]) o.emplace_back(p.x, p.y);
  }
}

}  // namespace zoru2

#endif  // ZORU_MODEL_RING_TYPES_H_
