#ifndef ZORU_IO_GDSII_GDSII_WRITE_H_
#define ZORU_IO_GDSII_GDSII_WRITE_H_

#include <cstdint>
#include <string>

namespace zoru2 {

class Layout;

namespace gdsii {

// Settings of one GDSII write.
struct GdsiiWriteOption {
  // Database unit of the output in micrometres. 0 (or any value not above
  // 1e-9) writes in the layout's own unit; a value of 1000 or more is refused
  // with a warning and the layout's unit is used. Coordinates are scaled by
  // layout unit / unit and rounded to the nearest integer.
  double unit = 0.0;
  // Threads that encode cells; 0 and 1 encode everything on the caller's
  // thread. No more are started than the processors the process may run on.
  uint32_t thread_count = 1;
};

// Writes every cell of the layout as a GDSII stream file; a path ending in
// ".gz" is written gzip-compressed. The file is replaced through
// ReplacingFile (core/replacing_file.h): a symbolic link keeps pointing to
// the file, which gets the new content and keeps its mode, and a failed write
// leaves an existing file as it was and no temporary behind.
//
// The structures land in the layout's cell order at any thread count, so the
// same layout and options give the same bytes on every run. The layout is
// only read; its caches are not needed.
//
// A polygon of more than 8000 vertices is written as several BOUNDARY
// elements of at most 8000 that cover it exactly (SplitPolygon: axis-parallel
// cuts for Manhattan and 45-degree polygons, merged triangles for any-angle
// ones; only a ring that ear clipping cannot finish is cut with its
// crossings rounded to the grid, the holes of an any-angle piece joined to
// its outline by bridges between its own vertices, those of a Manhattan
// piece spliced in along vertical slits). With several threads all such
// polygons are split first, on all of them; the pieces are the same.
//
// Returns false, with an ERROR line, for a null layout, a file that cannot be
// created, written or closed, and for content that GDSII cannot carry (a
// polygon with area that cannot be split into pieces of at most 8000
// vertices, named with its cell and layer, a path of more than 8000 points,
// a cell name or text string longer than 65530 bytes, coordinates outside
// the 32-bit range after scaling, a magnification of about 7.2e75 or more):
// nothing is left out silently. Never throws; safe to call from several
// threads on different layouts or on one layout that nobody changes
// meanwhile.
bool Write(Layout* layout, const std::string& path, const GdsiiWriteOption& option);

}  // namespace gdsii
}  // namespace zoru2

#endif  // ZORU_IO_GDSII_GDSII_WRITE_H_
