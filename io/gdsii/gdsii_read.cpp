// The exported GDSII read entry points: each builds its own front end for
// the one call and lets no exception out.

#include <exception>

#include "core/allocator.h"
#include "core/log.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_impl.h"
#include "model/layout.h"

namespace zoru2::gdsii {

namespace {

// From this file size on (compressed or not) the read fills its stores on
// huge pages; below it the few megabytes of a read are not worth the
// coarser memory.
constexpr uint64_t kLargePagesFileBytes = uint64_t{32} << 20;

}  // namespace

Layout* Read(const std::string& path, const GdsiiReadOption& option) {
  try {
    const LargePagesScope pages(path, kLargePagesFileBytes);
    GdsiiImpl impl;
    return impl.Read(path, option);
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
