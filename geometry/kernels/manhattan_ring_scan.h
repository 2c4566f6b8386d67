#ifndef ZORU_GEOMETRY_KERNELS_MANHATTAN_RING_SCAN_H_
#define ZORU_GEOMETRY_KERNELS_MANHATTAN_RING_SCAN_H_

#include <cstdint>

#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/ring_types.h"
#include "geometry/kernels/scan_ops.h"

namespace zoru2 {

// The ring scans of the Manhattan kernel: they sweep corners column by
// column (ascending x, then y) and grow the result's boundary as chains of
// RingTail<int>, joining chains where they meet and writing each ring the
// moment it closes. Rings come out in ManhattanCompressType 1 form, outer
// boundaries clockwise (y up); every hole is spliced into the ring around it
// along a vertical cut at the x of the hole's upper right corner (a keyhole),
// so each ring is one simple or self-touching outline.
//
// Every tail still open when a scan ends (only for input that is not a
// closed region) is freed; nothing leaks and nothing is written for it.
// Single-threaded: a scan owns all its state for one call.
//
// Two kinds of scan: the coverage ring scans (Scan) take any sorted corner
// arrays, dirty ones included, and run the coverage step of the corner scans
// with the ring assembly as its output; Run takes a set already in normal
// form and assembles its corners directly.
template <typename Op>
class ManhattanRingScan {
 public:
  // The rings of a OP b for two sorted corner arrays.
  static void Scan(const ManhattanCornerSet::Corner* a_first,
                   const ManhattanCornerSet::Corner* a_last,
                   const ManhattanCornerSet::Corner* b_first,
                   const ManhattanCornerSet::Corner* b_last, IntRings& out);
};

template <>
class ManhattanRingScan<Merge> {
 public:
  // The rings of the union of the shapes of one sorted corner array.
  static void Scan(const ManhattanCornerSet::Corner* first, const ManhattanCornerSet::Corner* last,
                   IntRings& out);
  // The rings of [first, last), a corner range in normal form (sorted, no two
  // corners at one position, no zero weight). solid selects the keyhole mode;
  // only keyhole rings are produced.
  static void Run(const ManhattanCornerSet::Corner* first, const ManhattanCornerSet::Corner* last,
                  bool solid, IntRings& out);
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_MANHATTAN_RING_SCAN_H_
