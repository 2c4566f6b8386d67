#ifndef ZORU_MODEL_COMPRESS_H_
#define ZORU_MODEL_COMPRESS_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/point.h"
#include "model/repetition.h"
#include "model/shapes.h"

namespace zoru2 {

// Repetition compression: equal boxes and polygons of one layer store are
// gathered into repeated shapes (ShapeRepetition), so that writers can store
// one shape and a repetition instead of many shapes. Expanding every new
// repetition gives back exactly the shapes that were removed (polygons
// without points excepted: they are dropped).
//
// Shapes are grouped by their shape (a box by width and height, a polygon by
// its ring relative to its first point); inside a group only the positions
// matter. A shape whose position lies so far from the others of its group
// that an offset would leave the 32-bit range, or a polygon whose points lie
// more than 2^31 - 1 from its first point, is left out of the grouping and
// stays a plain shape, so nothing is ever clamped or wrapped.

// Which detectors run on one group of equal shapes.
enum class CompressAlgoType : uint8_t {
  kNone = 0,    // no detection
  kVector = 1,  // vector detection only
  kArray = 2,   // array detection, then vector detection on what is left
};

// The detector type for a writer's compression mode: boxes use vectors from
// mode 1 and arrays from mode 2; polygons vectors from mode 3 and arrays from
// mode 4.
CompressAlgoType BoxAlgoForMode(unsigned mode);
CompressAlgoType PolygonAlgoForMode(unsigned mode);

// One detected repetition: a base position and offsets relative to it, the
// first offset being (0, 0) for the base itself.
using RepetitionOutput =
    std::vector<std::pair<Point<int>, Repetition>, Allocator<std::pair<Point<int>, Repetition>>>;

// The positions of one group of equal shapes and the detectors over them.
// Lives for one rebuild of one group. Positions must pairwise differ by less
// than 2^31 on each axis (the callers leave other shapes out).
class Compressor {
 public:
  // Positions: the low corner of each box, the first point of each polygon.
  // Detectors remove the positions that they turn into repetitions.
  std::vector<Point<int>, Allocator<Point<int>>> vectors_;
  // Set by SortVectors: rows (true) or columns (false).
  bool is_horizontal_ = false;
  bool is_sorted_ = false;

  // Once per compressor: rows when there are fewer distinct y than distinct
  // x values (ties give columns), then sorted by (y, x) for rows or (x, y)
  // for columns.
  void SortVectors();
  // Lines (equal y for rows, equal x for columns) of 16 or more positions
  // become horizontal or vertical vectors; the rest, when more than one
  // position, becomes one ordinary vector. Leaves at most one position.
  void VectorCompressAlgo(RepetitionOutput& out);
  // Equal-step runs of at least 3 positions on a line are stacked into
  // arrays; lone runs of 5 or more become 1 x n arrays; runs of 3 or 4 are
  // given back to vectors_ (after the positions that stayed).
  void ArrayCompressAlgo(RepetitionOutput& out);
  // The stretch [first, last) of vectors_ (one line) as one horizontal or
  // vertical vector based at the stretch's lowest position.
  void MakeLineVectorRep(size_t first, size_t last, RepetitionOutput& out);
};

// Rebuild the plain boxes or polygons of one store into repeated shapes with
// the given detectors. Nothing happens when the store has no vector of that
// kind. Repeated shapes already stored stay ahead of the new ones; plain
// shapes come back ordered by group. The cached box and dirty bits of the
// store are not touched (no geometry moves). Memory exhaustion propagates and
// leaves the store incomplete.
void CompressBox(Shapes& shapes, CompressAlgoType type);
void CompressPolygon(Shapes& shapes, CompressAlgoType type);

// Both rebuilds of one store for a writer's compression mode.
void CompressShapes(Shapes& shapes, unsigned mode);

}  // namespace zoru2

#endif  // ZORU_MODEL_COMPRESS_H_
