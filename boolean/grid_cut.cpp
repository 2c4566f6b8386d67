#include "boolean/grid_cut.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zoru2 {
namespace {

// Floor of num / den for den > 0.
__int128 FloorDiv(__int128 num, __int128 den) {
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

// One family of parallel grid lines: along y (kY, lines y = origin + k side)
// or along x (kX).
enum Axis { kX = 0, kY = 1 };

template <Axis A>
int64_t Across(const Point<int>& p) {
  return A == kY ? p.y : p.x;
}
template <Axis A>
int64_t Along(const Point<int>& p) {
  return A == kY ? p.x : p.y;
}
template <Axis A>
Point<int> Make(int64_t along, int64_t across) {
  return A == kY ? Point<int>(static_cast<int>(along), static_cast<int>(across))
                 : Point<int>(static_cast<int>(across), static_cast<int>(along));
}

// The bands [origin + k side, origin + (k + 1) side] of one direction, and
// the ring's piece in each band met so far.
template <Axis A>
class BandCutter {
 public:
  BandCutter(int64_t origin, uint64_t side, uint64_t count)
      : origin_(origin), side_(static_cast<int64_t>(side)), count_(count) {}

  // The band holding a coordinate: a coordinate on a line counts to the band
  // above it; outside the grid, to the outer band.
  uint64_t BandOf(int64_t v) const {
    if (v <= origin_) return 0;
    const uint64_t k = static_cast<uint64_t>((v - origin_) / side_);
    return std::min(k, count_ - 1);
  }

  void Cut(const IntRing& ring) {
    CutEdges(ring, 0, ring.size());
    Close(pieces_);
  }

  // The edges first .. last - 1 of the ring (edge i runs from point i to
  // the next one), bands in the order the walk first met them, not closed.
  void CutEdges(const IntRing& ring, size_t first, size_t last) {
    const size_t n = ring.size();
    for (size_t i = first; i < last; ++i) Edge(ring[i], ring[i + 1 == n ? 0 : i + 1]);
  }

  // A band's piece ends where it began when the ring closes inside the
  // band: that point goes once. Then the bands ascending.
  static void Close(std::vector<std::pair<uint64_t, IntRing>>& pieces) {
    for (auto& band : pieces) {
      IntRing& r = band.second;
      if (r.size() > 1 && r.front() == r.back()) r.pop_back();
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  std::vector<std::pair<uint64_t, IntRing>>& pieces() { return pieces_; }

 private:
  // The point where p -> q crosses the line at coordinate line (strictly
  // between their coordinates), rounded on the edge's exact line.
  static Point<int> Crossing(const Point<int>& p, const Point<int>& q, int64_t line) {
    __int128 den = Across<A>(q) - Across<A>(p);
    const __int128 d_along = Along<A>(q) - Along<A>(p);
    __int128 num = static_cast<__int128>(Along<A>(p)) * den + (line - Across<A>(p)) * d_along;
    if (den < 0) {
      den = -den;
      num = -num;
    }
    const int64_t along = static_cast<int64_t>(FloorDiv(2 * num + den, 2 * den));
    return Make<A>(along, line);
  }

  void Put(uint64_t band, const Point<int>& a, const Point<int>& b) {
    if (current_ == nullptr || band != current_band_) {
      auto [at, fresh] = index_.try_emplace(band, pieces_.size());
      if (fresh) pieces_.emplace_back(band, IntRing());
      current_ = &pieces_[at->second].second;
      current_band_ = band;
    }
    if (current_->empty() || current_->back() != a) current_->push_back(a);
    current_->push_back(b);
  }

  void Sub(const Point<int>& a, const Point<int>& b) {
    Put(BandOf(std::min(Across<A>(a), Across<A>(b))), a, b);
  }

  void Edge(const Point<int>& p, const Point<int>& q) {
    if (p == q) return;
    const int64_t vp = Across<A>(p), vq = Across<A>(q);
    if (vp == vq) {
      Sub(p, q);
      return;
    }
    const int64_t lo = std::min(vp, vq), hi = std::max(vp, vq);
    // The grid lines strictly between lo and hi: indexes j_lo..j_hi.
    const int64_t j_lo = lo < origin_ ? 1 : (lo - origin_) / side_ + 1;
    const int64_t j_hi =
        std::min<int64_t>(static_cast<int64_t>(count_) - 1,
                          hi <= origin_ ? 0 : (hi - origin_ + side_ - 1) / side_ - 1);
    if (j_lo > j_hi) {
      Sub(p, q);
      return;
    }
    Point<int> a = p;
    if (vp < vq) {
      for (int64_t j = j_lo; j <= j_hi; ++j) {
        const Point<int> c = Crossing(p, q, origin_ + j * side_);
        Sub(a, c);
        a = c;
      }
    } else {
      for (int64_t j = j_hi; j >= j_lo; --j) {
        const Point<int> c = Crossing(p, q, origin_ + j * side_);
        Sub(a, c);
        a = c;
      }
    }
    Sub(a, q);
  }

  int64_t origin_;
  int64_t side_;
  uint64_t count_;
  std::vector<std::pair<uint64_t, IntRing>> pieces_;
  std::unordered_map<uint64_t, size_t> index_;
  IntRing* current_ = nullptr;
  uint64_t current_band_ = 0;
};

// Rings from this many points on are cut into rows by ranges of edges on
// several threads.
constexpr size_t kParallelRowCutPoints = size_t{1} << 16;

// The band pieces of a ring cut by ranges of its edges, one task per range:
// each range's pieces per band are the stretches the one walk would append
// to that band, so joined in range order they are the walk's pieces. Where
// a range's stretch begins at the point the band's piece so far ends with,
// the walk would not have repeated it: it goes once.
template <Axis A>
std::vector<std::pair<uint64_t, IntRing>> CutRangesIntoBands(
    const IntRing& ring, int64_t origin, uint64_t side, uint64_t count,
    const std::function<void(std::vector<std::function<void()>>&)>& run, size_t ranges) {
  const size_t n = ring.size();
  const size_t per = (n + ranges - 1) / ranges;
  std::vector<std::vector<std::pair<uint64_t, IntRing>>> parts((n + per - 1) / per);
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < parts.size(); ++k) {
    tasks.emplace_back([&ring, &parts, origin, side, count, k, per, n] {
      BandCutter<A> bands(origin, side, count);
      bands.CutEdges(ring, k * per, std::min(n, (k + 1) * per));
      parts[k] = std::move(bands.pieces());
      std::sort(parts[k].begin(), parts[k].end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    });
  }
  run(tasks);
  // Every band with the stretches of every range holding it, in range order.
  struct Stretch {
    uint64_t row;
    size_t part;
    IntRing* points;
  };
  std::vector<Stretch> stretches;
  for (size_t k = 0; k < parts.size(); ++k) {
    for (auto& [row, points] : parts[k]) stretches.push_back(Stretch{row, k, &points});
  }
  std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
    return a.row != b.row ? a.row < b.row : a.part < b.part;
  });
  std::vector<std::pair<uint64_t, IntRing>> out;
  std::vector<std::pair<size_t, size_t>> spans;  // stretches of out[i]
  for (size_t i = 0; i < stretches.size();) {
    size_t j = i;
    while (j < stretches.size() && stretches[j].row == stretches[i].row) ++j;
    out.emplace_back(stretches[i].row, IntRing());
    spans.emplace_back(i, j);
    i = j;
  }
  tasks.clear();
  for (size_t r = 0; r < out.size(); ++r) {
    tasks.emplace_back([&out, &spans, &stretches, r] {
      IntRing& joined = out[r].second;
      const auto [first, last] = spans[r];
      size_t total = 0;
      for (size_t s = first; s < last; ++s) total += stretches[s].points->size();
      joined.reserve(total);
      for (size_t s = first; s < last; ++s) {
        IntRing& points = *stretches[s].points;
        auto from = points.begin();
        if (!joined.empty() && from != points.end() && joined.back() == *from) ++from;
        joined.insert(joined.end(), from, points.end());
        IntRing().swap(points);
      }
    });
  }
  run(tasks);
  BandCutter<A>::Close(out);
  return out;
}

}  // namespace

std::vector<std::pair<uint64_t, IntRing>> CutRingIntoRows(
    const IntRing& ring, const GridLines& grid,
    const std::function<void(std::vector<std::function<void()>>&)>* run, size_t ranges) {
  if (ring.size() < 3 || grid.side == 0 || grid.rows == 0 || grid.columns == 0) return {};
  std::vector<std::pair<uint64_t, IntRing>> out;
  if (run != nullptr && ranges > 1 && ring.size() >= kParallelRowCutPoints) {
    out = CutRangesIntoBands<kY>(ring, grid.y0, grid.side, grid.rows, *run, ranges);
  } else {
    BandCutter<kY> rows(grid.y0, grid.side, grid.rows);
    rows.Cut(ring);
    out = std::move(rows.pieces());
  }
  std::erase_if(out, [](const auto& band) { return band.second.size() < 3; });
  return out;
}

void CutRowIntoBlocks(uint64_t row, const IntRing& piece, const GridLines& grid,
                      const std::function<void(uint64_t, uint64_t, IntRing&)>& emit,
                      const std::function<void(std::vector<std::function<void()>>&)>* run,
                      size_t ranges) {
  if (piece.size() < 3 || grid.side == 0 || grid.columns == 0) return;
  std::vector<std::pair<uint64_t, IntRing>> blocks;
  if (run != nullptr && ranges > 1 && piece.size() >= kParallelRowCutPoints) {
    blocks = CutRangesIntoBands<kX>(piece, grid.x0, grid.side, grid.columns, *run, ranges);
  } else {
    BandCutter<kX> columns(grid.x0, grid.side, grid.columns);
    columns.Cut(piece);
    blocks = std::move(columns.pieces());
  }
  for (auto& [column, block] : blocks) {
    if (block.size() >= 3) emit(row, column, block);
  }
}

void CutRingAlongGrid(const IntRing& ring, const GridLines& grid,
                      const std::function<void(uint64_t, uint64_t, IntRing&)>& emit) {
  for (auto& [row, band] : CutRingIntoRows(ring, grid)) CutRowIntoBlocks(row, band, grid, emit);
}

}  // namespace zoru2
