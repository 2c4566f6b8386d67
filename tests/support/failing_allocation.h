#ifndef ZORU_TESTS_SUPPORT_FAILING_ALLOCATION_H_
#define ZORU_TESTS_SUPPORT_FAILING_ALLOCATION_H_

// Fails exactly one allocation on request: the k-th after arming, on
// whichever thread makes it, through the global operator new and the
// library's zoru_malloc alike. Unarmed, both pass straight to malloc.
//
// It works by replacing those functions in the test program (the program's
// definitions are found before the library's and the C++ runtime's), so
// this header DEFINES them: include it in exactly one source file of a test
// binary, and only in a binary meant to carry the replacements.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zoru2::test {

inline std::atomic<bool> g_allocation_armed{false};
// The allocation that fails is the one taking the countdown from 0 to -1.
inline std::atomic<int64_t> g_allocation_countdown{0};
// Allocations made while armed.
inline std::atomic<int64_t> g_allocations_seen{0};

inline void* MaybeAllocate(std::size_t n) {
  if (g_allocation_armed.load(std::memory_order_relaxed)) {
    g_allocations_seen.fetch_add(1, std::memory_order_relaxed);
    if (g_allocation_countdown.fetch_sub(1, std::memory_order_relaxed) == 0) return nullptr;
  }
  return std::malloc(n == 0 ? 1 : n);
}

inline void* NewOrThrow(std::size_t n) {
  void* p = MaybeAllocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Arms the failure of allocation number k (counted from 0; -1: none) and
// returns how many allocations were made when it is disarmed.
class FailingAllocationScope {
 public:
  explicit FailingAllocationScope(int64_t k) {
    g_allocations_seen = 0;
    g_allocation_countdown = k;
    g_allocation_armed = true;
  }
  ~FailingAllocationScope() { Disarm(); }
  int64_t Disarm() {
    g_allocation_armed = false;
    return g_allocations_seen;
  }
};

}  // namespace zoru2::test

void* operator new(std::size_t n) { return zoru2::test::NewOrThrow(n); }
void* operator new[](std::size_t n) { return zoru2::test::NewOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return zoru2::test::MaybeAllocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return zoru2::test::MaybeAllocate(n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zoru2 {
void* zoru_malloc(uint64_t size) { return test::MaybeAllocate(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { std::free(p); }
}  // namespace zoru2

#endif  // ZORU_TESTS_SUPPORT_FAILING_ALLOCATION_H_
