// Cell operations over whole cell contents and sub-hierarchies: copy and
// move of another cell's content, the merge take-over, descendant queries.

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "model/cell.h"
#include "model/shapes_copy.h"
#include "model/transformation.h"

namespace zoru2 {

namespace {

constexpr const char* kCopySelfError = "Cannot perform move or copy operations on oneself!";
constexpr const char* kCopyParentError = "Cannot copy or move the parent cell of the current cell!";

int32_t SaturatingSub(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  if (d > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (d < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// The exact inverse of a general transformation: magnification 1/m (keeping
// the mirror), rotation (4 - r) mod 4 without mirror and r with it, and the
// offset mapped back.
Transformation Inverse(const Transformation& t) {
  Transformation inverse;
  const uint8_t rotation = t.rotation <= 3 ? t.rotation : 0;
  inverse.magnification = 1.0 / t.magnification;
  inverse.rotation = t.IsMirror() ? rotation : static_cast<uint8_t>((4 - rotation) % 4);
  const Point<double> back = inverse.ApplyLinear(-t.dx, -t.dy);
  inverse.dx = back.x;
  inverse.dy = back.y;
  return inverse;
}

// The region given in the outer cell's coordinates, seen in the coordinates of
// a cell placed there by t.
Box<int> MapRegionInto(const TransformationVariant& t, const Box<int>& region) {
  if (const auto* simple = std::get_if<SimpleTransformation>(&t)) {
    return Box<int>(Point<int>(SaturatingSub(region.low.x, simple->dx),
                               SaturatingSub(region.low.y, simple->dy)),
                    Point<int>(SaturatingSub(region.high.x, simple->dx),
                               SaturatingSub(region.high.y, simple->dy)));
  }
  return region.Transformed(Inverse(std::get<Transformation>(t)));
}

// Moves every element of `from` into `to`. The emptied store's cached box
// described what it held: mark it stale too.
void TakeShapes(Shapes& to, Shapes& from) {
  if (from.Size(true) == 0) return;
  to.Merge(std::move(from));
  from.dirty_ |= Shapes::kBoxDirty;
}

}  // namespace

// ---------------------------------------------------------------------------
// Copy and move

bool Cell::AcceptsCopySource(const Cell& source) const {
  if (&source == this) {
    LogError(kCopySelfError);
    return false;
  }
  if (parents_.count(const_cast<Cell*>(&source)) != 0) {
    LogError(kCopyParentError);
    return false;
  }
  return true;
}

void Cell::CopyFromCell(Cell&& source) {
  if (!AcceptsCopySource(source)) return;
  for (auto& [layer, shapes] : source.shapes_) TakeShapes(shapes_[layer], shapes);
  for (Instance& instance : source.instances_) {
    if (instance.cell != nullptr) instance.cell->parents_.erase(&source);
    InsertInstance(std::move(instance));
  }
  // Refused instances still hold their placements; they go with the vector.
  source.instances_.clear();
  // The source is empty now: its cached boxes, layer list and level (and its
  // ancestors') no longer hold.
  source.SetDirty();
  source.ClearMaxLevel();
  SetDirty();
}

void Cell::CopyFromCell(Cell& source) {
  if (!AcceptsCopySource(source)) return;
  for (const auto& [layer, shapes] : source.shapes_) {
    Shapes& mine = shapes_[layer];
    if (shapes.Size(true) > 0) AppendShapeCopies(mine, shapes);
  }
  for (const Instance& instance : source.instances_) InsertInstance(instance);
  SetDirty();
}

void Cell::ReserveForMerge(const std::vector<const Cell*>& sources) {
  std::map<Layer, std::vector<const Shapes*>> by_layer;
  for (const Cell* source : sources) {
    for (const auto& [layer, shapes] : source->shapes_) by_layer[layer].push_back(&shapes);
  }
  for (const auto& [layer, list] : by_layer) shapes_[layer].ReserveForMerge(list);
}

void Cell::MoveCellForInternalUse(Cell& source) {
  for (auto& [layer, shapes] : source.shapes_) TakeShapes(shapes_[layer], shapes);
  if (parents_.empty()) {
    parents_.swap(source.parents_);
  } else {
    parents_.insert(source.parents_.begin(), source.parents_.end());
  }
  source.parents_.clear();
  if (instances_.empty()) {
    instances_.swap(source.instances_);
  } else {
    instances_.reserve(instances_.size() + source.instances_.size());
    for (Instance& instance : source.instances_) instances_.push_back(std::move(instance));
  }
  source.instances_.clear();
}

// ---------------------------------------------------------------------------
// Descendants

std::vector<Cell*> Cell::GetDescendantCells() const {
  std::unordered_set<Cell*> found;
  found.max_load_factor(1.0);
  std::vector<const Cell*> pending{this};
  while (!pending.empty()) {
    const Cell* cell = pending.back();
    pending.pop_back();
    for (const Instance& instance : cell->instances_) {
      if (PlacesCopies(instance) && found.insert(instance.cell).second) {
        pending.push_back(instance.cell);
      }
    }
  }
  return std::vector<Cell*>(found.begin(), found.end());
}

std::vector<Cell*> Cell::GetDescendantCells(const Box<int>& region, unsigned level) const {
  if (level == 0) return {};
  if (!GetBoundingBox().Meets(region)) return {};

  std::unordered_set<Cell*> found;
  found.max_load_factor(1.0);
  // Boxes of the cells met, each computed once per call.
  std::unordered_map<const Cell*, Box<int>> boxes;
  auto box_of = [&boxes](const Cell* cell) {
    auto it = boxes.find(cell);
    if (it == boxes.end()) it = boxes.emplace(cell, cell->GetBoundingBox()).first;
    return it->second;
  };
  // saturated[c] = m: every cell within m instance levels below c is found
  // already, so visiting c again with m or fewer levels adds nothing. This
  // keeps shared hierarchies from costing one walk per path; the result is
  // the same as visiting every path.
  std::unordered_map<const Cell*, unsigned> saturated;
  auto adds_nothing = [&](Cell* child, unsigned below) {
    if (found.count(child) == 0) return false;
    if (below == 0) return true;
    auto it = saturated.find(child);
    return it != saturated.end() && it->second >= below;
  };

  // One frame per cell whose instances are being visited: its accumulated
  // transformation into this cell's coordinates, the remaining levels, the
  // region in its own coordinates, and the position in its instances.
  struct Frame {
    const Cell* cell;
    TransformationVariant to_root;
    unsigned levels;
    Box<int> region;
    size_t instance;
    size_t copy;
  };
  std::vector<Frame> stack;
  struct PathGuard {
    std::vector<Frame>& stack;
    ~PathGuard() {
      for (const Frame& f : stack) f.cell->on_walk_ = false;
    }
  } guard{stack};
  stack.push_back({this, SimpleTransformation{}, level, region, 0, 0});
  on_walk_ = true;

  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Frame* push = nullptr;
    Frame next_frame;
    while (frame.instance < frame.cell->instances_.size() && push == nullptr) {
      const Instance& instance = frame.cell->instances_[frame.instance];
      Cell* child = instance.cell;
      const unsigned below = frame.levels - 1;
      bool done = !PlacesCopies(instance) || adds_nothing(child, below) || child->on_walk_;
      if (!done && frame.copy == 0) {
        const Box<int> child_box = box_of(child);
        done =
            child_box.IsPoint() || !instance.placement->BoundingBox(child_box).Meets(frame.region);
      }
      const size_t copies = done ? 0 : instance.placement->Size();
      while (frame.copy < copies) {
        const TransformationVariant placed =
            Compose(frame.to_root, instance.placement->Trans(frame.copy));
        ++frame.copy;
        const Box<int> local = MapRegionInto(placed, region);
        if (!box_of(child).Meets(local)) continue;
        found.insert(child);
        if (below == 0) break;  // found, and nothing below is wanted
        if (adds_nothing(child, below)) break;
        next_frame = Frame{child, placed, below, local, 0, 0};
        push = &next_frame;
        break;
      }
      if (push == nullptr) {
        if (child != nullptr && child->on_walk_ && PlacesCopies(instance)) {
          LogError("The cell hierarchy holds a cycle: cell ", frame.cell->name_,
                   " places its ancestor ", child->name_, "; the instance is skipped");
        }
        ++frame.instance;
        frame.copy = 0;
      }
    }
    if (push != nullptr) {
      next_frame.cell->on_walk_ = true;
      stack.push_back(next_frame);
      continue;
    }
    // All instances visited: record whether everything below is found now.
    bool complete = true;
    for (const Instance& instance : frame.cell->instances_) {
      if (PlacesCopies(instance) && !adds_nothing(instance.cell, frame.levels - 1)) {
        complete = false;
        break;
      }
    }
    if (complete) {
      unsigned& mark = saturated[frame.cell];
      mark = std::max(mark, frame.levels);
    }
    frame.cell->on_walk_ = false;
    stack.pop_back();
  }
  return std::vector<Cell*>(found.begin(), found.end());
}

}  // namespace zoru2
