#ifndef ZORU_IO_MEBES_MEBES_H_
#define ZORU_IO_MEBES_MEBES_H_

#include <cstdint>
#include <string>

#include "model/layer.h"

namespace zoru2 {

class Layout;

namespace mebes {

// What mebes::Read builds from a MEBES file.
struct MebesReadOption {
  // A cell collects at most this many consecutive stripes of one segment; 0
  // and 1 both give one cell per stripe.
  uint32_t max_stripes_per_cell = 1;
  // A stripe starts a new cell when the open cell already holds at least
  // this many shapes on `layer` (every copy of a repeated shape counts).
  uint32_t max_shapes_per_cell = 4294967295u;
  // The layer of every figure.
  Layer layer;
  // Put the chip outline (0, 0)-(chip width, chip height) into the top cell.
  bool add_chip_box = false;
  // The layer of the chip outline.
  Layer chip_box_layer;
  // The name of the top cell; an empty name is refused.
  std::string top_cell_name = "TOP";
  // Store stripe cells in sixteenths of an address unit (placed with
  // magnification 1/16), so trapezoid corners off the address grid are kept.
  // Without it such a trapezoid fails the read.
  bool scale_by_16 = false;
};

// Reads a MEBES mask file into a new layout whose database unit is the
// file's address unit. The top cell holds one instance per stripe cell
// ("segmentNNN_stripeNNN", named after its first stripe) at the cell's
// origin in address units; the stripe cells hold the figures (boxes,
// trapezoids as polygons, arrays as repeated shapes) in cell coordinates.
// The header's texts become layout properties "<n>:<text>".
//
// The caller owns the result. On any failure (missing or malformed file, a
// refused option, coordinates outside the 32-bit range) an ERROR line is
// logged and null comes back. Uses no threads; never throws.
Layout* Read(const std::string& path, const MebesReadOption& option);

}  // namespace mebes
}  // namespace zoru2

#endif  // ZORU_IO_MEBES_MEBES_H_
