#ifndef ZORU_BOOLEAN_SHAPE_CLASSIFIER_H_
#define ZORU_BOOLEAN_SHAPE_CLASSIFIER_H_

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "boolean/classified_shape_set.h"
#include "boolean/shape_set.h"
#include "boolean/union_find.h"
#include "core/allocator.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/polygon.h"

namespace zoru2 {

using PolygonVec = std::vector<Polygon<int>, Allocator<Polygon<int>>>;
using BoxVec = std::vector<Box<int>, Allocator<Box<int>>>;

// A union-find plus the roots of groups that can produce no output.
struct FilteredUnionFind {
  UnionFind find_;
  std::unordered_set<uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>, Allocator<uint32_t>>
      filtered_;
};

// The layers' sets of one block (not owned) and their global numbering.
struct ClassifiedLayerShapeSet {
  std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>> sets_;
  LayerRangeIndex ranges_;
};

using ShapeGroupMap = std::unordered_map<int, std::vector<int>>;

// Pre-classification of a block's shapes by interaction groups (shapes whose
// closed bounding boxes touch or overlap, transitively). A group strictly
// inside the block holding a single shape needs no kernel: under a union it
// is written to the output directly, under an intersection it is dropped. A
// polygon whose ring crosses or touches itself is written out only through
// the kernel (it stays in inside_), so it takes the kernel's fill rule
// whether a block border cuts it or not.
// Inside shapes whose group reaches a crossing shape move to attached_, so
// the kernel tasks can process crossing_ + attached_ and the rest of inside_
// on their own. Static functions; each call works on one block's sets and
// output vectors only, so calls for different blocks may run in parallel.
class ShapeClassifier {
 public:
  // One layer (merge, binning): union semantics.
  static void ProcessBinning(ClassifiedShapeSet& set, PolygonVec& polygons, BoxVec& boxes);
  // A boolean of the layers' sets (two in practice), first layer first.
  static void ProcessBoolean(
      BooleanType type,
      const std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>>& sets,
      PolygonVec& polygons, BoxVec& boxes);

  // Unites every pair of shapes of sets[0] (and sets[1] when given) whose
  // closed bounding boxes meet; the union-find is reset to the last record's
  // box end. Shapes map to global numbers through ranges.
  static void ProcessBooleanOutUnionFind(const std::vector<const ShapeSet*>& sets,
                                         const LayerRangeIndex& ranges, UnionFind& find);
  // Groups the shapes of a and b (numbered a's polygons, a's boxes, b's
  // polygons, b's boxes) and adds every group under its root, members in
  // ascending order.
  static void ProcessBooleanOutUnionFind(const ShapeSet& a, const ShapeSet& b,
                                         ShapeGroupMap& groups);

  // Intersections of three or more layers: groups missing a layer are
  // filtered.
  static void FilterBooleanAndMultiLayer(const LayerRangeIndex& ranges, FilteredUnionFind& find);
  // Removes filtered crossing shapes from crossing_.
  static void FilterTouch(ClassifiedLayerShapeSet& layers, FilteredUnionFind& find);
  // Sends inside shapes out, to attached_, or drops them (see the class
  // comment).
  static void FilterInside(BooleanType type, ClassifiedLayerShapeSet& layers,
                           FilteredUnionFind& find, PolygonVec& polygons, BoxVec& boxes);
};

// Removes the ascending positions from v: elements below the new size keep
// their places, the survivors above it fill the gaps (the highest into the
// lowest gap).
template <typename Vec, typename Pos>
void RemovePositions(Vec& v, const Pos& positions) {
  if (positions.empty()) return;
  const size_t n = v.size();
  const size_t m = n - positions.size();
  size_t marked_high = positions.size();  // index of the first marked position >= m
  for (size_t j = 0; j < positions.size(); ++j) {
    if (positions[j] >= m) {
      marked_high = j;
      break;
    }
  }
  size_t cursor = n;                   // one above the next candidate
  size_t top_mark = positions.size();  // marked positions >= m, walked downward
  for (size_t j = 0; j < positions.size() && positions[j] < m; ++j) {
    for (;;) {
      --cursor;
      if (top_mark > marked_high && positions[top_mark - 1] == cursor) {
        --top_mark;
        continue;
      }
      break;
    }
    v[positions[j]] = std::move(v[cursor]);
  }
  v.resize(m);
}

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_SHAPE_CLASSIFIER_H_
