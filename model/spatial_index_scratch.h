#ifndef ZORU_MODEL_SPATIAL_INDEX_SCRATCH_H_
#define ZORU_MODEL_SPATIAL_INDEX_SCRATCH_H_

#include <cstddef>
#include <new>
#include <type_traits>

#include "core/allocator.h"

namespace zoru2 {

// Asks for huge pages over the whole 2 MB pages inside [p, p + bytes) when
// that is at least a few of them: a fresh array is then faulted in 2 MB at a
// time instead of 4 KB. Only advice; the contents are unchanged.
void AdviseHugePages(void* p, size_t bytes);

// A scratch array of trivially copyable values left uninitialised, for the
// large temporary arrays of index builds: the tasks that fill it touch its
// pages first, each its own part, where a vector would have the calling
// thread zero them all (fresh pages are most of what such arrays cost).
template <typename T>
class ScratchArray {
 public:
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  explicit ScratchArray(size_t n)
      : data_(n == 0 ? nullptr : static_cast<T*>(detail::AllocateArray(n, sizeof(T)))) {
    AdviseHugePages(data_, n * sizeof(T));
  }
  ~ScratchArray() {
    if (data_ != nullptr) zoru_free(data_);
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  void Set(size_t i, const T& value) { new (data_ + i) T(value); }
  const T& operator[](size_t i) const { return data_[i]; }
  T* data() { return data_; }
  const T* data() const { return data_; }

 private:
  T* data_;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_SPATIAL_INDEX_SCRATCH_H_
