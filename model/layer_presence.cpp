#include "model/layer_presence.h"

#include <algorithm>
#include <vector>

#include "model/cell.h"
#include "model/cell_walk.h"

namespace zoru2 {

int LayerPresence::Direct(const Cell& cell) const {
  if (CellWalk::LayerListFresh(cell)) {
    const auto& list = CellWalk::LayerList(cell);
    return std::binary_search(list.begin(), list.end(), layer_) ? 1 : 0;
  }
  if (CellWalk::Shapes(cell).count(layer_) != 0) return 1;
  auto it = known_.find(&cell);
  if (it != known_.end()) return it->second ? 1 : 0;
  return -1;
}

bool LayerPresence::InCellOrBelow(const Cell& cell) {
  const int direct = Direct(cell);
  if (direct >= 0) return direct == 1;
  return Below(cell);
}

bool LayerPresence::Below(const Cell& root) {
  // Depth first over cells whose answer is open. A cell whose children are
  // all searched without a hit is remembered as "no"; on a hit, every cell on
  // the current path is an ancestor of the hit and remembered as "yes". A
  // cell is entered as a provisional "no", so a cycle ends the search.
  struct Frame {
    const Cell* cell;
    size_t next;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const auto& instances = CellWalk::Instances(*frame.cell);
    const Cell* enter = nullptr;
    while (frame.next < instances.size()) {
      const Instance& instance = instances[frame.next++];
      if (!PlacesCopies(instance)) continue;
      const Cell* child = instance.cell;
      const int direct = Direct(*child);
      if (direct == 1) {
        for (const Frame& f : stack) known_[f.cell] = true;
        return true;
      }
      if (direct == -1) {
        enter = child;
        break;
      }
    }
    if (enter != nullptr) {
      known_[enter] = false;
      stack.push_back({enter, 0});
      continue;
    }
    known_[frame.cell] = false;
    stack.pop_back();
  }
  return false;
}

}  // namespace zoru2
