#ifndef ZORU_MODEL_INSTANCE_H_
#define ZORU_MODEL_INSTANCE_H_

#include <utility>

#include "model/box.h"
#include "model/layer.h"
#include "model/placement.h"

namespace zoru2 {

class Cell;

// One cell placed inside another: the referenced (child) cell, not owned, and
// the owned placement. Instances live in the placing cell's instance vector,
// which grows by moving them.
struct Instance {
  Cell* cell = nullptr;
  PlacementPtr placement;

  Instance() = default;
  Instance(Cell* c, PlacementPtr p) : cell(c), placement(std::move(p)) {}
  // Copies the cell pointer and deep-copies the placement.
  Instance(const Instance& other)
      : cell(other.cell), placement(Placement::CopyPlacement(other.placement.get())) {}
  Instance& operator=(const Instance& other) {
    if (this != &other) {
      PlacementPtr copy = Placement::CopyPlacement(other.placement.get());
      cell = other.cell;
      placement = std::move(copy);
    }
    return *this;
  }
  // Takes both members; the source keeps a null cell and a null placement.
  Instance(Instance&& other) noexcept
      : cell(std::exchange(other.cell, nullptr)), placement(std::move(other.placement)) {}
  Instance& operator=(Instance&& other) noexcept {
    if (this != &other) {
      cell = std::exchange(other.cell, nullptr);
      placement = std::move(other.placement);
    }
    return *this;
  }

  // The boxes of the referenced cell (one layer, or all layers) under every
  // copy of the placement; the zero box without cell, placement or copies.
  // They read the cell's box caches and are defined with Cell.
  Box<int> GetBoundingBox(const Layer& layer) const;
  Box<int> GetBoundingBox() const;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_INSTANCE_H_
