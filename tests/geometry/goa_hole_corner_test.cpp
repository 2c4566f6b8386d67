// goa::Hole on voids closed by solids that meet only at corners: solid joins
// at corners, so a void whose enclosing polygons touch one another only at
// points is a hole (klayout's holes agree: area 100 on each closed case).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2::test {
namespace {

struct CornerCase {
  const char* name;
  std::vector<Ring> boxes;  // the solid, one box a polygon
  int64_t twice_area;       // of all holes together
  size_t holes;
};

// A 30 x 30 frame around the void [10,20]^2, its corner squares taken out
// (notches) so that sides meet the void only at its corners.
const std::vector<CornerCase>& Cases() {
  static const std::vector<CornerCase> cases = {
      {"notches at two opposite corners: two L shapes touching twice",
       {BoxCw(10, 0, 30, 10), BoxCw(20, 10, 30, 20), BoxCw(0, 10, 10, 30), BoxCw(10, 20, 20, 30)},
       200,
       1},
      {"notches at the two lower corners: a U and a bar touching twice",
       {BoxCw(10, 0, 20, 10), BoxCw(0, 10, 10, 30), BoxCw(10, 20, 20, 30), BoxCw(20, 10, 30, 30)},
       200,
       1},
      {"notches at all four corners: four bars touching at four points",
       {BoxCw(10, 0, 20, 10), BoxCw(0, 10, 10, 20), BoxCw(20, 10, 30, 20), BoxCw(10, 20, 20, 30)},
       200,
       1},
      {"one notch: the void meets the outline at one corner",
       {BoxCw(0, 0, 30, 10), BoxCw(0, 10, 10, 30), BoxCw(10, 20, 20, 30), BoxCw(20, 10, 30, 20)},
       200,
       1},
      {"two L shapes touching once enclose nothing",
       {BoxCw(10, 0, 30, 10), BoxCw(0, 10, 10, 30)},
       0,
       0},
      {"a plain frame: the void is the frame's own hole, found once",
       {BoxCw(0, 0, 30, 10), BoxCw(0, 20, 30, 30), BoxCw(0, 10, 10, 20), BoxCw(20, 10, 30, 20),
        BoxCw(30, 30, 40, 40)},
       200,
       1},
  };
  return cases;
}

TEST(GoaHoleCornerTest, VoidsClosedAtCorners) {
  goa::GetHoleInPolygonsParams plain;
  goa::GetHoleInPolygonsParams with_islands;
  with_islands.drop_holes_with_islands = true;
  goa::GetHoleInPolygonsParams sized;
  sized.filter_area = true;
  sized.min_area = 100;
  sized.max_area = 100;
  for (const CornerCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (const auto* params : {&plain, &with_islands, &sized}) {
      PtrSetBuilder in;
      for (const Ring& box : c.boxes) in.Add({box});
      PolygonSet holes;
      goa::Hole(in.set(), *params, holes);
      int64_t twice_area = 0;
      size_t rings = 0;
      for (const auto& polygon : holes) {
        for (const Ring& ring : polygon) {
          twice_area += TwiceAreaCw(ring);
          ++rings;
        }
      }
      EXPECT_EQ(twice_area, c.twice_area);
      EXPECT_EQ(rings, c.holes);
    }
  }
}

}  // namespace
}  // namespace zoru2::test
