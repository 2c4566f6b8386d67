#ifndef ZORU_IO_GDSII_GDSII_WRITE_H_
#define ZORU_IO_GDSII_GDSII_WRITE_H_

#include <cstdint>
#include <string>

namespace zoru2 {

class Layout;

// Settings of one GDSII write.
struct GdsiiWriteOption {
  // Database unit of the output in micrometres. 0 (or any value not above
  // 1e-9) writes in the layout's own unit; a value of 1000 or more is refused
  // with a warning and the layout's unit is used. Coordinates are scaled by
  // layout unit / unit and rounded to the nearest integer.
  double unit = 0.0;
  // Threads that encode cells; 1 encodes everything on the caller's thread.
  uint32_t thread_count = 1;
};

namespace gdsii {

// Writes every cell of the layout as a GDSII stream file; a path ending in
// ".gz" is written gzip-compressed. The bytes go to a new file beside the
// target that is renamed onto the path only when everything was written and
// closed, so a failed write never leaves a truncated file under the path (an
// existing file there stays as it was).
//
// With several threads the structures land in the order in which the cells
// finish encoding; with one thread in the layout's cell order. The layout is
// only read; its caches are not needed.
//
// Returns false, with an ERROR line, for a null layout, a file that cannot be
// created, written or closed, and for content that GDSII cannot carry (a
// polygon of more than 8000 vertices, a cell name longer than 65530 bytes,
// coordinates outside the 32-bit range after scaling). A text whose string is
// longer than 65530 bytes and a path of more than 8000 points are left out
// with an ERROR line. Never throws; safe to call from several threads on
// different layouts or on one layout that nobody changes meanwhile.
bool Write(Layout* layout, const std::string& path, const GdsiiWriteOption& option);

}  // namespace gdsii
}  // namespace zoru2

#endif  // ZORU_IO_GDSII_GDSII_WRITE_H_
