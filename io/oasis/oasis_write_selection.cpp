/*
 * Flattens the cell filter's result for one write: the kept layout cells first, then pointers to
 * the clones it made for regions, which stay owned by out.filtered. A filter failure returns false
 * before out.cells is touched.
 */
#include "io/oasis/oasis_write_selection.h"

#include "model/cell.h"
#include "model/cell_filter.h"
#include "model/layout.h"

namespace zoru2::oasis {

bool SelectCellsToWrite(Layout& layout, const OasisWriteOption& option, WriteSelection& out) {
  out.filtered =
      CellFilter::GetCellsToWrite(layout, option.layers, option.regions, option.filter_flag,
                                  option.thread_count, option.compress_mode);
  if (out.filtered.failed) return false;
  out.cells.assign(out.filtered.cells.begin(), out.filtered.cells.end());
  for (const auto& clone : out.filtered.clones) out.cells.push_back(clone.get());
  return true;
}

}  // namespace zoru2::oasis
