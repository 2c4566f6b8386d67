// GDSII files into the tile preprocessing core.

#include "tiling/gdsii_dde_preprocess.h"

#include <exception>
#include <memory>
#include <vector>

#include "core/log.h"
#include "io/gdsii/gdsii.h"
#include "model/layout.h"
#include "tiling/dde_preprocess.h"

namespace zoru2::gdsii {

namespace {

// Layer and datatype are cut to their low 16 bits and cast to int16_t, so layer 65537 (0x10001)
// filters as layer 1; pairs that end up with the same layer key merge into one datatype set.
GdsiiReadOption ReadOptionFor(const DdeInput& input, int32_t threads) {
  GdsiiReadOption option;
  for (const auto& [layer, datatype] : input.layers) {
    option.layer_filter[static_cast<int16_t>(layer & 0xFFFF)].insert(
        static_cast<int16_t>(datatype & 0xFFFF));
  }
  option.thread_count = threads > 0 ? static_cast<uint32_t>(threads) : 1;
  option.skip_text = true;
  option.path_to_polygon = true;
  option.keep_zero_area_shapes = false;
  return option;
}

}  // namespace

unsigned long DdePreprocess(const DdeOption& option) {
  try {
    std::vector<std::shared_ptr<Layout>> layouts;
    for (const DdeInput& input : option.inputs) {
      std::shared_ptr<Layout> layout(
          Read(input.path, ReadOptionFor(input, option.impl.thread_count)));
      if (layout == nullptr) return kDdeFailure;
      // The top cell is only set when the file has more than one root cell, so with a single root
      // the named top cell is not checked; a name that cannot be set stops the run before any
      // later input is read or any tile is made.
      if (layout->GetRootCells().size() > 1 && layout->SetTopCell(input.top_cell) != kSuccess) {
        LogError("The top cell ", input.top_cell, " of ", input.path, " cannot be set.");
        return kDdeInvalidParameter;
      }
      layouts.push_back(std::move(layout));
    }
    // The layouts are passed in input order, and their shared pointers keep them alive for the
    // whole tiling.
    return DdePreprocessImpl(layouts, option.impl);
  } catch (const std::exception& e) {
    LogError("GDSII DDE preprocessing failed: ", e.what());
  } catch (...) {
    LogError("GDSII DDE preprocessing failed.");
  }
  return kDdeFailure;
}

}  // namespace zoru2::gdsii
