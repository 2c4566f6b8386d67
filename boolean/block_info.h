#ifndef ZORU_BOOLEAN_BLOCK_INFO_H_
#define ZORU_BOOLEAN_BLOCK_INFO_H_

#include <cstdint>

#include "model/box.h"

namespace zoru2 {

// One block of the boolean engine's grid. box is closed on all sides and
// neighbouring blocks share their border line; index = row x columns +
// column, rows counted from the bottom, is the block's slot in every
// per-block vector of the processor.
struct BlockInfo {
  Box<int> box;
  uint32_t index = 0;
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_BLOCK_INFO_H_
