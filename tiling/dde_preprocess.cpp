// The tile preprocessing core shared by the GDSII and OASIS front ends.

#include "tiling/dde_preprocess.h"

#include <cmath>
#include <exception>

#include "core/log.h"
#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis_write_option.h"
#include "model/layout.h"
#include "tiling/tile_splitter.h"

namespace zoru2 {

namespace {

// A tile width or height must be strictly above this value.
constexpr double kMinTileSize = 1e-9;

// A size that rounds to no database unit would give a grid without tiles.
bool RoundsToZero(double size, double dbu) { return dbu > 1e-9 && std::round(size / dbu) < 1; }

// These are the settings for every tile's OASIS image: cells written by name, CBLOCK compression,
// and one writer thread per image.
oasis::OasisWriteOption TileWriteOption() {
  oasis::OasisWriteOption w;
  w.user_unit = 0;
  w.compress_mode = 4;
  w.write_cell_by_name = true;
  w.use_cblock = true;
  w.filter_flag = false;
  w.thread_count = 1;
  return w;
}

}  // namespace

// `delivered` is zeroed first, so every early return reports that no tile reached the callback.
template <typename L>
unsigned long DdePreprocessImpl(const std::vector<std::shared_ptr<L>>& layouts,
                                const DdeImplOption& option, uint64_t& delivered) {
  delivered = 0;
  try {
    if (layouts.empty()) {
      LogError("No layout found in DDE preprocessing.");
      return kDdeFailure;
    }
    // The unit comes from the first layout only. A null first layout gives 0, which skips the
    // rounding check. With dbu 0.001, a width of 0.0004 rounds to 0 and is rejected, while 0.0005
    // rounds to 1 and passes.
    const double dbu = layouts.front() != nullptr ? layouts.front()->GetDatabaseUnit() : 0;
    // The test is written as !(size > min), so a NaN size is rejected as well.
    if (!(option.tile_width > kMinTileSize) || !(option.tile_height > kMinTileSize) ||
        RoundsToZero(option.tile_width, dbu) || RoundsToZero(option.tile_height, dbu)) {
      LogError("Tile size is invalid in DDE preprocessing.");
      return kDdeInvalidParameter;
    }
    if (option.tile_callback == nullptr) {
      LogError("Tile oas callback is not set in DDE preprocessing.");
      return kDdeInvalidParameter;
    }
    TileSplitterTileBased<L> splitter(layouts, TileWriteOption(), option);
    const bool ok = splitter.Split();
    // The count is taken even when Split failed, so callers can tell a run that delivered nothing.
    delivered = splitter.delivered();
    // A tile that went out without one of its images is a failed run,
    // although every tile reached the callback.
    return ok && !splitter.incomplete() ? kDdeSuccess : kDdeFailure;
  } catch (const std::exception& e) {
    LogError("DDE preprocessing failed: ", e.what());
  } catch (...) {
    LogError("DDE preprocessing failed.");
  }
  return kDdeFailure;
}

// This overload discards the delivered count.
template <typename L>
unsigned long DdePreprocessImpl(const std::vector<std::shared_ptr<L>>& layouts,
                                const DdeImplOption& option) {
  uint64_t delivered = 0;
  return DdePreprocessImpl(layouts, option, delivered);
}

// These explicit instantiations match the extern declarations in the header. Layout and
// FrameLayout are the only element types built.
template unsigned long DdePreprocessImpl<Layout>(const std::vector<std::shared_ptr<Layout>>&,
                                                 const DdeImplOption&);
template unsigned long DdePreprocessImpl<FrameLayout>(
    const std::vector<std::shared_ptr<FrameLayout>>&, const DdeImplOption&);
template unsigned long DdePreprocessImpl<Layout>(const std::vector<std::shared_ptr<Layout>>&,
                                                 const DdeImplOption&, uint64_t&);
template unsigned long DdePreprocessImpl<FrameLayout>(
    const std::vector<std::shared_ptr<FrameLayout>>&, const DdeImplOption&, uint64_t&);

}  // namespace zoru2
