#ifndef ZORU_MODEL_TILE_WALK_H_
#define ZORU_MODEL_TILE_WALK_H_

#include <variant>

#include "model/box.h"
#include "model/cell.h"
#include "model/frame_cell.h"
#include "model/instance.h"
#include "model/placement.h"
#include "model/transformation.h"

namespace zoru2::tile_walk {

// The one walk over placed copies that both the tile filling and the frame
// query counting use, so that the counts predict the loads exactly.
//
// From an instance under `outer` (the placement of its parent in top-cell
// coordinates): the instance's box over all its copies is transformed by
// outer and handed to narrow(region, box, inner), which answers whether the
// walk goes on and with which region (a tile window, or a span of tiles). A
// repeated placement is then split into single copies, each walked by
// itself; a single copy visits its cell under C = outer o placement, then
// every child instance under C. visit(cell, C, region) answers whether to
// descend. The walk's depth is the hierarchy's depth (acyclic inputs).

// The base transformation of a placement: the translation of kinds 1 and 3,
// the transformation of kinds 2 and 4, else the identity translation.
TransformationVariant BaseTransformation(const Placement& p);

// A single-copy placement (kind 1 or 2) with that transformation.
PlacementPtr SingleCopy(const TransformationVariant& t);

inline const Cell::InstanceVector& ChildrenOf(const Cell& cell) { return cell.GetInstances(); }
inline const std::vector<FrameInstance, Allocator<FrameInstance>>& ChildrenOf(const FrameCell& c) {
  return c.instances;
}

template <typename InstanceT, typename Region, typename Narrow, typename Visit>
void Walk(const InstanceT& instance, const TransformationVariant& outer, const Region& region,
          Narrow& narrow, Visit& visit) {
  if (instance.cell == nullptr || instance.placement == nullptr) return;
  Box<int> box = instance.GetBoundingBox();
  if (!box.IsValid()) return;
  std::visit([&box](const auto& t) { box.Transform(t); }, outer);
  Region inner;
  if (!narrow(region, box, inner)) return;
  const Placement& placement = *instance.placement;
  const unsigned long n = placement.Size();
  if (n >= 2) {
    for (unsigned long i = 0; i < n; ++i) {
      const InstanceT copy(instance.cell, SingleCopy(placement.Trans(i)));
      Walk(copy, outer, inner, narrow, visit);
    }
    return;
  }
  const TransformationVariant c = Compose(outer, BaseTransformation(placement));
  if (!visit(*instance.cell, c, inner)) return;
  for (const InstanceT& child : ChildrenOf(*instance.cell)) Walk(child, c, inner, narrow, visit);
}

}  // namespace zoru2::tile_walk

#endif  // ZORU_MODEL_TILE_WALK_H_
