#include "geometry/kernels/any_angle_ring_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/event_sort.h"

namespace zoru2 {

namespace {

using any_angle_detail::CrossOf;
using any_angle_detail::Direction;
using any_angle_detail::DotOf;
using any_angle_detail::InsideCounterClockwise;
using any_angle_detail::Vec;

// The angle of d from the upward vertical, either side: true when d's is
// smaller, or equal and d is shorter.
bool SteeperOrNearer(const Vec& d, const Vec& e) {
  const auto quadrant = [](const Vec& v) { return v.y > 0 ? 0 : (v.y == 0 ? 1 : 2); };
  const int qd = quadrant(d), qe = quadrant(e);
  if (qd != qe) return qd < qe;
  const Int128 adx = d.x < 0 ? -static_cast<Int128>(d.x) : d.x;
  const Int128 aex = e.x < 0 ? -static_cast<Int128>(e.x) : e.x;
  const Int128 ady = d.y < 0 ? -static_cast<Int128>(d.y) : d.y;
  const Int128 aey = e.y < 0 ? -static_cast<Int128>(e.y) : e.y;
  if (qd == 0 && adx * aey != aex * ady) return adx * aey < aex * ady;
  if (qd == 2 && adx * aey != aex * ady) return adx * aey > aex * ady;
  return DotOf(d, d) < DotOf(e, e);
}

}  // namespace

// The index of the bridge checks: every chain segment of the region and every
// bridge made so far. A bridge query tests exactly each segment that may
// meet it, once.
//
// Segments: a uniform grid over the region's box, every segment listed in
// the cells it passes through (a compact table). Cells are about as many as
// segments, so a query along a short bridge meets a few segments. Filling
// the table reads every point of the region, which costs about as much as
// the rest of the build, while most builds check a few short bridges. Until
// the queries have looked at a few times as many chains as the region holds
// (or a search reads far around a hole), they are answered from the chains
// themselves, which lie sorted by their first points: listed by band of rows
// and by width, a query looks in the lists of its bands at the chains that
// start within their width's reach to its left. Both ways find the same
// segments: every one that meets the bridge.
//
// Bridges: a map of the cells they pass.
template <typename T>
class AnyAngleRingBuilder<T>::BridgeGrid {
 public:
  explicit BridgeGrid(const std::vector<Chain, Allocator<Chain>>& chains) : chains_(&chains) {
    int64_t x_lo = INT64_MAX, y_lo = INT64_MAX, x_hi = INT64_MIN, y_hi = INT64_MIN;
    size_t segments = 0;
    first_x_.resize(chains.size());
    last_x_.resize(chains.size());
    int64_t previous = INT64_MIN;
    bool sorted = true;
    for (size_t i = 0; i < chains.size(); ++i) {
      const Chain& chain = chains[i];
      if (chain.points.size() < 2) {
        // Keeps the first x sorted; never met by a query.
        first_x_[i] = previous;
        last_x_[i] = INT64_MIN;
        continue;
      }
      segments += chain.points.size() - 1;
      sorted = sorted && chain.front().x >= previous && chain.back().x >= chain.front().x;
      first_x_[i] = previous = chain.front().x;
      last_x_[i] = chain.back().x;
      x_lo = std::min<int64_t>(x_lo, chain.front().x);
      x_hi = std::max<int64_t>(x_hi, chain.back().x);
      y_lo = std::min<int64_t>(y_lo, chain.ymin);
      y_hi = std::max<int64_t>(y_hi, chain.ymax);
    }
    // Past 2^27 segments the 32-bit tables would not hold the cells' entries:
    // no grid, and every bridge is taken as clear.
    if (segments == 0 || segments > (size_t{1} << 27)) return;
    enabled_ = true;
    x0_ = x_lo;
    y0_ = y_lo;
    const double width = static_cast<double>(x_hi - x_lo) + 1;
    const double height = static_cast<double>(y_hi - y_lo) + 1;
    // Cells of a power of two (shifts, not divisions), about one per two
    // segments.
    const double wanted = std::sqrt(width * height / (0.5 * static_cast<double>(segments)));
    while (shift_ < 62 && static_cast<double>(int64_t{1} << shift_) < wanted) ++shift_;
    cell_ = int64_t{1} << shift_;
    const double limit = 4.0 * static_cast<double>(segments) + 64;
    Fit(x_hi, y_hi);
    while (static_cast<double>(nx_) * static_cast<double>(ny_) > limit) {
      cell_ = int64_t{1} << ++shift_;
      Fit(x_hi, y_hi);
    }
    // Long segments fill many cells: where the entries would outgrow the
    // segments many times over, the cells are made coarser. A bound read
    // from the chains' boxes settles it without reading their points when
    // it can: an x-monotone chain of k segments spanning C columns and R
    // rows fills at most (C + k) columns of at most R cells each.
    const size_t most = 16 * segments + 1024;
    while (!(nx_ == 1 && ny_ == 1) && EntriesBound() > static_cast<double>(most) &&
           CountEntries() > most) {
      cell_ = int64_t{1} << ++shift_;
      Fit(x_hi, y_hi);
    }
    seen_.assign(segments, 0);
    base_.resize(chains.size());
    size_t base = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
      base_[i] = static_cast<uint32_t>(base);
      if (chains[i].points.size() >= 2) base += chains[i].points.size() - 1;
    }
    // Lists of chains, each in the chains' order, by band of rows (at most
    // 64 bands; a chain over more than four of them goes to one more list
    // kept apart) and by width: a query looks at the chains of a list that
    // start within its widest chain's reach to the left.
    while ((ny_ - 1) >> band_shift_ >= 64) ++band_shift_;
    bands_ = static_cast<size_t>(((ny_ - 1) >> band_shift_) + 1);
    const size_t lists = (bands_ + 1) * kWidths;
    list_start_.assign(lists + 1, 0);
    masks_.assign(bands_ + 1, 0);
    const auto place = [&](size_t i, auto&& f) {
      const auto b0 = static_cast<size_t>(Row(chains[i].ymin) >> band_shift_);
      const auto b1 = static_cast<size_t>(Row(chains[i].ymax) >> band_shift_);
      const auto width = static_cast<uint64_t>(last_x_[i] - first_x_[i]);
      const auto w = std::min<size_t>(std::bit_width(width), kWidths - 1);
      if (b1 - b0 >= 4) {
        f(bands_, w);
      } else {
        for (size_t band = b0; band <= b1; ++band) f(band, w);
      }
    };
    for (size_t i = 0; i < chains.size(); ++i) {
      if (last_x_[i] == INT64_MIN) continue;
      place(i, [&](size_t band, size_t w) {
        ++list_start_[band * kWidths + w + 1];
        masks_[band] |= uint64_t{1} << w;
      });
    }
    for (size_t l = 1; l <= lists; ++l) list_start_[l] += list_start_[l - 1];
    list_chains_.resize(list_start_.back());
    list_first_x_.resize(list_start_.back());
    std::vector<uint32_t> at(list_start_.begin(), list_start_.end() - 1);
    for (size_t i = 0; i < chains.size(); ++i) {
      if (last_x_[i] == INT64_MIN) continue;
      place(i, [&](size_t band, size_t w) {
        const size_t l = band * kWidths + w;
        list_first_x_[at[l]] = first_x_[i];
        list_chains_[at[l]++] = static_cast<uint32_t>(i);
      });
    }
    budget_ = 4 * segments + 4096;
    // Chains out of order or running back (inconsistent input) are not
    // found by their first points: the table answers every query then.
    if (!sorted) Fill();
  }

  // Calls test(first point) for every chain segment listed in the table's
  // cell not yet seen in this epoch, while `clear` holds.
  template <typename F>
  void TestCellSegments(size_t cell, const bool& clear, F&& test) {
    for (size_t i = offsets_[cell]; i < offsets_[cell + 1] && clear; ++i) {
      const Entry& entry = entries_[i];
      const size_t id = base_[entry.chain] + entry.k;
      if (seen_[id] == epoch_) continue;
      seen_[id] = epoch_;
      test(&(*chains_)[entry.chain].points[entry.k]);
    }
  }

  // A bridge's record: its ends, the open end it was spliced into, and list
  // nodes of its ends: the hole's closing point at both ends of its loop and
  // the bridge vertex before or after the loop. Only nodes inside a list
  // are kept: joins drop end nodes, and nothing ever makes an inner node an
  // end again.
  struct Bridge {
    Point<T> a, b;
    Tail* owner;
    typename Tail::PointList::iterator nodes[3];
  };

  const Bridge& bridge(uint32_t id) const { return bridges_[id]; }

  // No chain segment and no earlier bridge meets the segment a-b anywhere
  // but at a common end. With `blockers`, every bridge met is added to it (and the search goes
  // on past them). A chain segment from `split[0]` to `split[1]` (either
  // way) is passed over: the bridge ends on a point inserted into it. A
  // bridge is never split so: its way back would pass the new point.
  bool Clear(const Point<T>& a, const Point<T>& b, std::vector<uint32_t>* blockers = nullptr,
             const Point<T>* split = nullptr) {
    const auto is_split = [split](const Point<T>& s0, const Point<T>& s1) {
      return split != nullptr &&
             ((s0 == split[0] && s1 == split[1]) || (s0 == split[1] && s1 == split[0]));
    };
    if (!enabled_) return true;
    ++epoch_;
    bool clear = true;
    const auto test = [&](const Point<T>* s) {
      if (!is_split(s[0], s[1]) && SegmentsClash(a, b, s[0], s[1])) clear = false;
    };
    if (!filled_) {
      const bool scanned = Scan(std::min<int64_t>(a.x, b.x), std::max<int64_t>(a.x, b.x),
                                std::min<int64_t>(a.y, b.y), std::max<int64_t>(a.y, b.y),
                                [&](const Chain*, const Point<T>* s) {
                                  test(s);
                                  return clear;
                                });
      if (scanned) {
        ForCells(a, b, [&](size_t cell) { TestBridges(cell, a, b, blockers, clear); });
        return clear;
      }
    }
    ForCells(a, b, [&](size_t cell) {
      if (!clear && blockers == nullptr) return;
      TestCellSegments(cell, clear, test);
      TestBridges(cell, a, b, blockers, clear);
    });
    return clear;
  }

  // No chain segment but the one from split[0] to split[1] passes the pixel
  // of p (the unit square around it).
  bool PixelClear(const Point<T>& p, const Point<T>* split) {
    if (!enabled_) return true;
    bool clear = true;
    const auto test = [&](const Point<T>* s) {
      if ((s[0] == split[0] && s[1] == split[1]) || (s[0] == split[1] && s[1] == split[0])) return;
      if (SegmentPassesThroughPixel(p, s[0], s[1])) clear = false;
    };
    if (!filled_ && Scan(int64_t{p.x} - 1, int64_t{p.x} + 1, int64_t{p.y} - 1, int64_t{p.y} + 1,
                         [&](const Chain*, const Point<T>* s) {
                           test(s);
                           return clear;
                         })) {
      return clear;
    }
    ++epoch_;
    ForCells(p, p, [&](size_t cell) { TestCellSegments(cell, clear, test); });
    return clear;
  }

  // Calls f(chain, first point) once for every chain segment listed in the
  // cells of the box of half-width `reach` around p.
  template <typename F>
  void ForSegmentsNear(const Point<T>& p, int64_t reach, F&& f) {
    if (!enabled_) return;
    const int64_t c0 = Column(p.x - reach), c1 = Column(p.x + reach);
    const int64_t r0 = Row(p.y - reach), r1 = Row(p.y + reach);
    // Without the table, the chains over the cells' box give the same
    // segments: those that the table would list in one of the cells (a
    // segment is listed only in rows of its own y range). A search that
    // reads far runs out of budget and fills the table, which then pays
    // for itself.
    if (!filled_) {
      const int64_t x_min = x0_ + c0 * cell_, x_max = x0_ + (c1 + 1) * cell_ - 1;
      const int64_t y_min = y0_ + r0 * cell_, y_max = y0_ + (r1 + 1) * cell_ - 1;
      const auto in_cells = [&](const Point<T>* s) {
        const int64_t lo_x = std::min<int64_t>(s[0].x, s[1].x),
                      hi_x = std::max<int64_t>(s[0].x, s[1].x);
        const int64_t lo_y = std::min<int64_t>(s[0].y, s[1].y),
                      hi_y = std::max<int64_t>(s[0].y, s[1].y);
        // A segment lies in the rows and columns of its box only.
        if (hi_x < x_min || lo_x > x_max || hi_y < y_min || lo_y > y_max) return false;
        if (lo_x >= x_min && hi_x <= x_max && lo_y >= y_min && hi_y <= y_max) return true;
        bool in = false;
        ForCells(s[0], s[1], [&](size_t cell) {
          const auto c = static_cast<int64_t>(cell) / ny_, r = static_cast<int64_t>(cell) % ny_;
          in = in || (c >= c0 && c <= c1 && r >= r0 && r <= r1);
        });
        return in;
      };
      if (Scan(x_min, x_max, y_min, y_max, [&](const Chain* chain, const Point<T>* s) {
            if (in_cells(s)) f(chain, s);
            return true;
          })) {
        return;
      }
    }
    ++epoch_;
    for (int64_t c = c0; c <= c1; ++c) {
      for (int64_t r = r0; r <= r1; ++r) {
        const auto cell = static_cast<size_t>(c * ny_ + r);
        for (size_t i = offsets_[cell]; i < offsets_[cell + 1]; ++i) {
          const Entry& entry = entries_[i];
          const size_t id = base_[entry.chain] + entry.k;
          if (seen_[id] == epoch_) continue;
          seen_[id] = epoch_;
          const Chain& chain = (*chains_)[entry.chain];
          f(&chain, &chain.points[entry.k]);
        }
      }
    }
  }
  // The reach that covers the whole grid from any point inside it.
  int64_t Span() const { return std::max(nx_, ny_) * cell_; }
  int64_t cell() const { return cell_; }

  void UpdateBridge(uint32_t id, const Bridge& record) { bridges_[id] = record; }

  uint32_t AddBridge(const Bridge& record) {
    if (!enabled_) return 0;
    const Point<T>& a = record.a;
    const Point<T>& b = record.b;
    const auto id = static_cast<uint32_t>(bridges_.size());
    bridges_.push_back(record);
    bridge_seen_.push_back(0);
    ForCells(a, b, [&](size_t cell) { bridge_cells_[cell].push_back(id); });
    return id;
  }

 private:
  // A segment: its chain and the index of its first point there.
  struct Entry {
    uint32_t chain;
    uint32_t k;
  };

  void Fit(int64_t x_hi, int64_t y_hi) {
    nx_ = ((x_hi - x0_) >> shift_) + 1;
    ny_ = ((y_hi - y0_) >> shift_) + 1;
  }
  int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - x0_) >> shift_, 0, nx_ - 1); }
  int64_t Row(int64_t y) const { return std::clamp<int64_t>((y - y0_) >> shift_, 0, ny_ - 1); }

  double EntriesBound() const {
    double bound = 0;
    for (size_t i = 0; i < chains_->size(); ++i) {
      if (last_x_[i] == INT64_MIN) continue;
      const Chain& chain = (*chains_)[i];
      const double columns = static_cast<double>(Column(last_x_[i]) - Column(first_x_[i]) + 1) +
                             static_cast<double>(chain.points.size() - 1);
      bound += columns * static_cast<double>(Row(chain.ymax) - Row(chain.ymin) + 1);
    }
    return bound;
  }

  size_t CountEntries() const {
    size_t total = 0;
    for (const Chain& chain : *chains_) {
      for (size_t k = 0; k + 1 < chain.points.size(); ++k) {
        ForCells(chain.points[k], chain.points[k + 1], [&](size_t) { ++total; });
      }
    }
    return total;
  }

  // Lists every segment in its cells: two passes, count then fill.
  // Lists every segment in its cells. The points are read once: each
  // segment's cells are noted in order, then placed.
  void Fill() {
    filled_ = true;
    const auto& chains = *chains_;
    offsets_.assign(static_cast<size_t>(nx_ * ny_) + 1, 0);
    struct Listed {
      uint32_t cell;
      Entry entry;
    };
    std::vector<Listed> listed;
    listed.reserve(3 * seen_.size());
    for (size_t i = 0; i < chains.size(); ++i) {
      const auto& points = chains[i].points;
      for (size_t k = 0; k + 1 < points.size(); ++k) {
        ForCells(points[k], points[k + 1], [&](size_t cell) {
          ++offsets_[cell + 1];
          listed.push_back(
              {static_cast<uint32_t>(cell), {static_cast<uint32_t>(i), static_cast<uint32_t>(k)}});
        });
      }
    }
    for (size_t i = 1; i < offsets_.size(); ++i) offsets_[i] += offsets_[i - 1];
    entries_.resize(offsets_.back());
    std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (const Listed& l : listed) entries_[fill[l.cell]++] = l.entry;
  }

  // Without the table: calls f(chain, first point) for the segments of the chains
  // whose boxes meet the box [x_min, x_max] x [y_min, y_max] (each once),
  // while f returns true. False, and nothing called, when that would look
  // at more chains than the budget has left: the table is filled then.
  template <typename F>
  bool Scan(int64_t x_min, int64_t x_max, int64_t y_min, int64_t y_max, F&& f) {
    const auto b0 = static_cast<size_t>(Row(y_min) >> band_shift_);
    const auto b1 = static_cast<size_t>(Row(y_max) >> band_shift_);
    // The ranges of the lists to look at: chains of width below 2^w start
    // at most 2^w - 1 left of x_min.
    ranges_.clear();
    size_t cost = 0;
    const auto add = [&](size_t band) {
      for (uint64_t mask = masks_[band]; mask != 0; mask &= mask - 1) {
        const auto w = static_cast<size_t>(std::countr_zero(mask));
        const size_t l = band * kWidths + w;
        const auto begin = list_first_x_.begin() + list_start_[l];
        const auto end = list_first_x_.begin() + list_start_[l + 1];
        const int64_t reach = w >= 62 ? INT64_MAX / 4 : (int64_t{1} << w) - 1;
        const auto first = std::lower_bound(begin, end, x_min - reach);
        const auto last = std::upper_bound(first, end, x_max);
        if (first == last) continue;
        ranges_.emplace_back(static_cast<uint32_t>(first - list_first_x_.begin()),
                             static_cast<uint32_t>(last - list_first_x_.begin()));
        cost += static_cast<size_t>(last - first);
      }
    };
    for (size_t band = b0; band <= b1; ++band) add(band);
    add(bands_);
    if (spent_ + cost > budget_) {
      Fill();
      return false;
    }
    spent_ += cost;
    ++epoch_;
    bool go = true;
    const auto visit = [&](size_t i) {
      if (last_x_[i] < x_min || first_x_[i] > x_max) return;
      const Chain& chain = (*chains_)[i];
      if (chain.ymax < y_min || chain.ymin > y_max) return;
      const auto& points = chain.points;
      // The segments over the x range: points lie sorted by x.
      size_t k = static_cast<size_t>(
          std::lower_bound(points.begin(), points.end(), x_min,
                           [](const Point<T>& p, int64_t x) { return p.x < x; }) -
          points.begin());
      k = k > 0 ? k - 1 : 0;
      for (; go && k + 1 < points.size() && points[k].x <= x_max; ++k) {
        // A chain in several bands is met once per band.
        const size_t id = base_[i] + k;
        if (seen_[id] == epoch_) continue;
        seen_[id] = epoch_;
        go = f(&chain, &points[k]);
      }
    };
    for (const auto& [first, last] : ranges_) {
      for (uint32_t j = first; j < last && go; ++j) visit(list_chains_[j]);
    }
    return true;
  }

  void TestBridges(size_t cell, const Point<T>& a, const Point<T>& b,
                   std::vector<uint32_t>* blockers, bool& clear) {
    if (!clear && blockers == nullptr) return;
    const auto found = bridge_cells_.find(cell);
    if (found == bridge_cells_.end()) return;
    for (const uint32_t id : found->second) {
      if (bridge_seen_[id] == epoch_) continue;
      bridge_seen_[id] = epoch_;
      if (SegmentsClash(a, b, bridges_[id].a, bridges_[id].b)) {
        clear = false;
        if (blockers == nullptr) return;
        blockers->push_back(id);
      }
    }
  }

  // Calls f for every cell the segment passes through, and perhaps a few
  // next to them: within each column the segment's y range is widened by one
  // unit, so the doubles that find it never drop a cell.
  template <typename F>
  void ForCells(const Point<T>& p, const Point<T>& q, F&& f) const {
    const Point<T>& a = q < p ? q : p;
    const Point<T>& b = q < p ? p : q;
    const int64_t y_min = std::min<int64_t>(a.y, b.y), y_max = std::max<int64_t>(a.y, b.y);
    const int64_t c0 = Column(a.x), c1 = Column(b.x);
    for (int64_t c = c0; c <= c1; ++c) {
      int64_t lo = y_min, hi = y_max;
      if (c0 != c1) {
        const double xl = static_cast<double>(std::max<int64_t>(a.x, x0_ + c * cell_));
        const double xr = static_cast<double>(std::min<int64_t>(b.x, x0_ + (c + 1) * cell_));
        const double yl = SegmentYAt(a, b, xl), yr = SegmentYAt(a, b, xr);
        lo = std::max<int64_t>(y_min, static_cast<int64_t>(std::floor(std::min(yl, yr))) - 1);
        hi = std::min<int64_t>(y_max, static_cast<int64_t>(std::ceil(std::max(yl, yr))) + 1);
      }
      const int64_t r1 = Row(hi);
      for (int64_t r = Row(lo); r <= r1; ++r) f(static_cast<size_t>(c * ny_ + r));
    }
  }

  const std::vector<Chain, Allocator<Chain>>* chains_;
  bool enabled_ = false;
  bool filled_ = false;
  int64_t x0_ = 0, y0_ = 0, cell_ = 1, nx_ = 1, ny_ = 1;
  int shift_ = 0;
  // Per chain: the x of its first and last points (sorted by the first);
  // its first segment's number.
  std::vector<int64_t> first_x_, last_x_;
  std::vector<uint32_t> base_;
  static constexpr size_t kWidths = 64;  // width classes: below 2^w for w < 64
  int band_shift_ = 0;                   // a band is 2^band_shift_ rows
  size_t bands_ = 1;
  std::vector<uint64_t> masks_;  // band -> its width classes that hold chains
  std::vector<uint32_t> list_start_, list_chains_;
  std::vector<int64_t> list_first_x_;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
  size_t spent_ = 0, budget_ = 0;  // chains looked at without the table; the most
  std::vector<uint32_t> offsets_;  // cell -> its range in entries_
  std::vector<Entry> entries_;
  std::vector<uint32_t> seen_;  // segment number -> the last query that tested it
  std::vector<Bridge> bridges_;
  std::vector<uint32_t> bridge_seen_;
  std::unordered_map<size_t, std::vector<uint32_t>> bridge_cells_;
  uint32_t epoch_ = 0;
};

template <typename T>
AnyAngleRingBuilder<T>::AnyAngleRingBuilder() = default;

template <typename T>
AnyAngleRingBuilder<T>::~AnyAngleRingBuilder() = default;

template <typename T>
void AnyAngleRingBuilder<T>::Build(const AnyAngleSegmentData<T>& data, AnyAngleRings<T>& rings) {
  polygons_ = false;
  rings_ = &rings;
  Run(data);
}

template <typename T>
void AnyAngleRingBuilder<T>::BuildRings(const AnyAngleSegmentData<T>& data,
                                        AnyAnglePolygons& polygons) {
  polygons_ = true;
  polygon_out_ = &polygons;
  Run(data);
}

template <typename T>
void AnyAngleRingBuilder<T>::BuildWithin(const AnyAngleSegmentData<T>& data, const Point<T>& low,
                                         const Point<T>& high, AnyAngleRings<T>& rings,
                                         std::vector<std::pair<size_t, AnyAngleRing<T>>>& apart) {
  polygons_ = false;
  rings_ = &rings;
  within_ = true;
  low_ = low;
  high_ = high;
  apart_ = &apart;
  Run(data);
}

template <typename T>
typename AnyAngleRingBuilder<T>::Tail* AnyAngleRingBuilder<T>::NewTail() {
  tails_.emplace_back();
  return &tails_.back();
}

// Sweeps the distinct end points; at each one the chains ending and starting
// there are paired into open rings, then the starting chains enter the
// active set and a hole that closed here is joined to the ring around it.
template <typename T>
void AnyAngleRingBuilder<T>::Run(const AnyAngleSegmentData<T>& data) {
  using Probe = typename ChainLess::PointProbe;
  const auto& chains = data.chains;
  chains_ = &chains;
  std::vector<Point<T>> stops;
  stops.reserve(chains.size() * 2);
  for (const Chain& chain : chains) {
    if (chain.points.size() < 2) continue;
    stops.push_back(chain.front());
    stops.push_back(chain.back());
  }
  // Equal points are equal values: the radix order leaves the same list.
  SortByXY(stops.data(), stops.size(), [](const Point<T>& p) { return p; });
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
  size_t cursor = 0;
  std::vector<Marked> ending, starting;
  std::vector<typename ActiveSet::iterator> ending_at;
  for (const Point<T>& stop : stops) {
    stop_ = stop;
    x_ = stop.x;
    searching_ = 1;
    auto it = active_.lower_bound(Probe{stop});
    ending.clear();
    ending_at.clear();
    for (; it != active_.end() && it->chain->back() == stop; ++it) {
      ending.push_back({it->chain, it->tail, it->chain->weight});
      ending_at.push_back(it);
    }
    const auto above = it;
    starting.clear();
    while (cursor < chains.size() &&
           (chains[cursor].points.size() < 2 || chains[cursor].front() == stop)) {
      if (chains[cursor].points.size() >= 2) {
        starting.push_back({&chains[cursor], nullptr, chains[cursor].weight});
      }
      ++cursor;
    }
    PairAtStop(ending, starting);
    for (auto erase : ending_at) active_.erase(erase);
    searching_ = 0;
    // The chains starting here come in scan order, lowest first, and all
    // belong just below `above`: the hint saves the search of each insert.
    for (const Marked& s : starting) {
      if (s.tail != nullptr) active_.insert(above, ActiveEntry{s.chain, s.tail});
    }
    cursor_ = cursor;
    if (!planned_.empty()) SplicePlanned(starting);
    if (!pending_.empty()) BridgeHole(above, cursor, starting);
  }
  // Only inconsistent input leaves holes without a ring around them: they
  // are written as they are rather than lost.
  for (PendingHole& hole : pending_) {
    if (!hole.loop.empty()) hole.loop.pop_back();
    EmitRing(std::move(hole.loop), std::move(hole.holes));
  }
  pending_.clear();
  for (PlannedBridge& plan : planned_) {
    if (!plan.hole.loop.empty()) plan.hole.loop.pop_back();
    EmitRing(std::move(plan.hole.loop), std::move(plan.hole.holes));
  }
  planned_.clear();
  active_.clear();
}

template <typename T>
void AnyAngleRingBuilder<T>::PairAtStop(std::vector<Marked>& e, std::vector<Marked>& s) {
  const auto nonzero_below = [](std::vector<Marked>& v, size_t i) -> long {
    for (size_t j = i; j-- > 0;) {
      if (v[j].mark != 0) return static_cast<long>(j);
    }
    return -1;
  };
  const auto nonzero_above = [](std::vector<Marked>& v, size_t i) -> long {
    for (size_t j = i + 1; j < v.size(); ++j) {
      if (v[j].mark != 0) return static_cast<long>(j);
    }
    return -1;
  };
  // 1. Outer pieces closing at their right tip.
  for (size_t i = e.size(); i-- > 1;) {
    if (e[i].mark != -1) continue;
    const long j = nonzero_below(e, i);
    if (j >= 0 && e[j].mark == 1) {
      JoinTails(e[i].tail, e[j].tail, true);
      e[i].mark = e[j].mark = 0;
    }
  }
  // 2. New outer pieces opening at their left tip.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i].mark != 1) continue;
    const long j = nonzero_above(s, i);
    if (j >= 0 && s[j].mark == -1) NewPair(s[i], s[j]);
  }
  // 3. and 4. Lower and upper boundaries that go on.
  for (size_t i = e.size(); i-- > 0;) {
    if (e[i].mark != 1) continue;
    const long j = nonzero_below(s, s.size());
    if (j >= 0 && s[j].mark == 1) Extend(e[i], s[j]);
  }
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i].mark != -1) continue;
    const long j = nonzero_above(s, static_cast<size_t>(-1));
    if (j >= 0 && s[j].mark == -1) Extend(e[i], s[j]);
  }
  // 5. Holes closing (or two open rings joining) at this point.
  for (size_t i = e.size(); i-- > 1;) {
    if (e[i].mark == 0) continue;
    const long j = nonzero_below(e, i);
    if (j < 0) continue;
    Tail* tail = e[i].tail;
    const bool closed = JoinTails(tail, e[j].tail, false);
    e[i].mark = e[j].mark = 0;
    if (closed) MakeHole(tail);
  }
  // 6. New hole pieces.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i].mark == 0) continue;
    const long j = nonzero_above(s, i);
    if (j >= 0) NewPair(s[i], s[j]);
  }
}

template <typename T>
void AnyAngleRingBuilder<T>::NewPair(Marked& lower, Marked& upper) {
  Tail* a = NewTail();
  Tail* b = NewTail();
  a->points.assign(lower.chain->points.begin(), lower.chain->points.end());
  b->points.assign(upper.chain->points.begin(), upper.chain->points.end());
  a->backward = lower.chain->weight > 0;
  b->backward = upper.chain->weight > 0;
  a->partner = b;
  b->partner = a;
  lower.tail = a;
  upper.tail = b;
  lower.mark = upper.mark = 0;
}

template <typename T>
void AnyAngleRingBuilder<T>::Extend(Marked& end, Marked& start) {
  Tail* tail = end.tail;
  if (tail != nullptr) {
    tail->points.insert(tail->points.end(), start.chain->points.begin() + 1,
                        start.chain->points.end());
  }
  start.tail = tail;
  end.mark = start.mark = 0;
}

template <typename T>
bool AnyAngleRingBuilder<T>::JoinTails(Tail* a, Tail* b, bool close) {
  if (a == nullptr || b == nullptr || a->partner == nullptr || b->partner == nullptr) return false;
  if (a->partner == b) {
    if (close) CloseRing(a);
    return true;
  }
  // Two open rings become one: one end's list, then the other's read back
  // to its root, then that end's partner's list, which the partner keeps.
  // Either root can stay the joined ring's root (the ring is the same
  // cycle), so the shorter list is the one read back: on dense layouts the
  // two differ in length by orders of magnitude, and reversing the longer
  // one made the joins a fifth of the ring build.
  Tail* t = a;
  Tail* s = b;
  Tail* sp = s->partner;
  Tail* tp = t->partner;
  const bool flip = t->points.size() < s->points.size();
  Tail* ahead = flip ? s : t;
  Tail* back = flip ? t : s;
  Tail* keeper = back->partner;
  back->points.reverse();
  if (!back->points.empty()) back->points.pop_front();  // the meeting point, kept in ahead's list
  // back's root, now at the end of back's list
  if (!keeper->points.empty()) keeper->points.pop_front();
  keeper->points.splice(keeper->points.begin(), back->points);
  keeper->points.splice(keeper->points.begin(), ahead->points);
  for (auto* from : {&t->holes, &s->holes}) {
    for (auto& hole : *from) sp->holes.push_back(std::move(hole));
    from->clear();
  }
  sp->partner = tp;
  tp->partner = sp;
  s->partner = nullptr;
  t->partner = nullptr;
  s->moved_to = keeper;
  t->moved_to = keeper;
  return false;
}

template <typename T>
typename AnyAngleRingTail<T>::PointList AnyAngleRingBuilder<T>::TakeRing(Tail* a, bool loop) {
  Tail* p = a->partner;
  Tail* back = a->backward ? a : p;
  Tail* fore = back == a ? p : a;
  typename Tail::PointList ring = std::move(back->points);
  back->points.clear();
  ring.reverse();  // from the meeting point back to the root
  if (!ring.empty()) ring.pop_back();
  typename Tail::PointList forward = std::move(fore->points);
  fore->points.clear();
  if (!loop && !forward.empty()) forward.pop_back();
  ring.splice(ring.end(), forward);
  a->partner = nullptr;
  p->partner = nullptr;
  return ring;
}

template <typename T>
void AnyAngleRingBuilder<T>::CloseRing(Tail* a) {
  Tail* p = a->partner;
  std::vector<typename Tail::HoleRing> holes = std::move(a->holes);
  for (auto& hole : p->holes) holes.push_back(std::move(hole));
  p->holes.clear();
  EmitRing(TakeRing(a, false), std::move(holes));
}

template <typename T>
void AnyAngleRingBuilder<T>::MakeHole(Tail* a) {
  Tail* p = a->partner;
  PendingHole hole;
  hole.ends[0] = a;
  hole.ends[1] = p;
  hole.holes = std::move(a->holes);
  for (auto& h : p->holes) hole.holes.push_back(std::move(h));
  p->holes.clear();
  hole.loop = TakeRing(a, true);
  pending_.push_back(std::move(hole));
}

template <typename T>
void AnyAngleRingBuilder<T>::EmitRing(typename Tail::PointList&& ring,
                                      std::vector<typename Tail::HoleRing>&& holes) {
  if (ring.empty()) return;
  if (!polygons_) {
    const size_t index = rings_->size();
    rings_->emplace_back(ring.begin(), ring.end());
    // Holes kept apart (BuildWithin only).
    for (const auto& hole : holes) {
      AnyAngleRing<T>& apart = apart_->emplace_back(index, AnyAngleRing<T>()).second;
      apart.reserve(hole.size());
      for (const Point<int>& p : hole) apart.push_back(Point<T>(p.x, p.y));
    }
    return;
  }
  auto& polygon = polygon_out_->emplace_back();
  auto& outer = polygon.emplace_back();
  outer.reserve(ring.size());
  for (const Point<T>& p : ring) outer.push_back(Point<int>(p));
  for (auto& hole : holes) polygon.push_back(std::move(hole));
}

// A hole closed at the last stop joins the ring of the first active chain
// above its closing point, unless a chain starting later at this x begins
// below that chain's segment: then the region directly above the hole is
// bounded by the new chain, and the hole waits for the next stop that starts
// chains, whose first chain receives it.
template <typename T>
void AnyAngleRingBuilder<T>::BridgeHole(typename ActiveSet::iterator above, size_t cursor,
                                        const std::vector<Marked>& starting) {
  const auto& chains = *chains_;
  size_t keep = 0;
  for (size_t h = 0; h < pending_.size(); ++h) {
    PendingHole& hole = pending_[h];
    const ActiveEntry* receiver = nullptr;
    if (!hole.deferred) {
      if (above != active_.end()) {
        const Chain& chain = *above->chain;
        const size_t k = SegmentIndexAt(chain, x_);
        if (cursor < chains.size() && chains[cursor].front().x == x_ &&
            ComparePointWithSegment(chains[cursor].front(), chain.points[k], chain.points[k + 1]) ==
                -1) {
          hole.deferred = true;
        } else {
          receiver = &*above;
        }
      } else {
        hole.deferred = true;
      }
    } else if (!starting.empty()) {
      const auto found = active_.find(ActiveEntry{starting.front().chain, nullptr});
      if (found != active_.end()) receiver = &*found;
    }
    if (receiver == nullptr || receiver->tail == nullptr || receiver->tail->partner == nullptr) {
      if (keep != h) pending_[keep] = std::move(hole);
      ++keep;
      continue;
    }
    AttachPendingRing(hole, *receiver);
  }
  pending_.resize(keep);
}

template <typename T>
void AnyAngleRingBuilder<T>::AttachPendingRing(PendingHole& hole, const ActiveEntry& receiver) {
  Tail* tail = receiver.tail;
  if (!polygons_) {
    SpliceHole(hole, tail);
    return;
  }
  KeepApart(hole, tail);
}

template <typename T>
void AnyAngleRingBuilder<T>::KeepApart(PendingHole& hole, Tail* receiver) {
  auto& ring = receiver->holes.emplace_back();
  if (!hole.loop.empty()) hole.loop.pop_back();
  ring.reserve(hole.loop.size());
  for (const Point<T>& p : hole.loop) ring.push_back(Point<int>(p));
  hole.loop.clear();
  for (auto& nested : hole.holes) receiver->holes.push_back(std::move(nested));
  hole.holes.clear();
}

// Bridges the hole into the receiving ring at the sweep x: the ring runs
// along the receiving chain to the bridge point, down to the hole's closing
// point, around the hole and back. The bridge point is the chain's vertex at
// x when it has one, else the chain's point at x when that is a grid point
// that no other side passes within a unit (read back where something splits
// such a side, the side would snap to the new vertex), else the end of the
// chain's segment across x. Nothing lies between the
// closing point and the chain straight above it, but the slanted bridge to
// a segment's end can cut an edge that rises in between (or an earlier
// bridge): the ring would cross itself, and reading it back rounds the
// crossing onto the grid. Each bridge is therefore checked exactly against
// the region's edges and the earlier bridges; a bridge that meets one gives
// way to the visible vertex of the receiving ring nearest to the vertical.
template <typename T>
void AnyAngleRingBuilder<T>::SpliceHole(PendingHole& hole, Tail* tail) {
  auto& list = tail->points;
  if (list.empty() || hole.loop.empty()) return;
  const Point<T> closing = hole.loop.front();
  // No bridge may start there: the hole goes with the ring above it.
  if (!BridgeEnd(closing)) {
    KeepApart(hole, tail);
    return;
  }
  if (grid_ == nullptr) grid_ = std::make_unique<BridgeGrid>(*chains_);
  auto it = std::prev(list.end());
  while (it != list.begin() && it->x > x_) --it;
  const auto after = std::next(it);
  typename Tail::PointList::iterator choice;
  bool inserted = false;
  if (it->x == x_ || after == list.end() || it->x > x_) {
    // A vertex at x (the lowest of a vertical run that is not below an
    // earlier bridge at this x).
    while (it != list.begin() && std::prev(it)->x == x_ && std::prev(it)->y >= closing.y) --it;
    choice = it;
  } else {
    const Point<T> seg_end = *after;
    const double y = SegmentYAt(*it, seg_end, static_cast<double>(x_));
    const long rounded = detail::RoundBand(y);
    const Point<T> bridge(x_, static_cast<T>(rounded));
    const Point<T> receiving[2] = {*it, seg_end};
    if (std::fabs(static_cast<double>(rounded) - y) <= 1e-9 &&
        any_angle_detail::Cross(*it, seg_end, bridge) == 0 &&
        grid_->PixelClear(bridge, receiving)) {
      // A grid point on the segment: the bridge is the vertical gap below
      // it, which holds nothing but perhaps an earlier bridge.
      choice = list.insert(after, bridge);
      inserted = true;
    } else {
      choice = after;
    }
  }
  ListSpot spot{tail, choice};
  std::vector<uint32_t> blockers;
  Point<T> split[2];
  if (inserted) {
    split[0] = *std::prev(choice);
    split[1] = *std::next(choice);
  }
  if (!BridgeClear(hole, spot, &blockers, true, inserted ? split : nullptr)) {
    const ListSpot visible = FindVisibleVertex(hole, tail, blockers);
    if (visible.tail != nullptr && !(visible.tail == tail && visible.at == choice)) {
      if (inserted) list.erase(choice);  // the grid point, unused
      spot = visible;
    } else if (visible.tail == nullptr &&
               (BridgeToChainVertex(hole) || BridgeToChainVertex(hole, true))) {
      if (inserted) list.erase(choice);
      return;
    }
  }
  if (!SpliceAt(hole, spot) && inserted && spot.at == choice) list.erase(choice);
}

template <typename T>
bool AnyAngleRingBuilder<T>::BridgeToChainVertex(PendingHole& hole, bool first_points) {
  const Point<T> closing = hole.loop.front();
  Vec out_first{0, 0}, out_last{0, 0};
  if (hole.loop.size() >= 3) {
    out_first = Direction(closing, *std::next(hole.loop.begin()));
    out_last = Direction(closing, *std::prev(hole.loop.end(), 2));
  }
  struct Candidate {
    const Chain* chain;
    size_t vertex;
  };
  const auto candidate_less = [](const Candidate& a, const Candidate& b) {
    return a.chain != b.chain ? a.chain < b.chain : a.vertex < b.vertex;
  };
  std::vector<Candidate> candidates, tested, fresh;
  struct Keyed {
    Vec direction;
    Candidate candidate;
  };
  std::vector<Keyed> keyed;
  // Rings of boxes of cells around the closing point, each twice as wide;
  // a bounded number of vertices is tried in all.
  constexpr size_t kMaxTries = 4096;
  for (int64_t reach = grid_->cell(); tested.size() < kMaxTries; reach *= 2) {
    candidates.clear();
    grid_->ForSegmentsNear(closing, reach, [&](const Chain* chain, const Point<T>* start) {
      const size_t k = static_cast<size_t>(start - chain->points.data());
      for (const size_t v : {k, k + 1}) {
        // Not a chain's last point: in a list it stays the last one until
        // the next chain goes on from it.
        if (v + 1 < chain->points.size()) candidates.push_back({chain, v});
      }
    });
    std::sort(candidates.begin(), candidates.end(), candidate_less);
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) {
                                   return a.chain == b.chain && a.vertex == b.vertex;
                                 }),
                     candidates.end());
    fresh.clear();
    std::set_difference(candidates.begin(), candidates.end(), tested.begin(), tested.end(),
                        std::back_inserter(fresh), candidate_less);
    tested.insert(tested.end(), fresh.begin(), fresh.end());
    std::sort(tested.begin(), tested.end(), candidate_less);
    // The tests of a vertex alone come first, so that only the vertices
    // that pass them are put in order of the angle (the order among them is
    // the same).
    candidates.clear();
    for (const Candidate& c : fresh) {
      const Point<T>& vertex = c.chain->points[c.vertex];
      if (vertex == closing) continue;
      if (hole.loop.size() >= 3 &&
          !InsideCounterClockwise(out_last, out_first, Direction(closing, vertex))) {
        continue;
      }
      // Along a chain the finished ring keeps the region on its right: it
      // runs toward -x under a region above the chain, toward +x over one
      // below. A chain's first point is where chains meet: its corner is
      // judged in the lists, once they hold it.
      if (c.vertex > 0) {
        const Point<T>& left = c.chain->points[c.vertex - 1];
        const Point<T>& right = c.chain->points[c.vertex + 1];
        const bool above = c.chain->weight > 0;
        if (!InsideCounterClockwise(Direction(vertex, above ? right : left),
                                    Direction(vertex, above ? left : right),
                                    Direction(vertex, closing))) {
          continue;
        }
      }
      const size_t index = static_cast<size_t>(c.chain - chains_->data());
      // A chain's first point is judged in the lists only: a chain not yet
      // started offers its inner vertices alone. A chain that has ended is
      // not looked for.
      if (index >= cursor_ ? c.vertex == 0 && !first_points : c.chain->back().x <= x_) continue;
      candidates.push_back(c);
    }
    keyed.clear();
    for (const Candidate& c : candidates) {
      keyed.push_back({Direction(closing, c.chain->points[c.vertex]), c});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return SteeperOrNearer(a.direction, b.direction);
    });
    for (const Keyed& k : keyed) {
      const Candidate& c = k.candidate;
      const Point<T>& vertex = c.chain->points[c.vertex];
      // The cheap tests come first; the exact edge check of the bridge is
      // made once, for a vertex that passes all of them.
      const size_t index = static_cast<size_t>(c.chain - chains_->data());
      if (index >= cursor_) {
        if (!grid_->Clear(closing, vertex)) continue;
        const uint32_t id = grid_->AddBridge({closing, vertex, nullptr, {}});
        planned_.push_back({std::move(hole), c.chain, c.vertex, id});
        return true;
      }
      // A chain in the sweep: its points are the last ones of its end's
      // list (holes spliced since then sit between them).
      const auto found = active_.find(ActiveEntry{c.chain, nullptr});
      if (found == active_.end() || found->chain != c.chain || found->tail == nullptr ||
          found->tail->partner == nullptr) {
        continue;
      }
      if (!grid_->Clear(closing, vertex)) continue;
      Tail* end = found->tail;
      auto& list = end->points;
      for (auto it = std::prev(list.end()); it != list.begin(); --it) {
        // The edges were checked above: the corners are left to judge.
        if (*it == vertex && BridgeClear(hole, {end, it}, nullptr, false)) {
          SpliceAt(hole, {end, it});
          return true;
        }
      }
    }
    if (reach > grid_->Span()) break;
  }
  return false;
}

template <typename T>
void AnyAngleRingBuilder<T>::SplicePlanned(const std::vector<Marked>& starting) {
  size_t keep = 0;
  for (size_t i = 0; i < planned_.size(); ++i) {
    PlannedBridge& plan = planned_[i];
    Tail* end = nullptr;
    for (const Marked& s : starting) {
      if (s.chain == plan.chain) end = s.tail;
    }
    if (end == nullptr || end->partner == nullptr) {
      if (keep != i) planned_[keep] = std::move(plan);
      ++keep;
      continue;
    }
    // The chain's points were just appended: its vertex is found from the
    // list's end, past any hole spliced at this stop. A first point can sit
    // in several lists (where chains meet): the occurrence whose corner
    // takes the bridge is used.
    const Point<T>& vertex = plan.chain->points[plan.vertex];
    ListSpot spot{nullptr, {}};
    ListSpot any{nullptr, {}};
    for (const Marked& s : starting) {
      if (s.tail == nullptr || spot.tail != nullptr) continue;
      auto& list = s.tail->points;
      for (auto it = std::prev(list.end());; --it) {
        if (*it == vertex) {
          if (any.tail == nullptr) any = {s.tail, it};
          if (BridgeClear(plan.hole, {s.tail, it}, nullptr, false)) {
            spot = {s.tail, it};
            break;
          }
        }
        if (it == list.begin()) break;
      }
    }
    if (spot.tail == nullptr) spot = any;
    if (spot.tail == nullptr) spot = {end, end->points.begin()};
    SpliceAt(plan.hole, spot, plan.bridge_id);
  }
  planned_.resize(keep);
}

template <typename T>
typename AnyAngleRingBuilder<T>::Tail* AnyAngleRingBuilder<T>::Holder(Tail* end) {
  Tail* holder = end;
  while (holder != nullptr && holder->moved_to != nullptr) holder = holder->moved_to;
  // Shorten the way for the next look-up.
  while (end != nullptr && end->moved_to != nullptr && end->moved_to != holder) {
    Tail* next = end->moved_to;
    end->moved_to = holder;
    end = next;
  }
  return holder != nullptr && holder->partner != nullptr ? holder : nullptr;
}

template <typename T>
bool AnyAngleRingBuilder<T>::SpliceAt(PendingHole& hole, ListSpot spot, uint32_t reserved) {
  if (!BridgeEnd(hole.loop.front()) || !BridgeEnd(*spot.at)) {
    // A reserved bridge keeps its record without an owner: it still stands
    // in the way of later bridges, and nothing looks it up.
    KeepApart(hole, spot.tail);
    return false;
  }
  auto& list = spot.tail->points;
  if (spot.tail->backward) hole.loop.reverse();
  const auto foot = hole.loop.begin();
  const auto foot_back = std::prev(hole.loop.end());
  for (Tail* end : hole.ends) {
    if (end != nullptr) end->moved_to = spot.tail;
  }
  const Point<T> vertex = *spot.at;
  const auto pos = std::next(spot.at);
  list.splice(pos, hole.loop);
  const auto copy = list.insert(pos, vertex);
  const typename BridgeGrid::Bridge record{
      *foot, vertex, spot.tail, {spot.at != list.begin() ? spot.at : copy, foot, foot_back}};
  if (reserved != kNoBridge) {
    grid_->UpdateBridge(reserved, record);
  } else {
    grid_->AddBridge(record);
  }
  // Holes the hole was given to be kept apart go with the ring it joins.
  for (auto& nested : hole.holes) spot.tail->holes.push_back(std::move(nested));
  hole.holes.clear();
  return true;
}

// The loop runs counter-clockwise round the hole, the lists so that the
// region lies right of the way the finished ring runs (a backward list is
// read in reverse; both lists of an open ring begin at its root, where the
// ring passes from one to the other): at the closing point the bridge must
// leave between the loop's last and first edges, outside the hole, and at
// the bridge vertex between that occurrence's two edges, inside the region.
// The last point of a list has a neighbour not yet known: only the edge
// check holds there.
template <typename T>
bool AnyAngleRingBuilder<T>::BridgeClear(const PendingHole& hole, ListSpot spot,
                                         std::vector<uint32_t>* blockers, bool edges,
                                         const Point<T>* split) {
  const auto& loop = hole.loop;
  const auto& list = spot.tail->points;
  const Point<T>& closing = loop.front();
  const Point<T>& vertex = *spot.at;
  if (vertex == closing) return false;
  if (loop.size() >= 3) {
    const Point<T>& first = *std::next(loop.begin());
    const Point<T>& last = *std::prev(loop.end(), 2);
    if (!InsideCounterClockwise(Direction(closing, last), Direction(closing, first),
                                Direction(closing, vertex))) {
      return false;
    }
  }
  if (std::next(spot.at) != list.end()) {
    const Point<T>* before = nullptr;
    if (spot.at != list.begin()) {
      before = &*std::prev(spot.at);
    } else if (spot.tail->partner != nullptr && spot.tail->partner->points.size() >= 2) {
      before = &*std::next(spot.tail->partner->points.begin());
    }
    if (before == nullptr) return false;
    const Point<T>& next = *std::next(spot.at);
    const Point<T>& came = spot.tail->backward ? next : *before;
    const Point<T>& goes = spot.tail->backward ? *before : next;
    if (!InsideCounterClockwise(Direction(vertex, came), Direction(vertex, goes),
                                Direction(vertex, closing))) {
      return false;
    }
  }
  return !edges || grid_->Clear(closing, vertex, blockers, split);
}

template <typename T>
typename AnyAngleRingBuilder<T>::ListSpot AnyAngleRingBuilder<T>::FindVisibleVertex(
    const PendingHole& hole, Tail* tail, std::vector<uint32_t>& blockers) {
  const Point<T>& closing = hole.loop.front();
  std::vector<ListSpot> candidates;
  // Around the sweep x in each list, out to `reach` points either way, and
  // the root; the lists' last points are left out (see BridgeClear).
  const auto gather = [&](Tail* end, size_t reach) {
    auto& list = end->points;
    if (list.size() < 2) return;
    auto near = std::prev(list.end());
    while (near != list.begin() && near->x > x_) --near;
    auto back = near;
    for (size_t k = 0; k < reach; ++k) {
      if (std::next(back) != list.end()) candidates.push_back({end, back});
      if (back == list.begin()) break;
      --back;
    }
    if (back != list.begin()) candidates.push_back({end, list.begin()});
    auto fore = std::next(near);
    for (size_t k = 0; k < reach && fore != list.end(); ++k, ++fore) {
      if (std::next(fore) != list.end()) candidates.push_back({end, fore});
    }
  };
  const auto first_clear = [&] {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&closing](const ListSpot& a, const ListSpot& b) {
                       return SteeperOrNearer(Direction(closing, *a.at), Direction(closing, *b.at));
                     });
    for (const ListSpot& candidate : candidates) {
      if (BridgeClear(hole, candidate, &blockers)) return candidate;
    }
    return ListSpot{nullptr, {}};
  };
  for (const size_t reach : {size_t{16}, size_t{1024}}) {
    candidates.clear();
    gather(tail, reach);
    if (tail->partner != nullptr) gather(tail->partner, reach);
    const ListSpot found = first_clear();
    if (found.tail != nullptr) return found;
  }
  // An earlier bridge passes over this hole: the hole sees the foot of
  // that bridge (or of one in front of it), in whatever ring holds it now.
  std::vector<uint32_t> tried;
  while (!blockers.empty() && tried.size() < 64) {
    candidates.clear();
    std::vector<uint32_t> batch;
    batch.swap(blockers);
    std::sort(batch.begin(), batch.end());
    batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
    for (const uint32_t id : batch) {
      if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
      tried.push_back(id);
      const auto& bridge = grid_->bridge(id);
      Tail* holder = Holder(bridge.owner);
      if (holder == nullptr) continue;
      for (const auto node : bridge.nodes) candidates.push_back({holder, node});
    }
    const ListSpot found = first_clear();
    if (found.tail != nullptr) return found;
  }
  return {nullptr, {}};
}

template class AnyAngleRingBuilder<int>;
template class AnyAngleRingBuilder<long>;

}  // namespace zoru2
