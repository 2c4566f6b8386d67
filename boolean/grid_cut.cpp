#include "boolean/grid_cut.h"

#include <algorithm>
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
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) Edge(ring[i], ring[i + 1 == n ? 0 : i + 1]);
    for (auto& band : pieces_) {
      IntRing& r = band.second;
      if (r.size() > 1 && r.front() == r.back()) r.pop_back();
    }
    std::sort(pieces_.begin(), pieces_.end(),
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

}  // namespace

std::vector<std::pair<uint64_t, IntRing>> CutRingIntoRows(const IntRing& ring,
                                                          const GridLines& grid) {
  if (ring.size() < 3 || grid.side == 0 || grid.rows == 0 || grid.columns == 0) return {};
  BandCutter<kY> rows(grid.y0, grid.side, grid.rows);
  rows.Cut(ring);
  std::vector<std::pair<uint64_t, IntRing>> out = std::move(rows.pieces());
  std::erase_if(out, [](const auto& band) { return band.second.size() < 3; });
  return out;
}

void CutRowIntoBlocks(uint64_t row, const IntRing& piece, const GridLines& grid,
                      const std::function<void(uint64_t, uint64_t, IntRing&)>& emit) {
  if (piece.size() < 3 || grid.side == 0 || grid.columns == 0) return;
  BandCutter<kX> columns(grid.x0, grid.side, grid.columns);
  columns.Cut(piece);
  for (auto& [column, block] : columns.pieces()) {
    if (block.size() >= 3) emit(row, column, block);
  }
}

void CutRingAlongGrid(const IntRing& ring, const GridLines& grid,
                      const std::function<void(uint64_t, uint64_t, IntRing&)>& emit) {
  for (auto& [row, band] : CutRingIntoRows(ring, grid)) CutRowIntoBlocks(row, band, grid, emit);
}

}  // namespace zoru2
