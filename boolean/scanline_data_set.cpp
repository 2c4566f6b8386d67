/*
 * Runs a sweep over box edges that unites shapes whose closed boxes meet. AddBox turns each box
 * into four weighted corner events, and Sort orders them by x then y. Run walks each x column and
 * turns the stretch between consecutive events into a vertical run weighted by the running sum.
 * ProcessSegment applies each run to map_, whose keys are y breakpoints, each holding its coverage
 * up to the next key, and unites the run's shapes with every breakpoint owner the run meets.
 */
#include "boolean/scanline_data_set.h"

#include "geometry/kernels/event_sort.h"

namespace zoru2 {

// The left edge gives +1 at the bottom and -1 at the top, and the right edge the reverse. Sorted
// by y, a column's running sum is therefore +1 along a left edge and -1 along a right edge, which
// opens and later closes the box's span.
void ScanlineDataSet<int>::AddBox(int left, int bottom, int right, int top, const ShapeIndex& s) {
  events_.push_back(Event{Point<int>(left, bottom), +1, s});
  events_.push_back(Event{Point<int>(left, top), -1, s});
  events_.push_back(Event{Point<int>(right, top), +1, s});
  events_.push_back(Event{Point<int>(right, bottom), -1, s});
}

void ScanlineDataSet<int>::Sort() {
  SortByXY(events_.data(), events_.size(), [](const Event& e) { return e.point; });
}

void ScanlineDataSet<int>::Run(UnionFind& find, const LayerRangeIndex& ranges) {
  if (events_.empty()) return;
  int32_t x = events_.front().point.x;
  ShapePosition previous{events_.front().shape, events_.front().point.y};
  int64_t sum = 0;
  bool first = true;
  for (const Event& e : events_) {
    const ShapePosition current{e.shape, e.point.y};
    // A new column's first event only starts the running sum. The map keeps its coverage from
    // earlier columns, but cursor_ points into the previous column's walk and must restart at the
    // beginning.
    if (first || e.point.x != x) {
      first = false;
      x = e.point.x;
      cursor_ = map_.begin();
      previous = current;
      sum = e.weight;
      continue;
    }
    if (e.point.y == previous.y) {
      // Shapes that share a corner point touch.
      find.Unite(current.shape, previous.shape, ranges);
    } else if (sum != 0) {
      // A gap with sum 0 lies between boxes of one column and changes no coverage. For example,
      // box (0,0)-(2,3) applies 0..3 with +1 at x 0 and 0..3 with -1 at x 2, which erases both
      // breakpoints again.
      ProcessSegment(previous, current, static_cast<int32_t>(sum), find, ranges);
    }
    previous = current;
    sum += e.weight;
  }
  // The cleared set is ready for another Sort and Run, and cursor_ must not keep an iterator into
  // the cleared map.
  events_.clear();
  map_.clear();
  cursor_ = map_.end();
}

void ScanlineDataSet<int>::ProcessSegment(const ShapePosition& start, const ShapePosition& end,
                                          int32_t w, UnionFind& find,
                                          const LayerRangeIndex& ranges) {
  auto unite = [&](const ShapeIndex& a, const ShapeIndex& b) { find.Unite(a, b, ranges); };
  // An empty map has no coverage anywhere, so the run becomes one breakpoint holding w at start.y
  // and one at end.y going back to 0.
  if (map_.empty()) {
    map_.emplace(start.y, Node{w, start.shape});
    cursor_ = map_.emplace(end.y, Node{0, end.shape}).first;
    return;
  }
  // Runs within a column arrive in ascending y, so the search goes forward
  // from the node used last; anything else falls back to a tree search.
  auto it = cursor_;
  if (it == map_.end() || it->first > start.y) {
    it = map_.lower_bound(start.y);
  } else {
    while (it != map_.end() && it->first < start.y) ++it;
  }
  // This is the coverage just below start.y, which the node at start.y must differ from to mark a
  // change.
  const int32_t below = it == map_.begin() ? 0 : std::prev(it)->second.coverage;
  // The coverage that held just below end.y before this run.
  int32_t last_before = below;
  if (it != map_.end() && it->first == start.y) {
    last_before = it->second.coverage;
    unite(it->second.owner, start.shape);
    it->second.coverage += w;
    unite(it->second.owner, end.shape);
    // A breakpoint whose coverage now equals the coverage below it marks no change and is erased.
    it = it->second.coverage == below ? map_.erase(it) : std::next(it);
  } else {
    if (below != 0) unite(std::prev(it)->second.owner, end.shape);
    // A new breakpoint starts at the coverage below; the loop then adds w to it like every other
    // node in the run.
    it = map_.emplace_hint(it, start.y, Node{below, start.shape});
  }
  // Every breakpoint inside the run gains w and ties its owner to both shapes, while last_before
  // tracks the coverage just below end.y as it was before this run.
  for (; it != map_.end() && it->first < end.y; ++it) {
    last_before = it->second.coverage;
    it->second.coverage += w;
    unite(it->second.owner, end.shape);
    unite(it->second.owner, start.shape);
  }
  if (it != map_.end() && it->first == end.y) {
    unite(it->second.owner, end.shape);
    const int32_t under = it == map_.begin() ? 0 : std::prev(it)->second.coverage;
    // Coverage above end.y is unchanged, so this node becomes redundant once it equals the updated
    // node below it; the cursor then steps back to that neighbour.
    if (it->second.coverage == under) {
      it = map_.erase(it);
      cursor_ = it == map_.begin() ? map_.begin() : std::prev(it);
      return;
    }
    cursor_ = it;
    return;
  }
  // With no breakpoint at end.y, one is added holding the old coverage, so that y values above
  // end.y keep theirs.
  cursor_ = map_.emplace_hint(it, end.y, Node{last_before, end.shape});
}

}  // namespace zoru2
