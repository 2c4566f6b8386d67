#ifndef ZORU_GEOMETRY_RESIZE_RING_WINDOW_H_
#define ZORU_GEOMETRY_RESIZE_RING_WINDOW_H_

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
// offset cannot cross).
//
// Coordinates are database units. out is replaced: the kept vertices in ring
// order (the start may differ), or nothing when the ring lies beyond a side
// or the window is invalid. Safe from several threads: the polygon's cached
// box is not written.
void WindowRing(const Polygon<int>& polygon, const Box<int>& window, std::vector<Point<int>>& out);
// The same for a plain ring of count points.
void WindowRing(const Point<int>* points, size_t count, const Box<int>& window,
                std::vector<Point<int>>& out);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_RING_WINDOW_H_
