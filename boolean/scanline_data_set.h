#ifndef ZORU_BOOLEAN_SCANLINE_DATA_SET_H_
#define ZORU_BOOLEAN_SCANLINE_DATA_SET_H_

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "boolean/union_find.h"
#include "core/allocator.h"
#include "model/point.h"

namespace zoru2 {

template <typename T>
class ScanlineDataSet;

// The sweep that groups shapes whose closed bounding boxes meet. Every box
// contributes its two vertical edges as events; a coverage map over y keeps
// the breakpoints of the boxes currently open, each remembering the shape
// that created it, and every vertical run applied to the map unites its shape
// with the owners of the breakpoints it meets. One set serves one grouping
// call on one thread.
template <>
class ScanlineDataSet<int> {
 public:
  struct Event {
    Point<int> point;
    int32_t weight = 0;
    ShapeIndex shape;
  };
  struct ShapePosition {
    ShapeIndex shape;
    int32_t y = 0;
  };

  // Appends the four events of a closed box (left, bottom, right, top).
  void AddBox(int left, int bottom, int right, int top, const ShapeIndex& s);
  void Reserve(size_t n) { events_.reserve(n); }
  // Events by x, then y (radix above 40,000 events).
  void Sort();
  // Sweeps the sorted events and unites every pair of touching shapes.
  void Run(UnionFind& find, const LayerRangeIndex& ranges);
  // Applies the vertical run start.y..end.y with weight w to the coverage map.
  void ProcessSegment(const ShapePosition& start, const ShapePosition& end, int32_t w,
                      UnionFind& find, const LayerRangeIndex& ranges);

  const std::vector<Event, Allocator<Event>>& events() const { return events_; }

 private:
  struct Node {
    int32_t coverage = 0;
    ShapeIndex owner;
  };
  using Map =
      std::map<int32_t, Node, std::less<int32_t>, Allocator<std::pair<const int32_t, Node>>>;

  std::vector<Event, Allocator<Event>> events_;
  Map map_;
  Map::iterator cursor_ = map_.end();
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_SCANLINE_DATA_SET_H_
