#include "geometry/decompose/earcut.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/box.h"

namespace zoru2 {

namespace {

using Vertices = std::vector<PartitionVertex, Allocator<PartitionVertex>>;
using Wide = __int128;

// cross(a, b) = a.x * b.y - a.y * b.x of the differences a = a1 - a0 and
// b = b1 - b0; differences in 64 bits and products in 128, so no 32-bit
// input overflows.
Wide Cross(const Point<int>& a0, const Point<int>& a1, const Point<int>& b0, const Point<int>& b1) {
  const int64_t ax = int64_t{a1.x} - a0.x;
  const int64_t ay = int64_t{a1.y} - a0.y;
  const int64_t bx = int64_t{b1.x} - b0.x;
  const int64_t by = int64_t{b1.y} - b0.y;
  return Wide{ax} * by - Wide{ay} * bx;
}

// w on the inner side of, or on, the edge a -> b of a clockwise triangle:
// cross(w - a, b - w) >= 0.
bool InsideOrOn(const Point<int>& a, const Point<int>& b, const Point<int>& w) {
  return Cross(a, w, w, b) >= 0;
}

bool InTriangle(const Point<int>& p, const Point<int>& v, const Point<int>& q,
                const Point<int>& w) {
  return InsideOrOn(p, v, w) && InsideOrOn(v, q, w) && InsideOrOn(q, p, w);
}

// Whether direction d lies strictly inside the wedge swept clockwise from
// direction from to direction to (a wedge of 0 to 360 degrees).
bool InClockwiseWedge(const Point<int64_t>& from, const Point<int64_t>& to,
                      const Point<int64_t>& d) {
  const auto cross = [](const Point<int64_t>& a, const Point<int64_t>& b) {
    return Wide{a.x} * b.y - Wide{a.y} * b.x;
  };
  const auto dot = [](const Point<int64_t>& a, const Point<int64_t>& b) {
    return Wide{a.x} * b.x + Wide{a.y} * b.y;
  };
  const Wide turn = cross(from, to);
  const Wide a = cross(from, d), b = cross(d, to);
  if (turn < 0) return a < 0 && b < 0;
  if (turn > 0) return !(a >= 0 && b >= 0);
  // from and to on one line: a spike (nothing inside) or a half plane.
  if (dot(from, to) > 0) return false;
  return a < 0;
}

Point<int64_t> Direction(const Point<int>& from, const Point<int>& to) {
  return Point<int64_t>(int64_t{to.x} - from.x, int64_t{to.y} - from.y);
}

// Whether an edge from the corner x of the clockwise triangle (p, v, q) to n
// leaves x into the triangle's corner. Where a ring passes a point more
// than once, its parts meet there in wedges that alternate between inside
// and outside; a triangle at that point stays inside one part when no edge
// of another pass (nor the ear's own edges beyond p and q) leaves the point
// into the triangle's corner. The vertex test cannot see this: the other
// part's vertices may all lie beyond the triangle.
bool EdgeEntersCorner(const Point<int>& p, const Point<int>& v, const Point<int>& q,
                      const Point<int>& x, const Point<int>& n) {
  if (n == x) return false;
  // The corner at x swept clockwise: p -> v -> q -> p runs clockwise, so at
  // p it runs from p->v round to p->q, at v from v->q to v->p, at q from
  // q->p to q->v.
  Point<int64_t> from, to;
  if (x == p) {
    from = Direction(p, v);
    to = Direction(p, q);
  } else if (x == v) {
    from = Direction(v, q);
    to = Direction(v, p);
  } else {
    from = Direction(q, p);
    to = Direction(q, v);
  }
  return InClockwiseWedge(from, to, Direction(x, n));
}

// The vertices of the ring at points it passes more than once, so the ear
// test can look at the other passes: sorted by point. Empty for a ring that
// passes every point once.
class PinchIndex {
 public:
  explicit PinchIndex(Vertices& vertices) {
    std::vector<PartitionVertex*> all;
    all.reserve(vertices.size());
    for (PartitionVertex& v : vertices) all.push_back(&v);
    std::sort(all.begin(), all.end(), [](const PartitionVertex* a, const PartitionVertex* b) {
      return a->point < b->point;
    });
    for (size_t i = 0; i < all.size();) {
      size_t j = i + 1;
      while (j < all.size() && all[j]->point == all[i]->point) ++j;
      if (j - i > 1) copies_.insert(copies_.end(), all.begin() + i, all.begin() + j);
      i = j;
    }
  }

  bool empty() const { return copies_.empty(); }

  // Some edge at a corner that the ring passes more than once leaves it into
  // the triangle (ear.prev, ear, ear.next).
  bool Blocks(const PartitionVertex& ear) const {
    if (copies_.empty()) return false;
    const Point<int>& p = ear.prev->point;
    const Point<int>& v = ear.point;
    const Point<int>& q = ear.next->point;
    for (const Point<int>& x : {p, v, q}) {
      auto it = std::lower_bound(
          copies_.begin(), copies_.end(), x,
          [](const PartitionVertex* a, const Point<int>& pt) { return a->point < pt; });
      if (it == copies_.end() || (*it)->point != x) continue;
      if (x == p && EdgeEntersCorner(p, v, q, x, ear.prev->prev->point)) return true;
      if (x == q && EdgeEntersCorner(p, v, q, x, ear.next->next->point)) return true;
      for (; it != copies_.end() && (*it)->point == x; ++it) {
        const PartitionVertex* w = *it;
        if (!w->active || w == &ear || w == ear.prev || w == ear.next) continue;
        if (EdgeEntersCorner(p, v, q, x, w->prev->point) ||
            EdgeEntersCorner(p, v, q, x, w->next->point)) {
          return true;
        }
      }
    }
    return false;
  }

 private:
  std::vector<PartitionVertex*> copies_;
};

// Convexity and angle of vertex v between p and q; the ear flag is left to
// the caller's test.
void UpdateShape(PartitionVertex& vertex) {
  const Point<int>& p = vertex.prev->point;
  const Point<int>& v = vertex.point;
  const Point<int>& q = vertex.next->point;
  vertex.convex = Cross(p, v, v, q) < 0;
  if (v == p || v == q) {
    vertex.angle = 0.0;
    return;
  }
  double ax = static_cast<double>(int64_t{v.x} - p.x);
  double ay = static_cast<double>(int64_t{v.y} - p.y);
  double bx = static_cast<double>(int64_t{v.x} - q.x);
  double by = static_cast<double>(int64_t{v.y} - q.y);
  const double la = std::sqrt(ax * ax + ay * ay);
  const double lb = std::sqrt(bx * bx + by * by);
  if (la >= 1e-9) {
    ax /= la;
    ay /= la;
  }
  if (lb >= 1e-9) {
    bx /= lb;
    by /= lb;
  }
  vertex.angle = ax * bx + ay * by;
}

// A static k-d tree over the points of the ring: clipped vertices still
// block ears, so the point set never changes during the triangulation.
class PointTree {
 public:
  explicit PointTree(const Vertices& vertices) {
    points_.reserve(vertices.size());
    for (const PartitionVertex& v : vertices) points_.push_back(v.point);
    if (points_.empty()) return;
    nodes_.resize(1);
    BuildAt(0, 0, points_.size());
  }

  // Some point other than p, v and q lies inside or on the clockwise
  // triangle p, v, q.
  bool AnyInside(const Point<int>& p, const Point<int>& v, const Point<int>& q) const {
    if (nodes_.empty()) return false;
    const Box<int> tb(std::min({p.x, v.x, q.x}), std::min({p.y, v.y, q.y}),
                      std::max({p.x, v.x, q.x}), std::max({p.y, v.y, q.y}));
    uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      const Box<int>& b = node.box;
      if (b.high.x < tb.low.x || b.low.x > tb.high.x || b.high.y < tb.low.y ||
          b.low.y > tb.high.y) {
        continue;
      }
      if (OutsideEdge(p, v, b) || OutsideEdge(v, q, b) || OutsideEdge(q, p, b)) continue;
      if (node.left == 0) {
        for (uint32_t i = node.begin; i < node.end; ++i) {
          const Point<int>& w = points_[i];
          if (w == p || w == v || w == q) continue;
          if (InTriangle(p, v, q, w)) return true;
        }
        continue;
      }
      stack[top++] = node.left + 1;
      stack[top++] = node.left;
    }
    return false;
  }

 private:
  struct Node {
    Box<int> box;
    uint32_t begin;
    uint32_t end;
    uint32_t left;  // index of the left child (the right one follows); 0 for a leaf
  };
  static constexpr size_t kLeafSize = 12;

  // Every corner of b strictly outside the edge a -> c: the whole box is.
  static bool OutsideEdge(const Point<int>& a, const Point<int>& c, const Box<int>& b) {
    const Point<int> corners[4] = {b.low, Point<int>(b.low.x, b.high.y), b.high,
                                   Point<int>(b.high.x, b.low.y)};
    for (const Point<int>& w : corners) {
      if (InsideOrOn(a, c, w)) return false;
    }
    return true;
  }

  // Builds the node of points_[begin, end) into the slot `at`; the depth
  // stays below 64 for any 32-bit count, so the query stack of 128 suffices.
  void BuildAt(uint32_t at, size_t begin, size_t end) {
    Box<int> box(points_[begin].x, points_[begin].y, points_[begin].x, points_[begin].y);
    for (size_t i = begin; i < end; ++i) {
      box.low.x = std::min(box.low.x, points_[i].x);
      box.low.y = std::min(box.low.y, points_[i].y);
      box.high.x = std::max(box.high.x, points_[i].x);
      box.high.y = std::max(box.high.y, points_[i].y);
    }
    nodes_[at] = Node{box, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), 0};
    if (end - begin <= kLeafSize) return;
    const size_t mid = begin + (end - begin) / 2;
    const bool by_x = int64_t{box.high.x} - box.low.x >= int64_t{box.high.y} - box.low.y;
    std::nth_element(
        points_.begin() + begin, points_.begin() + mid, points_.begin() + end,
        [by_x](const Point<int>& a, const Point<int>& b) { return by_x ? a.x < b.x : a.y < b.y; });
    // Children sit side by side: the left at `left`, the right after it.
    const uint32_t left = static_cast<uint32_t>(nodes_.size());
    nodes_.resize(left + 2);
    nodes_[at].left = left;
    BuildAt(left, begin, mid);
    BuildAt(left + 1, mid, end);
  }

  std::vector<Point<int>> points_;
  std::vector<Node> nodes_;
};

// The ear choice of the plain scan (first ear in index order, replaced by a
// later one only when its cosine is larger by more than 1e-9), answered by a
// max tree over the cosines of the current ears: from the current choice,
// jump to the first later ear that would replace it.
class EarChooser {
 public:
  explicit EarChooser(size_t n) {
    size_ = 1;
    while (size_ < n) size_ *= 2;
    tree_.assign(2 * size_, kNone);
  }
  void Set(size_t i, const PartitionVertex& v) {
    size_t k = size_ + i;
    tree_[k] = v.active && v.ear ? v.angle : kNone;
    for (k /= 2; k >= 1; k /= 2) tree_[k] = std::max(tree_[2 * k], tree_[2 * k + 1]);
  }
  // The chosen index, or -1 when no vertex is an ear.
  int64_t Choose() const {
    int64_t current = FirstAbove(-1, kNone);
    while (current >= 0) {
      const int64_t next = FirstAbove(current, tree_[size_ + current] + 1e-9);
      if (next < 0) break;
      current = next;
    }
    return current;
  }

 private:
  static constexpr double kNone = -std::numeric_limits<double>::infinity();

  // The first index after `after` whose value exceeds t, or -1.
  int64_t FirstAbove(int64_t after, double t) const {
    return Find(1, 0, static_cast<int64_t>(size_), after, t);
  }
  int64_t Find(size_t node, int64_t lo, int64_t hi, int64_t after, double t) const {
    if (hi - 1 <= after || !(tree_[node] > t)) return -1;
    if (hi - lo == 1) return lo;
    const int64_t mid = (lo + hi) / 2;
    const int64_t left = Find(2 * node, lo, mid, after, t);
    if (left >= 0) return left;
    return Find(2 * node + 1, mid, hi, after, t);
  }

  size_t size_ = 1;
  std::vector<double> tree_;
};

// Unlinks the active vertices that cover no area any more, starting from the
// two given ones: a spike (its neighbours at one point) and the first of two
// passes of one point in a row. Only a ring that passes some point twice
// gets there, when clipping empties one of its parts down to such a spike.
// Returns the number of vertices left; touched collects the survivors whose
// neighbours changed.
template <typename ClippedFn>
size_t DropDegenerate(PartitionVertex* a, PartitionVertex* b, size_t left, ClippedFn clipped,
                      std::vector<PartitionVertex*>& touched) {
  std::vector<PartitionVertex*> work{a, b};
  touched.clear();
  while (!work.empty() && left > 3) {
    PartitionVertex* u = work.back();
    work.pop_back();
    if (!u->active) continue;
    const bool spike = u->prev->point == u->next->point;
    const bool repeat = u->point == u->next->point;
    if (!spike && !repeat) {
      touched.push_back(u);
      continue;
    }
    u->active = false;
    u->prev->next = u->next;
    u->next->prev = u->prev;
    clipped(*u);
    --left;
    work.push_back(u->prev);
    work.push_back(u->next);
  }
  for (PartitionVertex* u : work) {
    if (u->active) touched.push_back(u);
  }
  return left;
}

// The clipping loop, shared by the plain and the accelerated form: update
// refreshes one vertex, choose picks the ear, clipped tells that a vertex
// left the ring. pinched: the ring passes some point twice.
template <typename UpdateFn, typename ChooseFn, typename ClippedFn>
TriangleVector Clip(Vertices& vertices, bool pinched, UpdateFn update, ChooseFn choose,
                    ClippedFn clipped) {
  TriangleVector triangles;
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) update(vertices[i]);
  triangles.reserve(n - 2);
  std::vector<PartitionVertex*> touched;
  for (size_t left = n; left > 3;) {
    const int64_t chosen = choose();
    if (chosen < 0) return TriangleVector();
    PartitionVertex& ear = vertices[static_cast<size_t>(chosen)];
    PartitionVertex* prev = ear.prev;
    PartitionVertex* next = ear.next;
    triangles.push_back(Triangle{prev->point, ear.point, next->point});
    ear.active = false;
    prev->next = next;
    next->prev = prev;
    clipped(ear);
    --left;
    if (!pinched) {
      if (left > 3) {
        update(*prev);
        update(*next);
      }
      continue;
    }
    left = DropDegenerate(prev, next, left, clipped, touched);
    if (left > 3) {
      for (PartitionVertex* u : touched) update(*u);
    }
  }
  for (PartitionVertex& v : vertices) {
    if (v.active) {
      const Wide turn = Cross(v.prev->point, v.point, v.point, v.next->point);
      // The last three vertices turned the wrong way: the ring was not one
      // that ear clipping can cut into triangles that tile it.
      if (turn > 0) return TriangleVector();
      // A pinched ring may end on a spike, which covers nothing.
      if (turn == 0 && pinched) break;
      triangles.push_back(Triangle{v.prev->point, v.point, v.next->point});
      break;
    }
  }
  return triangles;
}

// The vertex vector of the ring, linked into a circle.
Vertices MakeVertices(const Point<int>* points, size_t n) {
  Vertices vertices(n);
  for (size_t i = 0; i < n; ++i) {
    vertices[i].point = points[i];
    vertices[i].next = &vertices[(i + 1) % n];
    vertices[i].prev = &vertices[(n + i - 1) % n];
  }
  return vertices;
}

}  // namespace

void PartitionVertex::Update(const std::vector<PartitionVertex, Allocator<PartitionVertex>>& all) {
  UpdateShape(*this);
  if (!convex) {
    ear = false;
    return;
  }
  ear = true;
  const Point<int>& p = prev->point;
  const Point<int>& q = next->point;
  for (const PartitionVertex& w : all) {
    if (w.point == p || w.point == point || w.point == q) continue;
    if (InTriangle(p, point, q, w.point)) {
      ear = false;
      return;
    }
  }
}

TriangleVector TriangulateEarcut(const Point<int>* points, uint64_t count) {
  if (count < 3) return TriangleVector();
  if (count == 3) return TriangleVector{Triangle{points[0], points[1], points[2]}};
  Vertices vertices = MakeVertices(points, count);
  const PointTree tree(vertices);
  const PinchIndex pinches(vertices);
  EarChooser chooser(count);
  PartitionVertex* base = vertices.data();
  auto update = [&](PartitionVertex& v) {
    UpdateShape(v);
    v.ear =
        v.convex && !tree.AnyInside(v.prev->point, v.point, v.next->point) && !pinches.Blocks(v);
    chooser.Set(static_cast<size_t>(&v - base), v);
  };
  auto clipped = [&](PartitionVertex& v) { chooser.Set(static_cast<size_t>(&v - base), v); };
  return Clip(
      vertices, !pinches.empty(), update, [&] { return chooser.Choose(); }, clipped);
}

namespace detail {

TriangleVector TriangulateEarcutPlain(const Point<int>* points, uint64_t count) {
  if (count < 3) return TriangleVector();
  if (count == 3) return TriangleVector{Triangle{points[0], points[1], points[2]}};
  Vertices vertices = MakeVertices(points, count);
  const PinchIndex pinches(vertices);
  auto update = [&](PartitionVertex& v) {
    v.Update(vertices);
    if (v.ear && pinches.Blocks(v)) v.ear = false;
  };
  auto choose = [&]() -> int64_t {
    int64_t best = -1;
    for (size_t i = 0; i < vertices.size(); ++i) {
      const PartitionVertex& v = vertices[i];
      if (!v.active || !v.ear) continue;
      if (best < 0 || v.angle > vertices[static_cast<size_t>(best)].angle + 1e-9) {
        best = static_cast<int64_t>(i);
      }
    }
    return best;
  };
  return Clip(vertices, !pinches.empty(), update, choose, [](PartitionVertex&) {});
}

}  // namespace detail

}  // namespace zoru2
