#ifndef ZORU_TILING_OASIS_DDE_PREPROCESS_H_
#define ZORU_TILING_OASIS_DDE_PREPROCESS_H_

#include <cstdint>

#include "tiling/dde_option.h"

namespace zoru2 {
class FrameLayout;
class Layout;
}  // namespace zoru2

namespace zoru2::oasis {

// Tile preprocessing of OASIS files. Tries the frame path first (each input
// read as a FrameLayout, cell shapes loaded from the file tile by tile) and,
// only when that attempt failed without a refused parameter and delivered no
// tile at all, the full path (each input read whole into a Layout), with a
// WARNING; so no tile reaches the callback twice and no refusal is logged
// twice. An input that lists no cell offsets makes the frame path fail with
// a WARNING naming it, so a full read that succeeds logs no ERROR. The frame
// path is not tried without inputs or when an input is no OASIS file (the
// full path reports it). Returns kDdeSuccess, kDdeFailure
// (an input cannot be read, the tiling failed), kDdeInvalidParameter (a
// named top cell that does not exist, invalid tile sizes, no callback): the
// answer of the last attempt made. Never throws.
unsigned long DdePreprocess(const DdeOption& option);

// One attempt with L = FrameLayout or Layout: reads every input (its layer
// pairs as the filter, texts skipped, paths as polygons, on
// option.impl.thread_count reader threads, 0 or less counting as 1), makes
// the input's top-cell name the top cell when the file has several roots
// (4097 when that fails), then tiles. `delivered` counts the tiles handed to
// the callback.
template <typename L>
unsigned long TryDdePreprocess(const DdeOption& option);
template <typename L>
unsigned long TryDdePreprocess(const DdeOption& option, uint64_t& delivered);

}  // namespace zoru2::oasis

#endif  // ZORU_TILING_OASIS_DDE_PREPROCESS_H_
