#ifndef ZORU_IO_GDSII_GDSII_H_
#define ZORU_IO_GDSII_GDSII_H_

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "parser/common/file_buffer.h"

namespace zoru2 {

class Layout;

namespace gdsii {

// What gdsii::Read reads and how. Callers set only what they need.
struct GdsiiReadOption {
  // The layers to read, each with the data types (text types, box types) to
  // read; empty reads everything, a layer with an empty set reads nothing of
  // it.
  std::unordered_map<int16_t, std::set<int16_t>> layer_filter;
  // Reader threads; 0 and 1 read on one thread. Files under 1 MiB are always
  // read on one thread. At most kMaxReadThreads are used, and no more than
  // the processors the calling process may run on.
  uint32_t thread_count = 1;
  // TEXT elements are not read.
  bool skip_text = false;
  // PATH elements are stored as their outline polygons.
  bool path_to_polygon = false;
  // Degenerate boxes, boundaries and paths are kept instead of being dropped
  // with a warning.
  bool keep_zero_area_shapes = false;
  // Receives the percent of the file read: 0 first, then strictly
  // increasing, 100 once on success. Called under a process-wide mutex, from
  // the reader threads.
  parser::common::ProgressCallback progress_callback = nullptr;
};

// The most reader threads one read starts.
inline constexpr uint32_t kMaxReadThreads = 64;

// Reads a GDSII stream file (plain or gzip-compressed) into a new layout in
// the file's database unit. The caller owns the result. On any failure (not
// a GDSII file, a format error, a recursive reference, an exception) an
// ERROR line is logged and null comes back. Every thread the call starts has
// ended when it returns. Several reads may run at once.
Layout* Read(const std::string& path, const GdsiiReadOption& option);

// Whether the path names a GDSII stream: a known HEADER and BGNLIB and,
// unless gzip-compressed, an ENDLIB at the end followed by at most 2048 zero
// bytes. Reads only the head and the tail; never throws.
bool IsGdsiiFile(const std::string& path);

}  // namespace gdsii
}  // namespace zoru2

#endif  // ZORU_IO_GDSII_GDSII_H_
