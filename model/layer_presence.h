#ifndef ZORU_MODEL_LAYER_PRESENCE_H_
#define ZORU_MODEL_LAYER_PRESENCE_H_

#include <unordered_map>

#include "model/layer.h"

namespace zoru2 {

class Cell;

// Answers, for one layer, whether it occurs in a cell or below it, without
// refreshing any cache: a cell with a fresh layer list is answered by a binary
// search, a cell with a stale list by its own shape map and then its children.
// Answers are remembered for the life of the object, so a query over a shared
// sub-hierarchy searches each cell once. Reads only; not for concurrent use of
// one object.
class LayerPresence {
 public:
  explicit LayerPresence(const Layer& layer) : layer_(layer) {}

  // The layer is in the cell's own shape map or somewhere below it.
  bool InCellOrBelow(const Cell& cell);
  // The layer is used by some cell below this one (own map not consulted).
  bool Below(const Cell& cell);

 private:
  // Decided without looking at children: 1 yes, 0 no, -1 search children.
  int Direct(const Cell& cell) const;

  Layer layer_;
  std::unordered_map<const Cell*, bool> known_;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_LAYER_PRESENCE_H_
