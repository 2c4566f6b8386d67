#ifndef ZORU_IO_OASIS_OASIS_WRITE_H_
#define ZORU_IO_OASIS_OASIS_WRITE_H_

#include <sstream>
#include <string>

#include "io/oasis/oasis_write_option.h"

namespace zoru2 {
class Layout;
}

namespace zoru2::oasis {

// Writes the layout as an OASIS file: START with the unit 1 / user unit, the
// cells (their records in compressed blocks unless option.use_cblock is
// off), the CELLNAME table with the S_CELL_OFFSET of every cell, PROPNAME,
// TEXTSTRING, LAYERNAME (named layers only) and a 256-byte END record with
// all table offsets strict. Such files can be read on several threads.
//
// The write changes the layout: without layers and regions in the option,
// every written cell is compressed first (Cell::Compress with
// option.compress_mode), which turns groups of equal boxes and polygons into
// repeated shapes; with regions and more than one thread the layout's cached
// boxes are refreshed. Nothing else may use the layout during the call.
// Layers and regions select and cut cells through the cell filter; the
// clones it makes for regions are freed before the call returns.
//
// Coordinates are database units of the layout, scaled to the user unit with
// rounding to the nearest grid value. Cells are encoded on
// option.thread_count threads (all joined before the call returns) and land
// in the file in the order of the cells to write whichever thread finishes
// first, so the same layout and options give the same bytes on every run and
// at any thread count.
//
// Boxes are written from their lower-left and upper-right corners whatever
// order the corners are stored in. A coordinate, size or repetition step
// that leaves the 32-bit range at the output unit fails the write with an
// ERROR naming the cell.
//
// Returns false with an ERROR logged for a null layout, an empty region, a
// file that cannot be opened, an element that cannot be encoded, or any
// failed write (disk full, failed close). The file is replaced through
// ReplacingFile (core/replacing_file.h): a symbolic link keeps pointing to
// the file, which keeps its mode, and a failed write leaves an existing file
// as it was and no partial file or temporary behind.
bool Write(Layout* layout, const std::string& path, const OasisWriteOption& option);
// The same image appended to the stream. Offsets inside the image
// (S_CELL_OFFSET, table offsets) count from the stream position at the call,
// so an image written into an empty stream is a complete file.
bool Write(Layout* layout, std::stringstream& out, const OasisWriteOption& option);

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_WRITE_H_
