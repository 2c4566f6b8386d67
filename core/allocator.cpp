#include "core/allocator.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/eager_commit.h"
#include "core/keep_freed_memory.h"

#ifndef ZORU_SYSTEM_MALLOC
#include <mimalloc.h>
#endif

namespace zoru2 {

#ifdef ZORU_SYSTEM_MALLOC
// Sanitizer trees: the system allocator, so every block is tracked.
void* zoru_malloc(uint64_t size) { return std::malloc(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { std::free(p); }
void zoru_malloc_trim() {}
static void BeginLargePages() {}
static void EndLargePages() {}
static void BeginEagerCommit() {}
static void EndEagerCommit() {}
static void BeginKeepFreed() {}
static void EndKeepFreed() {}
#else
void* zoru_malloc(uint64_t size) { return mi_malloc(static_cast<std::size_t>(size)); }
void zoru_free(void* p) { mi_free(p); }
void zoru_malloc_trim() { mi_collect(true); }
// The allocator reads the options each time it maps new memory. The values
// from before the first scope (the environment's) come back after the last.
static bool g_large_pages_before = false;
static void BeginLargePages() {
  g_large_pages_before = mi_option_is_enabled(mi_option_large_os_pages);
  mi_option_enable(mi_option_large_os_pages);
}
static void EndLargePages() {
  mi_option_set_enabled(mi_option_large_os_pages, g_large_pages_before);
}
// A thread's first segment is normally committed lazily, which keeps it off
// huge pages.
static long g_commit_delay_before = 1;
static void BeginEagerCommit() {
  g_commit_delay_before = mi_option_get(mi_option_eager_commit_delay);
  mi_option_set(mi_option_eager_commit_delay, 0);
}
static void EndEagerCommit() { mi_option_set(mi_option_eager_commit_delay, g_commit_delay_before); }
// Freed memory goes back to the system only after it stayed unused this
// long (ms): longer than the work of one block, so a thread's next block
// finds the pages of the last one still mapped.
constexpr long kKeepFreedDelayMs = 2000;
static long g_decommit_delay_before = 0;
static long g_segment_decommit_delay_before = 0;
static void BeginKeepFreed() {
  g_decommit_delay_before = mi_option_get(mi_option_decommit_delay);
  g_segment_decommit_delay_before = mi_option_get(mi_option_segment_decommit_delay);
  mi_option_set(mi_option_decommit_delay, kKeepFreedDelayMs);
  mi_option_set(mi_option_segment_decommit_delay, kKeepFreedDelayMs);
}
static void EndKeepFreed() {
  mi_option_set(mi_option_decommit_delay, g_decommit_delay_before);
  mi_option_set(mi_option_segment_decommit_delay, g_segment_decommit_delay_before);
}
#endif

namespace {
std::mutex g_large_pages_mutex;
int g_large_pages_scopes = 0;
int g_eager_commit_scopes = 0;
int g_keep_freed_scopes = 0;
}  // namespace

LargePagesScope::LargePagesScope(bool wanted) : active_(wanted) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (g_large_pages_scopes++ == 0) BeginLargePages();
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
  if (--g_large_pages_scopes == 0) EndLargePages();
}

KeepFreedMemoryScope::KeepFreedMemoryScope(bool wanted) : active_(wanted) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (g_keep_freed_scopes++ == 0) BeginKeepFreed();
}

KeepFreedMemoryScope::~KeepFreedMemoryScope() {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (--g_keep_freed_scopes == 0) EndKeepFreed();
}

EagerCommitScope::EagerCommitScope(bool wanted) : active_(wanted) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (g_eager_commit_scopes++ == 0) BeginEagerCommit();
}

EagerCommitScope::~EagerCommitScope() {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(g_large_pages_mutex);
  if (--g_eager_commit_scopes == 0) EndEagerCommit();
}

}  // namespace zoru2
