#ifndef ZORU_IO_OASIS_OASIS_WRITE_SELECTION_H_
#define ZORU_IO_OASIS_OASIS_WRITE_SELECTION_H_

#include <vector>

#include "io/oasis/oasis_write_option.h"
#include "model/cell_filter.h"

namespace zoru2 {
class Cell;
class Layout;
}  // namespace zoru2

namespace zoru2::oasis {

// The cells one write puts into the file: layout cells, then the cells made
// for the write (region clones), which the filter result owns and frees with
// the selection (the region top cell before the clones it places).
struct WriteSelection {
  std::vector<Cell*> cells;
  CellFilter::FilterResult filtered;
};

// Chooses the cells to write by the option's layers and regions. False (with
// an ERROR) when the selection cannot be made. May run threads; all are
// joined before it returns. The layout's caches must be fresh when the
// option asks for more than one thread.
bool SelectCellsToWrite(Layout& layout, const OasisWriteOption& option, WriteSelection& out);

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_WRITE_SELECTION_H_
