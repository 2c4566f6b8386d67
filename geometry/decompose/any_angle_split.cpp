#include "geometry/decompose/any_angle_split.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>

#include "core/keep_freed_memory.h"
#include "geometry/decompose/decompose_rings.h"
#include "geometry/decompose/hole_bridge.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/ring_simple.h"
#include "model/polygon.h"

namespace zoru2 {

void TriangleMerger::AddTriangles(const TriangleVector& triangles) {
  edges_.reserve(triangles.size() * 2);
  for (const Triangle& t : triangles) {
    live_.emplace_back();
    live_.back().vertices.assign(t.begin(), t.end());
  }
  for (TriangleMergeSet& set : live_) {
    for (auto it = set.vertices.begin(); it != set.vertices.end(); ++it) {
      auto nx = std::next(it);
      const Point<int>& s = nx == set.vertices.end() ? set.vertices.front() : *nx;
      auto [entry, inserted] = edges_.try_emplace(Edge<int>(*it, s).Normalized(), &set, nullptr);
      if (!inserted) entry->second.second = &set;
    }
  }
  for (auto& [edge, owners] : edges_) {
    ++owners.first->edge_count;
    if (owners.second != nullptr) ++owners.second->edge_count;
  }
}

void TriangleMerger::MergeAll() {
  bool merged = true;
  while (merged) {
    if (live_.size() >= 2) {
      live_.sort([](const TriangleMergeSet& a, const TriangleMergeSet& b) {
        if (a.vertices.size() != b.vertices.size()) return a.vertices.size() < b.vertices.size();
        return a.edge_count < b.edge_count;
      });
    }
    merged = ExcuteMerge();
  }
}

bool TriangleMerger::ExcuteMerge() {
  bool merged = false;
  for (TriangleMergeSet& set : live_) {
    if (set.absorbed_by != nullptr) continue;
    auto& vertices = set.vertices;
    for (auto it = vertices.begin(); it != vertices.end(); ++it) {
      auto nx = std::next(it);
      const Point<int>& s = nx == vertices.end() ? vertices.front() : *nx;
      auto entry = edges_.find(Edge<int>(*it, s).Normalized());
      if (entry == edges_.end()) continue;
      TriangleMergeSet* a = entry->second.first->Live();
      TriangleMergeSet* b =
          entry->second.second != nullptr ? entry->second.second->Live() : nullptr;
      // An outer edge, or one inside a piece since an earlier merge: never
      // a merge candidate again.
      if (b == nullptr || a == b) {
        edges_.erase(entry);
        continue;
      }
      TriangleMergeSet* other = a == &set ? b : a;
      if (!other->free) continue;
      // One try per shared edge: a merge that would reach the limit now
      // reaches it later too, as pieces only grow.
      if (static_cast<int64_t>(vertices.size() + other->vertices.size()) - 2 < limit_) {
        merged = Absorb(set, *other, it) || merged;
      }
      edges_.erase(entry);
      break;
    }
  }
  for (TriangleMergeSet& set : live_) set.free = true;
  for (auto it = live_.begin(); it != live_.end();) {
    auto nx = std::next(it);
    if (it->absorbed_by != nullptr) absorbed_.splice(absorbed_.end(), live_, it);
    it = nx;
  }
  return merged;
}

// The two pieces run their shared edge r -> s in opposite directions: other
// holds s -> r. Its vertices after r, up to the one before r (that is s),
// go between r and s of `into`.
bool TriangleMerger::Absorb(TriangleMergeSet& into, TriangleMergeSet& other,
                            TriangleMergeSet::PointList::iterator r) {
  auto& theirs = other.vertices;
  auto& ours = into.vertices;
  const auto next = std::next(r);
  const Point<int>& s = next == ours.end() ? ours.front() : *next;
  // The vertex r of the shared edge s -> r: where a piece passes one point
  // twice (a pinch), only the copy that follows s is the edge's end.
  auto found = theirs.end();
  for (auto it = theirs.begin(); it != theirs.end(); ++it) {
    if (*it != *r) continue;
    const Point<int>& before = it == theirs.begin() ? theirs.back() : *std::prev(it);
    if (before == s) {
      found = it;
      break;
    }
  }
  if (found == theirs.end()) return false;
  // Rotate other to start at r: r, o1, ..., ok, s.
  theirs.splice(theirs.end(), theirs, theirs.begin(), found);
  if (theirs.size() > 2) {
    ours.splice(std::next(r), theirs, std::next(theirs.begin()), std::prev(theirs.end()));
  }
  ours.splice(ours.end(), ours, ours.begin(), r);
  theirs.clear();
  into.edge_count += other.edge_count - 2;
  other.absorbed_by = &into;
  into.free = false;
  return true;
}

namespace decompose {

bool TriangulateAndMerge(PointRing ring, int limit, PointRings& pieces) {
  // Ear clipping reads the ring clockwise.
  if (ring.size() < 3 || SignedArea(ring) >= 0) std::reverse(ring.begin(), ring.end());
  const TriangleVector triangles = TriangulateEarcut(ring.data(), ring.size());
  if (triangles.empty()) return false;
  TriangleMerger merger(limit);
  merger.AddTriangles(triangles);
  merger.MergeAll();
  pieces.reserve(pieces.size() + merger.Live().size());
  for (const TriangleMergeSet& set : merger.Live()) {
    pieces.emplace_back(set.vertices.begin(), set.vertices.end());
  }
  return true;
}

namespace {

using Wide = __int128;

// Twice the area of a polygon with separate holes (outer ring, then holes).
Wide PolygonArea2(const std::vector<std::vector<Point<int>>>& polygon) {
  Wide a = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Wide twice = TwiceSignedArea(polygon[i]);
    const Wide abs = twice < 0 ? -twice : twice;
    a += i == 0 ? abs : -abs;
  }
  return a;
}

size_t PolygonVertices(const std::vector<std::vector<Point<int>>>& polygon) {
  size_t n = 0;
  for (const auto& r : polygon) n += r.size();
  return n;
}

// Cuts one polygon of the ring's region into vertical strips of about half
// the limit in vertices each. Every strip is intersected with the polygon
// through the kernel, but only with the chains that reach into the strip's
// x range: a chain wholly left or right of the strip cannot change the
// winding inside it. So the strips together cost about one pass over the
// polygon, where halving it again and again through the whole piece costs
// one pass per halving. False when the strips do not keep the polygon's
// area (within the grid rounding of the cuts): the caller cuts it the
// ordinary way then.
bool CutIntoStrips(const std::vector<std::vector<Point<int>>>& polygon, size_t max_points,
                   AnyAnglePolygons& strips) {
  AnyAngleSegmentData<int> data;
  // Outer rings clockwise, holes counter-clockwise: read as drawn, holes
  // count -1.
  for (const auto& r : polygon) data.AddOrientedRing(r.data(), r.size());
  const auto& chains = data.chains;
  if (chains.empty()) return false;
  std::vector<int> xs;
  xs.reserve(PolygonVertices(polygon));
  int y_lo = chains.front().ymin, y_hi = chains.front().ymax;
  for (const auto& chain : chains) {
    for (const Point<int>& p : chain.points) xs.push_back(p.x);
    y_lo = std::min(y_lo, chain.ymin);
    y_hi = std::max(y_hi, chain.ymax);
  }
  std::sort(xs.begin(), xs.end());
  const size_t per_strip = std::max<size_t>(max_points / 2, 4);
  const size_t count = (xs.size() + per_strip - 1) / per_strip;
  if (count < 2) return false;
  // Cut lines between vertex columns where there is room, so that no
  // vertical edge lies on a cut.
  std::vector<int64_t> cuts{int64_t{xs.front()} - 1};
  for (size_t k = 1; k < count; ++k) {
    const size_t j = xs.size() * k / count;
    const int64_t c = (int64_t{xs[j - 1]} + xs[j]) / 2;
    if (c > cuts.back() && c < xs.back()) cuts.push_back(c);
  }
  cuts.push_back(int64_t{xs.back()} + 1);
  if (cuts.size() < 3 || cuts.back() > std::numeric_limits<int>::max() ||
      cuts.front() < std::numeric_limits<int>::min()) {
    return false;
  }
  const int box_low = y_lo > std::numeric_limits<int>::min() ? y_lo - 1 : y_lo;
  const int box_high = y_hi < std::numeric_limits<int>::max() ? y_hi + 1 : y_hi;
  Wide total = 0;
  Wide tolerance = 0;
  AnyAnglePolygons out;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int x0 = static_cast<int>(cuts[k]), x1 = static_cast<int>(cuts[k + 1]);
    AnyAngleSegmentData<int> strip;
    // A unit of margin: chains just outside the strip still make the same
    // hot pixels near its cut lines as they do for the strip beside it.
    for (const auto& chain : chains) {
      if (int64_t{chain.front().x} <= int64_t{x1} + 1 &&
          int64_t{chain.back().x} >= int64_t{x0} - 1) {
        strip.chains.push_back(chain);
      }
    }
    const size_t polygon_chains = strip.chains.size();
    strip.AddBox(Box<int>(Point<int>(x0, box_low), Point<int>(x1, box_high)));
    for (size_t i = polygon_chains; i < strip.chains.size(); ++i) strip.chains[i].operand = 1;
    strip.Process(kBooleanIntersection);
    // Each cut may move the boundary by up to a unit along its length.
    tolerance += Wide{2} * (int64_t{box_high} - box_low) + 2;
    if (strip.chains.empty()) continue;
    AnyAnglePolygons pieces;
    AnyAngleRingBuilder<int> builder;
    builder.BuildRings(strip, pieces);
    for (auto& piece : pieces) {
      total += PolygonArea2(piece);
      out.push_back(std::move(piece));
    }
  }
  const Wide d = total - PolygonArea2(polygon);
  if (d > tolerance || -d > tolerance) return false;
  strips.reserve(strips.size() + out.size());
  for (auto& piece : out) strips.push_back(std::move(piece));
  return true;
}

// A polygon with separate holes as finished pieces: whole when within the
// limit (its holes joined by bridges between vertices), else through the
// cutting queue, as one ring with its holes so joined. False when its holes
// cannot be joined so.
bool FinishPolygon(const std::vector<std::vector<Point<int>>>& polygon, size_t max_points,
                   PointRings& pieces) {
  if (polygon.size() == 1) {
    if (polygon.front().size() <= max_points) {
      pieces.push_back(polygon.front());
    } else {
      CutRing(polygon.front(), max_points, pieces);
    }
    return true;
  }
  PointRing joined;
  if (!BridgeHolesAtVertices(polygon, joined)) return false;
  if (joined.size() <= max_points) {
    pieces.push_back(std::move(joined));
  } else {
    CutRing(std::move(joined), max_points, pieces);
  }
  return true;
}

// Strips pay off for polygons many times a large limit. Under a small limit
// there would be a strip every few vertices, each cut rounding the slanted
// edges it crosses; the ordinary cuts, through vertices where they can, round
// less there.
constexpr size_t kMinStripLimit = 1000;

// Rings over twice a large limit go into strips.
bool WantsStrips(const PointRing& ring, size_t max_points) {
  return max_points >= kMinStripLimit && ring.size() > 2 * max_points;
}

// The region the ring winds around, polygon by polygon; polygons over twice
// the limit are cut into strips first. For rings that WantsStrips only;
// `simple` tells whether the ring neither crosses nor touches itself. False,
// pieces untouched, for other rings and where a strip cut fails its area
// check or holes cannot be joined: the caller cuts the whole ring the
// ordinary way then.
bool CutRegionInStrips(const PointRing& ring, bool simple, size_t max_points, PointRings& pieces) {
  if (!WantsStrips(ring, max_points)) return false;
  AnyAngleSegmentData<int> region;
  if (!simple) {
    // The non-zero reading of a ring that crosses or touches itself is a
    // merge of its own: its chains are the region's boundary already, and a
    // second merge would give them back unchanged.
    region.AddNonZeroRing(ring.data(), ring.size(), 1);
  } else {
    region.AddRing(ring.data(), ring.size());
    region.Process(kBooleanUnion);
  }
  if (region.chains.empty()) return false;
  AnyAnglePolygons polygons;
  AnyAngleRingBuilder<int> builder;
  builder.BuildRings(region, polygons);
  PointRings done;
  for (const auto& polygon : polygons) {
    if (PolygonVertices(polygon) <= 2 * max_points) {
      if (!FinishPolygon(polygon, max_points, done)) return false;
      continue;
    }
    AnyAnglePolygons strips;
    if (!CutIntoStrips(polygon, max_points, strips)) return false;
    for (const auto& strip : strips) {
      if (!FinishPolygon(strip, max_points, done)) return false;
    }
  }
  pieces.reserve(pieces.size() + done.size());
  for (PointRing& r : done) pieces.push_back(std::move(r));
  return true;
}

}  // namespace

}  // namespace decompose

void SplitAnyAnglePolygon(const Polygon<int>& polygon, std::vector<Polygon<int>>& out, int limit) {
  try {
    decompose::PointRings pieces;
    decompose::PointRing ring = decompose::VertexList(polygon);
    // Where ear clipping falls short, the ring is cut instead, to pieces
    // below the limit (4 vertices at least, what a cut of a Manhattan ring
    // can reach). No polygon is lost.
    const size_t max_points = static_cast<size_t>(std::max(limit - 1, 4));
    // A large ring that crosses or touches itself (holes spliced in, as
    // files store them) goes into strips straight away: clipping one of
    // tens of thousands of vertices that touches itself runs long and
    // rarely finishes, and one that crosses itself is cut in any case.
    const bool wants_strips = decompose::WantsStrips(ring, max_points);
    // The strips and the merges before them take and free large arrays pass
    // after pass: kept mapped, they are not faulted in afresh each time.
    const KeepFreedMemoryScope keep(wants_strips);
    const bool simple = !wants_strips || RingIsSimple(ring.data(), ring.size());
    bool done = false;
    if (!simple) {
      done = decompose::CutRegionInStrips(ring, simple, max_points, pieces);
      if (!done) pieces.clear();
    }
    // A ring that overlaps itself is cut rather than clipped: its triangles
    // would overlap where it winds twice. The winding test runs the boolean
    // kernel over the whole ring, so it comes second: rings that ear clipping
    // cannot finish (those that touch themselves) are cut without it.
    if (!done &&
        (!decompose::TriangulateAndMerge(ring, limit, pieces) || !decompose::WindsOnce(ring))) {
      pieces.clear();
      // Large regions go into strips first (unless they failed above);
      // where that does not work out, the whole ring goes through the
      // cutting queue.
      if (!simple || !decompose::CutRegionInStrips(ring, simple, max_points, pieces)) {
        pieces.clear();
        decompose::CutRing(std::move(ring), max_points, pieces);
      }
    }
    std::vector<Polygon<int>> built;
    decompose::AppendPolygons(pieces, built);
    out.reserve(out.size() + built.size());
    for (Polygon<int>& p : built) out.push_back(std::move(p));
  } catch (const std::exception&) {
    // Allocation failure: out keeps what it held.
  }
}

}  // namespace zoru2
