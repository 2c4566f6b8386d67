#ifndef ZORU_MODEL_POINT_ARRAY_H_
#define ZORU_MODEL_POINT_ARRAY_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/allocator.h"
#include "model/point.h"

namespace zoru2 {

// Releases memory from zoru_malloc; for unique pointers to point arrays.
struct ZoruFreeDeleter {
  void operator()(void* p) const noexcept { zoru_free(p); }
};
using PointArray = std::unique_ptr<Point<int>[], ZoruFreeDeleter>;

// An uninitialised array of n points from zoru_malloc; null for n = 0. Throws
// std::bad_alloc on exhaustion or when n points do not fit in 64 bits.
inline Point<int>* AllocatePoints(uint64_t n) {
  if (n == 0) return nullptr;
  if (n > UINT64_MAX / sizeof(Point<int>)) throw std::bad_alloc();
  void* p = zoru_malloc(n * sizeof(Point<int>));
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<Point<int>*>(p);
}

// A new zoru_malloc array holding a copy of n points; null for n = 0.
inline Point<int>* CopyPoints(const Point<int>* src, uint64_t n) {
  Point<int>* p = AllocatePoints(n);
  if (n != 0) std::memcpy(static_cast<void*>(p), src, n * sizeof(Point<int>));
  return p;
}

}  // namespace zoru2

#endif  // ZORU_MODEL_POINT_ARRAY_H_
