// Snap rounding, first pass: every place where two chains cross or touch is
// rounded to the grid (the snap point), and each chain learns the snap
// points whose pixel (the unit square that rounding maps to the point) it
// passes. The pair tests run in horizontal bands so that large sets stay
// near linear: a range of chains is cut only while it holds more than 29
// chains, at a y in the middle third of its distinct y values where at most
// a tenth of its chains are open.

#include <algorithm>
#include <limits>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_segment_data.h"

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
  using SnapTable = typename Data::SnapTable;

  struct ChainRef {
    const Chain* chain;
    int32_t index;
  };

  explicit SnapPointFinder(const Data& data) : data_(data) {}

  void Run(SnapTable& table) {
    snap_table_.clear();
    snap_table_.max_load_factor(1.0f);
    const auto& chains = data_.chains;
    if (chains.empty()) {
      table = std::move(snap_table_);
      return;
    }
    const std::vector<YRangeRecord<T>> stops = data_.YRangeProfile();
    std::vector<T> cuts;
    ChooseBandCuts(stops, 0, stops.size(), static_cast<int64_t>(chains.size()), cuts);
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
      bands[band].push_back({&chain, static_cast<int32_t>(i)});
      for (++band; band < keys.size() && keys[band] <= chain.ymax; ++band) {
        bands[band].push_back({&chain, static_cast<int32_t>(i)});
      }
    }
    for (size_t band = 0; band < keys.size(); ++band) {
      band_low_y_ = band == 0 ? std::numeric_limits<T>::min() : keys[band];
      ProcessBand(bands[band]);
    }
    table = std::move(snap_table_);
  }

 private:
  SnapPoints& Entry(int32_t index, int32_t q_index) {
    if (index == q_index) {
      if (current_entry_ == nullptr) current_entry_ = &snap_table_[index];
      return *current_entry_;
    }
    return snap_table_[index];
  }

  void ProcessBand(const std::vector<ChainRef>& band) {
    band_points_.clear();
    for (size_t qi = 0; qi < band.size(); ++qi) {
      current_entry_ = nullptr;
      const ChainRef& q = band[qi];
      if (q.chain->ymin < band_low_y_) {
        const auto found = snap_table_.find(q.index);
        if (found != snap_table_.end()) {
          for (const auto& point : found->second) band_points_.insert(point);
        }
      }
      if (q.chain->points.size() < 2) continue;
      for (size_t ri = qi + 1; ri < band.size(); ++ri) {
        const ChainRef& r = band[ri];
        if (r.chain->front().x > q.chain->back().x) break;
        if (q.chain->ymin > r.chain->ymax || r.chain->ymin > q.chain->ymax) continue;
        if (std::max(q.chain->ymin, r.chain->ymin) < band_low_y_) continue;
        if (q.chain->front().x > r.chain->back().x) continue;
        WalkPair(q, r);
      }
    }
    AttachBandPoints(band);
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
    for (size_t a = 0; a < q_segments; ++a) {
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
    Point<T> x;
    if (IntersectSegments(x, a0, a1, b0, b1)) {
      const bool exact = PointOnSegment(x, a0, a1) && PointOnSegment(x, b0, b1);
      AddBandPoint(x, exact ? Data::kExact : Data::kRounded);
    }
    EndPointRule(a0, true, q, r, b0, b1, q.index);
    EndPointRule(a1, false, q, r, b0, b1, q.index);
    EndPointRule(b0, true, r, q, a0, a1, q.index);
    EndPointRule(b1, false, r, q, a0, a1, q.index);
  }

  // End point e (a start when is_start) of a segment of chain `own`, against
  // the segment o0-o1 of chain `other`: its own chain is cut at e when e lies
  // on the other segment; the other chain passes e when it crosses e's pixel.
  void EndPointRule(const Point<T>& e, bool is_start, const ChainRef& own, const ChainRef& other,
                    const Point<T>& o0, const Point<T>& o1, int32_t q_index) {
    const Point<T>& own_end = is_start ? own.chain->front() : own.chain->back();
    if (e != own_end && PointOnSegment(e, o0, o1)) {
      Entry(own.index, q_index).emplace(e, Data::kExact);
    }
    if (e != other.chain->front() && e != other.chain->back() &&
        SegmentPassesThroughPixel(e, o0, o1)) {
      Entry(other.index, q_index).emplace(e, Data::kExact);
    }
  }

  // Hands the band's points to every chain segment that passes their pixel.
  void AttachBandPoints(const std::vector<ChainRef>& band) {
    if (band_points_.empty()) return;
    for (const ChainRef& r : band) {
      SnapPoints* entry = nullptr;
      const auto& p = r.chain->points;
      for (size_t k = 0; k + 1 < p.size(); ++k) {
        const Point<T>& s0 = p[k];
        const Point<T>& s1 = p[k + 1];
        const T y_lo = std::min(s0.y, s1.y), y_hi = std::max(s0.y, s1.y);
        const bool axis_parallel = s0.x == s1.x || s0.y == s1.y;
        for (auto it = band_points_.lower_bound(Point<T>(s0.x, std::numeric_limits<T>::min()));
             it != band_points_.end() && it->first.x <= s1.x; ++it) {
          const Point<T>& point = it->first;
          if (point.y < y_lo || point.y > y_hi) continue;
          if (!axis_parallel && !SegmentPassesThroughPixel(point, s0, s1)) continue;
          if (entry == nullptr) entry = &snap_table_[r.index];
          const auto [slot, inserted] = entry->emplace(point, it->second);
          if (!inserted && slot->second == Data::kExact) slot->second = it->second;
        }
      }
    }
  }

  const Data& data_;
  SnapTable snap_table_;
  SnapPoints* current_entry_ = nullptr;
  SnapPoints band_points_;
  T band_low_y_ = std::numeric_limits<T>::min();
};

}  // namespace

template <typename T>
void AnyAngleSegmentData<T>::FindSnapPoints(SnapTable& table) const {
  SnapPointFinder<T> finder(*this);
  finder.Run(table);
}

template void AnyAngleSegmentData<int>::FindSnapPoints(SnapTable&) const;
template void AnyAngleSegmentData<long>::FindSnapPoints(SnapTable&) const;

}  // namespace zoru2
