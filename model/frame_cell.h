#ifndef ZORU_MODEL_FRAME_CELL_H_
#define ZORU_MODEL_FRAME_CELL_H_

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/placement.h"

namespace zoru2 {

struct FrameCell;

// One placement of a child frame cell: the placed cell (borrowed, it lives in
// the same frame layout) and the owned placement.
struct FrameInstance {
  FrameCell* cell = nullptr;
  PlacementPtr placement;

  FrameInstance() = default;
  FrameInstance(FrameCell* c, PlacementPtr p) : cell(c), placement(std::move(p)) {}

  // The child's stored box under every copy of the placement (database
  // units of the placing cell); the zero box without a cell, a placement or
  // for placement kind 0. Reads only; safe from several threads.
  Box<int> GetBoundingBox() const;
};

using FrameCellSet = std::unordered_set<FrameCell*, std::hash<FrameCell*>,
                                        std::equal_to<FrameCell*>, Allocator<FrameCell*>>;

// One cell of a frame layout: its name, the box of its shapes and (after
// UpdateBoundingBox) of its placed children, and its instances. It holds no
// shapes; those are loaded on demand by the frame layout's loader.
struct FrameCell {
  std::string name;
  Box<int> bounding_box;
  std::vector<FrameInstance, Allocator<FrameInstance>> instances;

  FrameCell() = default;
  explicit FrameCell(std::string n) : name(std::move(n)) {}

  // Grows the box by the placed boxes of every instance, after updating each
  // child not yet in `done` (which then joins `done`); so a cell reached along
  // several paths is updated once per set. The walk uses an explicit stack;
  // a cell that places itself, directly or through others, stops it with an
  // ERROR and false (the boxes updated so far stay).
  bool UpdateBoundingBox(FrameCellSet& done);
};

}  // namespace zoru2

#endif  // ZORU_MODEL_FRAME_CELL_H_
