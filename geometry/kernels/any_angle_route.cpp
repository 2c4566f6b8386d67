// Snap rounding, second pass: every segment that passes the pixel of a snap
// point is rerouted through (or around) it, and chains are cut at every
// point their new path passes, so that afterwards chains meet only at end
// points and every vertex is a grid point.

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
  // Most segments pass no snap point but their own ends: the path is the
  // segment itself then, with no bend to record, and its end is mandatory
  // when it is a snap point that passes the pixel test below.
  bool own_ends_only = true;
  bool end_is_snap_point = false;
  for (auto it = first; it != last && it->first.x <= s1.x; ++it) {
    const Point<T>& p = it->first;
    if (p == s0) continue;
    if (p == s1) {
      end_is_snap_point = SegmentPassesThroughPixel(p, s0, s1);
      continue;
    }
    if (SegmentPassesThroughPixel(p, s0, s1)) {
      own_ends_only = false;
      break;
    }
  }
  if (own_ends_only) {
    path.clear();
    path.push_back(s0);
    path.push_back(s1);
    return end_is_snap_point;
  }
  s0_ = s0;
  s1_ = s1;
  candidates_.clear();
  candidates_.reserve(10);
  for (auto it = first; it != last && it->first.x <= s1.x; ++it) {
    const Point<T>& p = it->first;
    if (!SegmentPassesThroughPixel(p, s0, s1)) continue;
    int8_t tag = static_cast<int8_t>(it->second);
    if (tag == 0 && PointOnSegment(p, s0, s1)) tag = 1;
    candidates_.push_back({p, tag});
  }
  candidates_.push_back({s0, 2});
  candidates_.push_back({s1, -1});
  const bool descending = s1.y < s0.y;
  std::sort(candidates_.begin(), candidates_.end(),
            [descending](const RoutePoint<T>& a, const RoutePoint<T>& b) {
              if (a.point.x != b.point.x) return a.point.x < b.point.x;
              if (a.point.y != b.point.y)
                return descending ? a.point.y > b.point.y : a.point.y < b.point.y;
              return a.tag < b.tag;
            });
  size_t start = 0;
  while (candidates_[start].tag != 2 || candidates_[start].point != s0) ++start;
  size_t end = start;
  while (candidates_[end].tag != -1 || candidates_[end].point != s1) ++end;
  const size_t reserve = candidates_.size() + 4;
  path_.clear();
  above_.clear();
  below_.clear();
  path_.reserve(reserve);
  above_.reserve(reserve);
  below_.reserve(reserve);
  path_.push_back(candidates_[start]);
  last_side_ = 0;
  for (size_t i = start + 1; i < end; ++i) Visit(candidates_[i]);
  FinishRoute(candidates_[end]);
  size_t tail = end;
  while (tail + 1 < candidates_.size() && candidates_[tail + 1].point == s1) ++tail;
  const bool end_is_mandatory = tail != end && candidates_[tail].tag == 1;
  path.clear();
  for (const RoutePoint<T>& p : path_) {
    path.push_back(p.point);
    if (p.tag == 0) split_set.insert(p.point);
  }
  return end_is_mandatory;
}

template <typename T>
void SegmentRouter<T>::Visit(const RoutePoint<T>& p) {
  const int s = ComparePointWithSegment(p.point, s0_, s1_);
  if (p.tag == 0 && s == 1) {
    PushAbove(p);
    return;
  }
  if (p.tag == 0 && s == -1) {
    PushBelow(p);
    return;
  }
  const int d = s != 0 ? s : last_side_;
  if (d == 1) {
    PushAbove(p);
    path_.insert(path_.end(), above_.begin(), above_.end());
  } else if (d == -1) {
    PushBelow(p);
    path_.insert(path_.end(), below_.begin(), below_.end());
  } else {
    path_.push_back(p);
  }
  above_.clear();
  below_.clear();
  last_side_ = s;
}

// The end lies on the segment: the last side decides how it is reached.
template <typename T>
void SegmentRouter<T>::FinishRoute(const RoutePoint<T>& end) {
  Visit(end);
}

template <typename T>
void SegmentRouter<T>::PushAbove(const RoutePoint<T>& p) {
  if (!above_.empty() && ComparePointWithSegment(p.point, Apex(), above_.front().point) != -1) {
    for (size_t k = 0; k + 1 < above_.size(); ++k) {
      if (ComparePointWithSegment(p.point, above_[k].point, above_[k + 1].point) == -1) {
        above_.resize(k + 1);
        break;
      }
    }
    above_.push_back(p);
    return;
  }
  above_.clear();
  RestartAbove(p);
}

template <typename T>
void SegmentRouter<T>::RestartAbove(const RoutePoint<T>& p) {
  if (!below_.empty() && ComparePointWithSegment(p.point, Apex(), below_.front().point) != 1) {
    size_t q = below_.size();
    while (q >= 2 &&
           ComparePointWithSegment(p.point, below_[q - 2].point, below_[q - 1].point) == 1) {
      --q;
    }
    path_.insert(path_.end(), below_.begin(), below_.begin() + static_cast<std::ptrdiff_t>(q));
    below_.erase(below_.begin(), below_.begin() + static_cast<std::ptrdiff_t>(q));
  }
  above_.assign(1, p);
}

template <typename T>
void SegmentRouter<T>::PushBelow(const RoutePoint<T>& p) {
  if (!below_.empty() && ComparePointWithSegment(p.point, Apex(), below_.front().point) != 1) {
    for (size_t k = 0; k + 1 < below_.size(); ++k) {
      if (ComparePointWithSegment(p.point, below_[k].point, below_[k + 1].point) == 1) {
        below_.resize(k + 1);
        break;
      }
    }
    below_.push_back(p);
    return;
  }
  below_.clear();
  RestartBelow(p);
}

template <typename T>
void SegmentRouter<T>::RestartBelow(const RoutePoint<T>& p) {
  if (!above_.empty() && ComparePointWithSegment(p.point, Apex(), above_.front().point) != -1) {
    size_t q = above_.size();
    while (q >= 2 &&
           ComparePointWithSegment(p.point, above_[q - 2].point, above_[q - 1].point) == -1) {
      --q;
    }
    path_.insert(path_.end(), above_.begin(), above_.begin() + static_cast<std::ptrdiff_t>(q));
    above_.erase(above_.begin(), above_.begin() + static_cast<std::ptrdiff_t>(q));
  }
  below_.assign(1, p);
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
      if (AddNearbyVertices(i, m)) it = m.lower_bound(Point<T>(q.x, std::numeric_limits<T>::min()));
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
  // The chain's own vertices near segment i become snap points first, at
  // most one per segment: forward from the vertex after the segment's end,
  // then backward from the vertex before its start, while they lie in the
  // segment's pixels.
  bool AddNearbyVertices(size_t i, SnapPoints& m) {
    const auto& p = chain_->points;
    const size_t n = p.size();
    const Point<T>& q = p[i];
    const Point<T>& next = p[i + 1];
    using State = typename Data::SnapPointState;
    for (size_t j = i + 2; j < n && i + 1 != n - 1; ++j) {
      if (!SegmentPassesThroughPixel(p[j], q, next)) break;
      if (m.emplace(p[j], State::kExact).second) return true;
    }
    if (i >= 2) {
      for (size_t j = i - 1; j-- > 0;) {
        if (!SegmentPassesThroughPixel(p[j], q, next)) break;
        if (m.emplace(p[j], State::kExact).second) return true;
      }
    }
    return false;
  }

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
