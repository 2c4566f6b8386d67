#ifndef ZORU_BOOLEAN_BLOCK_INFO_H_
#define ZORU_BOOLEAN_BLOCK_INFO_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"

namespace zoru2 {

// One block of the boolean engine's grid. box is closed on all sides and
// neighbouring blocks share their border line. index is the block's slot in
// every per-block vector of the processor (see BlockSlots): the grid index
// row x columns + column, rows counted from the bottom, when every block of
// the grid has a slot.
struct BlockInfo {
  Box<int> box;
  uint32_t index = 0;
};

// The blocks of a rows x columns grid that hold state, by grid index
// (row x columns + column) in ascending order: slot i belongs to block
// blocks[i]. A grid whose blocks all hold state lists every index; a sparse
// one only the blocks some shape meets, so an empty block costs nothing.
struct BlockSlots {
  static constexpr uint64_t kNone = UINT64_MAX;

  uint64_t rows = 1;
  uint64_t columns = 1;
  std::vector<uint64_t, Allocator<uint64_t>> blocks;

  // Every block of the grid.
  static BlockSlots Dense(uint64_t rows, uint64_t columns) {
    BlockSlots s;
    s.rows = rows;
    s.columns = columns;
    s.blocks.resize(rows * columns);
    for (uint64_t i = 0; i < s.blocks.size(); ++i) s.blocks[i] = i;
    return s;
  }

  uint64_t size() const { return blocks.size(); }
  uint64_t Row(uint64_t slot) const { return blocks[slot] / columns; }
  uint64_t Column(uint64_t slot) const { return blocks[slot] % columns; }
  // The slot of grid block (row, column), or kNone when it holds no state.
  uint64_t SlotOf(uint64_t row, uint64_t column) const {
    if (row >= rows || column >= columns) return kNone;
    const uint64_t index = row * columns + column;
    const auto it = std::lower_bound(blocks.begin(), blocks.end(), index);
    return it != blocks.end() && *it == index ? static_cast<uint64_t>(it - blocks.begin()) : kNone;
  }
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_BLOCK_INFO_H_
