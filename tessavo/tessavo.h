#ifndef ZORU_TESSAVO_TESSAVO_H_
#define ZORU_TESSAVO_TESSAVO_H_

// Pattern clustering around marker boxes.
//
// For every marker the module picks a centre, cuts a square clip of the
// caller's polygons around it and sorts the clips into clusters: by raster
// similarity, by the movement of their windows and polygon counts, or by a
// plain partition of the marker order. It computes no geometry itself: the
// five routines declared at the end of this header (clip, raster, flatten,
// cosine transform, cosine similarity) come from the caller's program, which
// must define each of them exactly once. The module never defines them.
//
// Everything runs on the caller's thread and nothing is cached between calls,
// so concurrent calls on different data do not meet inside the module; whether
// they may run at once depends on the five supplied routines. Allocation
// failures pass to the caller as the standard exceptions (this module is not
// part of the library's exported, exception-free surface).
//
// Coordinates are database units. Centres, windows and distances are computed
// in 64 bits and saturated to the 32-bit range where they become coordinates,
// so a marker near the coordinate limit gets a window cut at the limit, never
// a wrapped one.

#include <cstdint>
#include <vector>

#include "model/box.h"
#include "model/point.h"

namespace tessavo {

// A ring, a polygon (its rings) and a polygon set. The module copies and
// counts polygons but never looks inside them: which ring is the outer one is
// a matter between the caller and the supplied routines.
using Ring = std::vector<zoru2::Point<int>>;
using Polygon = std::vector<Ring>;
using PolygonSet = std::vector<Polygon>;

struct InputParams {
  // Half the side of the square clip window. Values above 2^31 - 1 count as
  // 2^31 - 1.
  uint64_t pattern_radius = 0;
  // The most clusters that seeding creates, and the number of runs of the
  // plain partition. 0: greedy clustering creates no cluster, the partition
  // none either.
  uint64_t max_clusters = 0;
  // Above 0 it selects clustering by similarity and is the least similarity
  // with which a pattern joins a seed (0, below 0 and NaN never select it).
  double similarity_threshold = 0.0;
  // When not 0 (and the threshold does not select similarity) it selects
  // clustering by edge movement and bounds the allowed shift of the window's
  // lower-left corner. Values above 2^31 - 1 count as 2^31 - 1.
  uint64_t edge_tolerance = 0;
};

// One clip: its window and what ClipPattern returned for it.
struct PatternContents {
  zoru2::Box<int> window;
  PolygonSet polygons;
};

// Clears `centres` and `clusters`, then fills them: one centre per marker in
// marker order, and clusters of marker indices (an index names a marker, its
// centre and its pattern). The first index of every cluster of two or more is
// its representative: the member whose centre lies nearest the mean centre
// (the earlier member wins a tie). No marker: nothing is called.
void Tessavo(PolygonSet& polygons, std::vector<zoru2::Box<int>>& markers, InputParams& params,
             std::vector<zoru2::Point<int>>& centres, std::vector<std::vector<uint64_t>>& clusters);

// The marker's box centre, or, for markers more than 10 units wide and high,
// the first of nine candidate points inside the marker whose clip holds the
// most polygons (each candidate clips a fresh deep copy of `polygons`). The
// result always lies in the marker when the box centre does.
zoru2::Point<int> SelectOptimalCenter(const PolygonSet& polygons, const zoru2::Box<int>& marker,
                                      uint64_t radius);

// The square window of half side `radius` around `centre` (cut at the 32-bit
// limits) and ClipPattern of a deep copy of `polygons` to it.
PatternContents ExtractPattern(const PolygonSet& polygons, const zoru2::Point<int>& centre,
                               uint64_t radius);

// Closed test: left <= x <= right and bottom <= y <= top.
bool IsPointInsideMarker(const zoru2::Point<int>& point, const zoru2::Box<int>& marker);

// Whether two patterns match by edge movement: both hold polygons, their
// windows' lower-left corners differ by at most `tolerance` on each axis, and
// their polygon counts na, nb satisfy |na - nb| <= min(na, nb) / 2.
// Symmetric in a and b.
bool CheckEdgeMovementConstraint(const PatternContents& a, const PatternContents& b,
                                 uint64_t tolerance);

// Rasterises both patterns on a 400 x 400 grid, flattens and transforms them
// and returns the cosine similarity of the transforms.
double CalculatePatternSimilarity(const PatternContents& a, const PatternContents& b);

// Greedy clustering, appended to `clusters`: each unvisited pattern in order
// seeds a cluster and takes every later unvisited pattern that matches it,
// until `cluster_limit` clusters exist; then each pattern still unvisited
// joins an existing cluster (edge movement: the first whose seed it matches,
// else the last; similarity: the one whose seed is most similar, the earliest
// on a tie). With a limit of 0 no pattern is placed.
void ClusterByEdgeMovement(const std::vector<PatternContents>& patterns, uint64_t tolerance,
                           uint64_t cluster_limit, std::vector<std::vector<uint64_t>>& clusters);
void ClusterBySimilarity(const std::vector<PatternContents>& patterns, double threshold,
                         uint64_t cluster_limit, std::vector<std::vector<uint64_t>>& clusters);

// Routines the caller's program supplies (declared here, defined there).
//
// The polygons of `polygons` inside `window`. Gets a fresh deep copy it may
// change or consume; the number of polygons returned is the score of a
// candidate centre and a term of the edge-movement test.
PolygonSet ClipPattern(PolygonSet& polygons, const zoru2::Box<int>& window);
// A grid_size x grid_size raster of the pattern (rows of values).
std::vector<std::vector<double>> Rasterize(const PatternContents& pattern, int grid_size);
// The grid's values in one vector.
std::vector<double> Flatten(const std::vector<std::vector<double>>& grid);
// The two-dimensional cosine transform of a rows x columns grid.
std::vector<double> FFTWDCT(std::vector<double>& values, int rows, int columns);
// The cosine similarity of two vectors: larger means more alike.
double CosSimilarity(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace tessavo

#endif  // ZORU_TESSAVO_TESSAVO_H_
