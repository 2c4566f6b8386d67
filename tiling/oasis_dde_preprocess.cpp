// OASIS files into the tile preprocessing core: frame path, then full path.

#include "tiling/oasis_dde_preprocess.h"

#include <malloc.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/log.h"
#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_impl.h"
#include "model/layout.h"
#include "tiling/dde_preprocess.h"

namespace zoru2::oasis {

namespace {

OasisReadOption ReadOptionFor(const DdeInput& input, int32_t threads) {
  OasisReadOption option;
  for (const auto& [layer, datatype] : input.layers) option.layer_filter[layer].insert(datatype);
  option.thread_count = threads > 0 ? static_cast<uint32_t>(threads) : 1;
  option.skip_text = true;
  option.path_to_polygon = true;
  return option;
}

std::shared_ptr<Layout> ReadInput(const std::string& path, const OasisReadOption& option, Layout*) {
  return std::shared_ptr<Layout>(Read(path, option));
}

std::shared_ptr<FrameLayout> ReadInput(const std::string& path, const OasisReadOption& option,
                                       FrameLayout*) {
  OasisImpl impl;
  return std::shared_ptr<FrameLayout>(impl.ReadAsFrame(path, option));
}

// Whether the frame path is worth a try: not without inputs, nor with an
// input that is no OASIS file, which the full path refuses anyway.
bool FramePathPossible(const DdeOption& option) {
  if (option.inputs.empty()) return false;
  for (const DdeInput& input : option.inputs) {
    if (!IsOasisFile(input.path)) return false;
  }
  return true;
}

}  // namespace

template <typename L>
unsigned long TryDdePreprocess(const DdeOption& option, uint64_t& delivered) {
  delivered = 0;
  try {
    std::vector<std::shared_ptr<L>> layouts;
    for (const DdeInput& input : option.inputs) {
      std::shared_ptr<L> layout = ReadInput(
          input.path, ReadOptionFor(input, option.impl.thread_count), static_cast<L*>(nullptr));
      if (layout == nullptr) return kDdeFailure;
      if (layout->GetRootCells().size() > 1 && layout->SetTopCell(input.top_cell) != 0) {
        LogError("The top cell ", input.top_cell, " of ", input.path, " cannot be set.");
        return kDdeInvalidParameter;
      }
      layouts.push_back(std::move(layout));
    }
    malloc_trim(0);
    zoru_malloc_trim();
    return DdePreprocessImpl(layouts, option.impl, delivered);
  } catch (const std::exception& e) {
    LogError("OASIS DDE preprocessing failed: ", e.what());
  } catch (...) {
    LogError("OASIS DDE preprocessing failed.");
  }
  return kDdeFailure;
}

template <typename L>
unsigned long TryDdePreprocess(const DdeOption& option) {
  uint64_t delivered = 0;
  return TryDdePreprocess<L>(option, delivered);
}

template unsigned long TryDdePreprocess<Layout>(const DdeOption&);
template unsigned long TryDdePreprocess<FrameLayout>(const DdeOption&);
template unsigned long TryDdePreprocess<Layout>(const DdeOption&, uint64_t&);
template unsigned long TryDdePreprocess<FrameLayout>(const DdeOption&, uint64_t&);

unsigned long DdePreprocess(const DdeOption& option) {
  uint64_t delivered = 0;
  // Inputs that neither path can read are refused once, by the full read.
  if (!FramePathPossible(option)) return TryDdePreprocess<Layout>(option, delivered);
  const unsigned long frame = TryDdePreprocess<FrameLayout>(option, delivered);
  if (frame == kDdeSuccess) return frame;
  // A refused parameter would be refused again, with its ERROR a second time.
  if (frame == kDdeInvalidParameter) return frame;
  // Tiles already handed on must not come a second time.
  if (delivered != 0) return frame;
  // An input whose cells cannot be loaded one by one (no cell offsets) is
  // not a fault: the frame path has said why in a WARNING, and a full read
  // that succeeds leaves the run without ERRORs.
  LogWarning("Tile preprocessing with cells loaded on demand failed: the inputs are read whole.");
  return TryDdePreprocess<Layout>(option, delivered);
}

}  // namespace zoru2::oasis
