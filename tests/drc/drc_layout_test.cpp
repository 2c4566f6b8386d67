// Layout::Drc: the status codes, the shape walk (indexes, transformations,
// hierarchy), a brute-force oracle over every pair on random hierarchical
// layouts for every option combination, and one thread against eight.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drc/drc.h"
#include "drc/drc_option.h"
#include "drc/general_scanner.h"
#include "drc/outline.h"
#include "drc/shape_feed.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::AddPath;
using test::AddPolygon;
using test::AddRepeatedBox;
using test::AddText;
using test::Array;
using test::ArrayAt;
using test::ArrayWith;
using test::At;
using test::B;
using test::Trans;
using test::With;

using Pair = std::pair<Edge<int>, Edge<int>>;

const Layer kA{1, 0};
const Layer kB{2, 0};

DrcOption Option(double lower, bool li, double upper, bool ui, bool e2e, bool concave,
                 bool two_layers) {
  DrcOption o;
  o.first_layer = kA;
  o.second_layer = kB;
  o.second_layer_flag = two_layers;
  o.lower = lower;
  o.upper = upper;
  o.lower_inclusive = li;
  o.upper_inclusive = ui;
  o.edge_to_edge = e2e;
  o.concave = concave;
  return o;
}

// --- Status codes -------------------------------------------------------------

TEST(DrcEntryTest, StatusCodes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  AddBox(*top, kA, B(0, 0, 10, 10));
  AddBox(*top, kA, B(15, 0, 25, 10));
  const Pair sentinel{Edge<int>{{1, 2}, {3, 4}}, Edge<int>{{5, 6}, {7, 8}}};
  // The option is tested before the top cell.
  for (const DrcOption& bad : {Option(nan, true, 10, true, true, false, false),
                               Option(0, true, nan, true, true, false, false),
                               Option(-1, true, 10, true, true, false, false),
                               Option(10, true, 5, true, true, false, false),
                               Option(5, true, 5, false, true, false, false)}) {
    DrcResult out{sentinel};
    EXPECT_EQ(layout.Drc(bad, out), kInvalidArgument);
    EXPECT_EQ(out, DrcResult{sentinel});
  }
  DrcResult out{sentinel};
  EXPECT_EQ(layout.Drc(Option(0, true, 10, true, true, false, false), out), kNoTopCell);
  EXPECT_EQ(out, DrcResult{sentinel});
  ASSERT_EQ(layout.SetTopCell("TOP"), kSuccess);
  // Results are appended, also by a second call.
  EXPECT_EQ(layout.Drc(Option(0, true, 10, true, true, false, false), out), kSuccess);
  EXPECT_EQ(layout.Drc(Option(0, true, 10, true, true, false, false), out), kSuccess);
  const Pair found{Edge<int>{{10, 0}, {10, 10}}, Edge<int>{{15, 0}, {15, 10}}};
  EXPECT_EQ(out, (DrcResult{sentinel, found, found}));
  // A layer without shapes completes with nothing.
  DrcOption empty = Option(0, true, 10, true, false, false, false);
  empty.first_layer = {9, 9};
  DrcResult none;
  EXPECT_EQ(layout.Drc(empty, none), kSuccess);
  EXPECT_TRUE(none.empty());
}

// --- The shape walk -------------------------------------------------------------

struct RecordingSink {
  struct Item {
    bool box;
    uint32_t index;
    Box<int> bounds;
  };
  std::vector<Item> items;
  void InsertBox(const Box<int>& box, bool, uint32_t index) { items.push_back({true, index, box}); }
  void InsertPolygon(Polygon<int> polygon, bool, uint32_t index) {
    items.push_back({false, index, polygon.BoundingBox()});
  }
};

// Two polygons 5 apart whose sides span more than 3e9 units on both axes:
// the corner test at each vertex multiplies such spans, which pass 64 bits.
// The check finds what it finds on a low copy of the same two (spanning 100
// in y), for every kind of check.
TEST(DrcEntryTest, PolygonsSpanningMostOfTheRange) {
  constexpr int kLow = -2147483646, kHigh = 2147483646, kGapAt = 1000000000;
  const auto build = [&](int y0, int y1) {
    auto layout = std::make_unique<Layout>();
    Cell* top = layout->GetOrCreateCell("TOP", true);
    AddPolygon(*top, kA, {{kLow, y0}, {kLow, y1}, {kGapAt, y1}, {kGapAt, y0}});
    AddPolygon(*top, kA, {{kGapAt + 5, y0}, {kGapAt + 5, y1}, {kHigh, y1}, {kHigh, y0}});
    EXPECT_EQ(layout->SetTopCell("TOP"), kSuccess);
    return layout;
  };
  const std::unique_ptr<Layout> tall = build(kLow, kHigh);
  const std::unique_ptr<Layout> low = build(0, 100);
  for (const bool e2e : {false, true}) {
    for (const bool concave : {false, true}) {
      SCOPED_TRACE(std::string(e2e ? "edge" : "corner") + (concave ? " concave" : " convex"));
      const DrcOption option = Option(0, true, 10, true, e2e, concave, false);
      DrcResult from_tall, from_low;
      ASSERT_EQ(tall->Drc(option, from_tall), kSuccess);
      ASSERT_EQ(low->Drc(option, from_low), kSuccess);
      EXPECT_EQ(from_tall.size(), from_low.size());
    }
  }
}

TEST(DrcWalkTest, IndexesAndTransformations) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  // Repeated polygon of three copies first, then a text, then a box.
  std::vector<Point<int>> square = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  top->GetShapesForWrite(kA).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Polygon<int>(square.data(), 4), Repetition(HorizontalVectorInfo({0, 10, 20})));
  AddText(*top, kA, "label", 0, 0);
  AddBox(*top, kA, B(100, 100, 101, 101));
  // A box placed through a quarter turn: low/high order.
  AddBox(*child, kA, B(1, 2, 5, 3));
  top->InsertInstance(With(child, Trans(0, 0, 1.0, 1)));
  layout.SetTopCell("TOP");
  RecordingSink sink;
  InsertShapesToScanner(*top, kA, false, sink);
  // The store keeps its own kind order; collect by index.
  std::map<uint32_t, Box<int>> by_index;
  for (const auto& item : sink.items) by_index[item.index] = item.bounds;
  ASSERT_EQ(sink.items.size(), 5u);
  EXPECT_EQ(by_index.count(0) + by_index.count(1) + by_index.count(2), 3u);
  // The quarter-turned box: (1, 2)-(5, 3) becomes (-3, 1)-(-2, 5).
  bool rotated = false;
  for (const auto& item : sink.items) {
    if (item.box && item.bounds == B(-3, 1, -2, 5)) rotated = true;
  }
  EXPECT_TRUE(rotated);
  // Every index is unique.
  EXPECT_EQ(by_index.size(), 5u);
}

TEST(DrcWalkTest, RepetitionAdvancesByCountPlusOne) {
  // Only a repeated polygon and a box in one cell: the box follows the
  // repetition in the store's kind order? Boxes come first there, so place
  // the repetition alone in the top cell and the box in a child.
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  std::vector<Point<int>> square = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  top->GetShapesForWrite(kA).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Polygon<int>(square.data(), 4), Repetition(HorizontalVectorInfo({0, 10, 20})));
  AddBox(*child, kA, B(50, 50, 60, 60));
  top->InsertInstance(At(child, 0, 0));
  RecordingSink sink;
  InsertShapesToScanner(*top, kA, false, sink);
  ASSERT_EQ(sink.items.size(), 4u);
  std::vector<uint32_t> indexes;
  for (const auto& item : sink.items) indexes.push_back(item.index);
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 4}));

  // Texts are never fed and take no index: the walk reads area shapes only.
  Layout texts;
  Cell* t = texts.GetOrCreateCell("T", true);
  AddText(*t, kA, "x", 0, 0);
  AddBox(*t, kA, B(0, 0, 1, 1));
  RecordingSink s2;
  InsertShapesToScanner(*t, kA, false, s2);
  ASSERT_EQ(s2.items.size(), 1u);
  EXPECT_EQ(s2.items[0].index, 0u);
}

TEST(DrcWalkTest, ClassTestSeesPlacedCellsAndPaths) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  AddBox(*top, kA, B(0, 0, 10, 10));
  AddPath(*top, kA, {{0, 20}, {30, 20}, {30, 40}}, 4);
  top->InsertInstance(At(child, 0, 0));
  EXPECT_TRUE(IsManhattanType(top->GetShapes(kA)));
  EXPECT_TRUE(IsManhattanLayer(*top, kA));
  AddPolygon(*child, kA, {{100, 0}, {110, 10}, {100, 10}});
  EXPECT_TRUE(IsManhattanType(top->GetShapes(kA)));
  EXPECT_FALSE(IsManhattanLayer(*top, kA));
}

TEST(DrcWalkTest, FigureEightFeedsBothLobes) {
  // One ring touching itself at (10, 10): both squares are checked.
  DrcOutline outline;
  std::vector<Point<int>> ring = {{0, 0},   {0, 10},  {10, 10}, {10, 20},
                                  {20, 20}, {20, 10}, {10, 10}, {10, 0}};
  NormaliseOutline(Polygon<int>(ring), outline);
  EXPECT_EQ(outline.size(), 2u);
  // A 45-degree figure eight through the general path.
  std::vector<Point<int>> diag = {{0, 0}, {0, 10}, {10, 10}, {20, 20}, {20, 10}, {10, 10}, {10, 0}};
  outline.clear();
  NormaliseOutline(Polygon<int>(diag), outline);
  EXPECT_GE(outline.size(), 2u);
  // An empty polygon contributes nothing.
  outline.clear();
  NormaliseOutline(Polygon<int>(), outline);
  EXPECT_TRUE(outline.empty());
}

// --- Brute-force oracle -----------------------------------------------------------

struct FlatShapes {
  struct Shape {
    bool layer_bit;
    uint32_t tag;
    bool is_box;
    Box<int> box;
    Polygon<int> polygon;
  };
  std::vector<Shape> shapes;
  bool layer_bit = false;
  void InsertBox(const Box<int>& box, bool bit, uint32_t index) {
    shapes.push_back({bit, DrcTag(index, bit), true, box, Polygon<int>()});
  }
  void InsertPolygon(Polygon<int> polygon, bool bit, uint32_t index) {
    shapes.push_back({bit, DrcTag(index, bit), false, Box<int>(), std::move(polygon)});
  }
};

// Directed edges of a shape (material on the right) with the shape's tag.
struct OracleEdge {
  Point<int> s;
  Point<int> e;
  uint32_t tag;
};

std::vector<std::vector<Point<int>>> ShapeRings(const FlatShapes::Shape& shape) {
  std::vector<std::vector<Point<int>>> rings;
  if (shape.is_box) {
    if (!shape.box.IsValid()) return rings;
    const Box<int>& b = shape.box;
    rings.push_back(
        {{b.low.x, b.low.y}, {b.low.x, b.high.y}, {b.high.x, b.high.y}, {b.high.x, b.low.y}});
    return rings;
  }
  DrcOutline outline;
  NormaliseOutline(shape.polygon, outline);
  for (auto& p : outline) {
    for (auto& r : p) rings.push_back(r);
  }
  return rings;
}

Pair Canonical(const Pair& p) {
  auto undirected = [](Edge<int> e) {
    if (std::make_pair(e.second.x, e.second.y) < std::make_pair(e.first.x, e.first.y)) {
      std::swap(e.first, e.second);
    }
    return e;
  };
  Edge<int> a = undirected(p.first);
  Edge<int> b = undirected(p.second);
  auto key = [](const Edge<int>& e) {
    return std::make_tuple(e.first.x, e.first.y, e.second.x, e.second.y);
  };
  if (key(b) < key(a)) std::swap(a, b);
  return {a, b};
}

std::vector<std::tuple<int, int, int, int, int, int, int, int>> Multiset(const DrcResult& r) {
  std::vector<std::tuple<int, int, int, int, int, int, int, int>> v;
  for (const auto& p0 : r) {
    const Pair p = Canonical(p0);
    v.emplace_back(p.first.first.x, p.first.first.y, p.first.second.x, p.first.second.y,
                   p.second.first.x, p.second.first.y, p.second.second.x, p.second.second.y);
  }
  std::sort(v.begin(), v.end());
  return v;
}

bool PairAllowed(const DrcOption& o, uint32_t a, uint32_t b) {
  if (o.second_layer_flag) return ((a ^ b) & 1u) != 0;
  return !o.concave || a == b;
}

// Every pair of axis-parallel edges tested directly.
DrcResult ManhattanE2EOracle(const FlatShapes& flat, const DrcOption& o) {
  const DrcIntegerInterval band = o.IntegerInterval();
  std::vector<OracleEdge> edges;
  for (const auto& shape : flat.shapes) {
    for (const auto& ring : ShapeRings(shape)) {
      for (size_t i = 0; i < ring.size(); ++i) {
        edges.push_back({ring[i], ring[(i + 1) % ring.size()], shape.tag});
      }
    }
  }
  // lower: material on the higher side (upward vertical, leftward horizontal).
  DrcResult out;
  for (const auto& a : edges) {
    for (const auto& b : edges) {
      const bool vertical = a.s.x == a.e.x;
      if (vertical != (b.s.x == b.e.x)) continue;
      const bool a_lower = vertical ? a.e.y > a.s.y : a.e.x < a.s.x;
      const bool b_lower = vertical ? b.e.y > b.s.y : b.e.x < b.s.x;
      // a at the lower position, b at the higher: convex checks pair an upper
      // edge with a lower edge; concave checks a lower edge with an upper one.
      const bool wanted_a_lower = o.concave;
      if (a_lower != wanted_a_lower || b_lower == wanted_a_lower) continue;
      if (!PairAllowed(o, a.tag, b.tag)) continue;
      const int pa = vertical ? a.s.x : a.s.y;
      const int pb = vertical ? b.s.x : b.s.y;
      if (!band.Contains(int64_t{pb} - pa)) continue;
      const int alo = vertical ? std::min(a.s.y, a.e.y) : std::min(a.s.x, a.e.x);
      const int ahi = vertical ? std::max(a.s.y, a.e.y) : std::max(a.s.x, a.e.x);
      const int blo = vertical ? std::min(b.s.y, b.e.y) : std::min(b.s.x, b.e.x);
      const int bhi = vertical ? std::max(b.s.y, b.e.y) : std::max(b.s.x, b.e.x);
      if (!(alo < bhi && blo < ahi)) continue;
      out.emplace_back(Edge<int>{a.s, a.e}, Edge<int>{b.s, b.e});
    }
  }
  return out;
}

// Every pair of selected axis-parallel corners tested directly.
DrcResult ManhattanC2COracle(const FlatShapes& flat, const DrcOption& o) {
  struct C {
    Point<int> p;
    int hx;
    int vy;
    uint32_t tag;
  };
  std::vector<C> corners;
  for (const auto& shape : flat.shapes) {
    if (shape.is_box && o.concave) continue;
    for (const auto& ring : ShapeRings(shape)) {
      const size_t n = ring.size();
      for (size_t i = 0; i < n; ++i) {
        const auto& a = ring[(i + n - 1) % n];
        const auto& b = ring[i];
        const auto& c = ring[(i + 1) % n];
        const int64_t cross = (int64_t{a.x} - b.x) * (int64_t{c.y} - b.y) -
                              (int64_t{c.x} - b.x) * (int64_t{a.y} - b.y);
        if (cross == 0 || (cross < 0) != o.concave) continue;
        if (a.x == b.x) {
          corners.push_back({b, c.x, a.y, shape.tag});
        } else {
          corners.push_back({b, a.x, c.y, shape.tag});
        }
      }
    }
  }
  DrcResult out;
  for (const auto& c : corners) {
    for (const auto& e : corners) {
      // c has arms pointing left, e arms pointing right, both in the same
      // scan line; e right of c and above (upward) or below it, sharing at
      // most one of c's coordinates.
      const bool c_left = c.hx < c.p.x, c_down = c.vy < c.p.y;
      const bool e_left = e.hx < e.p.x, e_down = e.vy < e.p.y;
      if (!c_left || e_left) continue;
      const bool c_up_line = c_left == c_down;
      if (c_up_line != (e_left == e_down)) continue;
      if (e.p.x < c.p.x || e.p == c.p) continue;
      if (c_up_line ? e.p.y < c.p.y : e.p.y > c.p.y) continue;
      if (o.second_layer_flag) {
        if (((c.tag ^ e.tag) & 1u) == 0) continue;
      } else if (o.concave && c.tag != e.tag) {
        continue;
      }
      const double dx = static_cast<double>(e.p.x) - c.p.x, dy = static_cast<double>(e.p.y) - c.p.y;
      if (!o.InBand(std::sqrt(dx * dx + dy * dy))) continue;
      // Sharing a y, only the vertical arms face each other; sharing an x,
      // only the horizontal ones.
      if (e.p.y != c.p.y) {
        out.emplace_back(Edge<int>{c.p, {c.hx, c.p.y}}, Edge<int>{e.p, {e.hx, e.p.y}});
      }
      if (e.p.x != c.p.x) {
        out.emplace_back(Edge<int>{c.p, {c.p.x, c.vy}}, Edge<int>{e.p, {e.p.x, e.vy}});
      }
    }
  }
  return out;
}

template <typename S>
DrcResult GeneralOracle(const FlatShapes& flat, const DrcOption& o) {
  S scanner(o);
  for (const auto& shape : flat.shapes) {
    if (shape.is_box) {
      scanner.InsertBox(shape.box, shape.layer_bit, shape.tag >> 1);
    } else {
      scanner.InsertPolygon(shape.polygon, shape.layer_bit, shape.tag >> 1);
    }
  }
  DrcResult out;
  const auto& r = scanner.Records();
  for (size_t i = 0; i < r.size(); ++i) {
    for (size_t j = i + 1; j < r.size(); ++j) scanner.TestPair(r[i], r[j], out);
  }
  return out;
}

// A random hierarchy on two layers; with `angles`, 45-degree and any-angle
// polygons too.
void BuildRandom(Layout& layout, uint32_t seed, bool angles) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int cells = 4;
  std::vector<Cell*> c;
  for (int k = 0; k < cells; ++k)
    c.push_back(layout.GetOrCreateCell("C" + std::to_string(k), true));
  const Layer layers[] = {kA, kB};
  for (int k = cells - 1; k >= 0; --k) {
    Cell& cell = *c[k];
    const int shapes = pick(2, 7);
    for (int s = 0; s < shapes; ++s) {
      const Layer& layer = layers[pick(0, 1)];
      const int x = pick(-40, 40), y = pick(-40, 40);
      switch (pick(0, angles ? 7 : 5)) {
        case 0:
        case 1:
          AddBox(cell, layer, B(x, y, x + pick(1, 20), y + pick(1, 20)));
          break;
        case 2:  // an L
          AddPolygon(
              cell, layer,
              {{x, y}, {x, y + 12}, {x + 4, y + 12}, {x + 4, y + 5}, {x + 14, y + 5}, {x + 14, y}});
          break;
        case 3:
          AddPath(cell, layer, {{x, y}, {x + 30, y}, {x + 30, y + 12}}, 4);
          break;
        case 4:
          AddRepeatedBox(cell, layer, B(x, y, x + 3, y + 5),
                         Repetition(Array(pick(1, 3), pick(1, 3), {0, 9}, {7, 0})));
          break;
        case 5: {
          std::vector<Point<int>> pts = {{x, y},         {x, y + 6},     {x + 6, y + 6},
                                         {x + 6, y + 2}, {x + 3, y + 2}, {x + 3, y}};
          cell.GetShapesForWrite(layer).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
              Polygon<int>(pts.data(), static_cast<uint32_t>(pts.size())),
              Repetition(HorizontalVectorInfo({0, 9, 25})));
          break;
        }
        case 6:  // 45 degrees
          AddPolygon(cell, layer,
                     {{x, y}, {x, y + 10}, {x + 10, y + 10}, {x + 16, y + 4}, {x + 16, y}});
          break;
        default:  // any angle
          AddPolygon(cell, layer, {{x, y}, {x + 3, y + 11}, {x + 12, y + 7}});
          break;
      }
    }
    if (k == cells - 1) continue;
    const int instances = pick(1, 2);
    for (int i = 0; i < instances; ++i) {
      Cell* child = c[pick(k + 1, cells - 1)];
      const int dx = pick(-60, 60), dy = pick(-60, 60);
      const double mags[] = {1.0, -1.0, 2.0, -2.0};
      const Transformation t = Trans(dx, dy, mags[pick(0, 3)], static_cast<uint8_t>(pick(0, 3)));
      switch (pick(0, 3)) {
        case 0:
          cell.InsertInstance(At(child, dx, dy));
          break;
        case 1:
          cell.InsertInstance(With(child, t));
          break;
        case 2:
          cell.InsertInstance(
              ArrayAt(child, dx, dy, Array(pick(1, 2), pick(1, 2), {0, 40}, {45, 0})));
          break;
        default:
          cell.InsertInstance(ArrayWith(child, t, Array(pick(1, 2), pick(1, 2), {0, 50}, {35, 0})));
          break;
      }
    }
  }
  layout.SetTopCell("C0");
}

// The region of a layer is checked by binning it into a new layer; binned
// onto itself, the shapes of placed cells stay and are checked as drawn.
TEST(DrcEntryTest, RegionThroughBinningIntoANewLayer) {
  auto build = [](Layout& layout) {
    Cell* child = layout.GetOrCreateCell("CHILD", true);
    Cell* top = layout.GetOrCreateCell("TOP", true);
    AddBox(*child, kA, B(0, 0, 10, 10));
    top->InsertInstance(At(child, 0, 0));
    AddBox(*top, kA, B(5, 0, 20, 10));
    AddBox(*top, kA, B(23, 0, 30, 10));
    layout.SetTopCell("TOP");
  };
  // The region drawn flat: (0, 0)-(20, 10) and (23, 0)-(30, 10).
  Layout flat;
  Cell* top = flat.GetOrCreateCell("TOP", true);
  AddBox(*top, kA, B(0, 0, 20, 10));
  AddBox(*top, kA, B(23, 0, 30, 10));
  flat.SetTopCell("TOP");
  // Builds the hierarchy, bins kA into `output` and checks that layer.
  auto binned_check = [&build](const Layer& output, DrcOption o) {
    Layout layout;
    build(layout);
    EXPECT_EQ(layout.LayerBinning(kA, output), kSuccess);
    o.first_layer = output;
    DrcResult out;
    EXPECT_EQ(layout.Drc(o, out), kSuccess);
    return out;
  };
  for (bool concave : {false, true}) {
    const DrcOption o = Option(0, true, 12, true, true, concave, false);
    DrcResult expected;
    ASSERT_EQ(flat.Drc(o, expected), kSuccess);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Multiset(binned_check({7, 7}, o)), Multiset(expected)) << concave;
    // Across the inside the child's box (0, 0)-(10, 10) adds its own widths.
    if (concave) {
      EXPECT_GT(binned_check(kA, o).size(), expected.size());
    }
  }
}

struct Band {
  double lower;
  bool li;
  double upper;
  bool ui;
};

TEST(DrcOracleTest, RandomLayoutsEveryOption) {
  const Band bands[] = {
      {0, true, 8, true}, {3, false, 12, false}, {5, true, 5, true}, {0, false, 2.5, true}};
  int checked = 0;
  size_t pairs = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const bool angles = seed % 3 == 0;
    Layout layout;
    BuildRandom(layout, seed, angles);
    layout.SetGeometryOperationOption(1, 500000);
    for (const Band& band : bands) {
      for (int bits = 0; bits < 8; ++bits) {
        const DrcOption o =
            Option(band.lower, band.li, band.upper, band.ui, bits & 1, bits & 2, bits & 4);
        FlatShapes flat;
        InsertShapesToScanner(*layout.TopCell(), o.first_layer, false, flat);
        if (o.second_layer_flag)
          InsertShapesToScanner(*layout.TopCell(), o.second_layer, true, flat);
        const bool manhattan =
            IsManhattanLayer(*layout.TopCell(), o.first_layer) &&
            (!o.second_layer_flag || IsManhattanLayer(*layout.TopCell(), o.second_layer));
        DrcResult expected;
        if (o.edge_to_edge) {
          expected =
              manhattan ? ManhattanE2EOracle(flat, o) : GeneralOracle<Scanner<Segment>>(flat, o);
        } else {
          expected =
              manhattan ? ManhattanC2COracle(flat, o) : GeneralOracle<Scanner<Corner>>(flat, o);
        }
        DrcResult got;
        ASSERT_EQ(layout.Drc(o, got), kSuccess);
        EXPECT_EQ(Multiset(got), Multiset(expected))
            << "seed " << seed << " band " << band.lower << ".." << band.upper << " bits " << bits
            << " manhattan " << manhattan;
        // On axis-parallel layouts the general scanners' pair tests must
        // agree with the scan lines, also where corners share an x or a y
        // (the scan lines never report a distance of 0).
        if (manhattan && !o.InBand(0.0)) {
          const DrcResult general = o.edge_to_edge ? GeneralOracle<Scanner<Segment>>(flat, o)
                                                   : GeneralOracle<Scanner<Corner>>(flat, o);
          EXPECT_EQ(Multiset(general), Multiset(expected))
              << "general, seed " << seed << " band " << band.lower << ".." << band.upper
              << " bits " << bits;
        }
        // The first edge is the one met first: same pairs as ordered pairs for
        // the axis-parallel scans.
        ++checked;
        pairs += got.size();
      }
    }
  }
  EXPECT_EQ(checked, 24 * 4 * 8);
  EXPECT_GT(pairs, 1000u);  // the layouts are dense enough to find pairs
}

// A two-layer check of a layer against itself gives every pair of the layer
// fed twice (once per layer bit) exactly once.
TEST(DrcOracleTest, SameLayerTwiceReportsEachPairOnce) {
  size_t found[4] = {0, 0, 0, 0};
  for (uint32_t seed : {2u, 3u, 5u, 6u}) {
    Layout layout;
    BuildRandom(layout, seed, seed % 3 == 0);
    layout.SetGeometryOperationOption(1, 500000);
    for (int bits = 0; bits < 4; ++bits) {
      DrcOption o = Option(0, false, 12, true, bits & 1, bits & 2, true);
      FlatShapes flat;
      InsertShapesToScanner(*layout.TopCell(), kA, false, flat);
      InsertShapesToScanner(*layout.TopCell(), kA, true, flat);
      const bool manhattan = IsManhattanLayer(*layout.TopCell(), kA);
      DrcResult twice;
      if (o.edge_to_edge) {
        twice = manhattan ? ManhattanE2EOracle(flat, o) : GeneralOracle<Scanner<Segment>>(flat, o);
      } else {
        twice = manhattan ? ManhattanC2COracle(flat, o) : GeneralOracle<Scanner<Corner>>(flat, o);
      }
      // Fed twice, each pair comes once from each order of the two copies.
      const auto both = Multiset(twice);
      std::vector<std::tuple<int, int, int, int, int, int, int, int>> expected;
      for (size_t i = 0; i < both.size(); i += 2) {
        ASSERT_TRUE(i + 1 < both.size() && both[i] == both[i + 1]) << seed << " " << bits;
        expected.push_back(both[i]);
      }
      o.second_layer = kA;
      DrcResult got;
      ASSERT_EQ(layout.Drc(o, got), kSuccess);
      EXPECT_EQ(Multiset(got), expected) << "seed " << seed << " bits " << bits;
      found[bits] += expected.size();
    }
  }
  // Concave corners facing each other across two shapes are rare here.
  for (int bits : {0, 1, 3}) EXPECT_GT(found[bits], 0u) << bits;
}

TEST(DrcOracleTest, OneThreadAndEightGiveTheSameVector) {
  // Large enough that the scans are split into ranges.
  for (bool angles : {false, true}) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("TOP", true);
    std::mt19937 rng(7);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 6000; ++i) {
      const int x = pick(0, 4000), y = pick(0, 4000);
      if (angles && i % 5 == 0) {
        AddPolygon(*top, kA, {{x, y}, {x, y + 10}, {x + 10, y + 10}, {x + 16, y + 4}, {x + 16, y}});
      } else if (i % 3 == 0) {
        AddPolygon(
            *top, kA,
            {{x, y}, {x, y + 12}, {x + 4, y + 12}, {x + 4, y + 5}, {x + 14, y + 5}, {x + 14, y}});
      } else {
        AddBox(*top, i % 2 ? kA : kB, B(x, y, x + pick(1, 30), y + pick(1, 30)));
      }
    }
    layout.SetTopCell("TOP");
    for (int bits = 0; bits < 8; ++bits) {
      const DrcOption o = Option(0, true, 20, true, bits & 1, bits & 2, bits & 4);
      DrcResult one, eight;
      layout.SetGeometryOperationOption(1, 500000);
      ASSERT_EQ(layout.Drc(o, one), kSuccess);
      layout.SetGeometryOperationOption(8, 500000);
      ASSERT_EQ(layout.Drc(o, eight), kSuccess);
      EXPECT_EQ(one, eight) << "angles " << angles << " bits " << bits;
      // Concave corners come from the Ls only (first layer, one per shape).
      if (o.edge_to_edge || !o.concave) {
        EXPECT_FALSE(one.empty()) << bits;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
