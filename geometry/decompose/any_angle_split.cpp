#include "geometry/decompose/any_angle_split.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "geometry/decompose/decompose_rings.h"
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

}  // namespace decompose

void SplitAnyAnglePolygon(const Polygon<int>& polygon, std::vector<Polygon<int>>& out, int limit) {
  try {
    decompose::PointRings pieces;
    decompose::PointRing ring = decompose::VertexList(polygon);
    // A ring that overlaps itself is cut rather than clipped: its triangles
    // would overlap where it winds twice. The winding test runs the boolean
    // kernel over the whole ring, so it comes second: rings that ear clipping
    // cannot finish (those that touch themselves) are cut without it.
    if (!decompose::TriangulateAndMerge(ring, limit, pieces) || !decompose::WindsOnce(ring)) {
      pieces.clear();
      // No polygon is lost: cut the ring instead, to pieces below the limit
      // (4 vertices at least, what a cut of a Manhattan ring can reach).
      decompose::CutRing(std::move(ring), static_cast<size_t>(std::max(limit - 1, 4)), pieces);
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
