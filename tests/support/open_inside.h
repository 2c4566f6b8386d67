// What a result leaves open inside a region that must be solid, at any
// width, measured by klayout. A comparison within a unit (an XOR sized by
// -1) hides slits under two units wide; this one shrinks the reference by
// two units and keeps every part of it that the result does not cover, at
// a thousand times the resolution, where rounding leaves nothing of size.
// The reference is the exact union of a source (the source at a thousand
// times the resolution, merged) or another result (for sizing, the
// one-block result).
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/goa/goa.h"
#include "model/point.h"
#include "tests/support/test_env.h"

namespace zoru2::test {

// Reads the job file at `path`: "R" starts a source, "S x y ..." adds a
// ring to it; "O" starts a job on the latest source, "Q" gives the job a
// reference of its own instead of the source's exact union, a polygon of
// it per "A" line with its holes on the "a" lines after it; the result's
// polygons are "B" and "b" lines alike (a polygon may lie in another's
// hole). Prints "OPEN n area" (square units) for each job.
inline constexpr char kOpenInsidePy[] = R"PY(
import pya
up = pya.ICplxTrans(1000.0)
jobs = []
src = None
for line in open(path):
    t = line.split()
    if t[0] == "R":
        src = pya.Region()
        continue
    if t[0] == "O":
        jobs.append({"src": src, "ref": False, "A": [], "B": []})
        continue
    if t[0] == "Q":
        jobs[-1]["ref"] = True
        continue
    v = [int(x) for x in t[1:]]
    points = [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    if t[0] == "S":
        src.insert(pya.Polygon(points, True))
    elif t[0] in "AB":
        jobs[-1][t[0]].append(pya.Polygon(points, True))
    else:
        jobs[-1][t[0].upper()][-1].insert_hole(points, True)
def region(polygons):
    r = pya.Region()
    for p in polygons:
        r.insert(p)
    return r.transformed(up).merged()
solid = {}  # the exact union of each source, shrunk by 2 units
for n, j in enumerate(jobs):
    if j["ref"]:
        inside = region(j["A"]).sized(-2000)
    else:
        if id(j["src"]) not in solid:
            solid[id(j["src"])] = j["src"].transformed(up).merged().sized(-2000)
        inside = solid[id(j["src"])]
    slit = inside - region(j["B"])
    print("OPEN %d %.3f" % (n, slit.area() / 1e6))
)PY";

// Jobs for kOpenInsidePy, checked in one klayout run.
class OpenInsideJobs {
 public:
  explicit OpenInsideJobs(const std::string& dir) : dir_(dir), out_(dir + "/open_inside.txt") {}

  // A new source: the jobs that follow without a reference are held against
  // the exact union of these rings.
  void Source(const std::vector<std::vector<Point<int>>>& rings) {
    out_ << "R\n";
    for (const auto& ring : rings) Write('S', ring);
  }

  // A job: `ours` against the latest source's exact union, or against
  // `reference` when one is given.
  void Add(const std::string& name, const PolygonSet& ours, const PolygonSet* reference = nullptr) {
    names_.push_back(name);
    out_ << "O\n";
    if (reference != nullptr) {
      out_ << "Q\n";
      Write('A', 'a', *reference);
    }
    Write('B', 'b', ours);
  }

  // Runs klayout over the jobs: each must leave at most max_area open (the
  // specks where the exact union's sides part by less than a unit at a
  // vertex). Returns the open areas, -1 where klayout printed none.
  std::vector<double> Expect(double max_area) {
    out_.close();
    std::vector<double> open(names_.size(), -1);
    if (names_.empty()) return open;
    const std::string script = dir_ + "/open_inside.py";
    std::ofstream(script) << kOpenInsidePy;
    const auto run = RunCommand("klayout -b -r '" + script + "' -rd path='" + dir_ +
                                "/open_inside.txt' 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::istringstream in(run.output);
    std::string word;
    while (in >> word) {
      size_t n = 0;
      double area = 0;
      if (word == "OPEN" && in >> n >> area && n < open.size()) open[n] = area;
    }
    for (size_t n = 0; n < names_.size(); ++n) {
      EXPECT_TRUE(open[n] >= 0 && open[n] <= max_area)
          << names_[n] << ": open inside " << open[n];
    }
    return open;
  }

 private:
  void Write(char tag, const std::vector<Point<int>>& ring) {
    out_ << tag;
    for (const Point<int>& p : ring) out_ << ' ' << p.x << ' ' << p.y;
    out_ << "\n";
  }
  void Write(char outer, char hole, const PolygonSet& set) {
    for (const auto& polygon : set) {
      for (size_t i = 0; i < polygon.size(); ++i) Write(i == 0 ? outer : hole, polygon[i]);
    }
  }

  std::string dir_;
  std::ofstream out_;
  std::vector<std::string> names_;
};

}  // namespace zoru2::test
