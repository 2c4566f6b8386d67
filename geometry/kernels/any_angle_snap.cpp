// Snap rounding, first pass: every place where two chains cross or touch is
// rounded to the grid (the snap point), and each chain learns the snap
// points within half a unit of its segments (in both coordinates: the
// closed unit square around the point meets the segment), and the vertices
// of other chains, and of its own vertical runs, that lie so near. The
// second pass (SplitAtSnapPoints) routes each segment that a crossing or a
// touching vertex splits through the snap points whose pixels it passes, and
// leaves every other segment as it is.
//
// The pair tests run in horizontal bands so that large sets stay near
// linear: a range of chains is cut only while it holds more than 29 chains,
// at a y in the middle third of its distinct y values where at most a tenth
// of its chains are open.
//
// Twinned search: every chain stands for two, itself and its reverse (the
// same points, the other operand), listed right after it. The twins' tables
// are equal, so one entry serves both; a pair of chains gives each twin of
// the pair what it gives the chains themselves, so each pair is walked once;
// what is left is the walk of a chain against its own twin and the band cuts
// of the doubled counts. This is exactly the search over the stored twins,
// at a quarter of the pair tests.

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/any_angle_snap_table.h"

namespace zoru2 {

namespace {

constexpr size_t kMaxChainsPerBand = 29;

// Appends the band cuts of stops [first, last) holding `count` chains.
template <typename T>
void ChooseBandCuts(const std::vector<YRangeRecord<T>>& stops, size_t first, size_t last,
                    int64_t count, std::vector<T>& cuts) {
  while (count > static_cast<int64_t>(kMaxChainsPerBand) && last > first) {
    const size_t c = last - first;
    const size_t third = c / 3;
    size_t pick = c;
    for (size_t i = third; i + third <= c && i < c; ++i) {
      const int32_t active = stops[first + i].active;
      if (active >= count) continue;
      if (pick == c || active < stops[first + pick].active) pick = i;
    }
    if (pick == c || pick == 0) return;
    const YRangeRecord<T>& cut = stops[first + pick];
    if (cut.active > count / 10) return;
    const YRangeRecord<T>& before = stops[first + pick - 1];
    ChooseBandCuts(stops, first, first + pick,
                   int64_t{before.active} + before.ended - stops[first].ended, cuts);
    cuts.push_back(cut.y);
    const YRangeRecord<T>& final_stop = stops[last - 1];
    count = int64_t{final_stop.active} + final_stop.ended - cut.ended;
    first += pick;
  }
}

template <typename T>
class SnapPointFinder {
 public:
  using Data = AnyAngleSegmentData<T>;
  using Chain = MonotoneChain<T>;
  using State = typename Data::SnapPointState;
  using SnapPoints = typename Data::SnapPoints;
  using Table = FlatSnapTable<T>;
  using Found = typename Table::Found;

  // The chain's x and y extents are copied in: the pair search reads them
  // for every candidate, and a band's refs lie side by side where the chains'
  // points do not.
  struct ChainRef {
    const Chain* chain;
    int32_t index;
    T x_lo, x_hi, y_lo, y_hi;
  };
  static ChainRef MakeRef(const Chain& chain, size_t index) {
    // An empty chain (none is expected) meets nothing and ends no search.
    constexpr T kLowest = std::numeric_limits<T>::min();
    if (chain.points.empty())
      return {&chain, static_cast<int32_t>(index), kLowest, kLowest, chain.ymin, chain.ymax};
    return {&chain,    static_cast<int32_t>(index), chain.front().x, chain.back().x, chain.ymin,
            chain.ymax};
  }

  SnapPointFinder(const Data& data, bool twinned) : data_(data), twinned_(twinned) {}

  void Run(Table& table) {
    const auto& chains = data_.chains;
    log_.clear();
    next_.clear();
    // Two or three points a chain is typical; growing the log from empty
    // would copy it several times.
    log_.reserve(2 * chains.size());
    next_.reserve(2 * chains.size());
    last_.assign(chains.size(), kNoRecord);
    if (chains.empty()) {
      table.Assign(log_, 0);
      return;
    }
    for (size_t i = 0; i < chains.size(); ++i) MeetSelf(chains[i], static_cast<int32_t>(i));
    std::vector<YRangeRecord<T>> stops = data_.YRangeProfile();
    const int64_t copies = twinned_ ? 2 : 1;
    if (twinned_) {
      for (YRangeRecord<T>& stop : stops) {
        stop.active *= 2;
        stop.ended *= 2;
      }
    }
    std::vector<T> cuts;
    ChooseBandCuts(stops, 0, stops.size(), copies * static_cast<int64_t>(chains.size()), cuts);
    std::vector<T> keys;
    keys.reserve(cuts.size() + 1);
    keys.push_back(stops.front().y);
    keys.insert(keys.end(), cuts.begin(), cuts.end());
    std::vector<std::vector<ChainRef>> bands(keys.size());
    for (size_t i = 0; i < chains.size(); ++i) {
      const Chain& chain = chains[i];
      // The band that holds ymin (a chain starting on a cut also goes into
      // the band below it), then every band starting at or below ymax.
      size_t band = static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), chain.ymin) -
                                        keys.begin());
      if (band > 0) --band;
      const ChainRef ref = MakeRef(chain, i);
      bands[band].push_back(ref);
      for (++band; band < keys.size() && keys[band] <= chain.ymax; ++band) {
        bands[band].push_back(ref);
      }
    }
    for (size_t band = 0; band < keys.size(); ++band) {
      band_low_y_ = band == 0 ? std::numeric_limits<T>::min() : keys[band];
      ProcessBand(bands[band]);
    }
    table.Assign(log_, chains.size());
  }

 private:
  static constexpr size_t kNoRecord = ~size_t{0};

  // Chain `index` must pass p. Logged, repeats and all: the table folds
  // them once at the end, which costs far less than keeping a tree per
  // chain up to date.
  void Record(int32_t index, const Point<T>& p, State state) {
    const auto c = static_cast<size_t>(index);
    // The same point again (the segments on both sides of a vertex, or
    // both rules of a pair): folded here, the log stays near the table's
    // size.
    if (last_[c] != kNoRecord && log_[last_[c]].entry.point == p) {
      log_[last_[c]].entry.state = std::max(log_[last_[c]].entry.state, state);
      return;
    }
    next_.push_back(last_[c]);
    last_[c] = log_.size();
    log_.push_back({index, {p, state}});
  }

  // The points chain `index` was given in the bands below, into this band's
  // points: each once, rounded when it was found rounded anywhere, and only
  // where the band has not found it yet.
  void LoadEarlierPoints(int32_t index) {
    earlier_.clear();
    for (size_t i = last_[static_cast<size_t>(index)]; i != kNoRecord; i = next_[i]) {
      earlier_.push_back(log_[i].entry);
    }
    SnapEntry<T>* const first = earlier_.data();
    const SnapEntry<T>* const last =
        SortAndFoldSnapEntries(first, first + earlier_.size(), first);
    for (const SnapEntry<T>* e = first; e != last; ++e) band_points_.emplace(e->point, e->state);
  }

  void ProcessBand(const std::vector<ChainRef>& band) {
    band_points_.clear();
    for (size_t qi = 0; qi < band.size(); ++qi) {
      const ChainRef& q = band[qi];
      if (q.chain->ymin < band_low_y_) LoadEarlierPoints(q.index);
      if (q.chain->points.size() < 2) continue;
      // The twin comes next in the band. Its load would add nothing (its
      // entry equals this one before this chain's pairs run), and it meets
      // this chain unless both started in a lower band.
      if (twinned_ && q.chain->ymin >= band_low_y_) MeetTwin(q);
      for (size_t ri = qi + 1; ri < band.size(); ++ri) {
        const ChainRef& r = band[ri];
        if (r.x_lo > q.x_hi) break;
        if (q.y_lo > r.y_hi || r.y_lo > q.y_hi) continue;
        if (std::max(q.y_lo, r.y_lo) < band_low_y_) continue;
        if (q.x_lo > r.x_hi) continue;
        WalkPair(q, r);
      }
    }
    AttachBandPoints(band);
  }

  // The chain's own vertices within half a unit of its own segments, like
  // any other chain's. The chain never goes back in x, so only a vertex of a
  // vertical run that ends at a slanted segment can lie in that segment's
  // box, and the vertices such a segment passes are the first of the run.
  void MeetSelf(const Chain& chain, int32_t index) {
    const auto& p = chain.points;
    const size_t n = p.size();
    if (n < 3) return;
    const auto record = [&](const Point<T>& v) { Record(index, v, Data::kExact); };
    for (size_t i = 0; i + 1 < n; ++i) {
      const Point<T>& q = p[i];
      const Point<T>& next = p[i + 1];
      if (q.x == next.x || q.y == next.y) continue;
      for (size_t j = i + 2; j < n && p[j].x == next.x; ++j) {
        if (!IsNear(p[j], q, next)) break;
        record(p[j]);
      }
      for (size_t j = i; j-- > 0 && p[j].x == q.x;) {
        if (!IsNear(p[j], q, next)) break;
        record(p[j]);
      }
    }
  }

  // What the walk of a chain against its own twin finds, without the walk.
  // The points of a chain strictly increase in (x, y), so two of its
  // segments overlap in x only where they are neighbours, which share an end
  // point (no crossing then), or where they touch at one x, which no
  // crossing needs either. What is left are the end point rules, and those
  // find exactly the inner vertices: each lies on the twin's segment that
  // starts there; the chain's own ends are never taken.
  void MeetTwin(const ChainRef& q) {
    const auto& p = q.chain->points;
    if (p.size() < 3) return;
    for (size_t k = 1; k + 1 < p.size(); ++k) Record(q.index, p[k], Data::kExact);
  }

  // Tests every pair of segments, one of each chain, whose x ranges meet.
  // Both chains run toward +x, so the first segment of r still to test only
  // moves on; a vertical run (several segments at one x) is tested whole
  // against every segment of the other chain at that x.
  void WalkPair(const ChainRef& q, const ChainRef& r) {
    const auto& qp = q.chain->points;
    const auto& rp = r.chain->points;
    const size_t q_segments = qp.size() - 1;
    const size_t r_segments = rp.size() - 1;
    size_t first = 0;  // r's first segment that does not end left of q's segment a
    // q's segments that end left of r's start meet none of r's: the walk
    // starts at the first that reaches it.
    const T r_start = rp.front().x;
    const size_t start =
        static_cast<size_t>(std::lower_bound(qp.begin() + 1, qp.end(), r_start,
                                             [](const Point<T>& p, T x) { return p.x < x; }) -
                            (qp.begin() + 1));
    for (size_t a = start; a < q_segments; ++a) {
      while (first < r_segments && rp[first + 1].x < qp[a].x) ++first;
      if (first == r_segments) return;
      for (size_t b = first; b < r_segments && rp[b].x <= qp[a + 1].x; ++b) {
        TestSegmentPair(q, a, r, b);
      }
    }
  }

  void AddBandPoint(const Point<T>& p, State state) {
    const auto [it, inserted] = band_points_.emplace(p, state);
    if (!inserted && state == Data::kRounded) it->second = Data::kRounded;
  }

  // The crossing of segment a of q with segment b of r, and the end points
  // of either that touch the other segment.
  void TestSegmentPair(const ChainRef& q, size_t a, const ChainRef& r, size_t b) {
    const Point<T>& a0 = q.chain->points[a];
    const Point<T>& a1 = q.chain->points[a + 1];
    const Point<T>& b0 = r.chain->points[b];
    const Point<T>& b1 = r.chain->points[b + 1];
    // Segments apart in y share no point, and neither passes a pixel of the
    // other's end points (a pixel reaches half a unit, the gap is a whole
    // one): the crossing and every end point rule below would find nothing.
    if (std::max(a0.y, a1.y) < std::min(b0.y, b1.y) ||
        std::max(b0.y, b1.y) < std::min(a0.y, a1.y)) {
      return;
    }
    Point<T> x;
    if (IntersectSegments(x, a0, a1, b0, b1)) {
      const bool exact = PointOnSegment(x, a0, a1) && PointOnSegment(x, b0, b1);
      AddBandPoint(x, exact ? Data::kExact : Data::kRounded);
    }
    EndPointRule(a0, true, q, r, b0, b1);
    EndPointRule(a1, false, q, r, b0, b1);
    EndPointRule(b0, true, r, q, a0, a1);
    EndPointRule(b1, false, r, q, a0, a1);
  }

  // End point e (a start when is_start) of a segment of chain `own`, against
  // the segment o0-o1 of chain `other`: its own chain is cut at e when e lies
  // on the other segment; the other chain learns e when e lies within half a
  // unit of it (the other segment meets e's closed pixel).
  void EndPointRule(const Point<T>& e, bool is_start, const ChainRef& own, const ChainRef& other,
                    const Point<T>& o0, const Point<T>& o1) {
    const Point<T>& own_end = is_start ? own.chain->front() : own.chain->back();
    if (e != own_end && PointOnSegment(e, o0, o1)) Record(own.index, e, Data::kExact);
    if (e != other.chain->front() && e != other.chain->back() && IsNear(e, o0, o1)) {
      Record(other.index, e, Data::kExact);
    }
  }

  // Hands the band's points to every chain segment that meets their closed
  // pixel.
  // A point enters an entry once whatever the order, rounded winning over
  // exact, so the points may be visited in any order: a segment looks only at
  // the columns (points of one x) or the rows (one y) of its box, whichever
  // are fewer, and within each only at the stretch its pixels can reach.
  void AttachBandPoints(const std::vector<ChainRef>& band) {
    if (band_points_.empty()) return;
    BuildBandIndex();
    for (const ChainRef& r : band) {
      const auto& p = r.chain->points;
      for (size_t k = 0; k + 1 < p.size(); ++k) {
        VisitSegment(p[k], p[k + 1],
                     [&](const Point<T>& point, State state) { Record(r.index, point, state); });
      }
    }
  }

  // One sorted copy of the band's points by (x, y) and one by (y, x), each
  // cut into lines of equal x (columns) or equal y (rows).
  struct IndexedPoint {
    Point<T> point;
    State state;
  };
  struct Line {
    T key;
    uint32_t first;  // into the point array; the line ends where the next starts
  };
  void BuildBandIndex() {
    by_x_.clear();
    by_x_.reserve(band_points_.size());
    for (const auto& [point, state] : band_points_) by_x_.push_back({point, state});
    by_y_ = by_x_;
    std::sort(by_y_.begin(), by_y_.end(), [](const IndexedPoint& a, const IndexedPoint& b) {
      return a.point.y != b.point.y ? a.point.y < b.point.y : a.point.x < b.point.x;
    });
    const auto lines = [](const std::vector<IndexedPoint>& points, bool by_x,
                          std::vector<Line>& out) {
      out.clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const T key = by_x ? points[i].point.x : points[i].point.y;
        if (out.empty() || out.back().key != key) out.push_back({key, static_cast<uint32_t>(i)});
      }
      out.push_back({T{}, static_cast<uint32_t>(points.size())});  // end marker
    };
    lines(by_x_, true, columns_);
    lines(by_y_, false, rows_);
  }

  // Calls f(point, state) for every band point the segment s0 -> s1 (s0 <
  // s1) must see: within its box, and for a slanted segment in a pixel it
  // passes. The stretch of a line searched is widened by two units past
  // where the segment's pixels can reach, then every point is tested exactly.
  template <typename F>
  void VisitSegment(const Point<T>& s0, const Point<T>& s1, F&& f) {
    const T x_lo = s0.x, x_hi = s1.x;
    const T y_lo = std::min(s0.y, s1.y), y_hi = std::max(s0.y, s1.y);
    const bool axis_parallel = s0.x == s1.x || s0.y == s1.y;
    const auto line_range = [](const std::vector<Line>& lines, T lo, T hi) {
      const auto key_less = [](const Line& l, T v) { return l.key < v; };
      const auto end = lines.end() - 1;
      const auto first = std::lower_bound(lines.begin(), end, lo, key_less);
      auto last = first;
      while (last != end && last->key <= hi) ++last;
      return std::make_pair(first, last);
    };
    const auto key_count = [](const std::vector<Line>& lines, T lo, T hi) {
      const auto key_less = [](const Line& l, T v) { return l.key < v; };
      const auto value_less = [](T v, const Line& l) { return v < l.key; };
      const auto end = lines.end() - 1;
      return std::upper_bound(lines.begin(), end, hi, value_less) -
             std::lower_bound(lines.begin(), end, lo, key_less);
    };
    const double x0 = static_cast<double>(s0.x), y0 = static_cast<double>(s0.y);
    const double dx = static_cast<double>(any_angle_detail::Diff(s1.x, s0.x));
    const double dy = static_cast<double>(any_angle_detail::Diff(s1.y, s0.y));
    const auto accept = [&](const IndexedPoint& ip) {
      const Point<T>& point = ip.point;
      if (point.x < x_lo || point.x > x_hi || point.y < y_lo || point.y > y_hi) return;
      if (!axis_parallel && !IsNear(point, s0, s1)) return;
      f(point, ip.state);
    };
    // Searches one line (points sorted by `along`) between lo and hi.
    const auto scan = [&](const std::vector<IndexedPoint>& points, uint32_t first, uint32_t end,
                          double lo, double hi, bool along_y) {
      const auto coordinate = [along_y](const IndexedPoint& ip) {
        return static_cast<double>(along_y ? ip.point.y : ip.point.x);
      };
      const auto begin = points.begin() + first;
      auto it =
          std::lower_bound(begin, points.begin() + end, lo,
                           [&](const IndexedPoint& ip, double v) { return coordinate(ip) < v; });
      for (; it != points.begin() + end && coordinate(*it) <= hi; ++it) accept(*it);
    };
    const bool use_columns = s0.x == s1.x || (s0.y != s1.y && key_count(columns_, x_lo, x_hi) <=
                                                                  key_count(rows_, y_lo, y_hi));
    if (use_columns) {
      const auto [first, last] = line_range(columns_, x_lo, x_hi);
      for (auto line = first; line != last; ++line) {
        double lo = y_lo, hi = y_hi;
        if (!axis_parallel) {
          // The segment's y over the column's pixel, x +- 1/2.
          const double ya = y0 + dy * (static_cast<double>(line->key) - 0.5 - x0) / dx;
          const double yb = y0 + dy * (static_cast<double>(line->key) + 0.5 - x0) / dx;
          lo = std::max(lo, std::min(ya, yb) - 2.0);
          hi = std::min(hi, std::max(ya, yb) + 2.0);
        }
        scan(by_x_, line->first, (line + 1)->first, lo, hi, true);
      }
    } else {
      const auto [first, last] = line_range(rows_, y_lo, y_hi);
      for (auto line = first; line != last; ++line) {
        double lo = x_lo, hi = x_hi;
        if (!axis_parallel) {
          const double xa = x0 + dx * (static_cast<double>(line->key) - 0.5 - y0) / dy;
          const double xb = x0 + dx * (static_cast<double>(line->key) + 0.5 - y0) / dy;
          lo = std::max(lo, std::min(xa, xb) - 2.0);
          hi = std::min(hi, std::max(xa, xb) + 2.0);
        }
        scan(by_y_, line->first, (line + 1)->first, lo, hi, false);
      }
    }
  }

  const Data& data_;
  const bool twinned_;

  // Whether point p is a snap point of the segment s0-s1: within half a unit
  // of it, or, where every segment near a hot pixel is routed through it,
  // passing the pixel itself.
  bool IsNear(const Point<T>& p, const Point<T>& s0, const Point<T>& s1) const {
    return data_.stable_rounding ? SegmentMeetsPixel(p, s0, s1)
                                 : SegmentPassesThroughPixel(p, s0, s1);
  }
  // What was found, in the order found; next_[i]: the record of the same
  // chain before record i, last_: each chain's latest record.
  std::vector<Found> log_;
  std::vector<size_t> next_;
  std::vector<size_t> last_;
  std::vector<SnapEntry<T>> earlier_;
  SnapPoints band_points_;
  std::vector<IndexedPoint> by_x_;
  std::vector<IndexedPoint> by_y_;
  std::vector<Line> columns_;
  std::vector<Line> rows_;
  T band_low_y_ = std::numeric_limits<T>::min();
};

}  // namespace

template <typename T>
void AnyAngleSegmentData<T>::FindSnapPoints(SnapTable& table) const {
  FlatSnapTable<T> flat;
  FindSnapEntries(flat, false);
  flat.CopyTo(table);
}

template <typename T>
void AnyAngleSegmentData<T>::FindSnapEntries(FlatSnapTable<T>& table, bool twinned) const {
  SnapPointFinder<T> finder(*this, twinned);
  finder.Run(table);
}

template void AnyAngleSegmentData<int>::FindSnapPoints(SnapTable&) const;
template void AnyAngleSegmentData<long>::FindSnapPoints(SnapTable&) const;
template void AnyAngleSegmentData<int>::FindSnapEntries(FlatSnapTable<int>&, bool) const;
template void AnyAngleSegmentData<long>::FindSnapEntries(FlatSnapTable<long>&, bool) const;

}  // namespace zoru2
