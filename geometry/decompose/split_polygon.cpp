#include "geometry/decompose/split_polygon.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "geometry/decompose/any_angle_split.h"
#include "geometry/decompose/decompose_rings.h"
#include "geometry/decompose/hole_bridge.h"
#include "geometry/decompose/manhattan_hole_split.h"
#include "geometry/decompose/octangular_split.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "model/polygon.h"
#include "model/shape_type.h"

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

__int128 TwiceSignedArea(const PointRing& ring) {
  __int128 sum = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[i + 1 < n ? i + 1 : 0];
    sum += __int128{a.x} * b.y - __int128{b.x} * a.y;
  }
  return sum;
}

namespace {

// One unit further out, short of the 32-bit limits.
int Below(int v) { return v > std::numeric_limits<int>::min() ? v - 1 : v; }
int Above(int v) { return v < std::numeric_limits<int>::max() ? v + 1 : v; }

}  // namespace

CutBoxes MakeCutBoxes(const CenterStruct& c) {
  // The halves reach one unit beyond the ring's box on their outer sides:
  // the same intersection, but no box side runs along the ring's extreme
  // edges, where the any-angle kernel can lose a piece whose boundary
  // coincides with the box's on more than one side.
  const int x0 = Below(c.box.low.x), y0 = Below(c.box.low.y);
  const int x1 = Above(c.box.high.x), y1 = Above(c.box.high.y);
  CutBoxes b;
  b.left = Box<int>(Point<int>(x0, y0), Point<int>(c.cut.x, y1));
  b.right = Box<int>(Point<int>(c.cut.x, y0), Point<int>(x1, y1));
  b.upper = Box<int>(Point<int>(x0, c.cut.y), Point<int>(x1, y1));
  b.lower = Box<int>(Point<int>(x0, y0), Point<int>(x1, c.cut.y));
  return b;
}

namespace {

// A piece of the cutting queue: its outer ring, then its holes. Holes stay
// separate rings until a piece is finished: the kernel reads a ring with
// holes bridged in (its own ring form) by winding, and a bridge whose end was
// rounded to the grid can cross another edge and lose area on the next cut.
struct Piece {
  PointRings rings;
  size_t Vertices() const {
    size_t n = 0;
    for (const PointRing& r : rings) n += r.size();
    return n;
  }
};

// Every ring axis-parallel (or too short to have a class).
bool IsManhattan(const PointRings& rings) {
  for (const PointRing& r : rings) {
    if (ClassifyRing(r.data(), static_cast<uint32_t>(r.size())) > kManhattan) return false;
  }
  return true;
}

// The intersection through the Manhattan kernel: exact, and several times
// faster than the any-angle one on the same rings. False when a ring does not
// read as rectilinear (the caller takes the any-angle kernel then).
bool IntersectManhattan(const PointRings& rings, const Box<int>& box, std::vector<Piece>& out) {
  ManhattanCornerSet set;
  for (size_t i = 0; i < rings.size(); ++i) {
    const size_t before = set.corners.size();
    if (!set.AddRing(rings[i].data(), static_cast<uint32_t>(rings[i].size()))) {
      if (rings[i].size() >= 4) return false;
      continue;
    }
    if (i == 0) continue;
    for (size_t k = before; k < set.corners.size(); ++k) {
      set.corners[k].weight = -set.corners[k].weight;
    }
  }
  // A half of no width (a cut on the box's border) holds nothing.
  if (!(box.low.x < box.high.x && box.low.y < box.high.y)) return true;
  ManhattanCornerSet half;
  half.AddBox(box);
  std::vector<std::vector<std::vector<Point<int>>>> polygons;
  ManhattanBooleanToPolygons(kBooleanIntersection, set, half, kNoCompress, polygons);
  out.reserve(out.size() + polygons.size());
  for (auto& polygon : polygons) {
    Piece piece;
    piece.rings.reserve(polygon.size());
    for (auto& ring : polygon) piece.rings.emplace_back(std::move(ring));
    out.push_back(std::move(piece));
  }
  return true;
}

// Every point of the ring lies strictly on the far side of one side of the
// box.
bool OutsideBox(const PointRing& ring, const Box<int>& box) {
  bool left = true, right = true, below = true, above = true;
  for (const Point<int>& p : ring) {
    left = left && p.x < box.low.x;
    right = right && p.x > box.high.x;
    below = below && p.y < box.low.y;
    above = above && p.y > box.high.y;
    if (!(left || right || below || above)) return false;
  }
  return true;
}

// The closed-box intersection of a piece, as pieces with separate holes.
void IntersectPiece(const PointRings& rings, const Box<int>& box, std::vector<Piece>& out) {
  if (IsManhattan(rings)) {
    std::vector<Piece> manhattan;
    if (IntersectManhattan(rings, box, manhattan)) {
      out.reserve(out.size() + manhattan.size());
      for (Piece& p : manhattan) out.push_back(std::move(p));
      return;
    }
  }
  AnyAngleSegmentData<int> data;
  // The kernel orients every ring so that its inside counts +1; holes are
  // turned to -1. A hole wholly outside the box takes nothing from the
  // intersection: left out, it costs the kernel nothing either (an outline
  // with thousands of holes loses half of them at each cut).
  for (size_t i = 0; i < rings.size(); ++i) {
    if (i > 0 && OutsideBox(rings[i], box)) continue;
    const size_t before = data.chains.size();
    data.AddRing(rings[i].data(), rings[i].size());
    if (i == 0) continue;
    for (size_t k = before; k < data.chains.size(); ++k) {
      data.chains[k].weight = -data.chains[k].weight;
    }
  }
  const size_t ring_chains = data.chains.size();
  data.AddBox(box);
  for (size_t i = ring_chains; i < data.chains.size(); ++i) data.chains[i].operand = 1;
  data.Process(kBooleanIntersection);
  if (data.chains.empty()) return;
  AnyAnglePolygons polygons;
  AnyAngleRingBuilder<int> builder;
  builder.BuildRings(data, polygons);
  out.reserve(out.size() + polygons.size());
  for (auto& polygon : polygons) {
    Piece piece;
    piece.rings.reserve(polygon.size());
    for (auto& ring : polygon) piece.rings.emplace_back(std::move(ring));
    out.push_back(std::move(piece));
  }
}

size_t TotalVertices(const std::vector<Piece>& pieces) {
  size_t n = 0;
  for (const Piece& p : pieces) n += p.Vertices();
  return n;
}

using Wide = __int128;

Wide Area2(const PointRing& r) {
  const Wide twice = TwiceSignedArea(r);
  return twice < 0 ? -twice : twice;
}

// Twice the area a piece covers: its outer ring less its holes.
Wide PieceArea2(const Piece& p) {
  Wide a = Area2(p.rings.front());
  for (size_t i = 1; i < p.rings.size(); ++i) a -= Area2(p.rings[i]);
  return a;
}

Wide TotalArea2(const std::vector<Piece>& pieces) {
  Wide a = 0;
  for (const Piece& p : pieces) a += PieceArea2(p);
  return a;
}

bool HasAnyAngleEdge(const Piece& p) {
  for (const PointRing& r : p.rings) {
    if (ClassifyRing(r.data(), static_cast<uint32_t>(r.size())) == kAnyAngle) return true;
  }
  return false;
}

// One cutting step of a piece, with SplitBopoPolygon's choice of cut. Every
// cut is checked against the area the piece covers (area2, twice it):
// exactly for axis-parallel and 45-degree pieces, within the grid rounding
// of the cut for any-angle ones. A cut the kernel gets wrong is replaced by
// the other direction, then by cuts through the middle of the box; false
// when none keeps the area (the caller keeps the piece whole).
bool CutPiece(const Piece& piece, Wide area2, std::vector<Piece>& out) {
  const CenterStruct c = FindNearCenter(piece.rings.front());
  const int64_t w = int64_t{c.box.high.x} - c.box.low.x;
  const int64_t h = int64_t{c.box.high.y} - c.box.low.y;
  const Wide tolerance = HasAnyAngleEdge(piece) ? Wide{2} * (w + h) + 2 : 0;
  const auto keeps_area = [&](const std::vector<Piece>& pieces) {
    const Wide d = TotalArea2(pieces) - area2;
    return d <= tolerance && -d <= tolerance;
  };
  const auto cut = [&](const CenterStruct& at, bool vertical, std::vector<Piece>& into) {
    const CutBoxes b = MakeCutBoxes(at);
    IntersectPiece(piece.rings, vertical ? b.left : b.upper, into);
    IntersectPiece(piece.rings, vertical ? b.right : b.lower, into);
  };
  // The cut goes through the vertex coordinate nearest the middle of the
  // box, which on a long piece with its vertices bunched at the two ends
  // (a thin lobe) lies next to one end: each cut then shaves a sliver off
  // that end and leaves a piece with as many vertices as before, and a lobe
  // across the coordinate range takes hundreds of thousands of cuts. Where
  // no piece of the chosen cut has fewer vertices, the longer side of the
  // box is halved instead: the box shrinks by half at every such step.
  const size_t vertices = piece.Vertices();
  const auto shrinks = [&](const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
      if (p.Vertices() >= vertices) return false;
    }
    return true;
  };
  CenterStruct middle = c;
  middle.cut.x = static_cast<int>((int64_t{c.box.low.x} + c.box.high.x) / 2);
  middle.cut.y = static_cast<int>((int64_t{c.box.low.y} + c.box.high.y) / 2);
  const auto take = [&](std::vector<Piece>& pieces) {
    if (!shrinks(pieces)) {
      std::vector<Piece> halves;
      cut(middle, w >= h, halves);
      if (halves.size() > 1 && keeps_area(halves)) pieces.swap(halves);
    }
    out.reserve(out.size() + pieces.size());
    for (Piece& p : pieces) out.push_back(std::move(p));
  };
  std::vector<Piece> vertical;
  std::vector<Piece> horizontal;
  bool tried_vertical = false;
  bool tried_horizontal = false;
  if (w > 3 * h) {
    cut(c, true, vertical);
    tried_vertical = true;
    if (keeps_area(vertical)) return take(vertical), true;
  } else if (h > 3 * w) {
    cut(c, false, horizontal);
    tried_horizontal = true;
    if (keeps_area(horizontal)) return take(horizontal), true;
  } else {
    cut(c, true, vertical);
    cut(c, false, horizontal);
    tried_vertical = tried_horizontal = true;
    // The cut with more vertices in all wins, a tie goes horizontal.
    const bool v_first = TotalVertices(vertical) > TotalVertices(horizontal);
    if (v_first && keeps_area(vertical)) return take(vertical), true;
    if (keeps_area(horizontal)) return take(horizontal), true;
    if (keeps_area(vertical)) return take(vertical), true;
  }
  if (!tried_vertical) {
    vertical.clear();
    cut(c, true, vertical);
    if (keeps_area(vertical)) return take(vertical), true;
  }
  if (!tried_horizontal) {
    horizontal.clear();
    cut(c, false, horizontal);
    if (keeps_area(horizontal)) return take(horizontal), true;
  }
  // Through the middle of the box, off the vertex coordinates.
  for (bool v : {true, false}) {
    std::vector<Piece> pieces;
    cut(middle, v, pieces);
    if (keeps_area(pieces)) return take(pieces), true;
  }
  return false;
}

// A piece with holes as closed rings with the holes bridged in.
void BridgeHoles(const Piece& piece, PointRings& out) {
  if (piece.rings.size() == 1) {
    out.push_back(piece.rings.front());
    return;
  }
  AnyAngleSegmentData<int> data;
  for (size_t i = 0; i < piece.rings.size(); ++i) {
    const size_t before = data.chains.size();
    data.AddRing(piece.rings[i].data(), piece.rings[i].size());
    if (i == 0) continue;
    for (size_t k = before; k < data.chains.size(); ++k) {
      data.chains[k].weight = -data.chains[k].weight;
    }
  }
  AnyAngleRings<int> rings;
  data.GetRings(rings);
  for (const AnyAngleRing<int>& r : rings) out.emplace_back(r.begin(), r.end());
}

// The region a ring covers with a winding number other than 0, as polygons
// with separate holes: what readers of the written file see in a ring that
// overlaps or touches itself (the parts it winds the other way included).
void NonZeroPieces(const PointRing& ring, std::vector<Piece>& out) {
  std::vector<std::vector<std::vector<Point<int>>>> polygons;
  bool done = false;
  if (ClassifyRing(ring.data(), static_cast<uint32_t>(ring.size())) <= kManhattan) {
    // Corners straight from the edges: by winding, so a ring that overlaps
    // itself counts 2 or -1 where it does, and the union with its reverse
    // is every lobe.
    ManhattanCornerSet positive;
    if (ManhattanRingCorners(ring, positive.corners) && !positive.corners.empty()) {
      positive.dirty = true;
      positive.sorted = false;
      ManhattanCornerSet negative = positive;
      for (auto& corner : negative.corners) corner.weight = -corner.weight;
      ManhattanBooleanToPolygons(kBooleanUnion, positive, negative, kNoCompress, polygons);
      done = true;
    }
  }
  if (!done) {
    // The kernel reads a ring that crosses or touches itself by the non-zero
    // rule (every lobe counts +1, whichever way it turns), a simple one by
    // its area: one ring merged alone is that region.
    AnyAngleSegmentData<int> data;
    data.AddRing(ring.data(), ring.size());
    data.Process(kBooleanUnion);
    if (!data.chains.empty()) {
      AnyAngleRingBuilder<int> builder;
      builder.BuildRings(data, polygons);
    }
  }
  out.reserve(out.size() + polygons.size());
  for (auto& polygon : polygons) {
    Piece piece;
    for (auto& r : polygon) piece.rings.emplace_back(std::move(r));
    out.push_back(std::move(piece));
  }
}

}  // namespace

bool WindsOnce(const PointRing& ring) {
  std::vector<Piece> region;
  NonZeroPieces(ring, region);
  return TotalArea2(region) == Area2(ring);
}

namespace {

// A piece within the limit is finished, anything else goes to the tail of
// the queue. A piece with holes is cut on until they open (the kernel's own
// bridges end on rounded points of slanted edges, and a ring bridged so
// crosses itself wherever one was rounded), except where its holes can be
// joined without rounding: a Manhattan piece, whatever its size, is cut
// with its holes kept whole and spliced in along axis-parallel slits, and
// the holes of an any-angle piece within the limit are joined by bridges
// between existing vertices. Cutting a piece open through every hole of an
// outline with thousands of them costs a kernel run per hole.
void Finish(Piece& piece, size_t max_points, PointRings& pieces,
            std::deque<std::pair<Piece, Wide>>& queue) {
  const size_t holes = piece.rings.size() - 1;
  if (holes == 0 && piece.Vertices() <= max_points) {
    pieces.push_back(std::move(piece.rings.front()));
    return;
  }
  if (holes > 0 && IsManhattan(piece.rings) &&
      SplitManhattanWithHoles(piece.rings, max_points, pieces)) {
    return;
  }
  if (holes > 0 && piece.Vertices() + 2 * holes <= max_points && HasAnyAngleEdge(piece)) {
    PointRing joined;
    if (BridgeHolesAtVertices(piece.rings, joined)) {
      pieces.push_back(std::move(joined));
      return;
    }
  }
  const Wide area2 = PieceArea2(piece);
  queue.emplace_back(std::move(piece), area2);
}

}  // namespace

void CutRing(PointRing ring, size_t max_points, PointRings& pieces) {
  // A Manhattan outline with holes spliced in is cut with its holes kept
  // whole, as a Manhattan piece with separate holes is.
  const uint8_t klass = ClassifyRing(ring.data(), static_cast<uint32_t>(ring.size()));
  if (klass <= kManhattan && SplitTouchingManhattanRing(ring, max_points, pieces)) return;
  // A 45-degree ring is cut by its own kernel, exactly, in large halves;
  // the any-angle kernel below would snap and cut it piece by piece.
  if (klass == kHalfManhattan && SplitOctangularRing(ring, max_points, pieces)) return;
  // Pieces move between the queue and the finished list, never copied.
  std::deque<std::pair<Piece, Wide>> queue;
  std::vector<Piece> cut;
  // The ring is read as a reader of the file reads it: everything it winds
  // around, either way.
  NonZeroPieces(ring, cut);
  for (Piece& piece : cut) Finish(piece, max_points, pieces, queue);
  PointRings bridged;
  while (!queue.empty()) {
    Piece head = std::move(queue.front().first);
    const Wide head_area2 = queue.front().second;
    queue.pop_front();
    cut.clear();
    // No cut that keeps the area, or one piece no smaller than the ring: the
    // cut made no progress, and cutting again would give the same piece
    // forever. The piece is finished whole (triangulated when too large).
    if (!CutPiece(head, head_area2, cut) ||
        (cut.size() == 1 && cut.front().Vertices() >= head.Vertices())) {
      bridged.clear();
      BridgeHoles(head, bridged);
      for (PointRing& r : bridged) {
        if (r.size() <= max_points ||
            !TriangulateAndMerge(r, static_cast<int>(max_points), pieces)) {
          pieces.push_back(std::move(r));
        }
      }
      continue;
    }
    for (Piece& piece : cut) Finish(piece, max_points, pieces, queue);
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
  const decompose::CutBoxes b = decompose::MakeCutBoxes(c);
  SplitProcess(ring, b.left, b.right, out);
}

void HorizontalSplit(const std::vector<Point<int>>& ring, const CenterStruct& c,
                     std::vector<std::vector<Point<int>>>& out) {
  const decompose::CutBoxes b = decompose::MakeCutBoxes(c);
  SplitProcess(ring, b.upper, b.lower, out);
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
