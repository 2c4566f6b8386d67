// cluster_markers: groups the clips around marker boxes with tessavo.
//
//   cluster_markers                  clusters by edge movement (tolerance 500)
//   cluster_markers --similarity T   clusters by raster similarity, threshold T
//
// The scene is built here: two groups of vias with a wire beside some of
// them, and a marker box on every via. It prints the centre tessavo picked
// for each marker and the clusters of marker numbers (the first of each
// cluster of two or more is its representative).
//
// tessavo computes no geometry itself: the program that links it defines the
// five routines tessavo/tessavo.h declares. The ones below are plain and
// exact, not fast: the similarity mode transforms two 400 x 400 rasters per
// comparison with a direct (not a fast) cosine transform.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "model/box.h"
#include "model/point.h"
#include "tessavo/tessavo.h"

using zoru2::Box;
using zoru2::Point;

namespace {

tessavo::Polygon Rectangle(int x0, int y0, int x1, int y1) {
  return {tessavo::Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

Box<int> BoundsOf(const tessavo::Ring& ring) {
  Box<int> box{ring.front(), ring.front()};
  for (const Point<int>& p : ring) {
    box.low.x = std::min(box.low.x, p.x);
    box.low.y = std::min(box.low.y, p.y);
    box.high.x = std::max(box.high.x, p.x);
    box.high.y = std::max(box.high.y, p.y);
  }
  return box;
}

// Even-odd rule over every ring of the polygon.
bool Inside(const tessavo::Polygon& polygon, double x, double y) {
  bool inside = false;
  for (const tessavo::Ring& ring : polygon) {
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const Point<int>& a = ring[i];
      const Point<int>& b = ring[j];
      if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * double(b.x - a.x) / double(b.y - a.y)) {
        inside = !inside;
      }
    }
  }
  return inside;
}

// Orthonormal DCT-II of each of `rows` rows of `columns` values, in place.
void DctRows(std::vector<double>& values, int rows, int columns) {
  const size_t n_columns = static_cast<size_t>(columns);
  std::vector<double> basis(n_columns * n_columns);
  for (size_t k = 0; k < n_columns; ++k) {
    const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / columns);
    for (size_t n = 0; n < n_columns; ++n) {
      basis[k * n_columns + n] = scale * std::cos(std::numbers::pi * (n + 0.5) * k / columns);
    }
  }
  std::vector<double> out(n_columns);
  for (int r = 0; r < rows; ++r) {
    double* x = values.data() + static_cast<size_t>(r) * n_columns;
    for (size_t k = 0; k < n_columns; ++k) {
      double sum = 0.0;
      for (size_t n = 0; n < n_columns; ++n) sum += basis[k * n_columns + n] * x[n];
      out[k] = sum;
    }
    std::copy(out.begin(), out.end(), x);
  }
}

std::vector<double> Transposed(const std::vector<double>& values, int rows, int columns) {
  std::vector<double> out(values.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      out[static_cast<size_t>(c) * rows + r] = values[static_cast<size_t>(r) * columns + c];
    }
  }
  return out;
}

}  // namespace

// The five routines tessavo calls.
namespace tessavo {

// Keeps the polygons whose bounding box overlaps the window, uncut.
PolygonSet ClipPattern(PolygonSet& polygons, const Box<int>& window) {
  PolygonSet kept;
  for (Polygon& polygon : polygons) {
    if (polygon.empty() || polygon.front().empty()) continue;
    const Box<int> box = BoundsOf(polygon.front());
    if (box.low.x < window.high.x && window.low.x < box.high.x && box.low.y < window.high.y &&
        window.low.y < box.high.y) {
      kept.push_back(std::move(polygon));
    }
  }
  return kept;
}

// 1.0 where the centre of a grid cell of the window lies inside a polygon.
std::vector<std::vector<double>> Rasterize(const PatternContents& pattern, int grid_size) {
  std::vector<std::vector<double>> grid(grid_size, std::vector<double>(grid_size, 0.0));
  const double dx = (double(pattern.window.high.x) - pattern.window.low.x) / grid_size;
  const double dy = (double(pattern.window.high.y) - pattern.window.low.y) / grid_size;
  for (const Polygon& polygon : pattern.polygons) {
    for (int row = 0; row < grid_size; ++row) {
      const double y = pattern.window.low.y + (row + 0.5) * dy;
      for (int column = 0; column < grid_size; ++column) {
        if (Inside(polygon, pattern.window.low.x + (column + 0.5) * dx, y)) grid[row][column] = 1.0;
      }
    }
  }
  return grid;
}

std::vector<double> Flatten(const std::vector<std::vector<double>>& grid) {
  std::vector<double> out;
  for (const auto& row : grid) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Separable two-dimensional DCT-II: rows, then columns.
std::vector<double> FFTWDCT(std::vector<double>& values, int rows, int columns) {
  std::vector<double> work = values;
  DctRows(work, rows, columns);
  work = Transposed(work, rows, columns);
  DctRows(work, columns, rows);
  return Transposed(work, columns, rows);
}

double CosSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return na == 0.0 || nb == 0.0 ? 0.0 : dot / std::sqrt(na * nb);
}

}  // namespace tessavo

int main(int argc, char** argv) {
  tessavo::InputParams params;
  params.pattern_radius = 300;
  params.max_clusters = 4;
  params.edge_tolerance = 500;
  if (argc == 3 && std::strcmp(argv[1], "--similarity") == 0) {
    params.similarity_threshold = std::atof(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--similarity threshold]\n", argv[0]);
    return 1;
  }

  // Two groups of three vias, 5000 apart; the middle via of each group has a
  // wire beside it. Every via carries a marker box a little larger than it.
  tessavo::PolygonSet polygons;
  std::vector<Box<int>> markers;
  for (int group = 0; group < 2; ++group) {
    for (int k = 0; k < 3; ++k) {
      const int x = group * 5000 + k * 200;
      polygons.push_back(Rectangle(x, 0, x + 50, 50));
      if (k == 1) polygons.push_back(Rectangle(x + 80, -100, x + 110, 150));
      markers.push_back(Box<int>(x - 10, -10, x + 60, 60));
    }
  }

  std::vector<Point<int>> centres;
  std::vector<std::vector<uint64_t>> clusters;
  tessavo::Tessavo(polygons, markers, params, centres, clusters);

  for (size_t i = 0; i < centres.size(); ++i) {
    std::printf("marker %zu: centre (%d, %d)\n", i, centres[i].x, centres[i].y);
  }
  for (size_t c = 0; c < clusters.size(); ++c) {
    std::printf("cluster %zu:", c);
    for (uint64_t index : clusters[c]) std::printf(" %llu", static_cast<unsigned long long>(index));
    std::printf("\n");
  }
  return 0;
}
