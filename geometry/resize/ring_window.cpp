#include "geometry/resize/ring_window.h"

#include <algorithm>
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
// vertices next to one that is not. vertex(i) gives vertex i of count, and
// index(i) its position in the input ring, written to out_index beside it.
template <typename VertexAt, typename IndexAt>
void ShortenRuns(uint64_t count, VertexAt vertex, IndexAt index, const Beyond& beyond,
                 std::vector<Point<int>>& out, std::vector<uint64_t>& out_index) {
  out.clear();
  out_index.clear();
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
    out_index.push_back(index(i));
    previous_beyond = is_beyond;
  }
}

template <typename VertexAt>
void Window(uint64_t count, VertexAt vertex, const Box<int>& window, std::vector<Point<int>>& out,
            std::vector<uint8_t>* shortcut, std::vector<uint64_t>* positions) {
  out.clear();
  if (shortcut != nullptr) shortcut->clear();
  if (positions != nullptr) positions->clear();
  if (!window.IsValid() || count == 0) return;
  const Beyond sides[4] = {
      {0, window.high.x}, {1, window.high.y}, {2, window.low.x}, {3, window.low.y}};
  std::vector<Point<int>> scratch;
  std::vector<uint64_t> index, scratch_index;
  bool first = true;
  for (const Beyond& side : sides) {
    if (first) {
      ShortenRuns(
          count, vertex, [](uint64_t i) { return i; }, side, out, index);
      first = false;
    } else {
      ShortenRuns(
          scratch.size(), [&scratch](uint64_t i) { return scratch[i]; },
          [&scratch_index](uint64_t i) { return scratch_index[i]; }, side, out, index);
    }
    if (out.empty()) return;
    scratch.swap(out);
    scratch_index.swap(index);
  }
  out.swap(scratch);
  if (positions != nullptr) *positions = scratch_index;
  if (shortcut == nullptr) return;
  // An edge of the ring joins vertices next to each other in it; any other
  // pair of neighbours was joined by shortening a run.
  const size_t n = out.size();
  shortcut->resize(n);
  for (size_t k = 0; k < n; ++k) {
    const uint64_t from = scratch_index[k];
    const uint64_t to = scratch_index[k + 1 == n ? 0 : k + 1];
    (*shortcut)[k] = (from + 1 == count ? 0 : from + 1) != to;
  }
}

using Wide = __int128;

Wide Cross(int64_t ux, int64_t uy, int64_t vx, int64_t vy) {
  return static_cast<Wide>(ux) * vy - static_cast<Wide>(uy) * vx;
}

int Orientation(const Point<int>& a, const Point<int>& b, const Point<int>& c) {
  const Wide v =
      Cross(int64_t{b.x} - a.x, int64_t{b.y} - a.y, int64_t{c.x} - a.x, int64_t{c.y} - a.y);
  return (v > 0) - (v < 0);
}

// Whether p lies within 1.5 of the closed segment ab: distance^2 <= 9/4.
bool PointWithinOneAndAHalf(const Point<int>& p, const Point<int>& a, const Point<int>& b) {
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  const int64_t wx = int64_t{p.x} - a.x, wy = int64_t{p.y} - a.y;
  const auto near_point = [](int64_t x, int64_t y) {
    return 4 * (static_cast<Wide>(x) * x + static_cast<Wide>(y) * y) <= 9;
  };
  const Wide t = static_cast<Wide>(wx) * dx + static_cast<Wide>(wy) * dy;
  if (t <= 0) return near_point(wx, wy);
  const Wide length2 = static_cast<Wide>(dx) * dx + static_cast<Wide>(dy) * dy;
  if (t >= length2) return near_point(int64_t{p.x} - b.x, int64_t{p.y} - b.y);
  // Distance to the line: cross^2 / length2. length2 < 2^67, so a cross of
  // 2^40 or more is far; below that its square fits.
  const Wide cross = Cross(dx, dy, wx, wy);
  const Wide bound = static_cast<Wide>(1) << 40;
  if (cross >= bound || cross <= -bound) return false;
  return 4 * cross * cross <= 9 * length2;
}

}  // namespace

bool SegmentsWithinOneAndAHalf(const Point<int>& a, const Point<int>& b, const Point<int>& c,
                               const Point<int>& d) {
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;  // a proper crossing
  // Otherwise the nearest places include an end point of one segment.
  return PointWithinOneAndAHalf(a, c, d) || PointWithinOneAndAHalf(b, c, d) ||
         PointWithinOneAndAHalf(c, a, b) || PointWithinOneAndAHalf(d, a, b);
}

void WindowRing(const Polygon<int>& polygon, const Box<int>& window, std::vector<Point<int>>& out,
                std::vector<uint8_t>* shortcut, std::vector<uint64_t>* positions) {
  if (polygon.CompressType() == 0) {
    WindowRing(polygon.points(), polygon.count(), window, out, shortcut, positions);
    return;
  }
  Window(
      polygon.VertexCount(), [&polygon](uint64_t i) { return polygon.Vertex(i); }, window, out,
      shortcut, positions);
}

void WindowRing(const Point<int>* points, size_t count, const Box<int>& window,
                std::vector<Point<int>>& out, std::vector<uint8_t>* shortcut,
                std::vector<uint64_t>* positions) {
  Window(
      count, [points](uint64_t i) { return points[i]; }, window, out, shortcut, positions);
}

void ShortcutGuard::AddEdge(const Point<int>& a, const Point<int>& b) {
  if (a == b) return;  // a repeated vertex: no edge to bend
  const Box<int> box(a, b);
  const Box<int>& w = window_;
  // Beyond one side: rounding keeps it there.
  if (box.low.x > w.high.x || box.low.y > w.high.y || box.high.x < w.low.x ||
      box.high.y < w.low.y) {
    return;
  }
  // Two units or more inside every side: no shortcut comes within 1.5.
  if (box.high.x < w.high.x && box.high.y < w.high.y && box.low.x > w.low.x &&
      box.low.y > w.low.y) {
    return;
  }
  edges_.push_back(Edge{a, b, box});
}

void ShortcutGuard::AddRing(const std::vector<Point<int>>& ring,
                            const std::vector<uint8_t>& shortcut) {
  const size_t n = ring.size();
  for (size_t i = 0; i < n && i < shortcut.size(); ++i) {
    if (shortcut[i] == 0) AddEdge(ring[i], ring[i + 1 == n ? 0 : i + 1]);
  }
}

void ShortcutGuard::AddBox(const Box<int>& box) {
  const Point<int> corners[4] = {box.low, Point<int>(box.low.x, box.high.y), box.high,
                                 Point<int>(box.high.x, box.low.y)};
  for (int i = 0; i < 4; ++i) AddEdge(corners[i], corners[(i + 1) % 4]);
}

bool ShortcutGuard::Near(const Point<int>& s0, const Point<int>& s1) const {
  if (s0 == s1) return false;  // a run that left and came back: no edge
  const Box<int> s(s0, s1);
  for (const Edge& e : edges_) {
    // Boxes two units apart on an axis keep the segments apart.
    if (int64_t{e.box.low.x} - s.high.x >= 2 || int64_t{s.low.x} - e.box.high.x >= 2 ||
        int64_t{e.box.low.y} - s.high.y >= 2 || int64_t{s.low.y} - e.box.high.y >= 2) {
      continue;
    }
    // An edge leaving an end point of the shortcut: the shared point is a
    // vertex and is not moved; the edge counts where the two run close
    // beyond it.
    const Point<int>* shared = nullptr;
    const Point<int>* e_far = nullptr;
    if (e.a == s0 || e.a == s1) {
      shared = &e.a;
      e_far = &e.b;
    } else if (e.b == s0 || e.b == s1) {
      shared = &e.b;
      e_far = &e.a;
    }
    if (shared == nullptr) {
      if (SegmentsWithinOneAndAHalf(s0, s1, e.a, e.b)) return true;
      continue;
    }
    const Point<int>& s_far = *shared == s0 ? s1 : s0;
    if (PointWithinOneAndAHalf(*e_far, s0, s1) || PointWithinOneAndAHalf(s_far, e.a, e.b)) {
      return true;
    }
  }
  return false;
}

bool ShortcutGuard::Detour(const Point<int>& s0, const Point<int>& s1, Point<int>& a,
                           Point<int>& b) const {
  const Box<int>& w = window_;
  // The side (0 right, 1 top, 2 left, 3 bottom) and, in its terms, the
  // coordinate along it and the one growing outward.
  int side;
  if (s0.y > w.high.y && s1.y > w.high.y) {
    side = 1;
  } else if (s0.y < w.low.y && s1.y < w.low.y) {
    side = 3;
  } else if (s0.x > w.high.x && s1.x > w.high.x) {
    side = 0;
  } else if (s0.x < w.low.x && s1.x < w.low.x) {
    side = 2;
  } else {
    return false;  // not a shortcut beyond one side
  }
  const bool horizontal_side = side % 2 == 1;
  const auto along = [horizontal_side](const Point<int>& p) {
    return int64_t{horizontal_side ? p.x : p.y};
  };
  const int64_t lo = std::min(along(s0), along(s1)) - 2;
  const int64_t hi = std::max(along(s0), along(s1)) + 2;
  // The line: a unit beyond the side and two beyond every recorded edge
  // that lies across from the leg along it (the others are farther than two
  // units along the side).
  int64_t line;
  switch (side) {
    case 0:
      line = int64_t{w.high.x} + 1;
      break;
    case 1:
      line = int64_t{w.high.y} + 1;
      break;
    case 2:
      line = -(int64_t{w.low.x} - 1);
      break;
    default:
      line = -(int64_t{w.low.y} - 1);
      break;
  }
  for (const Edge& e : edges_) {
    const int64_t e_lo = horizontal_side ? e.box.low.x : e.box.low.y;
    const int64_t e_hi = horizontal_side ? e.box.high.x : e.box.high.y;
    if (e_hi < lo || e_lo > hi) continue;
    int64_t reach;
    switch (side) {
      case 0:
        reach = e.box.high.x;
        break;
      case 1:
        reach = e.box.high.y;
        break;
      case 2:
        reach = -int64_t{e.box.low.x};
        break;
      default:
        reach = -int64_t{e.box.low.y};
        break;
    }
    line = std::max(line, reach + 2);
  }
  const int64_t c = side < 2 ? line : -line;
  if (c > INT32_MAX || c < INT32_MIN) return false;
  const int32_t c32 = static_cast<int32_t>(c);
  if (horizontal_side) {
    a = Point<int>(s0.x, c32);
    b = Point<int>(s1.x, c32);
  } else {
    a = Point<int>(c32, s0.y);
    b = Point<int>(c32, s1.y);
  }
  // The leg along the line keeps two units from every recorded edge.
  return !Near(s0, a) && !Near(b, s1);
}

size_t ShortcutGuard::MarkEndangered(const std::vector<Point<int>>& ring,
                                     const std::vector<uint8_t>& shortcut,
                                     std::vector<uint8_t>& endangered) const {
  const size_t n = ring.size();
  endangered.assign(n, 0);
  if (edges_.empty()) return 0;
  size_t count = 0;
  for (size_t i = 0; i < n && i < shortcut.size(); ++i) {
    if (shortcut[i] == 0 || !Near(ring[i], ring[i + 1 == n ? 0 : i + 1])) continue;
    endangered[i] = 1;
    ++count;
  }
  return count;
}

}  // namespace zoru2
