#ifndef ZORU_TILING_DDE_OPTION_H_
#define ZORU_TILING_DDE_OPTION_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/box.h"

namespace zoru2 {

// One tile as handed to the tile callback: its window (database units of the
// first input) and one OASIS image per input layout, in input order. An input
// whose image could not be made complete (a cell failed to load, the write
// failed) has the entry (nullptr, 0), so positions always match the inputs.
// The record and the bytes belong to the worker and are freed when the
// callback returns; a callback copies what it keeps.
struct TileOasData {
  Box<int> window;
  std::vector<std::pair<const char*, uint64_t>> oas_buffers;
};

// Called once per tile, on the splitter's worker threads, possibly several at
// a time: it must be safe for concurrent calls.
using TileOasCallback = void (*)(void* user_data, TileOasData* tile);

// The tiling parameters (a plain value, copied by the splitter).
struct DdeImplOption {
  // Tile pitch in user units (micrometres when the database unit is given in
  // micrometres); each must be above 1e-9 and at least half a database unit.
  double tile_width = 0;
  double tile_height = 0;
  // Margin added twice to the pitch for every tile window; negative counts
  // as 0.
  double halo = 0;
  // Worker threads of the splitter and reader threads of the front ends; 0
  // or less counts as 1.
  int32_t thread_count = 0;
  // Required.
  TileOasCallback tile_callback = nullptr;
  // Handed back to the callback unchanged.
  void* user_data = nullptr;
};

// One input file of a tile preprocessing run.
struct DdeInput {
  std::string path;
  // (layer, data type) pairs to read; empty reads every layer.
  std::vector<std::pair<uint32_t, uint32_t>> layers;
  // The top cell to tile when the file has several root cells.
  std::string top_cell;
};

struct DdeOption {
  std::vector<DdeInput> inputs;
  DdeImplOption impl;
};

// Results of tile preprocessing.
inline constexpr unsigned long kDdeSuccess = 0;
inline constexpr unsigned long kDdeInvalidParameter = 0x1001;
inline constexpr unsigned long kDdeFailure = static_cast<unsigned long>(-1);

}  // namespace zoru2

#endif  // ZORU_TILING_DDE_OPTION_H_
