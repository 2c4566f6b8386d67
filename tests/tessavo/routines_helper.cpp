/*
 * Defines tessavo's caller-supplied routines for the tests, each with two behaviours picked by one
 * global pointer. With a Script set, each routine records its call and returns scripted answers.
 * Without one, it does a plain reference computation. In scripted mode the window's lower-left
 * corner flows through the chain: Rasterize returns it as a one-row grid, Flatten makes it a
 * two-value vector, FFTWDCT passes that on unchanged, and CosSimilarity reads the corner back as
 * its key into the similarity table.
 */
#include "tests/tessavo/routines_helper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessavo {
namespace test {
namespace {

// Null selects the reference behaviour; UseScript sets it and UseReference clears it.
Script* g_script = nullptr;

// Row crossings of every edge with the horizontal line at height y (half-open
// in y, so a vertex is counted once), for the even-odd fill.
void RowCrossings(const PolygonSet& polygons, double y, std::vector<double>& xs) {
  xs.clear();
  for (const Polygon& polygon : polygons) {
    for (const Ring& ring : polygon) {
      for (size_t i = 0, n = ring.size(); i < n; ++i) {
        const zoru2::Point<int>& a = ring[i];
        const zoru2::Point<int>& b = ring[(i + 1) % n];
        // Counts an edge only when its ends lie on opposite sides of the half-open test, so
        // horizontal edges never divide by zero. For example, edge (0,0)-(0,10) at y=5 has 0<=5
        // true and 10<=5 false, so it crosses at x=0.
        if ((a.y <= y) == (b.y <= y)) continue;
        xs.push_back(a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
      }
    }
  }
  // Sorted, the crossings pair up into even-odd inside intervals [xs0,xs1), [xs2,xs3), and so on.
  std::sort(xs.begin(), xs.end());
}

std::vector<std::vector<double>> ReferenceRaster(const PatternContents& pattern, int size) {
  std::vector<std::vector<double>> grid(size, std::vector<double>(size, 0.0));
  const double left = pattern.window.low.x, bottom = pattern.window.low.y;
  // Cell sizes are doubles, so a window 0..10 wide with size 4 gives cells 2.5 wide, sampled at
  // 1.25, 3.75, 6.25 and 8.75.
  const double cell_w = (double(pattern.window.high.x) - left) / size;
  const double cell_h = (double(pattern.window.high.y) - bottom) / size;
  std::vector<double> xs;
  for (int row = 0; row < size; ++row) {
    RowCrossings(pattern.polygons, bottom + (row + 0.5) * cell_h, xs);
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      for (int col = 0; col < size; ++col) {
        const double x = left + (col + 0.5) * cell_w;
        // Uses a half-open interval, so a centre exactly on a right crossing is outside. Grid row
        // 0 is the window's bottom.
        if (x >= xs[k] && x < xs[k + 1]) grid[row][col] = 1.0;
      }
    }
  }
  return grid;
}

// One pass of the orthonormal DCT-II over the rows of a rows x columns block.
void DctRows(std::vector<double>& values, int rows, int columns) {
  // Basis row k is sqrt(c/N)·cos(π(n+½)k/N), with c equal to 1 for k=0 and 2 otherwise, which
  // makes the transform orthonormal. For N=4 and k=0, every entry is 0.5.
  std::vector<double> basis(size_t(columns) * columns);
  for (int k = 0; k < columns; ++k) {
    const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / columns);
    for (int n = 0; n < columns; ++n) {
      basis[size_t(k) * columns + n] = scale * std::cos(std::numbers::pi * (n + 0.5) * k / columns);
    }
  }
  std::vector<double> out(columns);
  for (int r = 0; r < rows; ++r) {
    const double* x = &values[size_t(r) * columns];
    for (int k = 0; k < columns; ++k) {
      const double* b = &basis[size_t(k) * columns];
      double sum = 0.0;
      for (int n = 0; n < columns; ++n) sum += b[n] * x[n];
      out[k] = sum;
    }
    // Results are buffered in out because each coefficient reads the whole original row.
    std::copy(out.begin(), out.end(), values.begin() + ptrdiff_t(r) * columns);
  }
}

std::vector<double> Transpose(const std::vector<double>& values, int rows, int columns) {
  std::vector<double> out(values.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) out[size_t(c) * rows + r] = values[size_t(r) * columns + c];
  }
  return out;
}

}  // namespace

void UseScript(Script* script) { g_script = script; }
void UseReference() { g_script = nullptr; }

}  // namespace test

PolygonSet ClipPattern(PolygonSet& polygons, const zoru2::Box<int>& window) {
  if (test::g_script != nullptr) {
    test::g_script->clipped_windows.push_back(window);
    // Sums in 64 bits so large coordinates cannot overflow. The division truncates toward zero:
    // low.x -3 and high.x 0 give -1.
    const std::pair<int, int> centre{static_cast<int>((int64_t{window.low.x} + window.high.x) / 2),
                                     static_cast<int>((int64_t{window.low.y} + window.high.y) / 2)};
    const auto found = test::g_script->clip_counts.find(centre);
    const int count = found == test::g_script->clip_counts.end() ? 0 : found->second;
    // Returns count copies of a unit square; the input polygons are left untouched here.
    return PolygonSet(count, Polygon{Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  }
  PolygonSet kept;
  for (Polygon& polygon : polygons) {
    // Tests only the outer ring's bounding box, and drops polygons without one.
    if (polygon.empty() || polygon[0].empty()) continue;
    const zoru2::Box<int> box = zoru2::GetBoundingBox(polygon[0].data(), polygon[0].size());
    // Uses strict comparisons, so a box that only touches the window's edge is not kept. Kept
    // polygons are moved out of the caller's set.
    if (box.low.x < window.high.x && window.low.x < box.high.x && box.low.y < window.high.y &&
        window.low.y < box.high.y) {
      kept.push_back(std::move(polygon));
    }
  }
  return kept;
}

std::vector<std::vector<double>> Rasterize(const PatternContents& pattern, int grid_size) {
  if (test::g_script != nullptr) {
    ++test::g_script->rasterize_calls;
    test::g_script->grid_sizes.push_back(grid_size);
    // The window's corner stands for the pattern in the scripted similarity.
    return {{double(pattern.window.low.x), double(pattern.window.low.y)}};
  }
  return test::ReferenceRaster(pattern, grid_size);
}

std::vector<double> Flatten(const std::vector<std::vector<double>>& grid) {
  std::vector<double> out;
  for (const auto& row : grid) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::vector<double> FFTWDCT(std::vector<double>& values, int rows, int columns) {
  if (test::g_script != nullptr) {
    ++test::g_script->transform_calls;
    test::g_script->grid_sizes.push_back(rows);
    test::g_script->grid_sizes.push_back(columns);
    return values;
  }
  std::vector<double> work = values;
  test::DctRows(work, rows, columns);
  // The 2-D DCT is separable: transform the rows, transpose so columns become rows, transform
  // again, then transpose back.
  work = test::Transpose(work, rows, columns);
  test::DctRows(work, columns, rows);
  return test::Transpose(work, columns, rows);
}

double CosSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
  if (test::g_script != nullptr) {
    ++test::g_script->similarity_calls;
    // These first two values are the window corner that Rasterize produced, truncated to int.
    const std::pair<int, int> ka{int(a[0]), int(a[1])}, kb{int(b[0]), int(b[1])};
    for (const auto& key : {std::pair{ka, kb}, std::pair{kb, ka}}) {
      const auto found = test::g_script->similarity.find(key);
      if (found != test::g_script->similarity.end()) return found->second;
    }
    return test::g_script->other_similarity;
  }
  double dot = 0.0, na = 0.0, nb = 0.0;
  // Only the length of the shorter vector is used.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // A zero vector gives 0 instead of dividing by zero.
  return na == 0.0 || nb == 0.0 ? 0.0 : dot / std::sqrt(na * nb);
}

}  // namespace tessavo
