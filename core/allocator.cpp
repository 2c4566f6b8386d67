#include "core/allocator.h"

#include <cstdlib>

#ifndef ZORU_SYSTEM_MALLOC
#include <mimalloc.h>
#endif

namespace zoru2 {

#ifdef ZORU_SYSTEM_MALLOC
// Sanitizer trees: the system allocator, so every block is tracked.
void* zoru_malloc(uint64_t size) { return std::malloc(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { std::free(p); }
void zoru_malloc_trim() {}
#else
void* zoru_malloc(uint64_t size) { return mi_malloc(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { mi_free(p); }
void zoru_malloc_trim() { mi_collect(true); }
#endif

}  // namespace zoru2
