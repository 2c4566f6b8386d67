#ifndef ZORU_IO_OASIS_OASIS_MERGE_INPUT_H_
#define ZORU_IO_OASIS_OASIS_MERGE_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoru2::oasis {

// One cell of a merge input: its name and reference number (from the
// CELLNAME table), where its CELL record starts and how many bytes that
// record takes. The cell's body runs from offset + header_size to the next
// cell's offset (the CELLNAME table for the last one), given as end.
struct MergeCell {
  std::string name;
  uint64_t ref = 0;
  uint64_t offset = 0;
  uint64_t header_size = 0;
  uint64_t end = 0;
};

// What the merger needs to know about one OASIS image before it copies a
// byte of it. Every field comes from checked reads of the image.
struct MergeInput {
  double unit = 0;            // the START unit (database units per micron)
  uint64_t header_end = 0;    // first byte after the START record
  uint64_t table_offset = 0;  // the CELLNAME table; the last cell ends here
  uint64_t first_cell = 0;    // the lowest cell offset: the header ends here
  std::vector<MergeCell> cells;
};

// Reads the START record, the END record's table offsets and the CELLNAME
// table (plain or in compressed blocks) of the image and checks that its
// cells can be copied unchanged into another file:
//   - START carries offset flag 1 (the table offsets are in END);
//   - no PROPNAME, TEXTSTRING, PROPSTRING or XNAME table is listed, and every
//     S_CELL_OFFSET names its property by string: cell bodies of such files
//     refer to names by number, which a merged file would renumber;
//   - every offset lies after START, before the CELLNAME table, points at the
//     CELL record of that very cell (its name string, or the reference number
//     the table gives the name), and no two cells share an offset, a name or
//     a reference number.
// Cells come in offset order, or in table order with sort_by_offset false.
// `label` names the input in the ERROR lines. Nothing is read past size.
bool AnalyzeMergeInput(const char* data, size_t size, const std::string& label, bool sort_by_offset,
                       MergeInput& out);

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_MERGE_INPUT_H_
