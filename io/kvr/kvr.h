#ifndef ZORU_IO_KVR_KVR_H_
#define ZORU_IO_KVR_KVR_H_

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/block_memory_budget.h"
#include "model/box.h"
#include "model/layer.h"

namespace zoru2 {

class Layout;

namespace kvr {

// KVR is the library's own compressed layout format: a head, one record per
// cell (its box, its instances and one compressed shape set per layer), five
// tables (global shape sets, cells with the offset of every record, layer
// names, text strings, layout properties) and a tail with the table offsets.
// Every cell record can be found and decoded on its own, so both sides run
// on several threads.
//
// What the format does not keep (a write followed by a read gives these
// differences, nothing else):
//  - texts keep their string and their anchor truncated toward zero; the
//    magnification, rotation and presentation values are not stored (they
//    read back as 1.0, 0 and -1);
//  - a path of odd width loses 1 (the half width is stored);
//  - shape properties are dropped (the layout properties are kept).

// How kvr::Write writes a layout.
struct KvrWriteOption {
  // Repetition detection handed to Cell::Compress and to the cell filter
  // (boxes: 0 none, 1 vectors, 2+ arrays then vectors; polygons from 3).
  uint32_t compress_mode = 0;
  // Compression of every block: 0 none, 1 Zstandard, 2 LZ4. Other values are
  // refused.
  uint8_t compression = 1;
  // Layers to write; empty writes every layer.
  std::unordered_set<Layer> layers;
  // Regions (top-cell coordinates) to keep; the cell filter clones and cuts
  // the cells meeting them. Every region must have low < high on both axes.
  std::vector<Box<int>> regions;
  // The cell filter's clip flag: shapes crossing a region border are cut at
  // it (a cut path becomes the boxes and polygons of its outline).
  bool filter_flag = false;
  // Threads of the cell filter and of the cell encoding; 0 and 1 write on
  // the calling thread, at most kMaxThreads are started.
  uint32_t thread_count = 1;
};

// How kvr::Read reads a file.
struct KvrReadOption {
  // Layer number -> the datatypes to read; empty reads every layer, a layer
  // with an empty set reads nothing of it.
  std::unordered_map<uint32_t, std::set<uint32_t>> layers;
  // When not empty, only the cell records at these offsets are read;
  // instances of other cells are left out.
  std::vector<uint64_t> cell_offsets;
  // Reader threads; 0 counts as 1, at most kMaxThreads are started.
  uint32_t thread_count = 1;
  // Text records are decoded but not stored.
  bool skip_text = false;
  // Paths are stored as their outline polygons.
  bool path_to_polygon = false;
  // Shapes without area are stored instead of dropped with a warning.
  bool keep_zero_area = false;
  // Bytes the decompressed blocks may take at once over all reader threads
  // of the read. When the threads would pass it, the read goes again on one
  // thread, which holds one block at a time; a block whose stated raw size
  // is larger than the budget fails the read with an ERROR. Default 4 GiB.
  uint64_t max_block_memory = kDefaultMaxBlockMemory;
};

// The most threads one write or read starts.
inline constexpr uint32_t kMaxThreads = 64;

// Writes the layout as KVR. To a path, the target is replaced only when the
// whole image was written (a failed write leaves the old file and no partial
// one). To a string stream, the image is appended and its offsets count from
// the stream position at the call, so the appended bytes alone are a
// complete image.
//
// The write changes the layout: its bounding boxes are refreshed and, without
// layers and regions in the option, every written cell is compressed in place
// (Cell::Compress with option.compress_mode). Nothing else may use the layout
// during the call. Cells are encoded on option.thread_count threads (all
// joined before the call returns) and their records land in the file in the
// order of the cells to write whichever thread finishes first, so the same
// layout and options give the same bytes on every run and at any thread
// count.
//
// Returns false with an ERROR logged for a null layout, an empty region, a
// compression above 2, an element that cannot be encoded, or any failed
// write.
bool Write(Layout* layout, const std::string& path, const KvrWriteOption& option);
bool Write(Layout* layout, std::stringstream& stream, const KvrWriteOption& option);

// Reads a KVR file, or an image of `size` bytes at `data` (not copied; it must
// stay valid during the call), into a new layout the caller owns. The parent
// sets are rebuilt; bounding boxes and indexes are left to be computed on
// demand. Any failure (a malformed or truncated image, a cycle in the cell
// hierarchy) logs an ERROR and gives null.
Layout* Read(const std::string& path, const KvrReadOption& option);
Layout* Read(const char* data, unsigned long size, const KvrReadOption& option);

// Whether the file is at least 81 bytes long and starts and ends with the KVR
// magic.
bool IsKvrFile(const std::string& path);
// A new layout (the caller owns it) with the database unit, the layer table
// and the layout properties of the file, and no cells; null on failure.
Layout* GetMetaData(const std::string& path);
// Appends (cell name, record offset) for every cell of the file in cell
// table order. `out` must be empty on entry; false with an ERROR otherwise or
// when the file cannot be read.
bool GetCellNameCellOffset(const std::string& path,
                           std::vector<std::pair<std::string, unsigned long>>& out);

}  // namespace kvr
}  // namespace zoru2

#endif  // ZORU_IO_KVR_KVR_H_
