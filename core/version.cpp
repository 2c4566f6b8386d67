/*
 * Builds the version string by joining the three numbers and the commit identifier with dots.
 */
#include "core/version.h"

namespace zoru2 {

namespace {
constexpr int kMajor = 1;
constexpr int kMinor = 0;
constexpr int kPatch = 0;
constexpr const char* kCommitId = "d758aa01";
}  // namespace

std::string GetVersion() {
  // The numbers 1, 0 and 0 give "1.0.0." before the identifier.
  return std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kPatch) +
         "." + kCommitId;
}

}  // namespace zoru2
