#include "model/ring_clean.h"

#include <cstdint>

namespace zoru2 {

namespace {

// The cross product of (r - prev) and (s - r) is zero. 32-bit coordinates
// give differences of up to 33 bits, whose products need more than 64.
bool Collinear(const Point<int>& prev, const Point<int>& r, const Point<int>& s) {
  const __int128 ax = static_cast<int64_t>(r.x) - prev.x;
  const __int128 ay = static_cast<int64_t>(r.y) - prev.y;
  const __int128 bx = static_cast<int64_t>(s.x) - r.x;
  const __int128 by = static_cast<int64_t>(s.y) - r.y;
  return bx * ay == by * ax;
}

// The path turns back at r: the step into r and the step out of it point in
// opposite directions.
bool TurnsBack(const Point<int>& prev, const Point<int>& r, const Point<int>& s) {
  const __int128 ax = static_cast<int64_t>(r.x) - prev.x;
  const __int128 ay = static_cast<int64_t>(r.y) - prev.y;
  const __int128 bx = static_cast<int64_t>(s.x) - r.x;
  const __int128 by = static_cast<int64_t>(s.y) - r.y;
  return ax * bx + ay * by < 0;
}

// Keeps the first of each run of equal consecutive points.
unsigned RemoveConsecutiveDuplicates(Point<int>* points, unsigned count) {
  if (count == 0) return 0;
  unsigned w = 0;
  for (unsigned i = 1; i < count; ++i) {
    if (points[i] != points[w]) points[++w] = points[i];
  }
  return w + 1;
}

// One collinearity pass over a ring of n > 2 points. Returns the new count
// and whether a point was dropped.
unsigned CollinearPass(Point<int>* points, unsigned n, bool& dropped) {
  unsigned r = 0;
  Point<int> prev = points[n - 1];
  dropped = false;
  for (unsigned s = 1; s < n; ++s) {
    if (Collinear(prev, points[r], points[s])) {
      points[r] = points[s];
      dropped = true;
    } else {
      prev = points[r];
      points[++r] = points[s];
    }
  }
  unsigned m = r + 1;
  // The wrap-around: the last kept point between its predecessor and the
  // (possibly replaced) first point.
  if (m > 2 && Collinear(prev, points[r], points[0])) {
    --m;
    dropped = true;
  }
  return m;
}

}  // namespace

template <>
void RemoveDuplicateAndCollinearPoint<int>(Point<int>* points, unsigned& count) {
  if (count <= 2) return;
  unsigned n = RemoveConsecutiveDuplicates(points, count);
  if (n > 1 && points[n - 1] == points[0]) --n;
  bool dropped = true;
  while (n > 2 && dropped) n = CollinearPass(points, n, dropped);
  count = n <= 2 ? 0 : n;
}

template <>
void FilterPath<int>(Point<int>* points, unsigned& count) {
  if (count <= 1) return;
  unsigned n = RemoveConsecutiveDuplicates(points, count);
  if (n >= 3) {
    unsigned m = 1;  // the current middle point; points[m - 1] is prev
    for (unsigned s = 2; s < n; ++s) {
      const Point<int>& prev = points[m - 1];
      if (Collinear(prev, points[m], points[s]) && !TurnsBack(prev, points[m], points[s])) {
        points[m] = points[s];
      } else {
        points[++m] = points[s];
      }
    }
    n = m + 1;
  }
  count = n;
}

}  // namespace zoru2
