// Any-angle rounding takes one path for two sides that meet the same grid
// points: where a side rounded through a crossing comes to lie on another
// side (or bends over it to a point both pass), the two are routed alike, so
// no crack opens where the exact union is solid, and a shrink opens no
// channel along the seam. Checked through the block engine on a fixture of
// three shapes, on random rotated rows of abutting shapes against klayout,
// the same work at twice the resolution and the exact union, and on a real
// cell turned by two angles, whose rings the block joins must keep simple.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/geometry/sizing_compare.h"
#include "tests/support/klayout_snippets.h"
#include "tests/support/layout_file.h"
#include "tests/support/open_inside.h"
#include "tests/support/simple_ring.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;
using test::Area;
using test::Clockwise;
using test::FillLayers;
using test::GoaBoolean;
using test::LayerPolygons;
using test::SameRegion;
using test::XorBeyondRounding;

constexpr uint32_t kDefaultBlock = 500000;

// What a result may leave open inside the region that must be solid: specks
// where the exact union's sides part by less than a unit at a vertex, which
// the rounding of those sides leaves (square units).
constexpr double kOpenSpecks = 10;

// The first place where a stored ring of the layer crosses itself, "" when
// none does: two sides that cross at a point inside both, a vertex inside a
// side with the ring passing from one side of it to the other there, or two
// sides that run over each other the same way. Touching is allowed: a
// vertex on a side that the ring leaves on the side it came from (two parts
// of the outline meeting at a point), and sides that run over each other
// the opposite way (a bridge to a hole, run out and back, where the block
// joins may lay several along one border line). Sides are compared in order
// of their least x, so large rings stay quick.
std::string FirstCrossing(const Layout& layout, const Layer& layer) {
  using any_angle_detail::Cross;
  using any_angle_detail::Sign;
  for (const Polygon<int>& p : layout.TopCell()->GetShapes(layer).Raw<Polygon<int>>()) {
    Ring r;
    for (uint64_t i = 0; i < p.VertexCount(); ++i) r.push_back(p.Vertex(i));
    const size_t n = r.size();
    const auto at = [&](size_t i) { return r[i % n]; };
    const auto lo = [&](size_t i) { return std::min(at(i), at(i + 1)); };
    const auto hi = [&](size_t i) { return std::max(at(i), at(i + 1)); };
    // Vertex v (index) inside side s: whether the ring crosses s there.
    const auto passes = [&](size_t v, size_t s) {
      return Sign(Cross(at(s), at(s + 1), at(v + n - 1))) *
                 Sign(Cross(at(s), at(s + 1), at(v + 1))) <
             0;
    };
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lo(a).x < lo(b).x; });
    for (size_t oi = 0; oi < n; ++oi) {
      const size_t i = order[oi];
      for (size_t oj = oi + 1; oj < n && lo(order[oj]).x <= hi(i).x; ++oj) {
        const size_t j = order[oj];
        if (!SegmentsNeedSplit(lo(i), hi(i), lo(j), hi(j))) continue;
        const Point<int> a0 = at(i), a1 = at(i + 1), b0 = at(j), b1 = at(j + 1);
        const int sb0 = Sign(Cross(a0, a1, b0)), sb1 = Sign(Cross(a0, a1, b1));
        const int sa0 = Sign(Cross(b0, b1, a0)), sa1 = Sign(Cross(b0, b1, a1));
        bool crosses;
        if (sb0 == 0 && sb1 == 0) {
          crosses = (int64_t{a1.x} - a0.x) * (int64_t{b1.x} - b0.x) +
                        (int64_t{a1.y} - a0.y) * (int64_t{b1.y} - b0.y) >
                    0;
        } else if (sb0 * sb1 < 0 && sa0 * sa1 < 0) {
          crosses = true;
        } else {
          // A vertex of one inside the other (shared vertices never come
          // here): the ring goes on through it or turns back.
          crosses = (sb0 == 0 && b0 != a0 && b0 != a1 && passes(j, i)) ||
                    (sb1 == 0 && b1 != a0 && b1 != a1 && passes(j + 1, i)) ||
                    (sa0 == 0 && a0 != b0 && a0 != b1 && passes(i, j)) ||
                    (sa1 == 0 && a1 != b0 && a1 != b1 && passes(i + 1, j));
        }
        if (!crosses) continue;
        std::ostringstream out;
        out << "sides " << a0 << a1 << " and " << b0 << b1 << " of a ring of " << n;
        return out.str();
      }
    }
  }
  return "";
}

// The first fault of a stored ring of the layer, "" when there is none: two
// sides that cross (FirstCrossing), or a signed area other than the area
// the ring covers (a sliver covered twice, or a wedge between two runs of a
// bridge that part, which no crossing of sides shows).
std::string FirstRingFault(const Layout& layout, const Layer& layer) {
  std::string fault = FirstCrossing(layout, layer);
  if (!fault.empty()) return fault;
  for (const Polygon<int>& p : layout.TopCell()->GetShapes(layer).Raw<Polygon<int>>()) {
    Ring r;
    for (uint64_t i = 0; i < p.VertexCount(); ++i) r.push_back(p.Vertex(i));
    fault = test::AreaNotCovered(r);
    if (!fault.empty()) return fault;
  }
  return "";
}

// Jobs for klayout, read in order: "R" starts a new source, "S" lines add
// its rings; "J size" starts a job on the latest source, followed by our
// result ("P" rings, "p" holes). Prints "JOB n LOST a" for each: the area
// that klayout's merge (size 0) or sized(size, 3), the same work at twice
// the resolution (scaled back) and the exact union (the work at a thousand
// times the resolution, scaled back) all hold and ours does not, sized by
// -1, away from the sharp tips. The exact union is the third reference
// where the other two disagree with it: where rotated abutting sides part
// by less than a unit, the exact union keeps the gap, and the rounding at
// one and at two times the resolution may close it.
constexpr char kLostJobsPy[] = R"PY(
jobs = []
src = None
for line in open(path):
    t = line.split()
    if t[0] == "R":
        src = pya.Region()
        continue
    if t[0] == "J":
        jobs.append([int(t[1]), src, [pya.Region() for _ in range(2)]])
        continue
    v = [int(x) for x in t[1:]]
    p = pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)], True)
    if t[0] == "S":
        src.insert(p)
    else:
        jobs[-1][2]["Pp".index(t[0])].insert(p)
for n, (size, src, (outer, holes)) in enumerate(jobs):
    ours = outer.merged() - holes.merged()
    double = src.transformed(pya.ICplxTrans(2.0))
    twice = (double.merged() if size == 0 else double.sized(2 * size, 3)).transformed(pya.ICplxTrans(0.5))
    fine = src.transformed(pya.ICplxTrans(1000.0))
    exact = (fine.merged() if size == 0 else fine.sized(1000 * size, 3)).transformed(pya.ICplxTrans(0.001))
    theirs = src.merged() if size == 0 else src.sized(size, 3)
    lost = ((theirs & twice & exact) - ours).sized(-1) - sharp_tips(src, 2 * abs(size) + 2)
    print("JOB %d LOST %d" % (n, lost.area()))
)PY";

// Writes the ring as a line of the job file.
void WriteRing(std::ofstream& out, char tag, const Ring& ring) {
  out << tag;
  for (const Point<int>& p : ring) out << ' ' << p.x << ' ' << p.y;
  out << "\n";
}

// A result as job lines: outer rings tagged `outer`, holes `hole`.
void WriteResult(std::ofstream& out, char outer, char hole, const PolygonSet& set) {
  for (const auto& polygon : set) {
    for (size_t i = 0; i < polygon.size(); ++i) WriteRing(out, i == 0 ? outer : hole, polygon[i]);
  }
}

// One job: the size and our result.
void WriteJob(std::ofstream& out, int size, const PolygonSet& ours) {
  out << "J " << size << "\n";
  WriteResult(out, 'P', 'p', ours);
}

// Runs the jobs file through kLostJobsPy; the lost area of every job (-1
// where klayout printed none).
std::vector<int64_t> LostAgainstReferences(const std::string& dir, const std::string& jobs,
                                           size_t count) {
  const std::string script = dir + "/lost.py";
  std::ofstream(script) << "import math, pya\n" << test::kSharpTipsPy << kLostJobsPy;
  const auto run = test::RunCommand("klayout -b -r '" + script + "' -rd path='" + jobs + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::vector<int64_t> lost(count, -1);
  std::istringstream in(run.output);
  std::string word, what;
  size_t n = 0;
  int64_t area = 0;
  while (in >> word) {
    if (word == "JOB" && in >> n >> what >> area && what == "LOST" && n < count) lost[n] = area;
  }
  return lost;
}

// Pairs of results for klayout, read in order: "X" starts a pair, "A" and
// "a" lines give the first result's rings and holes, "B" and "b" the
// second's. Prints "PAIR n BEYOND a" for each: the area of their XOR sized
// by -1, what differs by more than the rounding of the edges. Our own
// sizing by -1 (XorBeyondRounding) is the quick test; where the two
// results are a thin sliver apart it can leave a sliver of its own, up to
// a unit wide and partly outside the XOR (its joins at turns that move the
// offset by less than a unit are single points pushed a unit off the
// vertex), so what it finds is measured again here.
constexpr char kBeyondPairsPy[] = R"PY(
pairs = []
for line in open(path):
    t = line.split()
    if t[0] == "X":
        pairs.append({c: pya.Region() for c in "AaBb"})
        continue
    v = [int(x) for x in t[1:]]
    pairs[-1][t[0]].insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)], True))
for n, r in enumerate(pairs):
    first = r["A"].merged() - r["a"].merged()
    second = r["B"].merged() - r["b"].merged()
    print("PAIR %d BEYOND %d" % (n, (first ^ second).sized(-1).area()))
)PY";

// Results held against each other beyond the rounding of their edges: a
// pair that XorBeyondRounding finds apart goes to klayout (kBeyondPairsPy),
// which has the last word.
class BeyondRounding {
 public:
  explicit BeyondRounding(const std::string& dir) : dir_(dir), out_(dir + "/pairs.txt") {}

  void Check(const PolygonSet& result, const PolygonSet& against, const std::string& name) {
    if (XorBeyondRounding(result, against) == 0) return;
    names_.push_back(name);
    out_ << "X\n";
    WriteResult(out_, 'A', 'a', against);
    WriteResult(out_, 'B', 'b', result);
  }

  // Expects every pair checked to be within the rounding.
  void Expect() {
    out_.close();
    if (names_.empty()) return;
    const std::string script = dir_ + "/pairs.py";
    std::ofstream(script) << "import pya\n" << kBeyondPairsPy;
    const auto run =
        test::RunCommand("klayout -b -r '" + script + "' -rd path='" + dir_ + "/pairs.txt' 2>&1");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    for (size_t n = 0; n < names_.size(); ++n) {
      EXPECT_NE(run.output.find("PAIR " + std::to_string(n) + " BEYOND 0\n"), std::string::npos)
          << names_[n] << "\n"
          << run.output;
    }
  }

 private:
  std::string dir_;
  std::ofstream out_;
  std::vector<std::string> names_;
};

// DoResize of the rings (one layer) by size; the merged result.
PolygonSet Resized(const std::vector<Ring>& rings, int size, uint32_t threads, uint32_t block,
                   std::string* crossing = nullptr) {
  Layout layout;
  FillLayers(layout, {rings}, threads, block);
  EXPECT_EQ(layout.DoResize(Layer{1, 0}, Layer{2, 0}, size), kSuccess);
  if (crossing != nullptr) *crossing = FirstRingFault(layout, Layer{2, 0});
  return LayerPolygons(layout, Layer{2, 0});
}

// Three shapes of a rotated layout (turned by 41.5 degrees, vertices on the
// grid): A and B share the corner (5879,5198), and A's side to (4321,6961)
// is a little steeper than B's side to (2862,8611), so A reaches up to a
// third of a unit into B and the exact union is one polygon. B's side
// crosses A near (4321,6961) and is rounded through it; its first piece is
// then A's side. T lies in B along that side, and its vertices lie within
// half a unit of both: B's route bends to them, and A's side must follow.
const Ring kA = {{4906, 4338}, {3348, 6101}, {4321, 6961}, {5879, 5198}};
const Ring kB = {{5879, 5198}, {2862, 8611}, {3513, 9186}, {6530, 5774}};
const Ring kT = {{5360, 5786}, {4698, 6535}, {5404, 6492}};
// klayout's merge of the three.
const Ring kMerged = {{4906, 4338}, {3348, 6101}, {4321, 6961}, {2862, 8611},
                      {3513, 9186}, {6530, 5774}, {5879, 5198}};

TEST(AnyAngleRounding, SidesThatMeetOnePathStayOne) {
  const PolygonSet expected = {{Clockwise(kMerged)}};
  const std::vector<Ring> all = {kA, kB, kT};
  struct Shrunk {
    std::string name;
    int size;
    PolygonSet result;
  };
  std::vector<Shrunk> shrunk;
  for (const uint32_t threads : {1u, 2u}) {
    for (const uint32_t block : {0u, kDefaultBlock}) {
      const std::string at =
          "block " + std::to_string(block) + " threads " + std::to_string(threads);
      Layout layout;
      FillLayers(layout, {{kA}, {kB, kT}}, threads, block);
      ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}), kSuccess)
          << at;
      EXPECT_EQ(FirstCrossing(layout, Layer{3, 0}), "") << at;
      const PolygonSet united = LayerPolygons(layout, Layer{3, 0});
      EXPECT_EQ(united.size(), 1u) << at;
      EXPECT_EQ(Area(GoaBoolean(kBooleanXor, united, expected)), 0) << at;
      for (const int size : {-13, -50}) {
        std::string crossing;
        shrunk.push_back({at + " DoResize " + std::to_string(size), size,
                          Resized(all, size, threads, block, &crossing)});
        EXPECT_EQ(crossing, "") << shrunk.back().name;
      }
    }
  }
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = test::MakeTempDir("any_angle_rounding_fixture");
  const std::string jobs = dir + "/jobs.txt";
  {
    // Here the union is solid wherever the shapes meet: the shrinks must
    // equal klayout's (XOR sized by -1 empty away from sharp tips), with no
    // third reference.
    std::ofstream out(jobs);
    for (const Ring& r : all) WriteRing(out, 'S', r);
    for (const Shrunk& s : shrunk) {
      out << "J " << s.size << "\n";
      WriteResult(out, 'P', 'H', s.result);
    }
  }
  const auto run = test::RunMergedAndSizedJobs(dir, jobs);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (size_t n = 0; n < shrunk.size(); ++n) {
    EXPECT_TRUE(test::JobMatched(run.output, n)) << shrunk[n].name << "\n" << run.output;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// A layout like ../shared/tools/rotated_rows.py draws: a row of abutting
// boxes, each with a cap on its top and, half the time, a 45-degree piece
// touching its right side, turned by a random angle about the origin with
// every vertex rounded to the grid; a box in four is a plate with holes.
// The boxes go on `boxes`, the rest on `others`.
struct RotatedRows {
  std::vector<Ring> boxes, others;
  std::vector<Ring> All() const {
    std::vector<Ring> all = boxes;
    all.insert(all.end(), others.begin(), others.end());
    return all;
  }
};

RotatedRows MakeRotatedRows(std::mt19937& rng) {
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const int sizes[3] = {200, 1000, 5000};
  const int s = sizes[pick(0, 2)];
  const double angle = std::uniform_real_distribution<double>(1, 89)(rng) * M_PI / 180;
  const double c = std::cos(angle), sn = std::sin(angle);
  const auto turned = [&](const std::vector<std::pair<int, int>>& points) {
    Ring r;
    for (const auto& [x, y] : points) {
      r.emplace_back(static_cast<int>(std::lround(c * x - sn * y)),
                     static_cast<int>(std::lround(sn * x + c * y)));
    }
    return Clockwise(r);
  };
  RotatedRows rows;
  int x = 0;
  for (int k = pick(4, 12); k > 0; --k) {
    const int w = pick(s / 4, 2 * s), h = pick(s, 6 * s);
    if (pick(0, 3) == 0) {
      // A plate with small holes up its middle, drawn as one ring with a
      // cut up from its bottom through the holes (both walks of the cut
      // turn to the same grid points). Where blocks cut the plate, the
      // bridges from the holes to the plate's top, and from hole to hole,
      // cross block rows.
      const int m = x + w / 2, d = std::max(4, w / 6);
      const int holes = pick(1, 3);
      std::vector<int> bottoms;
      for (int i = 1; i <= holes; ++i) bottoms.push_back(i * h / (holes + 1) - d / 2);
      std::vector<std::pair<int, int>> plate = {{x, 0}, {x, h}, {x + w, h}, {x + w, 0}, {m, 0}};
      // Up the cut around the right of each hole, back down around the
      // left of each.
      for (const int y : bottoms) {
        plate.insert(plate.end(), {{m, y}, {m + d / 2, y}, {m + d / 2, y + d}, {m, y + d}});
      }
      for (auto y = bottoms.rbegin(); y != bottoms.rend(); ++y) {
        plate.insert(plate.end(), {{m, *y + d}, {m - d / 2, *y + d}, {m - d / 2, *y}, {m, *y}});
      }
      plate.push_back({m, 0});
      rows.boxes.push_back(turned(plate));
    } else {
      rows.boxes.push_back(turned({{x, 0}, {x, h}, {x + w, h}, {x + w, 0}}));
    }
    rows.others.push_back(turned({{x, h}, {x, h + s}, {x + w / 2, h + s}, {x + w / 2, h}}));
    if (pick(0, 1) == 0) {
      rows.others.push_back(
          turned({{x + w, h / 3}, {x + w + s / 2, h / 3 + s / 2}, {x + w, h / 3 + s}}));
    }
    x += w;
  }
  return rows;
}

// Random rotated rows at random block sizes, one far smaller than the rows
// (from 30 units), one from 150 to 6000: the OR of the boxes (1/0) with the
// caps and pieces (2/0) and DoResize by +-13 and +-50 of all of them lose
// nothing that klayout, the same work at twice the resolution and the exact
// union all hold; at every block the OR leaves nothing open inside the
// exact union and the sizing nothing inside the one-block result, at any
// width; every ring written is simple, its signed area the area it covers;
// a second merge of the OR gives it back exactly; every block size gives
// the one-block result within a unit, and so does the OR shrunk by 13.
TEST(AnyAngleRounding, RotatedRowsAtRandomBlockSizes) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = test::MakeTempDir("any_angle_rounding_rows");
  const std::string jobs = dir + "/jobs.txt";
  std::vector<std::string> names;
  std::ofstream out(jobs);
  BeyondRounding beyond(dir);
  test::OpenInsideJobs open(dir);
  std::mt19937 rng(78);
  constexpr int kSizes[4] = {-13, -50, 13, 50};
  constexpr int kRounds = 32;
  for (int round = 0; round < kRounds; ++round) {
    const RotatedRows rows = MakeRotatedRows(rng);
    const std::vector<Ring> all = rows.All();
    out << "R\n";
    for (const Ring& r : all) WriteRing(out, 'S', r);
    open.Source(all);
    // The first block is 0; the results of the others are held against it.
    const double small = std::uniform_real_distribution<double>(std::log(30), std::log(600))(rng);
    const uint32_t blocks[3] = {0, static_cast<uint32_t>(std::lround(std::exp(small))),
                                std::uniform_int_distribution<uint32_t>(150, 6000)(rng)};
    PolygonSet one_union, one_shrunk;
    PolygonSet one_sized[4];
    for (int b = 0; b < 3; ++b) {
      const uint32_t threads = b == 1 ? 3 : 1;
      const std::string at =
          "round " + std::to_string(round) + " block " + std::to_string(blocks[b]);
      Layout layout;
      FillLayers(layout, {rows.boxes, rows.others}, threads, blocks[b]);
      ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{3, 0}), kSuccess)
          << at;
      EXPECT_EQ(FirstRingFault(layout, Layer{3, 0}), "") << at << " OR";
      ASSERT_EQ(layout.LayerBinning(Layer{3, 0}, Layer{4, 0}), kSuccess) << at;
      EXPECT_TRUE(SameRegion(layout, Layer{3, 0}, Layer{4, 0})) << at << " second merge";
      ASSERT_EQ(layout.DoResize(Layer{3, 0}, Layer{5, 0}, -13), kSuccess) << at;
      const PolygonSet united = LayerPolygons(layout, Layer{3, 0});
      const PolygonSet shrunk = LayerPolygons(layout, Layer{5, 0});
      open.Add(at + " OR", united);
      if (b == 0) {
        one_union = united;
        one_shrunk = shrunk;
        names.push_back(at + " OR");
        WriteJob(out, 0, united);
      }
      beyond.Check(united, one_union, at + " OR against block 0");
      beyond.Check(shrunk, one_shrunk, at + " OR shrunk by 13 against block 0");
      for (int k = 0; k < 4; ++k) {
        std::string fault;
        const PolygonSet result = Resized(all, kSizes[k], threads, blocks[b], &fault);
        EXPECT_EQ(fault, "") << at << " DoResize " << kSizes[k];
        if (b == 0) {
          one_sized[k] = result;
          names.push_back(at + " DoResize " + std::to_string(kSizes[k]));
          WriteJob(out, kSizes[k], result);
        } else {
          open.Add(at + " DoResize " + std::to_string(kSizes[k]), result, &one_sized[k]);
        }
        beyond.Check(result, one_sized[k],
                     at + " DoResize " + std::to_string(kSizes[k]) + " against block 0");
      }
    }
  }
  out.close();
  const std::vector<int64_t> lost = LostAgainstReferences(dir, jobs, names.size());
  for (size_t n = 0; n < names.size(); ++n) EXPECT_EQ(lost[n], 0) << names[n];
  beyond.Expect();
  open.Expect(kOpenSpecks);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// Two layers of a real cell, flattened, every shape turned about the origin
// by its layer's angle, vertices rounded to the grid, as a turned placement
// rounds them (../shared/tools/rotate_layers.py makes the same), each ring
// clockwise; `low` is the lower left corner of both, whole.
struct TurnedCell {
  std::vector<Ring> first, second;
  Point<int> low;
};

// One layer of a turned cell: the layer and the angle in degrees.
struct TurnedLayer {
  Layer layer;
  double degrees;
};

// The turned cell of a file under ../shared/data, with only the shapes
// whose boxes (turned) meet `window` when one is given.
TurnedCell TurnedRealCell(const std::string& file, const TurnedLayer& first,
                          const TurnedLayer& second, const Box<int>* window) {
  const std::string path = test::SharedDataDir() + "/" + file;
  std::unique_ptr<Layout> source = test::ReadLayoutFile(path);
  EXPECT_NE(source, nullptr) << path;
  if (source == nullptr || source->FlattenTopCell() != kSuccess) return {};
  const auto flat = [&source](const Layer& layer) {
    const Shapes& shapes = source->TopCell()->GetShapes(layer);
    std::vector<Ring> rings;
    for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
      Ring& r = rings.emplace_back();
      for (uint64_t i = 0; i < p.VertexCount(); ++i) r.push_back(p.Vertex(i));
    }
    for (const Box<int>& b : shapes.Raw<Box<int>>()) {
      rings.push_back({b.low, {b.low.x, b.high.y}, b.high, {b.high.x, b.low.y}});
    }
    for (const Path<int>& path : shapes.Raw<Path<int>>()) {
      path.UpdatePolygon();
      Ring& r = rings.emplace_back();
      for (uint64_t i = 0; i < path.polygon_.VertexCount(); ++i) {
        r.push_back(path.polygon_.Vertex(i));
      }
      if (r.size() < 3) rings.pop_back();
    }
    EXPECT_FALSE(rings.empty()) << layer;
    return rings;
  };
  TurnedCell cell;
  cell.low = {INT32_MAX, INT32_MAX};
  const auto turned = [&](const TurnedLayer& turn) {
    const double c = std::cos(turn.degrees * M_PI / 180), s = std::sin(turn.degrees * M_PI / 180);
    std::vector<Ring> out;
    for (const Ring& r : flat(turn.layer)) {
      Ring t;
      Box<int> box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
      for (const Point<int>& p : r) {
        const Point<int>& q = t.emplace_back(static_cast<int>(std::lround(c * p.x - s * p.y)),
                                             static_cast<int>(std::lround(s * p.x + c * p.y)));
        box = Box<int>(std::min(box.low.x, q.x), std::min(box.low.y, q.y),
                       std::max(box.high.x, q.x), std::max(box.high.y, q.y));
      }
      cell.low = {std::min(cell.low.x, box.low.x), std::min(cell.low.y, box.low.y)};
      if (window == nullptr || (box.high.x >= window->low.x && box.low.x <= window->high.x &&
                                box.high.y >= window->low.y && box.low.y <= window->high.y)) {
        // Clockwise, as klayout reads a ring it takes as drawn; the engine
        // reads either turn alike.
        out.push_back(Clockwise(std::move(t)));
      }
    }
    return out;
  };
  cell.first = turned(first);
  cell.second = turned(second);
  return cell;
}

// met1 of caravel_clocking turned by 21.7 degrees (`first`) and by 39.6
// degrees (`second`).
TurnedCell TurnedCaravelMet1(const Box<int>* window) {
  return TurnedRealCell("caravel/gds/caravel_clocking.gds.gz", {Layer{68, 20}, 21.7},
                        {Layer{68, 20}, 39.6}, window);
}

// Polygons of layer 1/0 of the top cell of a layout, as rings.
std::vector<Ring> LayerRings(const Layout& layout, const Layer& layer) {
  std::vector<Ring> rings;
  for (const Polygon<int>& p : layout.TopCell()->GetShapes(layer).Raw<Polygon<int>>()) {
    Ring& r = rings.emplace_back();
    for (uint64_t i = 0; i < p.VertexCount(); ++i) r.push_back(p.Vertex(i));
  }
  return rings;
}

// klayout's merge of the rings, written by klayout to GDSII (holes joined
// to their hulls by cut lines, as its writer does) and read back.
std::vector<Ring> KlayoutMerged(const std::vector<Ring>& rings, const std::string& dir) {
  const std::string source = dir + "/source.txt", script = dir + "/merge.py";
  {
    std::ofstream out(source);
    for (const Ring& r : rings) WriteRing(out, 'S', r);
  }
  std::ofstream(script) << R"PY(import pya
ly = pya.Layout()
ly.dbu = 0.001
top = ly.create_cell("TOP")
r = pya.Region()
for line in open(path):
    v = [int(x) for x in line.split()[1:]]
    r.insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)], True))
top.shapes(ly.layer(1, 0)).insert(r.merged())
ly.write(out)
)PY";
  const std::string gds = dir + "/merged.gds";
  const auto run = test::RunCommand("klayout -b -r '" + script + "' -rd path='" + source +
                                    "' -rd out='" + gds + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::unique_ptr<Layout> merged = test::ReadLayoutFile(gds);
  EXPECT_NE(merged, nullptr) << gds;
  if (merged == nullptr || merged->TopCell() == nullptr) return {};
  return LayerRings(*merged, Layer{1, 0});
}

// At every block size: a merge of the merged first layer (our own, on one
// block, and klayout's when it is installed) gives it back exactly, and
// DoResize by +1000 of the first layer and the OR of the two write simple
// rings, where holes and runs along block borders meet slanted sides at
// border crossings off the grid. At `crack_blocks`, a merge of the first
// layer grown by 1000 on one block, whose polygons hold holes joined in by
// bridges that cross block borders, gives it back exactly too; with
// klayout, shrunk by 13, it is the grown layer shrunk by 13 within a unit.
// The block grid starts at the whole cell's corner, windowed or not.
void ExpectTurnedCellAtBlocks(const TurnedCell& cell, const std::vector<uint32_t>& blocks,
                              const std::vector<uint32_t>& crack_blocks = {}) {
  const Box<int> anchor(cell.low.x, cell.low.y, cell.low.x + 1, cell.low.y + 1);
  std::vector<std::pair<std::string, std::vector<Ring>>> merged;
  std::vector<Ring> grown;
  {
    Layout layout;
    FillLayers(layout, {cell.first}, 2, 0, &anchor);
    ASSERT_EQ(layout.LayerBinning(Layer{1, 0}, Layer{2, 0}), kSuccess);
    merged.emplace_back("our merge", LayerRings(layout, Layer{2, 0}));
    if (!crack_blocks.empty()) {
      ASSERT_EQ(layout.DoResize(Layer{1, 0}, Layer{3, 0}, 1000), kSuccess);
      grown = LayerRings(layout, Layer{3, 0});
    }
  }
  std::string dir;
  std::unique_ptr<BeyondRounding> beyond;
  PolygonSet grown_shrunk;
  if (test::HaveKlayout()) {
    dir = test::MakeTempDir("any_angle_rounding_turned_cell");
    merged.emplace_back("klayout's merge", KlayoutMerged(cell.first, dir));
    ASSERT_FALSE(merged.back().second.empty());
    if (!crack_blocks.empty()) {
      beyond = std::make_unique<BeyondRounding>(dir);
      grown_shrunk = Resized(grown, -13, 2, 0);
    }
  }
  for (const uint32_t block : blocks) {
    const std::string at = "block " + std::to_string(block);
    for (const auto& [name, rings] : merged) {
      Layout layout;
      FillLayers(layout, {rings}, 2, block, &anchor);
      ASSERT_EQ(layout.LayerBinning(Layer{1, 0}, Layer{2, 0}), kSuccess) << at;
      EXPECT_TRUE(SameRegion(layout, Layer{1, 0}, Layer{2, 0})) << at << " merge of " << name;
    }
    if (std::find(crack_blocks.begin(), crack_blocks.end(), block) != crack_blocks.end()) {
      Layout layout;
      FillLayers(layout, {grown}, 2, block, &anchor);
      ASSERT_EQ(layout.LayerBinning(Layer{1, 0}, Layer{2, 0}), kSuccess) << at;
      EXPECT_TRUE(SameRegion(layout, Layer{1, 0}, Layer{2, 0})) << at << " merge of the grown layer";
      if (beyond != nullptr) {
        beyond->Check(Resized(LayerRings(layout, Layer{2, 0}), -13, 2, 0), grown_shrunk,
                      at + " merge of the grown layer, shrunk by 13");
      }
    }
    Layout layout;
    FillLayers(layout, {cell.first, cell.second}, 2, block, &anchor);
    ASSERT_EQ(layout.DoResize(Layer{1, 0}, Layer{3, 0}, 1000), kSuccess) << at;
    EXPECT_EQ(FirstRingFault(layout, Layer{3, 0}), "") << at << " DoResize +1000";
    ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{4, 0}), kSuccess)
        << at;
    EXPECT_EQ(FirstRingFault(layout, Layer{4, 0}), "") << at << " OR";
  }
  if (beyond != nullptr) beyond->Expect();
  if (!dir.empty() && !::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// At every block size, on 1 and 3 threads: the OR of the two layers leaves
// nothing open inside their exact union, and DoResize +1000 of the first
// nothing inside its one-block result, at any width (a check within a unit
// would miss slits under two units wide); every ring written is simple, its
// signed area the area it covers; LayerBinning of klayout's merge of the
// first layer gives it back exactly; and the OR shrunk by 13 is the
// one-block OR shrunk alike, within a unit. Needs klayout.
void ExpectSolidAtBlocks(const TurnedCell& cell, const std::vector<uint32_t>& blocks) {
  ASSERT_FALSE(cell.first.empty());
  const Box<int> anchor(cell.low.x, cell.low.y, cell.low.x + 1, cell.low.y + 1);
  const std::string dir = test::MakeTempDir("any_angle_rounding_solid");
  test::OpenInsideJobs open(dir);
  BeyondRounding beyond(dir);
  std::vector<Ring> both = cell.first;
  both.insert(both.end(), cell.second.begin(), cell.second.end());
  open.Source(both);
  const std::vector<Ring> merged = KlayoutMerged(cell.first, dir);
  ASSERT_FALSE(merged.empty());
  PolygonSet one_grown, one_shrunk;
  {
    Layout layout;
    FillLayers(layout, {cell.first, cell.second}, 1, 0, &anchor);
    ASSERT_EQ(layout.DoResize(Layer{1, 0}, Layer{3, 0}, 1000), kSuccess);
    ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{4, 0}), kSuccess);
    ASSERT_EQ(layout.DoResize(Layer{4, 0}, Layer{5, 0}, -13), kSuccess);
    one_grown = LayerPolygons(layout, Layer{3, 0});
    one_shrunk = LayerPolygons(layout, Layer{5, 0});
  }
  for (const uint32_t threads : {1u, 3u}) {
    for (const uint32_t block : blocks) {
      const std::string at =
          "block " + std::to_string(block) + " threads " + std::to_string(threads);
      Layout layout;
      FillLayers(layout, {cell.first, cell.second}, threads, block, &anchor);
      ASSERT_EQ(layout.DoBoolean(kBooleanUnion, {Layer{1, 0}, Layer{2, 0}}, Layer{4, 0}), kSuccess)
          << at;
      EXPECT_EQ(FirstRingFault(layout, Layer{4, 0}), "") << at << " OR";
      open.Add(at + " OR", LayerPolygons(layout, Layer{4, 0}));
      ASSERT_EQ(layout.DoResize(Layer{4, 0}, Layer{5, 0}, -13), kSuccess) << at;
      beyond.Check(LayerPolygons(layout, Layer{5, 0}), one_shrunk, at + " OR shrunk by 13");
      ASSERT_EQ(layout.DoResize(Layer{1, 0}, Layer{3, 0}, 1000), kSuccess) << at;
      EXPECT_EQ(FirstRingFault(layout, Layer{3, 0}), "") << at << " DoResize +1000";
      open.Add(at + " DoResize +1000", LayerPolygons(layout, Layer{3, 0}), &one_grown);
      Layout remerge;
      FillLayers(remerge, {merged}, threads, block, &anchor);
      ASSERT_EQ(remerge.LayerBinning(Layer{1, 0}, Layer{2, 0}), kSuccess) << at;
      EXPECT_TRUE(SameRegion(remerge, Layer{1, 0}, Layer{2, 0})) << at << " merge of klayout's";
    }
  }
  beyond.Expect();
  open.Expect(kOpenSpecks);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// A part of a real cell under ../shared/data turned by klayout, as
// ../shared/tools/rotate_layers.py turns it: each layer flattened and cut to
// `cut` (merged there), every polygon turned about the origin by its
// layer's angle, written with its holes joined in by klayout's writer.
TurnedCell KlayoutTurnedPart(const std::string& file, const TurnedLayer& first,
                             const TurnedLayer& second, const Box<int>& cut,
                             const std::string& dir) {
  const std::string script = dir + "/turn.py", gds = dir + "/turned.gds";
  std::ofstream(script) << R"PY(import pya
ly = pya.Layout()
ly.read(src)
top = ly.top_cell()
out = pya.Layout()
out.dbu = ly.dbu
cell = out.create_cell("TOP")
window = pya.Region(pya.Box(*[int(v) for v in cut.split(",")]))
for n, (layer, angle) in enumerate([(la, a), (lb, b)]):
    l, d = [int(v) for v in layer.split("/")]
    part = pya.Region(top.begin_shapes_rec(ly.find_layer(l, d))) & window
    turn = pya.ICplxTrans(1, float(angle), False, 0, 0)
    for p in part.each():
        cell.shapes(out.layer(n + 1, 0)).insert(p.transformed(turn))
out.write(path)
)PY";
  const auto text = [](const Layer& l) {
    return std::to_string(l.layer) + "/" + std::to_string(l.datatype);
  };
  const auto run = test::RunCommand(
      "klayout -b -r '" + script + "' -rd src='" + test::SharedDataDir() + "/" + file +
      "' -rd la=" + text(first.layer) + " -rd a=" + std::to_string(first.degrees) +
      " -rd lb=" + text(second.layer) + " -rd b=" + std::to_string(second.degrees) + " -rd cut=" +
      std::to_string(cut.low.x) + "," + std::to_string(cut.low.y) + "," +
      std::to_string(cut.high.x) + "," + std::to_string(cut.high.y) + " -rd path='" + gds +
      "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::unique_ptr<Layout> turned = test::ReadLayoutFile(gds);
  EXPECT_NE(turned, nullptr) << gds;
  if (turned == nullptr || turned->TopCell() == nullptr) return {};
  TurnedCell cell;
  cell.first = LayerRings(*turned, Layer{1, 0});
  cell.second = LayerRings(*turned, Layer{2, 0});
  cell.low = {INT32_MAX, INT32_MAX};
  for (auto* rings : {&cell.first, &cell.second}) {
    for (Ring& r : *rings) {
      r = Clockwise(std::move(r));
      for (const Point<int>& p : r) cell.low = {std::min(cell.low.x, p.x), std::min(cell.low.y, p.y)};
    }
  }
  return cell;
}

// The whole turned cells at every block size the issue names: caravel_logo
// 72/20 turned by 33.1 degrees and by 40.4; li1 and poly of mprj_io_buffer
// turned by 4.3; met1 of caravel_clocking turned by 21.7 and 39.6 degrees.
// Minutes: run by hand in a release tree with tests on
// (--gtest_also_run_disabled_tests --gtest_filter='*DISABLED_TurnedRealCellsAreSolid*').
TEST(AnyAngleRounding, DISABLED_TurnedRealCellsAreSolidAtEveryBlockSize) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::vector<uint32_t> blocks = {0, 173, 500, 1330, 2000, 5000, kDefaultBlock};
  ExpectSolidAtBlocks(TurnedRealCell("caravel/gds/caravel_logo.gds.gz", {Layer{72, 20}, 33.1},
                                     {Layer{72, 20}, 40.4}, nullptr),
                      blocks);
  ExpectSolidAtBlocks(TurnedRealCell("caravel/gds/mprj_io_buffer.gds.gz", {Layer{67, 20}, 4.3},
                                     {Layer{66, 20}, 4.3}, nullptr),
                      blocks);
  ExpectSolidAtBlocks(TurnedCaravelMet1(nullptr), blocks);
}

// Parts of the turned logo and io buffer, cut out and turned by klayout.
// The block engine before the holes of a polygon joined across borders
// were bridged after the join left slits of up to 4,000 dbu² open inside
// the exact union of these ORs, where bridges to holes crossed block rows:
// the logo's at blocks 2000 and 5000, the io buffer's at block 1330.
TEST(AnyAngleRounding, TurnedRealCellPartsAreSolid) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = test::MakeTempDir("any_angle_rounding_parts");
  ExpectSolidAtBlocks(KlayoutTurnedPart("caravel/gds/caravel_logo.gds.gz", {Layer{72, 20}, 33.1},
                                        {Layer{72, 20}, 40.4},
                                        Box<int>(35000, 15000, 50000, 30000), dir),
                      {2000, 5000});
  ExpectSolidAtBlocks(KlayoutTurnedPart("caravel/gds/mprj_io_buffer.gds.gz",
                                        {Layer{67, 20}, 4.3}, {Layer{66, 20}, 4.3},
                                        Box<int>(25000, 30000, 39560, 43605), dir),
                      {1330});
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// The whole turned cell: merged, it holds polygons of 128 vertices and more,
// which blocks window rather than read whole. Minutes under the sanitizers:
// run by hand in a release tree with tests on (--gtest_also_run_disabled_tests).
TEST(AnyAngleRounding, DISABLED_TurnedRealCellRingsAreSimpleAtEveryBlockSize) {
  SKIP_WITHOUT_SHARED_DATA();
  const TurnedCell cell = TurnedCaravelMet1(nullptr);
  ASSERT_FALSE(cell.first.empty());
  ExpectTurnedCellAtBlocks(cell, {0, 173, 500, 1330, 4000, 5000, 6000, kDefaultBlock});
}

// Windows of the turned cell: in the first, block 5000 once wrote rings
// whose sides cross, in the sizing (a bridge ending on a block row rounded
// across the slanted side it leaves) and in the OR; in the second, a merge
// of the grown layer at blocks 4000 to 6000 opened the bridges of its holes
// where they crossed block rows into cracks, which a shrink by 13 widened
// into channels.
TEST(AnyAngleRounding, TurnedRealCellWindowsAtBlockSizes) {
  SKIP_WITHOUT_SHARED_DATA();
  const Box<int> crossing_rings(0, 60000, 25000, 85000);
  ExpectTurnedCellAtBlocks(TurnedCaravelMet1(&crossing_rings), {0, 500, 5000});
  const Box<int> cracks(0, 50000, 30000, 80000);
  ExpectTurnedCellAtBlocks(TurnedCaravelMet1(&cracks), {4000, 6000}, {4000, 6000});
}

}  // namespace
}  // namespace zoru2
