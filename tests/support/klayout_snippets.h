// Python pieces shared by the tests that check results in klayout.
#pragma once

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

}  // namespace zoru2::test
