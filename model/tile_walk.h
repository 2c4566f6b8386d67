#ifndef ZORU_MODEL_TILE_WALK_H_
#define ZORU_MODEL_TILE_WALK_H_

#include <cstddef>
#include <type_traits>
#include <variant>
#include <vector>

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
// descend. Copies and children are walked depth first, in order (acyclic
// inputs). The walk keeps its own stack on the heap: a hierarchy as deep as
// memory allows is walked without deepening the thread's stack.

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
  using CellT = std::remove_pointer_t<decltype(instance.cell)>;
  // An entry is either the copies of a repeated placement still to walk
  // (`repeated` set) or the children of a visited cell still to walk; `next`
  // is the next copy or child. An entry runs to completion before the one
  // below it goes on: the depth-first order of the recursive form, which the
  // counts and the order of shapes in a tile rely on.
  struct Entry {
    const InstanceT* repeated = nullptr;
    const CellT* cell = nullptr;
    TransformationVariant trans;
    Region region;
    size_t next = 0;
    size_t count = 0;
  };
  std::vector<Entry> stack;
  // Tests one instance under `t` within `r`; a repeated placement becomes an
  // entry of copies, a single copy visits its cell and leaves an entry of
  // its children.
  auto enter = [&](const InstanceT& inst, const TransformationVariant& t, const Region& r) {
    if (inst.cell == nullptr || inst.placement == nullptr) return;
    Box<int> box = inst.GetBoundingBox();
    if (!box.IsValid()) return;
    std::visit([&box](const auto& tr) { box.Transform(tr); }, t);
    Region inner;
    if (!narrow(r, box, inner)) return;
    const Placement& placement = *inst.placement;
    const unsigned long n = placement.Size();
    if (n >= 2) {
      stack.push_back(Entry{&inst, nullptr, t, inner, 0, n});
      return;
    }
    TransformationVariant c = Compose(t, BaseTransformation(placement));
    if (!visit(*inst.cell, c, inner)) return;
    const size_t children = ChildrenOf(*inst.cell).size();
    if (children != 0) stack.push_back(Entry{nullptr, inst.cell, std::move(c), inner, 0, children});
  };
  enter(instance, outer, region);
  while (!stack.empty()) {
    Entry& top = stack.back();
    if (top.next >= top.count) {
      stack.pop_back();
      continue;
    }
    const size_t i = top.next++;
    // enter may grow the stack: what it needs of the entry is copied first.
    const TransformationVariant t = top.trans;
    const Region r = top.region;
    if (top.repeated != nullptr) {
      const InstanceT copy(top.repeated->cell, SingleCopy(top.repeated->placement->Trans(i)));
      enter(copy, t, r);
    } else {
      enter(ChildrenOf(*top.cell)[i], t, r);
    }
  }
}

}  // namespace zoru2::tile_walk

#endif  // ZORU_MODEL_TILE_WALK_H_
