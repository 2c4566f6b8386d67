// Frame cells: boxes of placed children folded into their parents.

#include "model/frame_cell.h"

#include <utility>

#include "core/log.h"

namespace zoru2 {

Box<int> FrameInstance::GetBoundingBox() const {
  if (cell == nullptr || placement == nullptr || placement->kind == Placement::kNone)
    return Box<int>();
  return placement->BoundingBox(cell->bounding_box);
}

bool FrameCell::UpdateBoundingBox(FrameCellSet& done) {
  // Each stack entry is a cell and the next of its instances to look at; a
  // cell is folded once all its children are done. `open` holds the cells
  // on the stack, so meeting one of them again means a cycle.
  std::vector<std::pair<FrameCell*, size_t>> stack;
  FrameCellSet open;
  stack.emplace_back(this, 0);
  open.insert(this);
  while (!stack.empty()) {
    auto& [cell, next] = stack.back();
    if (next < cell->instances.size()) {
      FrameCell* child = cell->instances[next++].cell;
      if (child == nullptr || done.count(child) != 0) continue;
      if (open.count(child) != 0) {
        LogError("The frame cell ", child->name, " places itself.");
        return false;
      }
      open.insert(child);
      stack.emplace_back(child, 0);
      continue;
    }
    for (const FrameInstance& instance : cell->instances)
      BoxUnion(cell->bounding_box, instance.GetBoundingBox());
    FrameCell* finished = cell;
    open.erase(finished);
    stack.pop_back();
    if (!stack.empty()) done.insert(finished);
  }
  return true;
}

}  // namespace zoru2
