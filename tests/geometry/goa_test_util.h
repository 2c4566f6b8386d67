#ifndef ZORU_TESTS_GEOMETRY_GOA_TEST_UTIL_H_
#define ZORU_TESTS_GEOMETRY_GOA_TEST_UTIL_H_

#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "geometry/goa/goa.h"

namespace zoru2::test {

using Ring = std::vector<Point<int>>;

// Owns rings and hands out the pointer form of goa's input.
class PtrSetBuilder {
 public:
  // The pointers refer into store_: copies would point into the original.
  PtrSetBuilder() = default;
  PtrSetBuilder(const PtrSetBuilder&) = delete;
  PtrSetBuilder& operator=(const PtrSetBuilder&) = delete;
  PtrSetBuilder(PtrSetBuilder&&) = default;
  PtrSetBuilder& operator=(PtrSetBuilder&&) = default;

  // Adds a polygon (outer ring, then holes) and returns this.
  PtrSetBuilder& Add(std::vector<Ring> rings) {
    auto& polygon = set_.emplace_back();
    for (auto& r : rings) {
      store_.push_back(std::move(r));
      polygon.push_back(&store_.back());
    }
    return *this;
  }
  const PolygonPtrSet& set() const { return set_; }

 private:
  std::deque<Ring> store_;
  PolygonPtrSet set_;
};

// A clockwise box ring (y up) starting at its lower left corner.
inline Ring BoxCw(int x0, int y0, int x1, int y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}
// A counter-clockwise box ring.
inline Ring BoxCcw(int x0, int y0, int x1, int y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Random boxes on a grid of the given size, so that edges coincide and
// corners touch; with allow_ccw about one in four runs counter-clockwise
// (removes coverage).
inline PtrSetBuilder RandomBoxesOnGrid(std::mt19937& rng, int count, bool allow_ccw, int grid) {
  PtrSetBuilder b;
  std::uniform_int_distribution<int> coord(0, grid);
  for (int i = 0; i < count; ++i) {
    int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
    if (x0 == x1 || y0 == y1) continue;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const bool ccw = allow_ccw && rng() % 4 == 0;
    b.Add({ccw ? BoxCcw(x0, y0, x1, y1) : BoxCw(x0, y0, x1, y1)});
  }
  return b;
}

// Twice the signed area, positive for clockwise rings (y up).
inline int64_t TwiceAreaCw(const Ring& r) {
  int64_t s = 0;
  const size_t n = r.size();
  for (size_t i = 0; i < n; ++i) {
    const auto& a = r[i];
    const auto& b = r[(i + 1) % n];
    s += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
  }
  return -s;
}

// Crossing-count parity of a ring at the sample point (px + 0.3, py + 0.5)
// of the cell (px, py): off every grid line and every 45-degree line
// through grid points.
inline bool CellInRing(const Ring& r, int px, int py) {
  bool in = false;
  const size_t n = r.size();
  const double sx = px + 0.3;
  const double sy = py + 0.5;
  for (size_t i = 0; i < n; ++i) {
    const auto& a = r[i];
    const auto& b = r[(i + 1) % n];
    if ((a.y > sy) == (b.y > sy)) continue;
    const double x = a.x + (double(b.x) - a.x) * (sy - a.y) / (double(b.y) - a.y);
    if (x > sx) in = !in;
  }
  return in;
}

// Winding-by-orientation coverage of a pointer set on the cells of a window:
// a clockwise ring adds +1 inside, a counter-clockwise one -1.
inline std::vector<int> CoverageRaster(const PolygonPtrSet& set, int x0, int y0, int w, int h) {
  std::vector<int> cov(static_cast<size_t>(w) * h, 0);
  for (const auto& polygon : set) {
    for (const auto* ring : polygon) {
      const int sign = TwiceAreaCw(*ring) > 0 ? 1 : -1;
      for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
          if (CellInRing(*ring, x0 + i, y0 + j)) cov[static_cast<size_t>(j) * w + i] += sign;
        }
      }
    }
  }
  return cov;
}

// How many output polygons cover each cell (outer ring minus its holes);
// a valid output has no cell above 1.
inline std::vector<int> OutputRaster(const PolygonSet& set, int x0, int y0, int w, int h) {
  std::vector<int> count(static_cast<size_t>(w) * h, 0);
  for (const auto& polygon : set) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        bool in = false;
        for (const auto& ring : polygon) in ^= CellInRing(ring, x0 + i, y0 + j);
        if (in) ++count[static_cast<size_t>(j) * w + i];
      }
    }
  }
  return count;
}

// Cells of a raster: 1 inside, 0 outside.
using Grid = std::vector<uint8_t>;

// The cells counted at least once.
inline Grid Bits(const std::vector<int>& counts) {
  Grid g(counts.size());
  for (size_t k = 0; k < counts.size(); ++k) g[k] = counts[k] > 0;
  return g;
}

// Dilation (or erosion) of a w x h raster by the square of half-side s;
// cells outside the raster count as empty.
inline Grid Morph(const Grid& in, int w, int h, int s, bool dilate) {
  Grid out(in.size(), 0);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      bool any = false, all = true;
      for (int dj = -s; dj <= s; ++dj) {
        for (int di = -s; di <= s; ++di) {
          const int x = i + di, y = j + dj;
          const bool v = x >= 0 && y >= 0 && x < w && y < h && in[size_t(y) * w + x];
          any |= v;
          all &= v;
        }
      }
      out[size_t(j) * w + i] = dilate ? any : all;
    }
  }
  return out;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_GOA_TEST_UTIL_H_
