#include "core/allocator.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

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

void PrefaultPages(void* p, uint64_t bytes, unsigned threads) {
  constexpr uint64_t kMinBytes = uint64_t{64} << 20;
  constexpr uint64_t kPage = 4096;
  if (p == nullptr || bytes < kMinBytes || threads < 2) return;
  threads = std::min<unsigned>(threads, std::max(1u, std::thread::hardware_concurrency()));
  volatile char* base = static_cast<volatile char*>(p);
  const uint64_t pages = bytes / kPage;
  auto touch = [base, pages, threads](unsigned part) {
    for (uint64_t i = pages * part / threads; i < pages * (part + 1) / threads; ++i) {
      base[i * kPage] = 0;
    }
  };
  std::vector<std::thread> workers;
  unsigned part = 1;
  try {
    for (; part < threads; ++part) workers.emplace_back(touch, part);
  } catch (const std::exception&) {
    // Fewer threads than wanted: the parts not handed out are touched here.
    for (unsigned rest = part; rest < threads; ++rest) touch(rest);
  }
  touch(0);
  for (std::thread& t : workers) t.join();
}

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
