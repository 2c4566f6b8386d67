#ifndef ZORU_MODEL_POLYGON_CONVERT_H_
#define ZORU_MODEL_POLYGON_CONVERT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "core/vector_reserve.h"
#include "model/box.h"
#include "model/point_array.h"
#include "model/polygon.h"
#include "model/shape_type.h"

namespace zoru2 {

namespace detail {
template <typename Ring>
bool IsAxisParallelQuad(const Ring& ring) {
  if (ring.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % 4];
    if (a.x != b.x && a.y != b.y) return false;
  }
  return true;
}
}  // namespace detail

// Appends the output rings of a geometry engine (a vector of point vectors)
// to polygons and boxes.
//  - kind != 0: the rings are compressed Manhattan rings of that kind; a
//    2-point ring becomes the box it spans, any other ring a polygon that
//    keeps its points as given (class 1, no clean-up).
//  - kind == 0: a 4-point ring with four axis-parallel edges becomes the box
//    spanned by its first and third points; any other ring a polygon cleaned,
//    classified and compressed as by Polygon<int>::Init with the clean bit. A
//    ring that cleans to nothing still appends an empty polygon, so the
//    output keeps one entry per input ring.
// Tag (HalfManhattanType or OrdinaryType) selects nothing here: both give the
// same result. Rings above 2^32 - 1 points throw std::length_error.
template <typename Tag, typename T, typename Rings>
void ToZoruPolygonVec(Rings& rings, ManhattanCompressType kind,
                      std::vector<Polygon<T>, Allocator<Polygon<T>>>& polygons,
                      std::vector<Box<T>, Allocator<Box<T>>>& boxes) {
  static_assert(std::is_same_v<T, int>, "engine output converts to int polygons");
  size_t box_count = 0;
  for (const auto& ring : rings) {
    if (kind != kNoCompress ? ring.size() == 2 : detail::IsAxisParallelQuad(ring)) ++box_count;
  }
  ReserveForAppend(boxes, box_count);
  ReserveForAppend(polygons, rings.size() - box_count);
  const PointsFlag flag = kind != kNoCompress ? PointsFlag(kind, kManhattan, true)
                                              : PointsFlag(PointsFlag::kCleanPoints);
  for (const auto& ring : rings) {
    if (kind != kNoCompress && ring.size() == 2) {
      boxes.emplace_back(Point<int>(ring[0]), Point<int>(ring[1]));
    } else if (kind == kNoCompress && detail::IsAxisParallelQuad(ring)) {
      boxes.emplace_back(Point<int>(ring[0]), Point<int>(ring[2]));
    } else {
      if (ring.size() > UINT32_MAX) throw std::length_error("ring above 2^32 - 1 points");
      const uint32_t n = static_cast<uint32_t>(ring.size());
      polygons.emplace_back(ring.data(), n, flag);
    }
  }
}

}  // namespace zoru2

#endif  // ZORU_MODEL_POLYGON_CONVERT_H_
