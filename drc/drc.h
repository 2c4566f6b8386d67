#ifndef ZORU_DRC_DRC_H_
#define ZORU_DRC_DRC_H_

#include "core/thread_pool.h"
#include "drc/drc_option.h"
#include "model/cell.h"

namespace zoru2 {

// Corner-to-corner check of `cell` with everything placed below it: the
// axis-parallel scan line when every shape of the checked layers is
// axis-parallel, else the general corner scanner. Expects a valid option.
// Appends to out. With a pool, the outlines, sorts and scans run on it and
// the result is the same as without.
void C2CScan(const Cell& cell, const DrcOption& option, DrcResult& out, ThreadPool* pool = nullptr);

// Edge-to-edge check, likewise with the axis-parallel edge scan line or the
// general segment scanner. Expects a valid option with the edge-to-edge flag.
void E2EScan(const Cell& cell, const DrcOption& option, DrcResult& out, ThreadPool* pool = nullptr);

}  // namespace zoru2

#endif  // ZORU_DRC_DRC_H_
