#ifndef ZORU_MODEL_PATH_H_
#define ZORU_MODEL_PATH_H_

#include <cmath>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <vector>

#include "core/allocator.h"
#include "model/point.h"
#include "model/polygon.h"

namespace zoru2 {

template <typename T>
class Path;

// The vector divided by its length, or unchanged when the length is below
// 1e-9.
template <typename T>
Point<T> Unit(const Point<T>& v) {
  static_assert(std::is_floating_point_v<T>, "Unit works on double vectors");
  const double len = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
  if (len < 1e-9) return v;
  return Point<T>(v.x / len, v.y / len);
}

// A centre line with a width and two end extensions (database units).
//
// points_ (count_ points, from zoru_malloc, owned), width_ the full width,
// begin_extension_/end_extension_ how far the outline reaches beyond the first
// and last point. polygon_ caches the outline; it is empty until
// UpdatePolygon builds it and is never carried over by copies or moves.
// Like the polygon box, the cache is mutable: a path must not be used from
// two threads while its outline may be built.
//
// The fields are public for the format readers, which fill them directly;
// whoever changes the points or the width empties polygon_ (ResetOutline).
template <>
class Path<int> {
 public:
  Point<int>* points_ = nullptr;
  uint32_t count_ = 0;
  int32_t width_ = 0;
  int32_t begin_extension_ = 0;
  int32_t end_extension_ = 0;
  mutable Polygon<int> polygon_;

  Path() = default;
  // Copies the points.
  Path(const Point<int>* points, uint32_t count, int32_t width, int32_t begin_extension,
       int32_t end_extension);
  Path(const Path& other);
  Path& operator=(const Path& other);
  Path(Path&& other) noexcept;
  Path& operator=(Path&& other) noexcept;
  ~Path();

  // Takes ownership of points (count points from zoru_malloc, or null for
  // 0), replacing the path's points and emptying the outline cache.
  void Init(Point<int>* points, uint32_t count, int32_t width, int32_t begin_extension,
            int32_t end_extension);

  // Builds the outline into polygon_ when the cache is empty. Half the width
  // (width_ / 2, integer division: an odd width loses one unit) on each side,
  // mitred joins, up to three points on the outer side of turns sharper than
  // 90 degrees (on both sides where the path turns straight back, so the
  // outline reaches H beyond the turning point), the extensions along the
  // first and last segment. An outline
  // that cleans down to nothing leaves the cache empty. Outline coordinates
  // are rounded without saturation: callers keep paths well inside the
  // 32-bit range.
  void UpdatePolygon() const;
  // The outline points of a one-point path, appended to out: the two points
  // (x, y +- H) when both extensions are 0 (which clean to nothing), else the
  // four corners of the box from (x - B, y - H) to (x + E, y + H).
  void ConvertSinglePoint(std::vector<Point<int>, Allocator<Point<int>>>& out) const;
  // Frees and empties the cached outline.
  void ResetOutline() const { polygon_ = Polygon<int>(); }

  uint32_t count() const { return count_; }
  const Point<int>* points() const { return points_; }

  // Same points, width and extensions (the outline cache is not compared).
  friend bool operator==(const Path& a, const Path& b);
  friend bool operator!=(const Path& a, const Path& b) { return !(a == b); }
  // "path[w<width>b<begin>e<end>](x,y)..."
  friend std::ostream& operator<<(std::ostream& os, const Path& p);

 private:
  void Release();
  void TakeFrom(Path& other) noexcept;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_PATH_H_
