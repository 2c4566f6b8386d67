#include "drc/general_scanner.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <set>
#include <tuple>

#include "drc/drc_parallel.h"
#include "drc/outline.h"
#include "drc/shape_feed.h"

namespace zoru2 {

namespace {

using Wide = __int128;

struct Vec {
  int64_t x;
  int64_t y;
};

Vec Sub(const Point<int>& a, const Point<int>& b) {
  return Vec{int64_t{a.x} - b.x, int64_t{a.y} - b.y};
}
Wide Cross(const Vec& a, const Vec& b) { return Wide{a.x} * b.y - Wide{a.y} * b.x; }
Wide Dot(const Vec& a, const Vec& b) { return Wide{a.x} * b.x + Wide{a.y} * b.y; }

// Both values strictly on one side (both positive or both negative).
bool StrictlyOneSide(Wide a, Wide b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

// Beside the segment the squared distance comes from the exact cross
// product (cross^2 / |B - A|^2): the difference |P - A|^2 - t^2 / |B - A|^2
// cancels once |P - A| is far larger than the distance, losing pairs that
// lie exactly on a band end. Long doubles keep the result within the band
// tolerance at any 32-bit coordinates.
long double PointSegmentSquared(const Point<int>& p, const Point<int>& a, const Point<int>& b) {
  const Vec ap = Sub(p, a);
  const Vec ab = Sub(b, a);
  const Wide t = Dot(ap, ab);
  if (t <= 0) return static_cast<long double>(Dot(ap, ap));
  const Wide len2 = Dot(ab, ab);
  if (t < len2) {
    const long double cross = static_cast<long double>(Cross(ab, ap));
    return cross * cross / static_cast<long double>(len2);
  }
  const Vec bp = Sub(p, b);
  return static_cast<long double>(Dot(bp, bp));
}

bool SegmentsMeet(const Point<int>& a0, const Point<int>& a1, const Point<int>& b0,
                  const Point<int>& b1) {
  if (std::max(a0.x, a1.x) < std::min(b0.x, b1.x) || std::max(b0.x, b1.x) < std::min(a0.x, a1.x) ||
      std::max(a0.y, a1.y) < std::min(b0.y, b1.y) || std::max(b0.y, b1.y) < std::min(a0.y, a1.y)) {
    return false;
  }
  const Vec da = Sub(a1, a0);
  const Vec db = Sub(b1, b0);
  if (StrictlyOneSide(Cross(da, Sub(b0, a0)), Cross(da, Sub(b1, a0)))) return false;
  if (StrictlyOneSide(Cross(db, Sub(a0, b0)), Cross(db, Sub(a1, b0)))) return false;
  return true;
}

// Whether the other arm's end points, against the line of `base` (crosses
// c0 and c1), leave the pair possible: with the concave flag clear both on
// the material side (at most 0, not both 0) rules it out, with the flag set
// both outside (positive).
bool SidesAllow(Wide c0, Wide c1, bool concave) {
  if (c0 == 0 && c1 == 0) return true;
  if (concave) return !(c0 > 0 && c1 > 0);
  return !(c0 <= 0 && c1 <= 0);
}

// Projections of b0 and b1 onto the line of a0 -> a1, from a0, in length
// units: the facing overlap of the two opposite segments.
bool ProjectionOverlaps(const Point<int>& a0, const Point<int>& a1, const Point<int>& b0,
                        const Point<int>& b1) {
  const Vec d = Sub(a1, a0);
  const double len = std::sqrt(static_cast<double>(Dot(d, d)));
  if (len <= 0.0) return false;
  const double t0 = static_cast<double>(Dot(Sub(b0, a0), d)) / len;
  const double t1 = static_cast<double>(Dot(Sub(b1, a0), d)) / len;
  return t0 > 1e-9 && t1 < len - 1e-9 && std::min(t0, len) - std::max(t1, 0.0) > 1e-9;
}

// Two arms (e0 -> e1 of the first corner, c0 -> c1 of the second) run
// alongside each other: opposite directions, neither wholly behind the
// other, overlapping in projection.
bool ArmsPair(const Point<int>& e0, const Point<int>& e1, const Point<int>& c0,
              const Point<int>& c1, bool concave) {
  const Vec de = Sub(e1, e0);
  const Vec dc = Sub(c1, c0);
  if (Dot(de, dc) >= 0) return false;
  if (!SidesAllow(Cross(dc, Sub(e0, c0)), Cross(dc, Sub(e1, c0)), concave)) return false;
  if (!SidesAllow(Cross(de, Sub(c0, e0)), Cross(de, Sub(c1, e0)), concave)) return false;
  return ProjectionOverlaps(e0, e1, c0, c1) || ProjectionOverlaps(c0, c1, e0, e1);
}

// U: the upper bound rounded up to an integer (0.5 gives 1).
int64_t Reach(double upper) {
  if (!(upper > 0.0)) return 0;
  if (upper >= 4294967295.0) return 4294967295LL;
  return static_cast<int64_t>(std::ceil(upper));
}

bool PointLess(const Point<int>& a, const Point<int>& b) {
  return a.x != b.x ? a.x < b.x : a.y < b.y;
}

}  // namespace

long double SegmentDistance(const Point<int>& a0, const Point<int>& a1, const Point<int>& b0,
                            const Point<int>& b1) {
  if (SegmentsMeet(a0, a1, b0, b1)) return 0.0L;
  const long double d =
      std::min(std::min(PointSegmentSquared(a0, b0, b1), PointSegmentSquared(a1, b0, b1)),
               std::min(PointSegmentSquared(b0, a0, a1), PointSegmentSquared(b1, a0, a1)));
  return std::sqrt(d);
}

// ---------------------------------------------------------------------------
// Corners

void Scanner<Corner>::InsertBox(const Box<int>& box, bool layer_bit, uint32_t index) {
  if (option_.concave || !box.IsValid()) return;
  const uint32_t tag = DrcTag(index, layer_bit);
  const Point<int> lb(box.low.x, box.low.y), lt(box.low.x, box.high.y), rt(box.high.x, box.high.y),
      rb(box.high.x, box.low.y);
  records_.push_back({Corner{lb, lt, rt}, tag});
  records_.push_back({Corner{lt, rt, rb}, tag});
  records_.push_back({Corner{rt, rb, lb}, tag});
  records_.push_back({Corner{rb, lb, lt}, tag});
}

void Scanner<Corner>::InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index) {
  DrcOutline outline;
  NormaliseOutline(polygon, outline);
  const uint32_t tag = DrcTag(index, layer_bit);
  for (const auto& p : outline) {
    for (const auto& ring : p) {
      const size_t n = ring.size();
      for (size_t i = 0; i < n; ++i) {
        const Point<int>& p0 = ring[i];
        const Point<int>& p1 = ring[(i + 1) % n];
        const Point<int>& p2 = ring[(i + 2) % n];
        const Wide cross = Cross(Sub(p1, p0), Sub(p2, p1));
        if (cross == 0) continue;
        if ((cross < 0) != option_.concave) records_.push_back({Corner{p0, p1, p2}, tag});
      }
    }
  }
}

void Scanner<Corner>::Append(Scanner&& other) { TakeRecords(parts_, other.records_, other.parts_); }

void Scanner<Corner>::TestPair(const Record& er, const Record& cr, DrcResult& out) const {
  if (!option_.TagsPair(er.second, cr.second)) return;
  const Corner& e = er.first;
  const Corner& c = cr.first;
  const Vec ec = Sub(c.point, e.point);
  const Vec ce = Sub(e.point, c.point);
  if (ec.x == 0 && ec.y == 0) return;
  // Each arm must point away from the other corner. An arm square to the
  // line between the corners is the boundary: the pair counts only when each
  // corner has one such arm and the two run to opposite sides of that line.
  // Their projections then meet in one point, which the edge check leaves
  // out, and they are the only arms reported.
  const Vec arms[4] = {Sub(e.prev, e.point), Sub(e.next, e.point), Sub(c.prev, c.point),
                       Sub(c.next, c.point)};
  const Wide dots[4] = {Dot(arms[0], ec), Dot(arms[1], ec), Dot(arms[2], ce), Dot(arms[3], ce)};
  int square_e = -1;
  int square_c = -1;
  for (int k = 0; k < 4; ++k) {
    if (dots[k] > 0) return;
    if (dots[k] == 0) (k < 2 ? square_e : square_c) = k;
  }
  if ((square_e < 0) != (square_c < 0)) return;
  if (square_e >= 0 && !StrictlyOneSide(Cross(ec, arms[square_e]), -Cross(ec, arms[square_c]))) {
    return;
  }
  if (ArmsPair(e.prev, e.point, c.prev, c.point, option_.concave) &&
      option_.InBand(SegmentDistance(e.prev, e.point, c.prev, c.point))) {
    return;
  }
  if (ArmsPair(e.point, e.next, c.point, c.next, option_.concave) &&
      option_.InBand(SegmentDistance(e.point, e.next, c.point, c.next))) {
    return;
  }
  const long double d = std::sqrt(static_cast<long double>(Dot(ec, ec)));
  if (!option_.InBand(d)) return;
  if (square_e >= 0) {
    out.emplace_back(square_e == 0 ? Edge<int>{e.prev, e.point} : Edge<int>{e.point, e.next},
                     square_c == 2 ? Edge<int>{c.prev, c.point} : Edge<int>{c.point, c.next});
    return;
  }
  out.emplace_back(Edge<int>{e.prev, e.point}, Edge<int>{c.prev, c.point});
  out.emplace_back(Edge<int>{e.point, e.next}, Edge<int>{c.point, c.next});
}

void Scanner<Corner>::Scan(DrcResult& out, ThreadPool* pool) {
  SortJobs(pool, std::vector<SortJob<RecordVector>>{{&records_, &parts_}},
           [](const Record& a, const Record& b) {
             if (a.first.point != b.first.point) return PointLess(a.first.point, b.first.point);
             if (a.second != b.second) return a.second < b.second;
             if (a.first.prev != b.first.prev) return PointLess(a.first.prev, b.first.prev);
             return PointLess(a.first.next, b.first.next);
           });
  if (records_.empty()) return;
  const int64_t reach = Reach(option_.upper);
  const RecordVector& r = records_;
  auto scan = [&](size_t begin, size_t end, DrcResult& part) {
    // The window: earlier corners within the reach in x, by (y, index).
    std::set<std::pair<int64_t, size_t>> window;
    const int64_t first_x = r[begin].first.point.x;
    size_t tail =
        std::lower_bound(r.begin(), r.begin() + begin, first_x - reach,
                         [](const Record& a, int64_t x) { return int64_t{a.first.point.x} < x; }) -
        r.begin();
    for (size_t j = tail; j < begin; ++j) window.emplace(r[j].first.point.y, j);
    for (size_t i = begin; i < end; ++i) {
      const int64_t x = r[i].first.point.x;
      while (tail < i && int64_t{r[tail].first.point.x} < x - reach) {
        window.erase({r[tail].first.point.y, tail});
        ++tail;
      }
      const int64_t y = r[i].first.point.y;
      for (auto it = window.lower_bound({y - reach, 0});
           it != window.end() && it->first <= y + reach; ++it) {
        TestPair(r[it->second], r[i], part);
      }
      window.emplace(y, i);
    }
  };
  ScanInRanges(
      pool, r.size(), [&](size_t i) { return r[i].first.point.x != r[i - 1].first.point.x; }, scan,
      out);
}

// ---------------------------------------------------------------------------
// Segments

void Scanner<Segment>::InsertBox(const Box<int>& box, bool layer_bit, uint32_t index) {
  if (!box.IsValid()) return;
  const uint32_t tag = DrcTag(index, layer_bit);
  const Point<int> lb(box.low.x, box.low.y), lt(box.low.x, box.high.y), rt(box.high.x, box.high.y),
      rb(box.high.x, box.low.y);
  records_.push_back({Segment{lb, lt, 0, 0, 4}, tag});
  records_.push_back({Segment{lt, rt, 0, 1, 4}, tag});
  records_.push_back({Segment{rt, rb, 0, 2, 4}, tag});
  records_.push_back({Segment{rb, lb, 0, 3, 4}, tag});
}

void Scanner<Segment>::InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index) {
  DrcOutline outline;
  NormaliseOutline(polygon, outline);
  const uint32_t tag = DrcTag(index, layer_bit);
  uint32_t ring_serial = 0;
  for (const auto& p : outline) {
    for (const auto& ring : p) {
      const uint32_t n = static_cast<uint32_t>(ring.size());
      // The closing segment first, then the others in ring order.
      records_.push_back({Segment{ring[n - 1], ring[0], ring_serial, 0, n}, tag});
      for (uint32_t i = 0; i + 1 < n; ++i) {
        records_.push_back({Segment{ring[i], ring[i + 1], ring_serial, i + 1, n}, tag});
      }
      ++ring_serial;
    }
  }
}

void Scanner<Segment>::Append(Scanner&& other) {
  TakeRecords(parts_, other.records_, other.parts_);
}

void Scanner<Segment>::TestPair(const Record& wr, const Record& sr, DrcResult& out) const {
  if (!option_.TagsPair(wr.second, sr.second)) return;
  const Segment& w = wr.first;
  const Segment& s = sr.first;
  if (wr.second == sr.second && w.ring == s.ring) {
    const uint32_t n = s.ring_size;
    if (w.position == (s.position + 1) % n || s.position == (w.position + 1) % n) return;
  }
  const Vec ds = Sub(s.end, s.start);
  const Vec dw = Sub(w.end, w.start);
  if (Dot(ds, dw) >= 0) return;
  if (!SidesAllow(Cross(ds, Sub(w.start, s.start)), Cross(ds, Sub(w.end, s.start)),
                  option_.concave)) {
    return;
  }
  if (!SidesAllow(Cross(dw, Sub(s.start, w.start)), Cross(dw, Sub(s.end, w.start)),
                  option_.concave)) {
    return;
  }
  if (!ProjectionOverlaps(w.start, w.end, s.start, s.end) &&
      !ProjectionOverlaps(s.start, s.end, w.start, w.end)) {
    return;
  }
  const long double d = SegmentDistance(w.start, w.end, s.start, s.end);
  if (!option_.InBand(d)) return;
  out.emplace_back(Edge<int>{w.start, w.end}, Edge<int>{s.start, s.end});
}

void Scanner<Segment>::Scan(DrcResult& out, ThreadPool* pool) {
  auto lx = [](const Segment& s) { return std::min(s.start.x, s.end.x); };
  auto hx = [](const Segment& s) { return std::max(s.start.x, s.end.x); };
  auto ly = [](const Segment& s) { return std::min(s.start.y, s.end.y); };
  auto hy = [](const Segment& s) { return std::max(s.start.y, s.end.y); };
  SortJobs(
      pool, std::vector<SortJob<RecordVector>>{{&records_, &parts_}},
      [&](const Record& a, const Record& b) {
        return std::make_tuple(lx(a.first), ly(a.first), a.second, a.first.ring, a.first.position) <
               std::make_tuple(lx(b.first), ly(b.first), b.second, b.first.ring, b.first.position);
      });
  if (records_.empty()) return;
  const int64_t reach = Reach(option_.upper);
  // Segments taller than this are kept apart and tested by y overlap one
  // by one, so that the y-ordered window can stop its search early.
  const int64_t tall = std::max<int64_t>(4 * reach, 4096);
  const RecordVector& r = records_;
  auto scan = [&](size_t begin, size_t end, DrcResult& part) {
    std::set<std::pair<int64_t, size_t>> window;  // short segments by (low y, index)
    std::vector<size_t> tall_window;              // tall segments, in index order
    using Expiry = std::pair<int64_t, size_t>;    // (high x, index), least first
    std::priority_queue<Expiry, std::vector<Expiry>, std::greater<Expiry>> expiry;
    auto add = [&](size_t j) {
      const Segment& s = r[j].first;
      if (int64_t{hy(s)} - ly(s) > tall) {
        tall_window.push_back(j);
      } else {
        window.emplace(ly(s), j);
        expiry.emplace(hx(s), j);
      }
    };
    const int64_t first_x = lx(r[begin].first);
    for (size_t j = 0; j < begin; ++j) {
      if (int64_t{hx(r[j].first)} >= first_x - reach) add(j);
    }
    int64_t current = INT64_MIN;
    for (size_t i = begin; i < end; ++i) {
      const Segment& s = r[i].first;
      const int64_t a = lx(s);
      if (a != current) {
        current = a;
        while (!expiry.empty() && expiry.top().first < a - reach) {
          const size_t j = expiry.top().second;
          expiry.pop();
          window.erase({ly(r[j].first), j});
        }
        size_t kept = 0;
        for (size_t j : tall_window) {
          if (int64_t{hx(r[j].first)} >= a - reach) tall_window[kept++] = j;
        }
        tall_window.resize(kept);
      }
      const int64_t y0 = int64_t{ly(s)} - reach;
      const int64_t y1 = int64_t{hy(s)} + reach;
      for (auto it = window.lower_bound({y0 - tall, 0}); it != window.end() && it->first <= y1;
           ++it) {
        if (int64_t{hy(r[it->second].first)} >= y0) TestPair(r[it->second], r[i], part);
      }
      for (size_t j : tall_window) {
        const Segment& w = r[j].first;
        if (int64_t{hy(w)} >= y0 && int64_t{ly(w)} <= y1) TestPair(r[j], r[i], part);
      }
      add(i);
    }
  };
  ScanInRanges(
      pool, r.size(), [&](size_t i) { return lx(r[i].first) != lx(r[i - 1].first); }, scan, out);
}

}  // namespace zoru2
