#ifndef ZORU_BOOLEAN_CLASSIFIED_SHAPE_SET_H_
#define ZORU_BOOLEAN_CLASSIFIED_SHAPE_SET_H_

#include <vector>

#include "boolean/block_info.h"
#include "boolean/shape_set.h"
#include "core/allocator.h"
#include "model/box.h"
#include "model/polygon.h"

namespace zoru2 {

// The shapes of one block, sorted by their bounding boxes against the block's
// box:
//  - crossing_: the closed box meets the block box but is not strictly
//    inside it (crosses or touches the border, or covers the block);
//  - inside_: strictly inside on all four sides;
//  - attached_: inside shapes that the shape classifier tied to a crossing
//    shape (moved out of inside_); empty after a region query;
//  - cut_: pieces of polygons the engine cut along the block grid, each
//    within the block's closed box: read without clipping (a second rounding
//    of any-angle crossings would move the pieces apart), and a set holding
//    any is not pre-classified;
//  - context_: any-angle shapes beyond the block whose sides come near a
//    side of a crossing shape (see AnyAngleContext), read whole with the
//    crossing group; never classified.
// owned_boxes_ and owned_polygons_ hold the copies the query made
// (transformed or repeated shapes); pointers into them are taken only once
// the query has stopped appending, since appending may move the elements.
struct ClassifiedShapeSet {
  ShapeSet crossing_;
  ShapeSet inside_;
  ShapeSet attached_;
  ShapeSet cut_;
  ShapeSet context_;
  std::vector<Box<int>, Allocator<Box<int>>> owned_boxes_;
  std::vector<Polygon<int>, Allocator<Polygon<int>>> owned_polygons_;
};

// The kernel input of one block for the edge class ShapeClass (ManhattanType,
// HalfManhattanType, OrdinaryType): the crossing group clipped to the block
// box, plus inside_ (attached false) or attached_ (attached true) and cut_
// unclipped.
// The groups used are emptied. Each kernel's specialisation sits in its
// block-shapes header of this folder (manhattan_, octangular_,
// any_angle_block_shapes.h).
template <typename ShapeClass>
auto CollectBlockShapes(ClassifiedShapeSet& shapes, const BlockInfo& block, bool attached);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_CLASSIFIED_SHAPE_SET_H_
