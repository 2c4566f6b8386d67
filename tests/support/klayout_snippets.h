// Python pieces shared by the tests that check results in klayout.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/test_env.h"

namespace zoru2::test {

// sharp_tips(r, g): boxes of half-width g around every vertex of the merged
// region r where the outline turns by more than 135 degrees. Sizing rules
// differ at such tips (klayout runs them out to about 2.5 g), so the sizing
// comparisons leave these boxes out. Needs `import math, pya`.
inline constexpr char kSharpTipsPy[] = R"PY(
def sharp_tips(r, g):
    tips = pya.Region()
    for poly in r.merged().each():
        for c in range(poly.holes() + 1):
            pts = list(poly.each_point_hull()) if c == 0 else list(poly.each_point_hole(c - 1))
            n = len(pts)
            for i in range(n):
                a, b, d = pts[i - 1], pts[i], pts[(i + 1) % n]
                ux, uy, vx, vy = b.x - a.x, b.y - a.y, d.x - b.x, d.y - b.y
                lu, lv = math.hypot(ux, uy), math.hypot(vx, vy)
                if lu == 0 or lv == 0:
                    continue
                if (ux * vx + uy * vy) / (lu * lv) < -0.7071067811865476 - 1e-9:
                    tips.insert(pya.Box(b.x - g, b.y - g, b.x + g, b.y + g))
    return tips
)PY";

// Reads the file at `path`: source rings ("S x y ..."), then jobs ("J size")
// each with our result as polygons ("P x y ...") and their holes ("H x y
// ..."); prints "JOB n DIFF a" for each: the area of our result XOR
// klayout's merge (size 0) or sized(size, 3) of the source, sized by -1,
// away from the source's sharp tips (needs kSharpTipsPy).
inline constexpr char kMergedAndSizedJobsPy[] = R"PY(
src = pya.Region()
jobs = []
for line in open(path):
    t = line.split()
    v = [int(x) for x in t[1:]]
    if t[0] == "J":
        jobs.append([v[0], pya.Region(), None])
        continue
    p = [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    if t[0] == "S":
        src.insert(pya.Polygon(p, True))
    elif t[0] == "P":
        if jobs[-1][2] is not None:
            jobs[-1][1].insert(jobs[-1][2])
        jobs[-1][2] = pya.Polygon(p, True)
    else:
        jobs[-1][2].insert_hole(p, True)
for n, (size, ours, last) in enumerate(jobs):
    if last is not None:
        ours.insert(last)
    theirs = src.merged() if size == 0 else src.sized(size, 3)
    diff = (ours ^ theirs).sized(-1) - sharp_tips(src, 2 * abs(size) + 2)
    print("JOB %d DIFF %d" % (n, diff.area()))
)PY";

// Runs kMergedAndSizedJobsPy in klayout on the jobs file `jobs`, with its
// script written to `dir`.
inline CommandResult RunMergedAndSizedJobs(const std::string& dir, const std::string& jobs) {
  const std::string script = dir + "/check.py";
  std::ofstream(script) << "import math, pya\n" << kSharpTipsPy << kMergedAndSizedJobsPy;
  return RunCommand("klayout -b -r '" + script + "' -rd path='" + jobs + "' 2>&1");
}

// Whether job n of RunMergedAndSizedJobs's output left nothing beyond a unit.
inline bool JobMatched(const std::string& output, size_t n) {
  return output.find("JOB " + std::to_string(n) + " DIFF 0\n") != std::string::npos;
}

}  // namespace zoru2::test
