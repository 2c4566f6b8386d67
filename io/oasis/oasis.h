#ifndef ZORU_IO_OASIS_OASIS_H_
#define ZORU_IO_OASIS_OASIS_H_

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/block_memory_budget.h"
#include "parser/common/file_buffer.h"

namespace zoru2 {

class Layout;

namespace oasis {

// What oasis::Read reads and how. Callers set only what they need.
struct OasisReadOption {
  // Layer number -> the datatypes (text types) to read; empty reads every
  // layer, a layer with an empty set reads nothing of it.
  std::unordered_map<uint32_t, std::set<uint32_t>> layer_filter;
  // When not empty, only the cells that start at these byte offsets are
  // read; placements of other cells are left out.
  std::vector<uint64_t> cell_offsets;
  // Reader threads: 0 and 1 read on one thread; 2 or more read the cells of
  // a strict file (name tables with S_CELL_OFFSET) on up to kMaxReadThreads
  // threads and fall back to one thread otherwise. Also stored as the
  // layout's thread count for later operations.
  uint32_t thread_count = 0;
  // Refuse a name record whose name is already stored under another number.
  bool check_names = false;
  // TEXT records are not read.
  bool skip_text = false;
  // PATH records are stored as their outline polygons.
  bool path_to_polygon = false;
  // Degenerate shapes are kept instead of being dropped with a warning.
  bool read_zero_area_shapes = false;
  // Copies that repeated texts and paths (which the model stores one by one)
  // may be expanded into, over the whole read and all its threads; a record
  // that would pass it fails the read with an ERROR. The default, 2^28
  // copies, is some 16 GiB of texts or short paths.
  uint64_t max_expanded_copies = uint64_t{1} << 28;
  // Bytes the buffers of compressed blocks (CBLOCK) may take at once over
  // all reader threads of the read. When the threads would pass it, the
  // read goes on one thread, which needs one block (at most 1 GiB) at a
  // time; a block larger than the budget fails the read with an ERROR.
  // Default 4 GiB.
  uint64_t max_block_memory = kDefaultMaxBlockMemory;
  // Receives the percent of the input read (file input only), from the
  // reader threads, under a process-wide mutex.
  parser::common::ProgressCallback progress_callback = nullptr;
};

// The most reader threads one read starts.
inline constexpr uint32_t kMaxReadThreads = 64;

// Whether the path names an OASIS file: the magic bytes and, unless
// gzip-compressed, an END record in the last 256 bytes. Never throws.
bool IsOasisFile(const std::string& path);

// Reads an OASIS file (plain or gzip-compressed) into a new layout in the
// file's database unit; the caller owns the result. Cells that the file
// names in its CELLNAME table but never defines are left out. The parent
// links and the layer table are fresh (UpdateLayout with flags 8 and 4).
// On any failure (not an OASIS file, a format error, placements forming a
// cycle, an exception) an ERROR line is logged and null comes back. Every
// thread the call starts has ended when it returns. Several reads may run at
// once on different inputs.
Layout* Read(const std::string& path, const OasisReadOption& option);

// The same for an OASIS image of `size` bytes at `data` (no file check).
// The image is not copied and must stay valid during the call.
Layout* Read(const char* data, unsigned long size, const OasisReadOption& option);

// Fills `out` with the (cell name, S_CELL_OFFSET) pairs of the file's strict
// CELLNAME table without reading any cell. False, with an ERROR, when `out`
// is not empty on entry (it is left as it was), the file cannot be read or
// has no such table.
bool GetCellNameCellOffset(const std::string& path,
                           std::vector<std::pair<std::string, unsigned long>>& out);

// A new layout with the database unit, the layer names and the file-level
// properties of a strict OASIS file, and no cells; null with an ERROR when
// the file is not OASIS, is not strict or cannot be read.
Layout* GetMetaData(const std::string& path);

}  // namespace oasis
}  // namespace zoru2

#endif  // ZORU_IO_OASIS_OASIS_H_
