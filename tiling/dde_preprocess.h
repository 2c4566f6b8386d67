#ifndef ZORU_TILING_DDE_PREPROCESS_H_
#define ZORU_TILING_DDE_PREPROCESS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "tiling/dde_option.h"

namespace zoru2 {

class FrameLayout;
class Layout;

// Cuts the layouts into overlapping tiles on option.thread_count workers
// and hands every tile to option.tile_callback (see TileSplitterTileBased).
// L is Layout or FrameLayout; every layout needs its top cell, a frame
// layout its shape loader. The layouts are shared, not changed (beyond their
// caches). Returns kDdeSuccess; kDdeInvalidParameter (4097) with an ERROR for
// a tile size not above 1e-9 or below half a database unit of the first
// layout, or a missing callback; kDdeFailure (all ones) with an ERROR for an
// empty list, a failed split or an exception. Every worker has been joined,
// and no callback runs, once it returns.
template <typename L>
unsigned long DdePreprocessImpl(const std::vector<std::shared_ptr<L>>& layouts,
                                const DdeImplOption& option);

// The same, also telling how many tiles reached the callback (the front
// ends fall back to another read only when none did).
template <typename L>
unsigned long DdePreprocessImpl(const std::vector<std::shared_ptr<L>>& layouts,
                                const DdeImplOption& option, uint64_t& delivered);

extern template unsigned long DdePreprocessImpl<Layout>(const std::vector<std::shared_ptr<Layout>>&,
                                                        const DdeImplOption&);
extern template unsigned long DdePreprocessImpl<FrameLayout>(
    const std::vector<std::shared_ptr<FrameLayout>>&, const DdeImplOption&);
extern template unsigned long DdePreprocessImpl<Layout>(const std::vector<std::shared_ptr<Layout>>&,
                                                        const DdeImplOption&, uint64_t&);
extern template unsigned long DdePreprocessImpl<FrameLayout>(
    const std::vector<std::shared_ptr<FrameLayout>>&, const DdeImplOption&, uint64_t&);

}  // namespace zoru2

#endif  // ZORU_TILING_DDE_PREPROCESS_H_
