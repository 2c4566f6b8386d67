#include "geometry/resize/ring_window.h"

#include <utility>

#include "model/polygon.h"

namespace zoru2 {

namespace {

// The four sides of the window, as "beyond" tests on a vertex.
struct Beyond {
  int side;
  int32_t limit;
  bool operator()(const Point<int>& p) const {
    switch (side) {
      case 0:
        return p.x > limit;
      case 1:
        return p.y > limit;
      case 2:
        return p.x < limit;
      default:
        return p.y < limit;
    }
  }
};

// One side: keeps every vertex not beyond it and, of each run beyond it, the
// vertices next to one that is not. vertex(i) gives vertex i of count.
template <typename VertexAt>
void ShortenRuns(uint64_t count, VertexAt vertex, const Beyond& beyond,
                 std::vector<Point<int>>& out) {
  out.clear();
  uint64_t start = 0;
  while (start < count && beyond(vertex(start))) ++start;
  if (start == count) return;    // the whole ring lies beyond the side
  bool previous_beyond = false;  // the vertex at start is not beyond
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t i = start + k;
    if (i >= count) i -= count;
    const Point<int> p = vertex(i);
    const bool is_beyond = k != 0 && beyond(p);
    if (is_beyond && previous_beyond) {
      uint64_t next = i + 1;
      if (next == count) next = 0;
      // Inside a run: needed only as its last vertex.
      if (beyond(vertex(next))) continue;
    }
    out.push_back(p);
    previous_beyond = is_beyond;
  }
}

template <typename VertexAt>
void Window(uint64_t count, VertexAt vertex, const Box<int>& window, std::vector<Point<int>>& out) {
  out.clear();
  if (!window.IsValid() || count == 0) return;
  const Beyond sides[4] = {
      {0, window.high.x}, {1, window.high.y}, {2, window.low.x}, {3, window.low.y}};
  std::vector<Point<int>> scratch;
  bool first = true;
  for (const Beyond& side : sides) {
    if (first) {
      ShortenRuns(count, vertex, side, out);
      first = false;
    } else {
      ShortenRuns(
          scratch.size(), [&scratch](uint64_t i) { return scratch[i]; }, side, out);
    }
    if (out.empty()) return;
    scratch.swap(out);
  }
  out.swap(scratch);
}

}  // namespace

void WindowRing(const Polygon<int>& polygon, const Box<int>& window, std::vector<Point<int>>& out) {
  if (polygon.CompressType() == 0) {
    WindowRing(polygon.points(), polygon.count(), window, out);
    return;
  }
  Window(
      polygon.VertexCount(), [&polygon](uint64_t i) { return polygon.Vertex(i); }, window, out);
}

void WindowRing(const Point<int>* points, size_t count, const Box<int>& window,
                std::vector<Point<int>>& out) {
  Window(
      count, [points](uint64_t i) { return points[i]; }, window, out);
}

}  // namespace zoru2
