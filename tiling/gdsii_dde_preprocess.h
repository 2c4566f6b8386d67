#ifndef ZORU_TILING_GDSII_DDE_PREPROCESS_H_
#define ZORU_TILING_GDSII_DDE_PREPROCESS_H_

#include "tiling/dde_option.h"

namespace zoru2::gdsii {

// Tile preprocessing of GDSII files: reads every input whole (its layer
// pairs as the layer filter, texts skipped, paths as polygons, on
// option.impl.thread_count reader threads, 0 or less counting as 1), makes
// the input's top-cell name the top cell of a file with several root cells,
// and tiles the layouts (DdePreprocessImpl). Returns kDdeFailure when an
// input cannot be read (before any tile), kDdeInvalidParameter when the
// named top cell does not exist, else what the tiling returns. Never throws.
unsigned long DdePreprocess(const DdeOption& option);

}  // namespace zoru2::gdsii

#endif  // ZORU_TILING_GDSII_DDE_PREPROCESS_H_
