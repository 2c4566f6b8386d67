#ifndef ZORU_MODEL_ERROR_CODE_H_
#define ZORU_MODEL_ERROR_CODE_H_

#include <cstdint>

namespace zoru2 {

// The status every layout operation returns, as a signed 64-bit integer.
using ErrorCode = int64_t;

inline constexpr ErrorCode kSuccess = 0;
// General failure: cell not found, invalid value, name conflict, empty layout.
inline constexpr ErrorCode kFailure = -1;
inline constexpr ErrorCode kInvalidArgument = 4097;
// The target layer of a layer operation exists already.
inline constexpr ErrorCode kLayerAlreadyExists = 4098;
// A source layer of a layer operation is missing.
inline constexpr ErrorCode kLayerNotFound = 4101;
inline constexpr ErrorCode kNoTopCell = 4103;

}  // namespace zoru2

#endif  // ZORU_MODEL_ERROR_CODE_H_
