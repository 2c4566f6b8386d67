#ifndef ZORU_GEOMETRY_KERNELS_RING_SIMPLE_H_
#define ZORU_GEOMETRY_KERNELS_RING_SIMPLE_H_

#include <cstddef>

#include "model/point.h"

namespace zoru2 {

template <typename T>
class Polygon;

// True when the closed ring is simple: after dropping repeated points (a
// closing point equal to the first included), consecutive edges share only
// their common vertex, none folds back onto the one before it, and no other
// two edges meet. Only then does every fill rule read the ring alike (its
// winding is 0 or 1 in one sense). A ring of fewer than 3 distinct points
// is not simple.
//
// False may also mean "not worth testing further": a ring that needs more
// than a few edge-pair tests per edge is reported as not simple, which
// callers must treat as safe (they then take the general, slower path).
// Rings of a dozen points or fewer are tested pair by pair without
// allocating; longer ones by sorted x ranges. Exact (128-bit products).
// Safe from several threads; the polygon's cached box is not read.
bool RingIsSimple(const Polygon<int>& polygon);
template <typename T>
bool RingIsSimple(const Point<T>* points, size_t count);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_RING_SIMPLE_H_
