#ifndef ZORU_GEOMETRY_RESIZE_RING_WINDOW_H_
#define ZORU_GEOMETRY_RESIZE_RING_WINDOW_H_

#include <cstdint>
#include <vector>

#include "model/box.h"
#include "model/point.h"

namespace zoru2 {

template <typename T>
class Polygon;

// The part of a ring that matters inside a window, without cutting it:
// against each side of the window in turn, every run of consecutive vertices
// beyond that side is shortened to its first and last vertex, and a ring
// with every vertex beyond one side is dropped. No point is added or moved,
// so nothing is rounded: a notch or spike narrower than a unit that crosses
// the window border stays open, where a clip would snap both of its sides to
// one cut point.
//
// Each shortcut joins two vertices beyond one side, so it stays beyond that
// side: the ring's winding number at every point of the closed window is
// unchanged, and so is its region there under any fill rule. Beyond the
// window the result may cross itself and cover other places; callers use
// only what lies within the window (sizing reads it with a margin that the
// offset cannot cross). That holds for the exact region only: a merge that
// rounds a shortcut's crossings to the grid can bend a kept edge that passes
// near one into the window (see ShortcutGuard).
//
// Coordinates are database units. out is replaced: the kept vertices in ring
// order (the start may differ), or nothing when the ring lies beyond a side
// or the window is invalid. With shortcut given, it is replaced by one flag
// per kept vertex: 1 when the edge from out[i] to the next kept vertex
// replaces a run, 0 when it is an edge of the ring; with positions given,
// by the position of each kept vertex in the input ring (a shortcut from
// out[i] replaces the vertices after positions[i], cyclically, up to the
// next kept one). Safe from several threads: the polygon's cached box is
// not written.
void WindowRing(const Polygon<int>& polygon, const Box<int>& window, std::vector<Point<int>>& out,
                std::vector<uint8_t>* shortcut = nullptr,
                std::vector<uint64_t>* positions = nullptr);
// The same for a plain ring of count points.
void WindowRing(const Point<int>* points, size_t count, const Box<int>& window,
                std::vector<Point<int>>& out, std::vector<uint8_t>* shortcut = nullptr,
                std::vector<uint64_t>* positions = nullptr);

// Tells which shortcuts of windowed rings a snap-rounding merge could turn
// into a change inside the window. The merge rounds every point where a
// shortcut crosses or touches another edge to the nearest grid point and
// bends each edge that passes within half a unit (per axis) of that point
// through it. A shortcut lies a whole unit beyond a side, and so does every
// grid point that rounding puts next to it, so an edge lying beyond one side
// stays beyond it when bent. An edge reaching into the window does not: bent
// by a fraction of a unit, it can close a crack narrower than a unit far
// inside the window, which a shrink should have opened into a channel.
// A shortcut is endangered when it comes within 1.5 units (more than the
// 1.42 that the rounding can bridge) of a recorded edge reaching into the
// window; it is to take a way around (Detour) or, failing that, give way to
// the run it replaced (every edge of a run lies beyond one side, so the
// run's own edges bend only where a merge of the whole ring bends them
// too). The test is exact (integer arithmetic). An edge sharing an end point
// with the shortcut counts when its other end point lies within 1.5 of the
// shortcut or the shortcut's other end point within 1.5 of it (so edges
// running along the shortcut count too).
class ShortcutGuard {
 public:
  explicit ShortcutGuard(const Box<int>& window) : window_(window) {}

  // Records the edges of a windowed ring (shortcut as WindowRing gives it)
  // that reach into the window near its border; shortcuts are not recorded.
  void AddRing(const std::vector<Point<int>>& ring, const std::vector<uint8_t>& shortcut);
  // Records the sides of a box taken whole.
  void AddBox(const Box<int>& box);

  // Replaces endangered with one flag per vertex of the windowed ring: 1
  // where the shortcut from that vertex comes near a recorded edge. Returns
  // the number of such shortcuts.
  size_t MarkEndangered(const std::vector<Point<int>>& ring, const std::vector<uint8_t>& shortcut,
                        std::vector<uint8_t>& endangered) const;

  // A way around for the endangered shortcut from s0 to s1 (both beyond one
  // side): out to a line beyond that side two units past every recorded
  // edge across from the shortcut, along it, and back, through the two
  // corners written to a and b.
  // Like the shortcut it stays beyond the side, so the window's region is
  // kept. True when no part of it comes within 1.5 of a recorded edge;
  // false (a and b unspecified) when a part does or the line lies outside
  // the 32-bit range: the run is to be put back then.
  bool Detour(const Point<int>& s0, const Point<int>& s1, Point<int>& a, Point<int>& b) const;

  // Whether the segment from s0 to s1 comes within 1.5 of a recorded edge,
  // end points shared with it read as above.
  bool Near(const Point<int>& s0, const Point<int>& s1) const;

 private:
  struct Edge {
    Point<int> a, b;
    Box<int> box;
  };
  void AddEdge(const Point<int>& a, const Point<int>& b);

  Box<int> window_;
  std::vector<Edge> edges_;
};

// Whether the closed segments ab and cd come within 1.5 units of each other
// (crossing or touching included). Exact for every 32-bit coordinate.
bool SegmentsWithinOneAndAHalf(const Point<int>& a, const Point<int>& b, const Point<int>& c,
                               const Point<int>& d);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_RING_WINDOW_H_
