/*
 * Three layer operations that leave their arguments unnamed and never read them; each writes one
 * ERROR line and returns kFailure, so a caller checking for kSuccess sees every call fail.
 */
#include "tools/sdv/pending_operations.h"

#include "core/log.h"

namespace sdv {

zoru2::ErrorCode DoBoolean(zoru2::Layout&, int32_t, const std::vector<zoru2::Layer>&,
                           const zoru2::Layer&) {
  zoru2::LogError("Layer booleans are not available in this build.");
  return zoru2::kFailure;
}

// Nothing is written to `result`, which stays as the caller passed it.
zoru2::ErrorCode Compare(zoru2::Layout&, zoru2::Layout*, const std::vector<zoru2::Layer>&,
                         const std::vector<zoru2::Layer>&, zoru2::Layout&) {
  zoru2::LogError("Layout comparison is not available in this build.");
  return zoru2::kFailure;
}

zoru2::ErrorCode LayerBinning(zoru2::Layout&, const zoru2::Layer&, const zoru2::Layer&) {
  zoru2::LogError("Layer binning is not available in this build.");
  return zoru2::kFailure;
}

}  // namespace sdv
