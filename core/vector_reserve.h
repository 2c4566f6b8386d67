#ifndef ZORU_CORE_VECTOR_RESERVE_H_
#define ZORU_CORE_VECTOR_RESERVE_H_

#include <algorithm>
#include <cstddef>

namespace zoru2 {

// Makes room for `extra` more elements before a run of appends. Unlike
// v.reserve(v.size() + extra), which reallocates to the exact size on every
// call and turns repeated appends into quadratic copying, this grows the
// capacity at least geometrically.
template <typename Vector>
void ReserveForAppend(Vector& v, size_t extra) {
  const size_t needed = v.size() + extra;
  if (needed <= v.capacity()) return;
  v.reserve(std::max(needed, v.capacity() * 2));
}

}  // namespace zoru2

#endif  // ZORU_CORE_VECTOR_RESERVE_H_
