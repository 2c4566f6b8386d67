/*
 * Chooses a centre inside each marker box, clips the polygons to a square window around it, and
 * groups the resulting patterns into at most a set number of clusters. Tessavo drives the whole
 * run: SelectOptimalCenter tries up to nine candidate points per marker and keeps the one whose
 * clipped pattern holds the most polygons, and ExtractPattern builds the final patterns. One of
 * three clusterings is then chosen by the parameters: similarity when the threshold is positive,
 * edge movement when the tolerance is non-zero, and plain partition otherwise. Both greedy
 * clusterings share Seed and then place leftovers once the limit is reached. Each cluster lists
 * pattern indices and finally has its most central member moved to the front.
 */
#include "tessavo/tessavo.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tessavo {

namespace {

// The raster side used for both patterns, so that both transforms come from grids of one size.
constexpr int kGridSize = 400;
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();

// Clamps to the int32 range. For example, 2^31 becomes 2147483647 and -2^31-5 becomes -2147483648.
int Saturate(int64_t v) { return static_cast<int>(std::clamp(v, kIntMin, kIntMax)); }

// Radius and tolerance are 64-bit fields, but both become 32-bit coordinate
// distances; clamping keeps 2^32 from reading as 0 and 2^31 from turning
// negative.
int64_t ClampDistance(uint64_t value) {
  // For example, a radius of 5000000000 becomes 2147483647.
  return static_cast<int64_t>(std::min<uint64_t>(value, static_cast<uint64_t>(kIntMax)));
}

// The candidate centres of a marker at least 11 units wide and high, in the
// order they are tried (the box centre first).
std::vector<zoru2::Point<int>> CandidateCentres(const zoru2::Box<int>& marker,
                                                const zoru2::Point<int>& centre, int64_t width,
                                                int64_t height) {
  const int64_t left = marker.low.x, bottom = marker.low.y;
  const int64_t right = marker.high.x, top = marker.high.y;
  // A quarter of the extent, kept between 1 and half minus one. For width 11: 11/4 = 2 and 11/2 -
  // 1 = 4, so dx = 2. std::clamp needs the upper bound to be at least 1, which the caller's width
  // above 10 ensures.
  const int64_t dx = std::clamp<int64_t>(width / 4, 1, width / 2 - 1);
  const int64_t dy = std::clamp<int64_t>(height / 4, 1, height / 2 - 1);
  const int64_t cx = centre.x, cy = centre.y;

  std::vector<zoru2::Point<int>> candidates;
  candidates.reserve(9);
  // For marker (0,0)-(100,40), centre (50,20): dx 25 and dy 10 give inner corners (25,10),
  // (75,10), (25,30), (75,30), then (50,10), (50,30), (25,20), (75,20).
  candidates.push_back(centre);
  const int64_t x_lo = left + dx, x_hi = std::min(right - dx, right - 1);
  const int64_t y_lo = bottom + dy, y_hi = std::min(top - dy, top - 1);
  if (x_hi >= x_lo && y_hi >= y_lo) {
    for (const auto& [x, y] : {std::pair{x_lo, y_lo}, std::pair{x_hi, y_lo}, std::pair{x_lo, y_hi},
                               std::pair{x_hi, y_hi}}) {
      candidates.emplace_back(Saturate(x), Saturate(y));
    }
  }
  // The four axis points are clamped to stay at least one unit inside the box.
  candidates.emplace_back(Saturate(cx), Saturate(std::max(cy - dy, bottom + 1)));
  candidates.emplace_back(Saturate(cx), Saturate(std::min(cy + dy, top - 1)));
  candidates.emplace_back(Saturate(std::max(cx - dx, left + 1)), Saturate(cy));
  candidates.emplace_back(Saturate(std::min(cx + dx, right - 1)), Saturate(cy));
  return candidates;
}

// Cuts `patterns` into `limit` runs of consecutive indices, the first
// n mod limit runs one longer; one cluster per index when there are no more
// patterns than the limit.
void PlainPartition(uint64_t n, uint64_t limit, std::vector<std::vector<uint64_t>>& clusters) {
  // Appends to clusters without clearing it. A zero n or limit adds nothing.
  if (n == 0 || limit == 0) return;
  if (n <= limit) {
    for (uint64_t i = 0; i < n; ++i) clusters.push_back({i});
    return;
  }
  // For n 10 and limit 3: base 3 and longer 1 give runs {0,1,2,3}, {4,5,6}, {7,8,9}.
  const uint64_t base = n / limit, longer = n % limit;
  uint64_t next = 0;
  for (uint64_t k = 0; k < limit; ++k) {
    const uint64_t size = base + (k < longer ? 1 : 0);
    std::vector<uint64_t> run(size);
    for (uint64_t& index : run) index = next++;
    clusters.push_back(std::move(run));
  }
}

// Moves the member nearest the cluster's mean centre to the front. The mean is
// cut toward zero; a later member must be strictly nearer to win.
void PickRepresentative(const std::vector<zoru2::Point<int>>& centres,
                        std::vector<uint64_t>& cluster) {
  double sum_x = 0.0, sum_y = 0.0;
  for (uint64_t index : cluster) {
    sum_x += centres[index].x;
    sum_y += centres[index].y;
  }
  const auto count = static_cast<double>(cluster.size());
  // A cast truncates toward zero: x values -3 and 0 give -1.5, which becomes -1. The cluster must
  // not be empty; Tessavo calls this only for two or more members.
  const auto mean_x = static_cast<int64_t>(sum_x / count);
  const auto mean_y = static_cast<int64_t>(sum_y / count);
  // Each difference fits 33 bits, so each square fits 64 unsigned bits and
  // their sum 65: summed in 128 bits.
  auto distance = [&](uint64_t index) {
    const auto dx = static_cast<__int128>(centres[index].x - mean_x);
    const auto dy = static_cast<__int128>(centres[index].y - mean_y);
    return dx * dx + dy * dy;
  };
  size_t best = 0;
  __int128 best_distance = distance(cluster[0]);
  for (size_t k = 1; k < cluster.size(); ++k) {
    const __int128 d = distance(cluster[k]);
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  if (best != 0) std::swap(cluster[0], cluster[best]);
}

// The seeding pass shared by both greedy clusterings. Returns true when the
// limit stopped it (leftovers may then exist).
template <typename Matches>
bool Seed(size_t n, uint64_t limit, std::vector<bool>& visited,
          std::vector<std::vector<uint64_t>>& clusters, Matches matches) {
  // Each unvisited index starts a cluster and takes every later unvisited index that matches it.
  // Matches are tested against that seed only, not against the other members.
  for (size_t i = 0; i < n; ++i) {
    // The limit is checked before each new seed, so a limit of 0 returns true at once with no
    // clusters, and the callers then stop.
    if (clusters.size() >= limit) return true;
    if (visited[i]) continue;
    std::vector<uint64_t> cluster{i};
    visited[i] = true;
    for (size_t j = i + 1; j < n; ++j) {
      if (!visited[j] && matches(i, j)) {
        cluster.push_back(j);
        visited[j] = true;
      }
    }
    clusters.push_back(std::move(cluster));
  }
  return false;
}

}  // namespace

// All four sides are inclusive.
bool IsPointInsideMarker(const zoru2::Point<int>& point, const zoru2::Box<int>& marker) {
  return marker.low.x <= point.x && point.x <= marker.high.x && marker.low.y <= point.y &&
         point.y <= marker.high.y;
}

PatternContents ExtractPattern(const PolygonSet& polygons, const zoru2::Point<int>& centre,
                               uint64_t radius) {
  // The window is the square of half-side r around the centre. For example, centre (100,50) with
  // radius 20 gives (80,30)-(120,70). Corners saturate at the int32 limits.
  const int64_t r = ClampDistance(radius);
  PatternContents pattern;
  pattern.window =
      zoru2::Box<int>(Saturate(int64_t{centre.x} - r), Saturate(int64_t{centre.y} - r),
                      Saturate(int64_t{centre.x} + r), Saturate(int64_t{centre.y} + r));
  // ClipPattern may change or consume what it gets: always a fresh copy.
  PolygonSet copy = polygons;
  pattern.polygons = ClipPattern(copy, pattern.window);
  return pattern;
}

zoru2::Point<int> SelectOptimalCenter(const PolygonSet& polygons, const zoru2::Box<int>& marker,
                                      uint64_t radius) {
  // The midpoint is computed in 64 bits, so the sum cannot overflow, and then truncated toward
  // zero.
  const zoru2::Point<int> centre(Saturate((int64_t{marker.low.x} + marker.high.x) / 2),
                                 Saturate((int64_t{marker.low.y} + marker.high.y) / 2));
  const int64_t width = int64_t{marker.high.x} - marker.low.x;
  const int64_t height = int64_t{marker.high.y} - marker.low.y;
  // An inverted box, or one 10 units or less across, gets its midpoint without any search.
  if (!IsPointInsideMarker(centre, marker) || width <= 10 || height <= 10) return centre;

  zoru2::Point<int> best = centre;
  size_t best_score = 0;
  for (const zoru2::Point<int>& candidate : CandidateCentres(marker, centre, width, height)) {
    if (!IsPointInsideMarker(candidate, marker)) continue;
    const size_t score = ExtractPattern(polygons, candidate, radius).polygons.size();
    // Only a strictly higher polygon count wins. Ties keep the earlier candidate, and if every
    // score is 0 the midpoint stays.
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return IsPointInsideMarker(best, marker) ? best : centre;
}

bool CheckEdgeMovementConstraint(const PatternContents& a, const PatternContents& b,
                                 uint64_t tolerance) {
  // Empty patterns never match.
  const size_t na = a.polygons.size(), nb = b.polygons.size();
  if (na == 0 || nb == 0) return false;
  const int64_t shift_x = std::abs(int64_t{a.window.low.x} - b.window.low.x);
  const int64_t shift_y = std::abs(int64_t{a.window.low.y} - b.window.low.y);
  // The window corners may differ by at most the tolerance on each axis.
  if (std::max(shift_x, shift_y) > ClampDistance(tolerance)) return false;
  const size_t difference = na > nb ? na - nb : nb - na;
  // The polygon counts may differ by at most half the smaller count, rounded down. For example, 5
  // and 7 pass (2 <= 2), but 5 and 8 fail.
  return difference <= std::min(na, nb) / 2;
}

double CalculatePatternSimilarity(const PatternContents& a, const PatternContents& b) {
  // Both patterns are rasterised, flattened, transformed with FFTW's DCT, and compared by cosine
  // similarity of the coefficients.
  const auto grid_a = Rasterize(a, kGridSize);
  const auto grid_b = Rasterize(b, kGridSize);
  auto values_a = Flatten(grid_a);
  auto values_b = Flatten(grid_b);
  const auto transform_a = FFTWDCT(values_a, kGridSize, kGridSize);
  const auto transform_b = FFTWDCT(values_b, kGridSize, kGridSize);
  return CosSimilarity(transform_a, transform_b);
}

void ClusterByEdgeMovement(const std::vector<PatternContents>& patterns, uint64_t tolerance,
                           uint64_t cluster_limit, std::vector<std::vector<uint64_t>>& clusters) {
  const size_t n = patterns.size();
  if (n == 0) return;
  std::vector<bool> visited(n, false);
  const bool limited = Seed(n, cluster_limit, visited, clusters, [&](size_t i, size_t j) {
    return CheckEdgeMovementConstraint(patterns[i], patterns[j], tolerance);
  });
  if (!limited || clusters.empty()) return;
  // Runs only when the limit cut seeding short. Each leftover joins the first cluster whose first
  // member matches it, or the last cluster when none does.
  for (size_t i = 0; i < n; ++i) {
    if (visited[i]) continue;
    size_t target = clusters.size() - 1;
    for (size_t c = 0; c < clusters.size(); ++c) {
      if (CheckEdgeMovementConstraint(patterns[i], patterns[clusters[c][0]], tolerance)) {
        target = c;
        break;
      }
    }
    clusters[target].push_back(i);
  }
}

void ClusterBySimilarity(const std::vector<PatternContents>& patterns, double threshold,
                         uint64_t cluster_limit, std::vector<std::vector<uint64_t>>& clusters) {
  const size_t n = patterns.size();
  if (n == 0) return;
  std::vector<bool> visited(n, false);
  const bool limited = Seed(n, cluster_limit, visited, clusters, [&](size_t i, size_t j) {
    return CalculatePatternSimilarity(patterns[i], patterns[j]) >= threshold;
  });
  if (!limited || clusters.empty()) return;
  // Each leftover joins the cluster whose first member is most similar to it. Ties go to the
  // earlier cluster, and because best starts at -1.0, any higher similarity replaces it.
  for (size_t i = 0; i < n; ++i) {
    if (visited[i]) continue;
    size_t target = 0;
    double best = -1.0;
    for (size_t c = 0; c < clusters.size(); ++c) {
      const double similarity = CalculatePatternSimilarity(patterns[i], patterns[clusters[c][0]]);
      if (similarity > best) {
        best = similarity;
        target = c;
      }
    }
    clusters[target].push_back(i);
  }
}

void Tessavo(PolygonSet& polygons, std::vector<zoru2::Box<int>>& markers, InputParams& params,
             std::vector<zoru2::Point<int>>& centres,
             std::vector<std::vector<uint64_t>>& clusters) {
  // Both outputs are cleared. With no markers they stay empty, and centres index like markers.
  centres.clear();
  clusters.clear();
  if (markers.empty()) return;

  centres.reserve(markers.size());
  for (const zoru2::Box<int>& marker : markers) {
    centres.push_back(SelectOptimalCenter(polygons, marker, params.pattern_radius));
  }
  std::vector<PatternContents> patterns;
  patterns.reserve(centres.size());
  for (const zoru2::Point<int>& centre : centres) {
    patterns.push_back(ExtractPattern(polygons, centre, params.pattern_radius));
  }

  // The similarity threshold takes precedence over the edge tolerance.
  if (params.similarity_threshold > 0.0) {
    ClusterBySimilarity(patterns, params.similarity_threshold, params.max_clusters, clusters);
  } else if (params.edge_tolerance != 0) {
    ClusterByEdgeMovement(patterns, params.edge_tolerance, params.max_clusters, clusters);
  } else {
    PlainPartition(patterns.size(), params.max_clusters, clusters);
  }

  // This runs after clustering, so the leftover assignment compared against seeds. Afterwards the
  // front of each cluster is the member nearest its mean centre, and singletons are left as they
  // are.
  for (std::vector<uint64_t>& cluster : clusters) {
    if (cluster.size() >= 2) PickRepresentative(centres, cluster);
  }
}

}  // namespace tessavo
