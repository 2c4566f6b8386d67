#ifndef ZORU_MODEL_GRID_ITERATOR_H_
#define ZORU_MODEL_GRID_ITERATOR_H_

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "core/allocator.h"
#include "model/box.h"
#include "model/element.h"

namespace zoru2 {

class SpatialIndex;
struct GridElementList;

// The families a cell iterator yields.
enum QueryElementType : int {
  kQueryShapes = 0,     // kinds 0, 1, 3, 4, 5 (never texts)
  kQueryInstances = 1,  // kind 6
  kQueryAll = 2,        // shapes first, then instances (any other value acts so too)
};

// How a grid walk treats its region.
enum SpatialQueryMode : int {
  // The nodes whose boxes meet the closed region are visited, and each element
  // is tested against the region (unless its node or itself shows it meets).
  kQueryExact = 0,
  // Grid candidates: the region's high x and y edges are exclusive when nodes
  // are chosen, and every element registered in a visited node is yielded
  // without a test. The caller classifies the candidates itself.
  kQueryGridCandidates = 1,
};

// Walks the nodes of one SpatialIndex that a region covers, row by row from
// the bottom, left to right, and within a node the covering, crossing and
// inner elements of one family in stored order. Each element is yielded at
// most once, also when it is registered in several nodes.
//
// The index must stay alive and unchanged while the walk runs. One thread per
// iterator; element tests may fill lazily computed shape caches.
class SpatialIterator {
 public:
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;

  // family: 0 the nodes' shape lists, 1 their instance lists, any other value
  // both (shapes first). An invalid region gives an empty walk.
  SpatialIterator(const SpatialIndex& index, const Box<int>& region, SpatialQueryMode mode,
                  int family);

  // Positions on the first element of the walk, or ends it. May be called
  // again to restart.
  void Begin();
  // Moves to the next element, or ends the walk (current() becomes none).
  void Next();
  bool IsEnd() const { return node_ == kEnd || node_ > LastNode(); }
  Element current() const { return current_; }

  // Exposed for tests: the node range of the walk after Begin.
  uint32_t column_low() const { return column_low_; }
  uint32_t column_high() const { return column_high_; }
  uint32_t row_low() const { return row_low_; }
  uint32_t row_high() const { return row_high_; }

 private:
  uint32_t LastNode() const;
  bool BeginElement();
  bool Advance();
  bool IsCurrentElementValid();
  bool IsCurrentGridInsideRegion() const;
  bool EnterNode(uint32_t node);

  const SpatialIndex* index_;
  Box<int> region_;
  SpatialQueryMode mode_;
  int family_;
  std::unordered_set<Element, std::hash<Element>, std::equal_to<Element>, Allocator<Element>>
      visited_;
  uint32_t column_low_ = 0;
  uint32_t row_low_ = 0;
  uint32_t column_high_ = 0;
  uint32_t row_high_ = 0;
  uint32_t node_ = kEnd;
  bool region_covers_index_ = false;
  bool node_inside_region_ = false;
  Element current_;
  uint64_t shape_position_ = 0;
  uint64_t instance_position_ = 0;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_GRID_ITERATOR_H_
