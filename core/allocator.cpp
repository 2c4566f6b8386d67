#include "core/allocator.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#ifndef ZORU_SYSTEM_MALLOC
#include <mimalloc.h>
#endif

namespace zoru2 {

#ifdef ZORU_SYSTEM_MALLOC
// Sanitizer trees: the system allocator, so every block is tracked.
void* zoru_malloc(uint64_t size) { return std::malloc(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { std::free(p); }
void zoru_malloc_trim() {}
static void SetLargePages(bool) {}
#else
void* zoru_malloc(uint64_t size) { return mi_malloc(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { mi_free(p); }
void zoru_malloc_trim() { mi_collect(true); }
// The allocator reads the option each time it maps new memory.
static void SetLargePages(bool on) { mi_option_set_enabled(mi_option_large_os_pages, on); }
#endif

namespace {
std::mutex g_large_pages_mutex;
int g_large_pages_scopes = 0;
// Whether the option was on before the first scope (from the environment):
// the last scope must not switch off what the user asked for.
bool g_large_pages_before = false;
}  // namespace

LargePagesScope::LargePagesScope(bool wanted) : active_(wanted) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (g_large_pages_scopes++ == 0) {
#ifndef ZORU_SYSTEM_MALLOC
    g_large_pages_before = mi_option_is_enabled(mi_option_large_os_pages);
#endif
    SetLargePages(true);
  }
}

LargePagesScope::LargePagesScope(const std::string& path, uint64_t min_bytes)
    : LargePagesScope([&] {
        std::error_code ec;
        const uint64_t size = std::filesystem::file_size(path, ec);
        return !ec && size >= min_bytes;
      }()) {}

LargePagesScope::~LargePagesScope() {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (--g_large_pages_scopes == 0) SetLargePages(g_large_pages_before);
}

}  // namespace zoru2
