// A random generator of rotated layouts of abutting shapes, for the tests
// of the any-angle kernel and the block engine on seams.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "geometry/goa/goa.h"
#include "model/point.h"
#include "tests/support/simple_ring.h"

namespace zoru2::test {

// A random layout of abutting shapes turned by a random angle, built where
// it is turned: rows of boxes side by side (neighbours of equal, nested or
// end-sharing heights), caps standing on the boxes' tops and 45-degree pieces
// (triangles and chamfered boxes) hanging from their bottoms. A corner that
// lies on another shape's side before turning is put on that side's turned
// and rounded course, at the grid point nearest to it that lies within a
// tenth of a unit of its line, on either side: inside the other shape, the
// sides cross (or touch) and the rounding closes the seam; outside, the exact
// union keeps a gap narrower than a unit there, as klayout's merge does,
// unless a crossing elsewhere on the side makes the rounding close it. Rows
// lie far apart and caps and pieces keep 150 units from their box's ends, so
// the union has no other gap narrower than 100 units.
class AbuttingLayout {
 public:
  explicit AbuttingLayout(std::mt19937& rng) : rng_(rng) {
    std::uniform_real_distribution<double> turn(0, 2 * M_PI);
    std::uniform_int_distribution<int> origin(-60000, 60000);
    const double angle = turn(rng_);
    c_ = std::cos(angle);
    s_ = std::sin(angle);
    ox_ = origin(rng_);
    oy_ = origin(rng_);
    for (int row = 0; row < 3; ++row) AddRow(row * 12000.0);
  }
  // Boxes (the rows) and the caps and pieces, as polygons.
  const PolygonSet& boxes() const { return boxes_; }
  const PolygonSet& others() const { return others_; }
  PolygonSet all() const {
    PolygonSet set = boxes_;
    set.insert(set.end(), others_.begin(), others_.end());
    return set;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // A point of the layout's own frame, turned and rounded.
  Point<int> Place(double x, double y) const {
    return Point<int>(static_cast<int>(std::lround(ox_ + c_ * x - s_ * y)),
                      static_cast<int>(std::lround(oy_ + s_ * x + c_ * y)));
  }

  // The grid point nearest to h0 + t (h1 - h0) within a tenth of a unit of the
  // line h0 -> h1.
  static Point<int> OnSide(const Point<int>& h0, const Point<int>& h1, double t) {
    const double dx = double(h1.x) - h0.x, dy = double(h1.y) - h0.y;
    const double length = std::hypot(dx, dy);
    for (int k = 0;; ++k) {
      for (const int sign : {1, -1}) {
        const double u = t + sign * k / length;
        const Point<int> p(static_cast<int>(std::lround(h0.x + u * dx)),
                           static_cast<int>(std::lround(h0.y + u * dy)));
        if (std::fabs(dx * (p.y - h0.y) - dy * (p.x - h0.x)) < 0.1 * length) return p;
      }
    }
  }

  struct Box {
    double x0, x1, y0, y1;
    Point<int> ll, ul, ur, lr;  // turned corners
  };

  void AddRow(double base) {
    std::vector<Box> row;
    double x = 0;
    for (int k = Pick(4, 8); k > 0; --k) {
      Box b;
      b.x0 = x;
      b.x1 = x + Pick(600, 3000);
      if (row.empty()) {
        b.y0 = base + Pick(0, 400);
        b.y1 = b.y0 + Pick(800, 2000);
      } else {
        const Box& p = row.back();
        int kind = Pick(0, 3);
        if (kind == 1 && p.y1 - p.y0 < 1000) kind = 2;
        switch (kind) {
          case 0:  // same height: the shared corners coincide
            b.y0 = p.y0;
            b.y1 = p.y1;
            break;
          case 1:  // nested in the neighbour's side
            b.y0 = p.y0 + Pick(100, 300);
            b.y1 = p.y1 - Pick(100, 300);
            break;
          case 2:  // holding the neighbour's side
            b.y0 = p.y0 - Pick(100, 300);
            b.y1 = p.y1 + Pick(100, 300);
            break;
          default:  // the same bottom, another top
            b.y0 = p.y0;
            b.y1 = p.y1 + Pick(-300, 300);
            if (b.y1 == p.y1 || b.y1 - b.y0 < 500) b.y1 = p.y1 + 50;
            break;
        }
      }
      b.ll = Place(b.x0, b.y0);
      b.ul = Place(b.x0, b.y1);
      b.ur = Place(b.x1, b.y1);
      b.lr = Place(b.x1, b.y0);
      if (!row.empty()) Abut(row.back(), b);
      row.push_back(b);
      x = b.x1;
    }
    for (const Box& b : row) {
      boxes_.push_back({Clockwise({b.ll, b.ul, b.ur, b.lr})});
      if (Pick(0, 2) != 0) AddCap(b);
      if (Pick(0, 2) != 0) AddPiece(b);
    }
  }

  // The shorter of two touching sides gets its corners on the longer one.
  static void Abut(Box& left, Box& right) {
    if (right.y0 >= left.y0 && right.y1 <= left.y1) {
      OntoSide(right.ll, right.ul, right.y0, right.y1, left.lr, left.ur, left.y0, left.y1);
    } else {
      // The right box's side holds the left one's: the left box's corners
      // move.
      OntoSide(left.lr, left.ur, left.y0, left.y1, right.ll, right.ul, right.y0, right.y1);
    }
  }

  // Puts the ends c0 and c1 of a side spanning [y0, y1] onto the side h0-h1
  // that spans [h_y0, h_y1] and holds it: an end at the same height as the
  // longer side's end becomes that end.
  static void OntoSide(Point<int>& c0, Point<int>& c1, double y0, double y1, const Point<int>& h0,
                       const Point<int>& h1, double h_y0, double h_y1) {
    c0 = y0 > h_y0 ? OnSide(h0, h1, (y0 - h_y0) / (h_y1 - h_y0)) : h0;
    c1 = y1 < h_y1 ? OnSide(h0, h1, (y1 - h_y0) / (h_y1 - h_y0)) : h1;
  }

  // A box standing on the top side, 150 units or more from its ends.
  void AddCap(const Box& b) {
    if (b.x1 - b.x0 < 600) return;
    const double x0 = b.x0 + Pick(150, int(b.x1 - b.x0) / 2 - 150);
    const double x1 = x0 + Pick(100, int(b.x1 - x0) - 150);
    const double top = b.y1 + Pick(200, 800);
    const auto t = [&b](double x) { return (x - b.x0) / (b.x1 - b.x0); };
    others_.push_back({Clockwise(
        {OnSide(b.ul, b.ur, t(x0)), Place(x0, top), Place(x1, top), OnSide(b.ul, b.ur, t(x1))})});
  }

  // A 45-degree triangle (its long side or a leg on the bottom side) or a
  // box with chamfered lower corners, hanging from the bottom side.
  void AddPiece(const Box& b) {
    if (b.x1 - b.x0 < 600) return;
    const double x0 = b.x0 + Pick(150, int(b.x1 - b.x0) / 2 - 150);
    const double x1 = x0 + 2 * Pick(50, int(b.x1 - x0 - 150) / 2);
    const double w = x1 - x0;
    const auto t = [&b](double x) { return (x - b.x0) / (b.x1 - b.x0); };
    const Point<int> left = OnSide(b.ll, b.lr, t(x0));
    const Point<int> right = OnSide(b.ll, b.lr, t(x1));
    switch (Pick(0, 2)) {
      case 0:
        others_.push_back({Clockwise({left, right, Place(x0 + w / 2, b.y0 - w / 2)})});
        break;
      case 1:
        others_.push_back({Clockwise({left, right, Place(x0, b.y0 - w)})});
        break;
      default: {
        const double d = w / 4, h = b.y0 - Pick(int(w / 2), int(w) + 200);
        others_.push_back({Clockwise({left, right, Place(x1, h + d), Place(x1 - d, h),
                                          Place(x0 + d, h), Place(x0, h + d)})});
        break;
      }
    }
  }

  std::mt19937& rng_;
  double c_ = 1, s_ = 0, ox_ = 0, oy_ = 0;
  PolygonSet boxes_;
  PolygonSet others_;
};

}  // namespace zoru2::test
