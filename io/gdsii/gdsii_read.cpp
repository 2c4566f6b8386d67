// The exported GDSII read entry points: each builds its own front end for
// the one call and lets no exception out.

#include <algorithm>
#include <exception>
#include <filesystem>

#include "core/allocator.h"
#include "core/eager_commit.h"
#include "core/log.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_impl.h"
#include "io/gdsii/gdsii_threads.h"
#include "model/layout.h"

namespace zoru2::gdsii {

namespace {

// From this file size on (compressed or not) the read fills its stores on
// huge pages; below it the few megabytes of a read are not worth the
// coarser memory.
constexpr uint64_t kLargePagesFileBytes = uint64_t{32} << 20;
// From this many file bytes per reader thread on, each thread's first block
// of memory goes on huge pages too: it fills many blocks, so the partly used
// huge pages of its first one cost little next to faulting it page by page.
constexpr uint64_t kEagerCommitBytesPerThread = uint64_t{128} << 20;

uint64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

Layout* Read(const std::string& path, const GdsiiReadOption& option) {
  try {
    const uint64_t bytes = FileBytes(path);
    GdsiiReadOption usable = option;
    // Ranges beyond the processors only add layouts to join, and with less of
    // the file per thread its first block misses the huge pages.
    usable.thread_count = UsableThreads(option.thread_count, kMaxReadThreads);
    const LargePagesScope pages(bytes >= kLargePagesFileBytes);
    const EagerCommitScope eager(bytes / usable.thread_count >= kEagerCommitBytesPerThread);
    GdsiiImpl impl;
    return impl.Read(path, usable);
  } catch (const std::exception& e) {
    // The record reader joins its range threads before anything leaves it,
    // and the front end's objects are released on the way out.
    LogError("Failed to read file " + path + ": " + e.what());
    return nullptr;
  }
}

bool IsGdsiiFile(const std::string& path) {
  try {
    GdsiiImpl impl;
    return impl.IsGdsFile(path);
  } catch (const std::exception& e) {
    LogError("Failed to check file " + path + ": " + e.what());
    return false;
  }
}

}  // namespace zoru2::gdsii
