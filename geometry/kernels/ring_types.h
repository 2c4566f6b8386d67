#ifndef ZORU_GEOMETRY_KERNELS_RING_TYPES_H_
#define ZORU_GEOMETRY_KERNELS_RING_TYPES_H_

#include <vector>

#include "core/allocator.h"
#include "model/point.h"

namespace zoru2 {

// The output form of the kernels' ring builders: one point vector per ring,
// appended in the order in which the rings close.
using IntRing = std::vector<Point<int>, Allocator<Point<int>>>;
using IntRings = std::vector<IntRing, Allocator<IntRing>>;

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_RING_TYPES_H_
