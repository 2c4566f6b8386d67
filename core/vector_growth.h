#ifndef ZORU_CORE_VECTOR_GROWTH_H_
#define ZORU_CORE_VECTOR_GROWTH_H_

#include <cstddef>
#include <new>

namespace zoru2 {

// ReserveLargeStep(v) below, before a run of `extra` appends (the copies of
// a repeated shape): room for all of them, the capacity growing at least eightfold past 1 MiB
// (twofold below). The caller bounds extra; when the large step cannot be
// had, exactly the room needed is taken, and a failure of that throws.
template <typename Vector>
void ReserveLargeStep(Vector& v, size_t extra) {
  constexpr size_t kFromBytes = size_t{1} << 20;
  constexpr size_t kFactor = 8;
  const size_t capacity = v.capacity();
  if (extra <= capacity - v.size()) return;
  const size_t needed = v.size() + extra;
  const bool large = capacity * sizeof(typename Vector::value_type) >= kFromBytes;
  if (capacity <= v.max_size() / kFactor) {
    const size_t step = capacity * (large ? kFactor : 2);
    try {
      v.reserve(step > needed ? step : needed);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  // A single append past a failed large step grows the vector as usual.
  if (extra > 1) v.reserve(needed);
}

// Call before each append to a store that may grow to millions of elements
// (a reader filling a layer). Once the vector's block reaches 1 MiB and is
// full, its capacity grows eightfold instead of twofold: every regrowth
// moves all elements into memory the kernel must fault in and zero page by
// page, so doubling touches about twice the final size, an eightfold step
// about 1.14 times. The capacity not yet used costs address space only, as
// its pages are never touched. When the large step cannot be had, the next
// append grows the vector as usual.
template <typename Vector>
void ReserveLargeStep(Vector& v) {
  ReserveLargeStep(v, 1);
}

}  // namespace zoru2

#endif  // ZORU_CORE_VECTOR_GROWTH_H_
