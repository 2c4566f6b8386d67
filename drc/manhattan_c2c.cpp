#include "drc/manhattan_c2c.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drc/drc_parallel.h"
#include "drc/outline.h"
#include "drc/shape_feed.h"

namespace zoru2 {

namespace {

using Record = ManhattanC2CScanLine::Record;

bool RecordLess(const Record& a, const Record& b) {
  if (a.first.x != b.first.x) return a.first.x < b.first.x;
  if (a.first.y != b.first.y) return a.first.y < b.first.y;
  if (a.second != b.second) return a.second < b.second;
  if (a.first.hx != b.first.hx) return a.first.hx < b.first.hx;
  return a.first.vy < b.first.vy;
}

// Which arms of a pair of corners are reported: both for corners across a
// diagonal gap; where the corners share a y (an x) only the vertical
// (horizontal) arms, the only ones that face each other, their projections
// meeting in one point.
enum Arms { kBothArms, kVerticalArms, kHorizontalArms };

void Report(const Record& c, const Record& e, Arms arms, DrcResult& out) {
  const Point<int> pc(c.first.x, c.first.y);
  const Point<int> pe(e.first.x, e.first.y);
  if (arms != kVerticalArms) {
    out.emplace_back(Edge<int>{pc, Point<int>(c.first.hx, c.first.y)},
                     Edge<int>{pe, Point<int>(e.first.hx, e.first.y)});
  }
  if (arms != kHorizontalArms) {
    out.emplace_back(Edge<int>{pc, Point<int>(c.first.x, c.first.vy)},
                     Edge<int>{pe, Point<int>(e.first.x, e.first.vy)});
  }
}

}  // namespace

ManhattanC2CScanLine::ManhattanC2CScanLine(const DrcOption& option) : option_(option) {
  up_.upward = true;
  down_.upward = false;
}

size_t ManhattanC2CScanLine::Size() const {
  size_t n = 0;
  for (const CornerScanLine* line : {&up_, &down_}) {
    for (int k = 0; k < 4; ++k) {
      n += line->corners[k].size();
      for (const auto& v : line->parts[k]) n += v.size();
    }
  }
  return n;
}

void ManhattanC2CScanLine::Reserve(uint64_t first, uint64_t second) {
  if (option_.concave) return;  // boxes give no concave corner
  for (CornerScanLine* line : {&up_, &down_}) {
    for (int slot = 0; slot < 4; ++slot) {
      line->corners[slot].reserve(line->corners[slot].size() + ((slot & 1) ? second : first));
    }
  }
}

void ManhattanC2CScanLine::AddCorner(int32_t x, int32_t y, int32_t hx, int32_t vy, bool layer_bit,
                                     uint32_t tag) {
  const bool left = hx < x;
  const bool down = vy < y;
  CornerScanLine& line = (left == down) ? up_ : down_;
  const int slot = (left ? 0 : 2) + (layer_bit ? 1 : 0);
  line.corners[slot].push_back(Record{Corner{x, y, hx, vy}, tag});
}

void ManhattanC2CScanLine::InsertBox(const Box<int>& box, bool layer_bit, uint32_t index) {
  if (option_.concave || !box.IsValid()) return;
  const uint32_t tag = DrcTag(index, layer_bit);
  const int32_t l = box.low.x, b = box.low.y, r = box.high.x, t = box.high.y;
  AddCorner(r, b, l, t, layer_bit, tag);
  AddCorner(r, t, l, b, layer_bit, tag);
  AddCorner(l, t, r, b, layer_bit, tag);
  AddCorner(l, b, r, t, layer_bit, tag);
}

void ManhattanC2CScanLine::InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index) {
  DrcOutline outline;
  NormaliseManhattanOutline(polygon, outline);
  const uint32_t tag = DrcTag(index, layer_bit);
  for (const auto& p : outline) {
    for (const auto& ring : p) {
      const size_t n = ring.size();
      for (size_t i = 0; i < n; ++i) {
        const Point<int>& a = ring[i == 0 ? n - 1 : i - 1];
        const Point<int>& b = ring[i];
        const Point<int>& c = ring[i + 1 == n ? 0 : i + 1];
        // Sides of up to 2^32 units on both axes: their product needs more
        // than 64 bits.
        const __int128 cross = static_cast<__int128>(int64_t{a.x} - b.x) * (int64_t{c.y} - b.y) -
                               static_cast<__int128>(int64_t{c.x} - b.x) * (int64_t{a.y} - b.y);
        if (cross == 0 || (cross < 0) != option_.concave) continue;
        if (a.x == b.x) {
          AddCorner(b.x, b.y, c.x, a.y, layer_bit, tag);
        } else {
          AddCorner(b.x, b.y, a.x, c.y, layer_bit, tag);
        }
      }
    }
  }
}

void ManhattanC2CScanLine::Append(ManhattanC2CScanLine&& other) {
  for (int k = 0; k < 4; ++k) {
    TakeRecords(up_.parts[k], other.up_.corners[k], other.up_.parts[k]);
    TakeRecords(down_.parts[k], other.down_.corners[k], other.down_.parts[k]);
  }
}

void ManhattanC2CScanLine::ScanPair(const CornerScanLine& line, const RecordVector& a,
                                    const RecordVector& b, bool same_tag_only, DrcResult& out,
                                    ThreadPool* pool) const {
  if (a.empty() || b.empty()) return;
  const double upper = option_.upper;
  // The reach in x: upper truncated (distances above upper + 1e-9 never
  // count, and x differences are integers).
  const int64_t reach = static_cast<int64_t>(std::min(upper, 4294967295.0));
  const bool upward = line.upward;
  auto x_less = [](const Record& r, int64_t x) { return int64_t{r.first.x} < x; };
  auto scan = [&](size_t begin, size_t end, DrcResult& part) {
    size_t i = begin;
    while (i < end) {
      const int32_t x = a[i].first.x;
      size_t group_end = i + 1;
      while (group_end < end && a[group_end].first.x == x) ++group_end;
      const int64_t limit = std::min<int64_t>(int64_t{x} + reach, INT32_MAX);
      // Partners at the same x too: a corner straight above (below) faces c
      // across the gap between their horizontal arms.
      auto window = std::lower_bound(b.begin(), b.end(), int64_t{x}, x_less);
      while (window != b.end() && int64_t{window->first.x} <= limit) {
        const int32_t bx = window->first.x;
        auto window_end = window + 1;
        while (window_end != b.end() && window_end->first.x == bx) ++window_end;
        const bool same_x = bx == x;
        // Long doubles: squared distances of up to 2^65 stay exact, so a
        // corner exactly on a band end is on it at any coordinates.
        const long double dx = static_cast<long double>(bx) - x;
        for (size_t k = i; k < group_end; ++k) {
          const Record& c = a[k];
          const int32_t cy = c.first.y;
          // At the same x the partner lies strictly beyond c's y; further
          // right it may share c's y.
          auto report = [&](const Record& e, long double d) {
            if (same_tag_only && e.second != c.second) return;
            if (!option_.InBand(d)) return;
            const Arms arms = same_x            ? kHorizontalArms
                              : e.first.y == cy ? kVerticalArms
                                                : kBothArms;
            Report(c, e, arms, part);
          };
          if (upward) {
            auto e =
                same_x ? std::upper_bound(window, window_end, cy,
                                          [](int32_t y, const Record& r) { return y < r.first.y; })
                       : std::lower_bound(window, window_end, cy,
                                          [](const Record& r, int32_t y) { return r.first.y < y; });
            for (; e != window_end; ++e) {
              const long double dy = static_cast<long double>(e->first.y) - cy;
              const long double d = std::sqrt(dx * dx + dy * dy);
              if (d > upper + 1e-9L) break;
              report(*e, d);
            }
          } else {
            // From e.y >= c.y - upper (a partner at the same x may lie
            // exactly upper below) up to e.y <= c.y (e.y < c.y at the same x).
            auto e = std::upper_bound(window, window_end, static_cast<double>(cy) - upper - 1.0,
                                      [](double y, const Record& r) { return y < r.first.y; });
            for (; e != window_end && (e->first.y < cy || (!same_x && e->first.y == cy)); ++e) {
              const long double dy = static_cast<long double>(e->first.y) - cy;
              report(*e, std::sqrt(dx * dx + dy * dy));
            }
          }
        }
        window = window_end;
      }
      i = group_end;
    }
  };
  ScanInRanges(
      pool, a.size(), [&](size_t i) { return a[i].first.x != a[i - 1].first.x; }, scan, out);
}

void ManhattanC2CScanLine::Scan(DrcResult& out, ThreadPool* pool) {
  std::vector<SortJob<RecordVector>> jobs;
  for (CornerScanLine* line : {&up_, &down_}) {
    for (int k = 0; k < 4; ++k) jobs.push_back({&line->corners[k], &line->parts[k]});
  }
  SortJobs(pool, jobs, [](const Record& a, const Record& b) { return RecordLess(a, b); });
  for (const CornerScanLine* line : {&up_, &down_}) {
    if (option_.SameLayerTwice()) {
      // One layer fed once, paired with itself: any two shapes.
      ScanPair(*line, line->corners[0], line->corners[2], false, out, pool);
    } else if (!option_.second_layer_flag) {
      ScanPair(*line, line->corners[0], line->corners[2], option_.concave, out, pool);
    } else {
      ScanPair(*line, line->corners[0], line->corners[3], false, out, pool);
      ScanPair(*line, line->corners[1], line->corners[2], false, out, pool);
    }
  }
}

}  // namespace zoru2
