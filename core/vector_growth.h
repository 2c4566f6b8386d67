#ifndef ZORU_CORE_VECTOR_GROWTH_H_
#define ZORU_CORE_VECTOR_GROWTH_H_

#include <cstddef>
#include <new>

namespace zoru2 {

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
  constexpr size_t kFromBytes = size_t{1} << 20;
  constexpr size_t kFactor = 8;
  const size_t capacity = v.capacity();
  if (v.size() < capacity || capacity * sizeof(typename Vector::value_type) < kFromBytes ||
      capacity > v.max_size() / kFactor) {
    return;
  }
  try {
    v.reserve(capacity * kFactor);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace zoru2

#endif  // ZORU_CORE_VECTOR_GROWTH_H_
