#ifndef ZORU_CORE_ALLOCATOR_H_
#define ZORU_CORE_ALLOCATOR_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace zoru2 {

// The allocation entry points every container of the library goes through.
// zoru_malloc returns null on exhaustion and never throws or logs.
void* zoru_malloc(uint64_t size);
void zoru_free(void* p);
// Asks the allocator to hand freed memory back to the system.
void zoru_malloc_trim();

// While at least one scope built with a true argument lives (on any thread),
// the allocator backs the blocks it newly takes from the system with huge OS
// pages (transparent huge pages where the kernel offers them on request).
// Reads of large inputs open one: filling gigabytes of fresh shape memory
// page by page spends a large share of the read in the kernel's fault path.
// Small reads pass false and stay small. Blocks taken meanwhile keep their
// pages afterwards. Without the library's own allocator (sanitizer trees)
// the scope does nothing.
class LargePagesScope {
 public:
  explicit LargePagesScope(bool wanted);
  // Wanted when the file at path holds at least min_bytes bytes.
  LargePagesScope(const std::string& path, uint64_t min_bytes);
  ~LargePagesScope();
  LargePagesScope(const LargePagesScope&) = delete;
  LargePagesScope& operator=(const LargePagesScope&) = delete;

 private:
  bool active_;
};

// Destroys an object constructed in place on memory from zoru_malloc and
// releases that memory. p must not be null.
template <typename T>
void zoru_delete(T* p) {
  p->~T();
  zoru_free(static_cast<void*>(p));
}

namespace detail {
// Bytes for n objects of size elem, or throws std::bad_alloc on overflow or
// exhaustion: a container must never see a short block.
inline void* AllocateArray(std::size_t n, std::size_t elem) {
  if (elem != 0 && n > std::numeric_limits<std::size_t>::max() / elem) throw std::bad_alloc();
  void* p = zoru_malloc(static_cast<uint64_t>(n * elem));
  if (p == nullptr && n != 0) throw std::bad_alloc();
  return p;
}
}  // namespace detail

// Standard allocator over zoru_malloc/zoru_free. Stateless: all instances
// compare equal and rebind freely.
template <typename T>
class Allocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  Allocator() noexcept = default;
  template <typename U>
  Allocator(const Allocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return static_cast<T*>(detail::AllocateArray(n, sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { zoru_free(p); }

  template <typename U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

// Like Allocator<T>, but constructing an element without arguments leaves it
// uninitialised. Output vectors of parallel work are resized first and then
// filled slot by slot by tasks; every slot must be constructed (placement new
// or construct with arguments) exactly once before the vector destroys it.
template <typename T>
class NoDefaultInitAllocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;
  template <typename U>
  struct rebind {
    using other = NoDefaultInitAllocator<U>;
  };

  NoDefaultInitAllocator() noexcept = default;
  template <typename U>
  NoDefaultInitAllocator(const NoDefaultInitAllocator<U>&) noexcept {}  // NOLINT

  T* allocate(std::size_t n) { return static_cast<T*>(detail::AllocateArray(n, sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { zoru_free(p); }

  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;  // default-initialisation: no zeroing
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const NoDefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zoru2

#endif  // ZORU_CORE_ALLOCATOR_H_
