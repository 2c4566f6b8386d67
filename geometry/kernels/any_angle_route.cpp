// Snap rounding, second pass: every segment that passes the pixel of a snap
// point is routed through that point, and chains are cut at every point
// their new path passes, so that afterwards chains meet only at end points
// and every vertex is a grid point.

#include "geometry/kernels/any_angle_route.h"

#include <algorithm>
#include <limits>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/event_sort.h"

namespace zoru2 {

template <typename T>
bool SegmentRouter<T>::RouteSegment(const Point<T>& s0, const Point<T>& s1,
                                    typename SnapPoints::const_iterator first,
                                    typename SnapPoints::const_iterator last,
                                    SplitSet<T>& split_set, PointVector& path) {
  // Every snap point is the centre of a hot pixel, and a segment that passes
  // a hot pixel goes through its centre: the path visits them in the order
  // the segment enters their pixels. That order is the (x, y) order, y
  // falling where the segment falls: a rising segment cannot meet a pixel to
  // the lower right of one it has met, nor a falling one a pixel to the
  // upper right. Two paths routed so never cross (no more than their
  // segments did), and no snap point lies inside a piece of a path: a grid
  // point on the straight line between two consecutive hot pixels of a
  // segment lies in a pixel the segment passes, which would have come
  // between them.
  candidates_.clear();
  bool end_is_snap_point = false;
  for (auto it = first; it != last && it->first.x <= s1.x; ++it) {
    const Point<T>& p = it->first;
    if (p == s0) continue;
    if (p == s1) {
      end_is_snap_point = SegmentPassesThroughPixel(p, s0, s1);
      continue;
    }
    if (!SegmentPassesThroughPixel(p, s0, s1)) continue;
    // A vertex of another chain (or an exact crossing of two others) that
    // this segment bends to: chains holding it as an inner vertex are cut
    // there too, or two chains would meet at a point inside one of them.
    const bool bend = it->second == AnyAngleSegmentData<T>::kExact && !PointOnSegment(p, s0, s1);
    candidates_.push_back({p, static_cast<int8_t>(bend ? 0 : 1)});
  }
  path.clear();
  path.push_back(s0);
  if (s1.y < s0.y) {
    // The points come in (x, y) order; a falling segment meets the pixels of
    // one column from the top down.
    auto run = candidates_.begin();
    while (run != candidates_.end()) {
      auto next = run;
      while (next != candidates_.end() && next->point.x == run->point.x) ++next;
      std::reverse(run, next);
      run = next;
    }
  }
  for (const RoutePoint<T>& p : candidates_) {
    path.push_back(p.point);
    if (p.tag == 0) split_set.insert(p.point);
  }
  path.push_back(s1);
  return end_is_snap_point;
}

namespace {

template <typename T>
class ChainSplitter {
 public:
  using Data = AnyAngleSegmentData<T>;
  using Chain = MonotoneChain<T>;
  using SnapPoints = typename Data::SnapPoints;

  // piece_capacity: the points reserved for each new piece.
  ChainSplitter(typename Data::ChainVector& out, SplitSet<T>& split_set, size_t piece_capacity)
      : out_(out), split_set_(split_set), piece_capacity_(piece_capacity) {}

  // Appends the pieces of chain c routed through its snap points m.
  void SplitChainAtSnapPoints(const Chain& c, SnapPoints& m) {
    chain_ = &c;
    const auto& p = c.points;
    const size_t n = p.size();
    StartPiece(p[0], c.weight);
    for (size_t i = 0; i + 1 < n; ++i) {
      const Point<T>& q = p[i];
      const Point<T>& next = p[i + 1];
      auto it = m.lower_bound(Point<T>(q.x, std::numeric_limits<T>::min()));
      if (it == m.end() || it->first.x > next.x) {
        out_.back().points.push_back(next);
        if (i + 1 != n - 1 && !split_set_.empty() && split_set_.count(next) != 0) {
          StartPiece(next, c.weight);
        }
        continue;
      }
      const bool end_is_mandatory = router_.RouteSegment(q, next, it, m.end(), split_set_, path_);
      for (size_t k = 1; k < path_.size(); ++k) {
        const Point<T> u = path_[k];
        const Point<T> e = out_.back().points.back();
        if (u.x == e.x && u.y < e.y) {
          // Chains run upward on a vertical: the step down becomes a piece
          // of its own, stored bottom-up with the opposite weight.
          if (out_.back().points.size() == 1) {
            out_.back().points.clear();
          } else {
            NewPiece(c.weight);
          }
          out_.back().points.push_back(u);
          out_.back().points.push_back(e);
          out_.back().weight = -c.weight;
          // Only the final point of the route ends the chain: a route that
          // runs down past the chain's own end (which lies on that vertical)
          // and back up to it must still start a piece there, or the next
          // step down would span the end point.
          if (i + 2 != n || k + 1 != path_.size()) StartPiece(u, c.weight);
          continue;
        }
        out_.back().points.push_back(u);
        if (k + 1 != path_.size()) {
          StartPiece(u, c.weight);
        } else if (u != c.back() && (end_is_mandatory || split_set_.count(u) != 0)) {
          StartPiece(u, c.weight);
        }
      }
    }
    if (out_.back().points.size() < 2) out_.pop_back();
  }

 private:
  void NewPiece(int32_t weight) {
    out_.emplace_back();
    out_.back().points.reserve(piece_capacity_);
    out_.back().operand = chain_->operand;
    out_.back().weight = weight;
  }
  void StartPiece(const Point<T>& p, int32_t weight) {
    NewPiece(weight);
    out_.back().points.push_back(p);
  }

  typename Data::ChainVector& out_;
  SplitSet<T>& split_set_;
  const size_t piece_capacity_;
  const Chain* chain_ = nullptr;
  SegmentRouter<T> router_;
  typename SegmentRouter<T>::PointVector path_;
};

// Cuts every chain present now (not the pieces this appends) at its inner
// vertices that are in the split set.
template <typename T>
void CutAtSplitPoints(typename AnyAngleSegmentData<T>::ChainVector& out,
                      const SplitSet<T>& split_set) {
  if (split_set.empty()) return;
  std::vector<size_t> cuts;
  const size_t count = out.size();
  for (size_t c = 0; c < count; ++c) {
    const size_t n = out[c].points.size();
    if (n <= 2) continue;
    cuts.clear();
    for (size_t j = 1; j + 1 < n; ++j) {
      if (split_set.count(out[c].points[j]) != 0) cuts.push_back(j);
    }
    if (cuts.empty()) continue;
    for (size_t m = 0; m < cuts.size(); ++m) {
      const size_t to = m + 1 < cuts.size() ? cuts[m + 1] : n - 1;
      MonotoneChain<T> piece;
      piece.points.assign(out[c].points.begin() + static_cast<std::ptrdiff_t>(cuts[m]),
                          out[c].points.begin() + static_cast<std::ptrdiff_t>(to + 1));
      piece.operand = out[c].operand;
      piece.weight = out[c].weight;
      out.push_back(std::move(piece));
    }
    out[c].points.resize(cuts.front() + 1);
  }
}

// Cuts every vertical chain at the end points of other chains that lie
// strictly inside it. A route can step down a vertical past a vertex of its
// own chain, which is never a snap point of that chain; without the cut two
// chains would overlap there instead of meeting at end points.
template <typename T>
void CutVerticalsAtEndPoints(typename AnyAngleSegmentData<T>::ChainVector& out) {
  std::vector<Point<T>> ends;
  ends.reserve(out.size() * 2);
  bool any_vertical = false;
  for (const auto& chain : out) {
    if (chain.points.size() < 2) continue;
    ends.push_back(chain.front());
    ends.push_back(chain.back());
    any_vertical = any_vertical || chain.front().x == chain.back().x;
  }
  if (!any_vertical) return;
  // Equal points are equal values: the radix order leaves the same list.
  SortByXY(ends.data(), ends.size(), [](const Point<T>& p) { return p; });
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<T> cuts;
  const size_t count = out.size();
  for (size_t c = 0; c < count; ++c) {
    if (out[c].points.size() < 2 || out[c].front().x != out[c].back().x) continue;
    const T x = out[c].front().x;
    const T lo = std::min(out[c].front().y, out[c].back().y);
    const T hi = std::max(out[c].front().y, out[c].back().y);
    cuts.clear();
    for (auto it = std::upper_bound(ends.begin(), ends.end(), Point<T>(x, lo));
         it != ends.end() && it->x == x && it->y < hi; ++it) {
      cuts.push_back(it->y);
    }
    if (cuts.empty()) continue;
    const int32_t operand = out[c].operand;
    const int32_t weight = out[c].weight;
    out[c].points.assign({Point<T>(x, lo), Point<T>(x, cuts.front())});
    for (size_t k = 0; k < cuts.size(); ++k) {
      MonotoneChain<T> piece;
      piece.points.assign(
          {Point<T>(x, cuts[k]), Point<T>(x, k + 1 < cuts.size() ? cuts[k + 1] : hi)});
      piece.operand = operand;
      piece.weight = weight;
      out.push_back(std::move(piece));
    }
  }
}

}  // namespace

template <typename T>
void AnyAngleSegmentData<T>::SplitAtSnapPoints(SnapTable& table) {
  SplitAtSnapPoints(table, false);
}

// A twin has its chain's table, so it splits into the same pieces; and the
// cuts at the split set and at end points see the same points either way.
// So each chain is split once, and its pieces carry the weights of both: the
// chain's own as the first input, the reverse's as the second.
template <typename T>
void AnyAngleSegmentData<T>::SplitAtSnapPoints(SnapTable& table, bool twinned) {
  ChainVector out;
  // Twinned, every inner vertex is a snap point of its chain (it lies on
  // the twin), so the chains fall apart into their segments, nearly all of
  // which stay two-point pieces.
  size_t pieces = chains.size();
  if (twinned) {
    pieces = 0;
    for (const Chain& chain : chains) pieces += std::max<size_t>(chain.points.size(), 2) - 1;
  }
  out.reserve(pieces);
  SplitSet<T> split_set;
  split_set.max_load_factor(1.0f);
  {
    ChainSplitter<T> splitter(out, split_set, twinned ? 2 : 10);
    for (size_t i = 0; i < chains.size(); ++i) {
      const auto found = table.find(static_cast<int32_t>(i));
      if (found == table.end()) {
        out.push_back(std::move(chains[i]));
        continue;
      }
      splitter.SplitChainAtSnapPoints(chains[i], found->second);
      table.erase(found);
    }
  }
  CutAtSplitPoints<T>(out, split_set);
  CutVerticalsAtEndPoints<T>(out);
  for (Chain& chain : out) {
    chain.UpdateYRange();
    // A vertical chain keeps only its ends: its inner points carry nothing.
    if (chain.points.size() > 2 && chain.front().x == chain.back().x) {
      chain.points[1] = chain.back();
      chain.points.resize(2);
    }
    // From (operand, weight) to the winding weights of the two inputs.
    if (twinned) {
      chain.operand = chain.weight;
      chain.weight = -chain.weight;
    } else if (chain.operand == 0) {
      chain.operand = chain.weight;
      chain.weight = 0;
    } else {
      chain.operand = 0;
    }
  }
  chains.swap(out);
}

template class SegmentRouter<int>;
template class SegmentRouter<long>;
template void AnyAngleSegmentData<int>::SplitAtSnapPoints(SnapTable&);
template void AnyAngleSegmentData<long>::SplitAtSnapPoints(SnapTable&);
template void AnyAngleSegmentData<int>::SplitAtSnapPoints(SnapTable&, bool);
template void AnyAngleSegmentData<long>::SplitAtSnapPoints(SnapTable&, bool);

}  // namespace zoru2
