#ifndef ZORU_TESTS_MODEL_CLIP_ORACLE_H_
#define ZORU_TESTS_MODEL_CLIP_ORACLE_H_

// An independent account of cutting one polygon at a region border, for the
// clip tests: the pieces that goa::Intersect gives, each written in a
// canonical text form that does not depend on where a ring starts or which
// way it runs, so pieces stored by the cell filter can be compared with
// them exactly.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "model/box.h"
#include "model/polygon.h"
#include "model/ring_clean.h"

namespace zoru2::test {

using PieceRing = std::vector<Point<int>>;

// Twice the signed area (positive counter-clockwise, y up), exact.
inline __int128 TwiceSignedArea(const PieceRing& r) {
  __int128 s = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const Point<int>& a = r[i];
    const Point<int>& b = r[(i + 1) % r.size()];
    s += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return s;
}

inline PieceRing FullRing(const Polygon<int>& p) {
  PieceRing ring;
  for (uint64_t i = 0; i < p.VertexCount(); ++i) ring.push_back(p.Vertex(i));
  return ring;
}

inline PieceRing Clockwise(PieceRing ring) {
  if (TwiceSignedArea(ring) > 0) std::reverse(ring.begin(), ring.end());
  return ring;
}

// A rectangle prints as its box; any other ring, cleaned, clockwise and
// started at its least point (x, then y), as "ring(x,y)(x,y)...". A ring
// that cleans to nothing prints as "".
inline std::string PieceText(PieceRing ring) {
  unsigned n = static_cast<unsigned>(ring.size());
  RemoveDuplicateAndCollinearPoint(ring.data(), n);
  ring.resize(n);
  if (ring.size() < 3) return "";
  ring = Clockwise(std::move(ring));
  std::ostringstream os;
  if (ring.size() == 4) {
    const Box<int> box = GetBoundingBox(ring.data(), 4);
    if (int64_t{box.high.x - box.low.x} * (box.high.y - box.low.y) * 2 ==
        std::abs(static_cast<int64_t>(TwiceSignedArea(ring)))) {
      os << box;
      return os.str();
    }
  }
  const auto least = std::min_element(ring.begin(), ring.end(), [](const auto& a, const auto& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  std::rotate(ring.begin(), least, ring.end());
  os << "ring";
  for (const Point<int>& p : ring) os << '(' << p.x << ',' << p.y << ')';
  return os.str();
}

// The pieces of the polygon inside the region by goa::Intersect (which reads
// clockwise rings as solid, so the ring is turned clockwise first). Each
// piece is one polygon: a ring cut from a ring without holes gets none;
// a piece with holes is reported as "holes".
inline std::vector<std::string> OraclePieces(const Polygon<int>& polygon, const Box<int>& region) {
  std::vector<std::string> out;
  if (polygon.IsEmpty()) return out;
  PieceRing ring = Clockwise(FullRing(polygon));
  PolygonPtrSet in{{&ring}};
  PolygonSet result;
  goa::Intersect(in, region, result);
  for (auto& piece : result) {
    if (piece.size() != 1) {
      out.push_back("holes");
      continue;
    }
    std::string text = PieceText(piece[0]);
    if (!text.empty()) out.push_back(text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_MODEL_CLIP_ORACLE_H_
