#ifndef ZORU_TOOLS_SDV_PENDING_OPERATIONS_H_
#define ZORU_TOOLS_SDV_PENDING_OPERATIONS_H_

#include <cstdint>
#include <vector>

#include "model/error_code.h"
#include "model/layer.h"
#include "model/layout.h"

namespace sdv {

// Stand-ins for the geometric layer operations of Layout until the library
// provides them: each logs an ERROR and fails.
zoru2::ErrorCode DoBoolean(zoru2::Layout& layout, int32_t type,
                           const std::vector<zoru2::Layer>& inputs, const zoru2::Layer& output);
zoru2::ErrorCode Compare(zoru2::Layout& layout, zoru2::Layout* other,
                         const std::vector<zoru2::Layer>& a, const std::vector<zoru2::Layer>& b,
                         zoru2::Layout& result);
zoru2::ErrorCode LayerBinning(zoru2::Layout& layout, const zoru2::Layer& in,
                              const zoru2::Layer& out);

}  // namespace sdv

#endif  // ZORU_TOOLS_SDV_PENDING_OPERATIONS_H_
