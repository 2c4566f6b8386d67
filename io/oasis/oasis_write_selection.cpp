#include "io/oasis/oasis_write_selection.h"

#include "core/log.h"
#include "model/cell.h"
#include "model/layout.h"

namespace zoru2::oasis {

// Every cell of the layout, in list order. The layer set is honoured by the
// cell writer, which skips the other layers, so a cell without any selected
// layer is written empty. Regions need the cell filter's clipped clones.
bool SelectCellsToWrite(Layout& layout, const OasisWriteOption& option, WriteSelection& out) {
  out.cells.clear();
  out.clones.clear();
  if (!option.regions.empty()) {
    LogError("Writing regions of a layout needs the cell filter, which is not available.");
    return false;
  }
  out.cells = layout.GetAllCells();
  return true;
}

}  // namespace zoru2::oasis
