#include "geometry/decompose/split_polygon.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <new>
#include <utility>

#include "geometry/decompose/any_angle_split.h"
#include "geometry/decompose/decompose_rings.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "model/polygon.h"

namespace zoru2 {

namespace decompose {

PointRing VertexList(const Polygon<int>& polygon) {
  PointRing ring;
  if (polygon.CompressType() != 0 && polygon.count() <= 1) return ring;
  polygon.AppendVertices(ring);
  return ring;
}

double SignedArea(const PointRing& ring) {
  const size_t n = ring.size();
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[(i + 1) % n];
    sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return sum / 2;
}

void CutRing(PointRing ring, size_t max_points, PointRings& pieces) {
  // Pieces move between the queue and the finished list, never copied.
  std::deque<PointRing> queue;
  queue.push_back(std::move(ring));
  PointRings cut;
  while (!queue.empty()) {
    PointRing head = std::move(queue.front());
    queue.pop_front();
    cut.clear();
    SplitBopoPolygon(head, cut);
    // One piece no smaller than the ring: the cut made no progress (a ring
    // the box's middle line does not cross), and cutting it again would give
    // the same piece forever.
    if (cut.size() == 1 && cut.front().size() >= head.size()) {
      if (!TriangulateAndMerge(head, static_cast<int>(max_points), pieces)) {
        pieces.push_back(std::move(head));
      }
      continue;
    }
    for (PointRing& piece : cut) {
      if (piece.size() > max_points) {
        queue.push_back(std::move(piece));
      } else {
        pieces.push_back(std::move(piece));
      }
    }
  }
}

void AppendPolygons(const PointRings& pieces, std::vector<Polygon<int>>& out) {
  out.reserve(out.size() + pieces.size());
  for (const PointRing& piece : pieces) out.emplace_back(piece);
}

}  // namespace decompose

using decompose::PointRing;
using decompose::PointRings;

CenterStruct FindNearCenter(const std::vector<Point<int>>& ring) {
  CenterStruct c{};
  if (ring.empty()) return c;
  int lx = ring[0].x, ly = ring[0].y, hx = ring[0].x, hy = ring[0].y;
  for (const Point<int>& p : ring) {
    lx = std::min(lx, p.x);
    ly = std::min(ly, p.y);
    hx = std::max(hx, p.x);
    hy = std::max(hy, p.y);
  }
  // Sums in 64 bits; the division rounds toward zero, so the middle of
  // -1..0 is 0.
  const int64_t cx = (int64_t{lx} + hx) / 2;
  const int64_t cy = (int64_t{ly} + hy) / 2;
  int nx = ring[0].x;
  int ny = ring[0].y;
  for (const Point<int>& p : ring) {
    if (std::llabs(p.x - cx) < std::llabs(nx - cx)) nx = p.x;
    if (std::llabs(p.y - cy) < std::llabs(ny - cy)) ny = p.y;
  }
  c.cut.x = (nx == lx || nx == hx) ? static_cast<int>(cx) : nx;
  c.cut.y = (ny == ly || ny == hy) ? static_cast<int>(cy) : ny;
  c.box = Box<int>(lx, ly, hx, hy);
  return c;
}

namespace {

// Appends the rings of ring AND box.
void IntersectWithBox(const std::vector<Point<int>>& ring, const Box<int>& box, PointRings& out) {
  AnyAngleSegmentData<int> data;
  // The kernel orients the ring by its signed area, so its inside counts +1
  // whichever way it runs.
  data.AddRing(ring.data(), ring.size());
  const size_t ring_chains = data.chains.size();
  data.AddBox(box);
  for (size_t i = ring_chains; i < data.chains.size(); ++i) data.chains[i].operand = 1;
  data.Process(kBooleanIntersection);
  AnyAngleRings<int> rings;
  data.GetRings(rings);
  out.reserve(out.size() + rings.size());
  for (const AnyAngleRing<int>& r : rings) out.emplace_back(r.begin(), r.end());
}

size_t TotalVertices(const PointRings& rings) {
  size_t n = 0;
  for (const PointRing& r : rings) n += r.size();
  return n;
}

}  // namespace

void SplitProcess(const std::vector<Point<int>>& ring, const Box<int>& first,
                  const Box<int>& second, std::vector<std::vector<Point<int>>>& out) {
  try {
    IntersectWithBox(ring, first, out);
    IntersectWithBox(ring, second, out);
  } catch (const std::exception&) {
    out.clear();
  }
}

void VerticalSplit(const std::vector<Point<int>>& ring, const CenterStruct& c,
                   std::vector<std::vector<Point<int>>>& out) {
  const Box<int> left(Point<int>(c.box.low.x, c.box.low.y), Point<int>(c.cut.x, c.box.high.y));
  const Box<int> right(Point<int>(c.cut.x, c.box.low.y), Point<int>(c.box.high.x, c.box.high.y));
  SplitProcess(ring, left, right, out);
}

void HorizontalSplit(const std::vector<Point<int>>& ring, const CenterStruct& c,
                     std::vector<std::vector<Point<int>>>& out) {
  const Box<int> upper(Point<int>(c.box.low.x, c.cut.y), Point<int>(c.box.high.x, c.box.high.y));
  const Box<int> lower(Point<int>(c.box.low.x, c.box.low.y), Point<int>(c.box.high.x, c.cut.y));
  SplitProcess(ring, upper, lower, out);
}

void SplitBopoPolygon(const std::vector<Point<int>>& ring,
                      std::vector<std::vector<Point<int>>>& out) {
  try {
    if (ring.empty()) return;
    const CenterStruct c = FindNearCenter(ring);
    const int64_t w = int64_t{c.box.high.x} - c.box.low.x;
    const int64_t h = int64_t{c.box.high.y} - c.box.low.y;
    if (w > 3 * h) {
      VerticalSplit(ring, c, out);
      return;
    }
    if (h > 3 * w) {
      HorizontalSplit(ring, c, out);
      return;
    }
    PointRings vertical;
    PointRings horizontal;
    VerticalSplit(ring, c, vertical);
    HorizontalSplit(ring, c, horizontal);
    // The cut with more vertices in all wins: its pieces follow the ring's
    // own edges more closely, so fewer vertices go into new cut edges.
    PointRings& kept = TotalVertices(vertical) > TotalVertices(horizontal) ? vertical : horizontal;
    out.reserve(out.size() + kept.size());
    for (PointRing& r : kept) out.push_back(std::move(r));
  } catch (const std::exception&) {
    out.clear();
  }
}

void SplitPolygon(const Polygon<int>& polygon, std::vector<Polygon<int>>& out, int max_points) {
  try {
    const uint64_t n = polygon.VertexCount();
    if (max_points <= 3 || n <= static_cast<uint64_t>(max_points)) {
      std::vector<Polygon<int>> single;
      single.push_back(polygon);
      out.swap(single);
      return;
    }
    if (polygon.ManhattanClass() == 3) {
      SplitAnyAnglePolygon(polygon, out, max_points);
      return;
    }
    PointRings pieces;
    decompose::CutRing(decompose::VertexList(polygon), static_cast<size_t>(max_points), pieces);
    // Built apart and moved in only when complete: a failure leaves out as
    // it was.
    std::vector<Polygon<int>> built;
    decompose::AppendPolygons(pieces, built);
    out.reserve(out.size() + built.size());
    for (Polygon<int>& p : built) out.push_back(std::move(p));
  } catch (const std::exception&) {
    // Allocation failure: out keeps what it held.
  }
}

}  // namespace zoru2
