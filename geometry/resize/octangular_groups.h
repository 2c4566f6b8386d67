#ifndef ZORU_GEOMETRY_RESIZE_OCTANGULAR_GROUPS_H_
#define ZORU_GEOMETRY_RESIZE_OCTANGULAR_GROUPS_H_

#include <cstdint>
#include <vector>

#include "model/box.h"

namespace zoru2 {

// Which shapes of a set that mixes 45-degree and any-angle shapes the
// 45-degree engine can size apart from the rest.
//
// The any-angle engine merges its input on the unit grid. Where two
// 45-degree sides cross on a half unit, the merge rounds the crossing and
// turns the sides that end there; a short side turned by a few degrees
// moves its offset line, and with it the miter tip, by more the larger the
// size. The 45-degree engine sizes at a hundredth of a unit, where such a
// crossing is exact. So a 45-degree part must not be sized the any-angle way
// only because an unrelated shape of another class shares its set: the
// shapes fall into groups, and a group with a 45-degree shape and no
// any-angle one is sized by the 45-degree engine. What the groups give
// after sizing is then united (a growth) or simply joined (groups whose
// sized regions cannot meet).
//
// A group: shapes whose closed bounding boxes, each grown by reach on every
// side, meet, transitively. Reach 0 groups shapes that may touch or overlap:
// what a merge or a shrink joins. A grow-then-shrink needs the reach of its
// growth, since two groups that grow into each other close differently
// together than apart.
//
// Shapes are given by their boxes (low corner up to high corner, database
// units) and their edge classes: 1 Manhattan, 2 45-degree (and Manhattan),
// 3 any angle. Groups of Manhattan shapes only are not marked: either
// engine sizes them exactly, and they stay on the path they took before.
//
// Returns one mark per shape, 1 for the shapes of the groups the 45-degree
// engine takes (all 0 when none qualifies). One sweep, about n log n in the
// count of shapes however their boxes overlap. Safe from several threads;
// works on its arguments only.
std::vector<uint8_t> MarkOctangularGroups(const std::vector<Box<int>>& boxes,
                                          const std::vector<uint8_t>& classes, int64_t reach);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_OCTANGULAR_GROUPS_H_
