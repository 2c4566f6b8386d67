#ifndef ZORU_IO_LEF_DEF_LEF_DEF_H_
#define ZORU_IO_LEF_DEF_LEF_DEF_H_

#include <string>
#include <vector>

namespace zoru2 {
class Layout;
}

namespace zoru2::lef_def {

// Imports LEF libraries (plain or gzip, in list order) and one DEF design
// into a new layout that the caller owns and deletes; null after a logged
// ERROR. The database unit is 1 / LEF DATABASE MICRONS micron (0.001 when no
// LEF sets it). Every LEF layer name becomes one layout layer number
// (counting from 1 in order of first use); its derived layers share the
// number and carry the role as data type (".MACRO_PIN" 1, ".OBS" 2, ".VIA"
// 3, ...). LEF macros and vias become cells; a macro with SIZE has its box on
// layer "TOP_VIEW". A macro that the LEF files define twice is read from its
// first definition, with a WARNING naming both places.
//
// One import runs at a time per process (a process-wide mutex is held for the
// whole call).
//
// With a DEF file (plain or gzip, read on one thread) the design becomes a
// cell named after DESIGN, made the top cell: components place their macro
// cells, pins, nets and special nets add shapes on the ".PIN", ".NET" and
// ".SNET" layers and place via cells; library cells the design does not use
// are deleted. An empty def_file gives the LEF-only import, which keeps every
// library cell. The DEF reader's messages reach the library log.
Layout* Read(const std::vector<std::string>& lef_files, const std::string& def_file);

}  // namespace zoru2::lef_def

#endif  // ZORU_IO_LEF_DEF_LEF_DEF_H_
