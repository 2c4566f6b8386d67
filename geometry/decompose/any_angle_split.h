#ifndef ZORU_GEOMETRY_DECOMPOSE_ANY_ANGLE_SPLIT_H_
#define ZORU_GEOMETRY_DECOMPOSE_ANY_ANGLE_SPLIT_H_

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "geometry/decompose/earcut.h"
#include "model/edge.h"
#include "model/point.h"

namespace zoru2 {

template <typename T>
class Polygon;

// A triangle of the ear clipping, later a piece made of merged triangles.
struct TriangleMergeSet {
  using PointList = std::list<Point<int>, Allocator<Point<int>>>;

  // The set that absorbed this one; null while this set is alive.
  TriangleMergeSet* absorbed_by = nullptr;
  // The piece's vertices in ring order (clockwise, as the triangles).
  PointList vertices;
  // Edges of the piece: 3 for a triangle, the two counts less 2 after a
  // merge.
  int edge_count = 0;
  // May still be absorbed in the current pass.
  bool free = true;

  // The live set this one ended in.
  TriangleMergeSet* Live() {
    TriangleMergeSet* s = this;
    while (s->absorbed_by != nullptr) s = s->absorbed_by;
    return s;
  }
};

// Merges neighbouring triangles of one triangulation into larger pieces
// below the vertex limit: in one go along the tree of shared edges
// (MergeAll), or pass after pass (ExcuteMerge).
// Two pieces meet on an edge that they run in opposite directions; the edge
// map, keyed by the edge with its smaller end point first, finds the
// neighbour in constant time. Owns its sets; single-threaded.
class TriangleMerger {
 public:
  explicit TriangleMerger(int64_t limit) : limit_(limit) {}
  TriangleMerger(const TriangleMerger&) = delete;
  TriangleMerger& operator=(const TriangleMerger&) = delete;

  // One live set per triangle, in order, with their edges in the map.
  void AddTriangles(const TriangleVector& triangles);
  // Merges the live sets into as few pieces below the limit as their
  // neighbourhood allows: the sets and their shared edges are taken as a
  // tree (a spanning tree where a ring touching itself closes a cycle) and
  // cut into connected parts whose merged vertex count stays below the
  // limit, the fewest such parts. A set of v vertices adds v - 2 to a part,
  // so N triangles give about N / limit pieces, whatever their shape.
  // Afterwards the live sets are ordered by vertex count, then edge count
  // (stable).
  void MergeAll();
  // One pass: every live set, in list order, absorbs at most one free
  // neighbour whose merge stays below the limit. True when one merged.
  bool ExcuteMerge();
  // The live pieces in list order (ascending vertex count after MergeAll).
  const std::list<TriangleMergeSet>& Live() const { return live_; }

 private:
  using SetPair = std::pair<TriangleMergeSet*, TriangleMergeSet*>;
  using EdgeMap =
      std::unordered_map<Edge<int>, SetPair, std::hash<Edge<int>>, std::equal_to<Edge<int>>,
                         Allocator<std::pair<const Edge<int>, SetPair>>>;

  // The tree merge of MergeAll.
  void MergeAlongTree();

  // False (nothing moved) when other does not run the edge r -> next back.
  bool Absorb(TriangleMergeSet& into, TriangleMergeSet& other,
              TriangleMergeSet::PointList::iterator r);

  // Sets live in list nodes, so their addresses (kept in the map and in
  // absorbed_by) stay fixed when they move to the absorbed list.
  std::list<TriangleMergeSet> live_;
  std::list<TriangleMergeSet> absorbed_;
  EdgeMap edges_;
  int64_t limit_;
};

// Splits a polygon with edges at any angle into pieces of fewer than limit
// vertices: ear clipping of its ring (made clockwise first), then merging of
// neighbouring triangles while the merged piece stays below the limit. The
// pieces, clockwise and cleaned like any new polygon (one that cleans down
// to fewer than 3 points appended empty), are appended to out in ascending
// vertex count. A ring that ear clipping cannot finish (a self-touching ring
// such as a keyholed hole can do that) is cut by axis-parallel lines
// instead (SplitPolygon's cutting, crossings rounded to the grid; above
// twice a limit of 1000 or more, the region is first cut into vertical
// strips of about four times the limit, and those above the limit across
// into bands of about the limit), so no polygon with area is lost; so is
// one that overlaps itself. A ring above twice such a limit that passes
// some point twice (holes spliced in) goes to the strips without clipping.
// Never throws: on allocation failure out keeps what it held.
void SplitAnyAnglePolygon(const Polygon<int>& polygon, std::vector<Polygon<int>>& out, int limit);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_DECOMPOSE_ANY_ANGLE_SPLIT_H_
