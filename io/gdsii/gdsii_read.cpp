// The exported GDSII read entry points: each builds its own front end for
// the one call and lets no exception out.

#include <exception>

#include "core/log.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_impl.h"
#include "model/layout.h"

namespace zoru2::gdsii {

Layout* Read(const std::string& path, const GdsiiReadOption& option) {
  try {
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
