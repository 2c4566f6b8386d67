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
  // Pass after pass, every piece absorbs one neighbour, smallest first, and
  // a merge refused at the limit is never tried again: on a ring of spikes
  // the small pieces soon find only neighbours they cannot take and the
  // passes stop with pieces of a few triangles. The pieces of a ring's
  // triangulation form a tree through their shared edges instead (one
  // piece per node), and a tree cut into connected parts of bounded weight
  // with the fewest parts is a known greedy: bottom up, each node keeps the
  // lightest subtrees of its children while they fit and cuts off the rest.
  // Every part cut off then weighs at least half the bound (a node has at
  // most three neighbours), so N triangles give about N / limit pieces.
  MergeAlongTree();
  // Ascending vertex count, as the passes leave them.
  if (live_.size() >= 2) {
    live_.sort([](const TriangleMergeSet& a, const TriangleMergeSet& b) {
      if (a.vertices.size() != b.vertices.size()) return a.vertices.size() < b.vertices.size();
      return a.edge_count < b.edge_count;
    });
  }
}

namespace {

// One live piece during the tree merge: its vertices, and per edge (vertex
// k to vertex k + 1) the piece across it (-1: none, or not a tree edge).
struct TreeNode {
  std::vector<Point<int>> ring;
  std::vector<int64_t> across;
  std::vector<uint32_t> across_edge;  // the edge's index in that piece
  int64_t parent = -1;
  uint32_t parent_edge = 0;  // this piece's edge shared with its parent
  int64_t weight = 0;        // vertices it adds to a part: its count less 2
  int64_t root = -1;         // the part it belongs to (index of its top)
};

}  // namespace

void TriangleMerger::MergeAlongTree() {
  const size_t n = live_.size();
  if (n < 2 || limit_ <= 4) return;
  std::vector<TriangleMergeSet*> sets;
  std::vector<TreeNode> nodes(n);
  sets.reserve(n);
  for (TriangleMergeSet& set : live_) {
    TreeNode& node = nodes[sets.size()];
    node.ring.assign(set.vertices.begin(), set.vertices.end());
    node.across.assign(node.ring.size(), -1);
    node.across_edge.assign(node.ring.size(), 0);
    node.weight = static_cast<int64_t>(node.ring.size()) - 2;
    sets.push_back(&set);
  }
  // Neighbours: an edge that one piece runs a -> b and another b -> a.
  {
    std::unordered_map<Edge<int>, std::pair<uint32_t, uint32_t>, std::hash<Edge<int>>,
                       std::equal_to<Edge<int>>,
                       Allocator<std::pair<const Edge<int>, std::pair<uint32_t, uint32_t>>>>
        first;
    first.reserve(3 * n);
    for (uint32_t i = 0; i < n; ++i) {
      const auto& ring = nodes[i].ring;
      for (uint32_t k = 0; k < ring.size(); ++k) {
        const Edge<int> e(ring[k], ring[k + 1 < ring.size() ? k + 1 : 0]);
        if (e.first == e.second) continue;
        auto [it, inserted] = first.try_emplace(e.Normalized(), i, k);
        if (inserted) continue;
        const auto [j, m] = it->second;
        const auto& other = nodes[j].ring;
        // Only opposite runs of one edge by two different pieces; a third
        // piece on the same edge (a degenerate triangulation) is left out.
        if (j != i && nodes[j].across[m] < 0 && other[m] == e.second) {
          nodes[i].across[k] = j;
          nodes[i].across_edge[k] = m;
          nodes[j].across[m] = i;
          nodes[j].across_edge[m] = k;
        }
      }
    }
  }
  // A spanning forest, breadth first: `order` lists every node after its
  // parent.
  std::vector<uint32_t> order;
  order.reserve(n);
  std::vector<char> seen(n, 0);
  for (uint32_t start = 0; start < n; ++start) {
    if (seen[start]) continue;
    seen[start] = 1;
    const size_t from = order.size();
    order.push_back(start);
    for (size_t q = from; q < order.size(); ++q) {
      const uint32_t i = order[q];
      for (uint32_t k = 0; k < nodes[i].across.size(); ++k) {
        const int64_t j = nodes[i].across[k];
        if (j < 0 || seen[j]) continue;
        seen[j] = 1;
        nodes[j].parent = i;
        nodes[j].parent_edge = nodes[i].across_edge[k];
        order.push_back(static_cast<uint32_t>(j));
      }
    }
  }
  // Bottom up: a node's part weighs its own weight plus the parts of the
  // children it keeps, lightest first while the merged piece stays below the
  // limit (weight + 2 vertices).
  const int64_t bound = limit_ - 3;
  std::vector<int64_t> part(n);
  std::vector<std::vector<uint32_t>> kids(n);
  for (size_t q = n; q-- > 0;) {
    const uint32_t i = order[q];
    if (nodes[i].parent >= 0) kids[nodes[i].parent].push_back(i);
  }
  std::vector<char> kept(n, 0);
  for (size_t q = n; q-- > 0;) {
    const uint32_t i = order[q];
    auto& c = kids[i];
    std::sort(c.begin(), c.end(), [&](uint32_t a, uint32_t b) {
      return part[a] != part[b] ? part[a] < part[b] : a < b;
    });
    int64_t w = nodes[i].weight;
    for (const uint32_t child : c) {
      if (w + part[child] > bound) break;
      w += part[child];
      kept[child] = 1;
    }
    part[i] = w;
  }
  // The ring of each part: a walk around its tree. Each edge is followed
  // in ring order; an edge to a kept child is replaced by a walk around the
  // child from the edge's start to its end, whose last edge ends where the
  // parent's edge does. A vertex is written at the end of each edge but the
  // last of a walk (the caller writes that one, or it is the first).
  struct Frame {
    uint32_t node;
    uint32_t entry;  // the edge it was entered by
    uint32_t step;   // edges walked
    bool top;
    bool resume;  // back from a child: the end of the edge walked last
  };
  std::vector<Frame> stack;
  std::vector<uint32_t> members;
  for (const uint32_t top : order) {
    if (nodes[top].parent >= 0 && kept[top]) continue;
    if (std::none_of(kids[top].begin(), kids[top].end(), [&](uint32_t c) { return kept[c]; })) {
      continue;
    }
    std::vector<Point<int>> ring;
    ring.reserve(static_cast<size_t>(part[top] + 2));
    members.clear();
    ring.push_back(nodes[top].ring[0]);
    stack.push_back({top, 0, 0, true, false});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const TreeNode& node = nodes[f.node];
      const uint32_t size = static_cast<uint32_t>(node.ring.size());
      const uint32_t walk = f.top ? size : size - 1;
      const auto edge_at = [&](uint32_t step) {
        return f.top ? step : (f.entry + 1 + step) % size;
      };
      if (f.resume) {
        f.resume = false;
        const uint32_t k = edge_at(f.step - 1);
        if (f.step != walk) ring.push_back(node.ring[k + 1 < size ? k + 1 : 0]);
      }
      if (f.step == walk) {
        members.push_back(f.node);
        stack.pop_back();
        continue;
      }
      const uint32_t k = edge_at(f.step);
      ++f.step;
      const int64_t j = node.across[k];
      if (j >= 0 && kept[j] && nodes[j].parent == f.node &&
          node.across_edge[k] == nodes[j].parent_edge) {
        f.resume = true;
        const uint32_t entry = nodes[j].parent_edge;
        stack.push_back({static_cast<uint32_t>(j), entry, 0, false, false});
        continue;
      }
      if (f.step != walk) ring.push_back(node.ring[k + 1 < size ? k + 1 : 0]);
    }
    TriangleMergeSet& into = *sets[top];
    into.vertices.assign(ring.begin(), ring.end());
    into.edge_count = static_cast<int>(ring.size());
    for (const uint32_t m : members) {
      if (m == top) continue;
      sets[m]->vertices.clear();
      sets[m]->absorbed_by = &into;
    }
  }
  for (auto it = live_.begin(); it != live_.end();) {
    auto nx = std::next(it);
    if (it->absorbed_by != nullptr) absorbed_.splice(absorbed_.end(), live_, it);
    it = nx;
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

// Cuts one polygon of the ring's region into vertical strips of about
// per_strip vertices each. Every strip is intersected with the polygon
// through the kernel, but only with the chains that reach into the strip's
// x range: a chain wholly left or right of the strip cannot change the
// winding inside it. So the strips together cost about one pass over the
// polygon, where halving it again and again through the whole piece costs
// one pass per halving. False when the strips do not keep the polygon's
// area (within the grid rounding of the cuts): the caller cuts it the
// ordinary way then.
bool CutIntoStrips(const std::vector<std::vector<Point<int>>>& polygon, size_t per_strip,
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
  per_strip = std::max<size_t>(per_strip, 4);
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

// The polygon mirrored in the line x = y, its rings turned back to their
// own orientation: cuts across the original run down the mirror.
void Transpose(std::vector<std::vector<Point<int>>>& polygon) {
  for (auto& ring : polygon) {
    for (Point<int>& p : ring) p = Point<int>(p.y, p.x);
    std::reverse(ring.begin(), ring.end());
  }
}

// Strips of four times the limit (a strip frees every channel of an
// outline that it crosses, the space between two wires, as a piece of its
// own, so wide strips leave far fewer pieces than narrow ones), each above
// the limit cut across into bands of about the limit the same way: one more
// pass over it, where bridging its holes and halving it through the kernel
// again and again cost several. Cuts down the mirrored strip give the bands,
// as the kernel reads the winding along vertical lines only.
bool CutIntoStripsAndBands(const std::vector<std::vector<Point<int>>>& polygon, size_t max_points,
                           AnyAnglePolygons& pieces) {
  AnyAnglePolygons strips;
  if (!CutIntoStrips(polygon, 4 * max_points, strips)) return false;
  for (auto& strip : strips) {
    if (PolygonVertices(strip) <= max_points) {
      pieces.push_back(std::move(strip));
      continue;
    }
    Transpose(strip);
    AnyAnglePolygons bands;
    if (!CutIntoStrips(strip, max_points, bands)) bands.assign(1, std::move(strip));
    for (auto& band : bands) {
      Transpose(band);
      pieces.push_back(std::move(band));
    }
  }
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
    if (!CutIntoStripsAndBands(polygon, max_points, strips)) return false;
    for (const auto& strip : strips) {
      if (!FinishPolygon(strip, max_points, done)) return false;
    }
  }
  pieces.reserve(pieces.size() + done.size());
  for (PointRing& r : done) pieces.push_back(std::move(r));
  return true;
}

bool PassesAPointTwice(const PointRing& ring) {
  PointRing sorted = ring;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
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
    // Only a ring that passes some point twice (holes spliced in) skips the
    // clipping: one that the simple test merely gave up on (a star's long
    // spikes all overlap in x) is clipped, which takes n log n, where the
    // strips would cut thousands of spikes apart.
    const bool strips_first = !simple && decompose::PassesAPointTwice(ring);
    if (strips_first) {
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
      if (strips_first || !decompose::CutRegionInStrips(ring, simple, max_points, pieces)) {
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
