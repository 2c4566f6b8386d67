#include "model/cell.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/cell_walk.h"
#include "model/layer_presence.h"
#include "model/spatial_index.h"

namespace zoru2 {

// ---------------------------------------------------------------------------
// CellCache

Cell::CellCache::CellCache() = default;

Cell::CellCache::CellCache(const Box<int>& box)
    : bounding_box(box), dirty(kSpatialIndexDirty | kLayerListDirty) {}

Cell::CellCache::CellCache(std::unique_ptr<SpatialIndex> index)
    : spatial_index(std::move(index)), dirty(kBoundingBoxDirty | kLayerListDirty) {}

Cell::CellCache::CellCache(const CellCache& other)
    : bounding_box(other.bounding_box),
      dirty((other.dirty & kBoundingBoxDirty) | kSpatialIndexDirty | kLayerListDirty) {}

Cell::CellCache::CellCache(CellCache&& other) noexcept = default;
Cell::CellCache& Cell::CellCache::operator=(CellCache&& other) noexcept = default;
Cell::CellCache::~CellCache() = default;

// ---------------------------------------------------------------------------
// Creation and destruction

Cell::Cell(std::string name) : name_(std::move(name)) {}

Cell::Cell(const Cell& other)
    : shapes_(other.shapes_),
      instances_(other.instances_),
      name_(other.name_),
      parents_(other.parents_),
      layers_(other.layers_),
      caches_(other.caches_),
      dirty_(other.dirty_),
      level_(other.level_) {}

Cell::~Cell() {
  for (const Instance& instance : instances_) {
    if (instance.cell != nullptr && instance.cell != this) instance.cell->parents_.erase(this);
  }
  for (Cell* parent : parents_) {
    if (parent == this) continue;
    auto& list = parent->instances_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const Instance& i) { return i.cell == this; }),
               list.end());
  }
  parents_.erase(this);
  SetDirty();
  ClearMaxLevel();
  // The parents lost instances, so their heights may have shrunk: reset them
  // even when this cell's own level was unknown already.
  for (Cell* parent : parents_) parent->ClearMaxLevel();
}

// ---------------------------------------------------------------------------
// Reads

namespace {

// The store handed out for every layer a cell lacks, shared by all cells and
// threads. Its lazy box is made current while the static is initialised
// (which the language serialises), so no later const read writes it: the
// box pass reads it from several tasks at once, one per parent cell that
// has no shapes of its own on a layer its children bring.
const Shapes& SharedEmptyShapes() {
  static const Shapes empty = [] {
    Shapes shapes;
    shapes.BoundingBox();
    return shapes;
  }();
  return empty;
}

}  // namespace

const Shapes& Cell::GetShapes(const Layer& layer) const {
  auto it = shapes_.find(layer);
  return it == shapes_.end() ? SharedEmptyShapes() : it->second;
}

std::vector<Layer> Cell::Layers() const {
  std::vector<Layer> out;
  out.reserve(shapes_.size());
  for (const auto& entry : shapes_) out.push_back(entry.first);
  return out;
}

std::vector<Layer> Cell::LayersIncludeChildren() const {
  if (dirty_ & kLayerListDirty) RefreshLayerList();
  return std::vector<Layer>(layers_.begin(), layers_.end());
}

void Cell::RefreshLayerList() const {
  CellWalk::PostOrder(
      *this,
      [](const Instance& i) { return PlacesCopies(i) && (i.cell->dirty_ & kLayerListDirty) != 0; },
      [](const Cell& cell) { cell.RebuildOwnLayerList(); });
}

void Cell::RebuildOwnLayerList() const {
  LayerList merged;
  for (const auto& entry : shapes_) merged.push_back(entry.first);
  // A cell placing one child many times reads that child's list once.
  std::unordered_set<const Cell*> seen;
  const Cell* previous = nullptr;
  for (const Instance& instance : instances_) {
    if (!PlacesCopies(instance)) continue;
    const Cell* child = instance.cell;
    if (child == previous) continue;
    previous = child;
    if (instances_.size() > 8 && !seen.insert(child).second) continue;
    merged.insert(merged.end(), child->layers_.begin(), child->layers_.end());
  }
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  layers_.swap(merged);
  dirty_ &= ~kLayerListDirty;
  for (auto it = caches_.begin(); it != caches_.end();) {
    if (std::binary_search(layers_.begin(), layers_.end(), it->first)) {
      ++it;
    } else {
      it = caches_.erase(it);
    }
  }
}

namespace {

// The box of a child's layer as its parent reads it once the child is done:
// the fresh cached box, or nothing (absent layer, or an edge cut by a cycle).
Box<int> FreshBox(const Cell& cell, const Layer& layer) {
  const auto& caches = CellWalk::Caches(cell);
  auto it = caches.find(layer);
  if (it == caches.end() || (it->second.dirty & kBoundingBoxDirty)) return Box<int>();
  return it->second.bounding_box;
}

bool HasFreshBox(const Cell& cell, const Layer& layer) {
  const auto& caches = CellWalk::Caches(cell);
  auto it = caches.find(layer);
  return it != caches.end() && !(it->second.dirty & kBoundingBoxDirty);
}

// The layer's box over the cell from its own shapes and its children's fresh
// boxes.
Box<int> ComputeBox(const Cell& cell, const Layer& layer) {
  Box<int> box = cell.GetShapes(layer).BoundingBox();
  for (const Instance& instance : CellWalk::Instances(cell)) {
    if (!PlacesCopies(instance)) continue;
    const Box<int> child = FreshBox(*instance.cell, layer);
    if (child.IsPoint()) continue;  // a point box never widens a union
    BoxUnion(box, instance.placement->BoundingBox(child));
  }
  return box;
}

void StoreBox(const Cell& cell, const Layer& layer, const Box<int>& box) {
  auto& caches = CellWalk::Caches(cell);
  auto it = caches.find(layer);
  if (it == caches.end()) {
    caches.emplace(layer, Cell::CellCache(box));
  } else {
    it->second.bounding_box = box;
    it->second.dirty &= ~kBoundingBoxDirty;
  }
}

}  // namespace

Box<int> Cell::GetOrCalculateBoundingBox(const Layer& layer) const {
  if (HasFreshBox(*this, layer)) return caches_.find(layer)->second.bounding_box;
  // Children are computed first, each once: a finished child has a fresh box.
  // Children without the layer are not entered, so they get no cache entry.
  // Their absence is judged on a refreshed layer list, which is what lets a
  // later write below them reach this box (see ClimbDirty).
  Box<int> result;
  CellWalk::PostOrder(
      *this,
      [&](const Instance& instance) {
        if (!PlacesCopies(instance) || HasFreshBox(*instance.cell, layer)) return false;
        const Cell& child = *instance.cell;
        if (child.dirty_ & kLayerListDirty) child.RefreshLayerList();
        return std::binary_search(child.layers_.begin(), child.layers_.end(), layer);
      },
      [&](const Cell& cell) {
        const Box<int> box = ComputeBox(cell, layer);
        StoreBox(cell, layer, box);
        if (&cell == this) result = box;
      });
  return result;
}

Box<int> Cell::GetBoundingBox(const Layer& layer) const {
  // Presence is read from a fresh layer list: callers may keep the zero box
  // of an absent layer (an instance box in a parent's index, say), and only a
  // fresh list guarantees that a later write adding the layer below reaches
  // them (see ClimbDirty).
  if (dirty_ & kLayerListDirty) RefreshLayerList();
  if (!std::binary_search(layers_.begin(), layers_.end(), layer)) return Box<int>();
  return GetOrCalculateBoundingBox(layer);
}

Box<int> Cell::GetBoundingBox() const {
  Box<int> box;
  for (const Layer& layer : LayersIncludeChildren())
    BoxUnion(box, GetOrCalculateBoundingBox(layer));
  return box;
}

bool IsLayerInChildren(const Cell& cell, const Layer& layer) {
  LayerPresence presence(layer);
  return presence.Below(cell);
}

// ---------------------------------------------------------------------------
// Dirty marks and levels

Cell::MarkResult Cell::MarkDirty(DirtyFlag flag, const Layer* layers, int32_t n) const {
  MarkResult result;
  if ((flag & kLayerListDirty) && !(dirty_ & kLayerListDirty)) {
    dirty_ |= kLayerListDirty;
    result.changed = result.list_staled = true;
  }
  const DirtyFlag cache_bits = flag & kBoundingBoxSpatialIndexDirty;
  if (cache_bits == kNotDirty) return result;
  for (int32_t i = 0; i < n; ++i) {
    auto it = caches_.find(layers[i]);
    if (it == caches_.end()) continue;
    if ((it->second.dirty & cache_bits) != cache_bits) {
      it->second.dirty |= cache_bits;
      result.changed = true;
    }
  }
  return result;
}

Cell::MarkResult Cell::MarkAllDirty() const {
  MarkResult result;
  if (!(dirty_ & kLayerListDirty)) {
    dirty_ |= kLayerListDirty;
    result.changed = result.list_staled = true;
  }
  for (auto& entry : caches_) {
    if ((entry.second.dirty & kBoundingBoxSpatialIndexDirty) != kBoundingBoxSpatialIndexDirty) {
      entry.second.dirty |= kBoundingBoxSpatialIndexDirty;
      result.changed = true;
    }
  }
  return result;
}

// Why the climb may stop at a cell where the mark changed nothing: every
// fresh box above relies on the cells below either through their fresh
// entries (a change to one climbs on) or on their absence from the layer,
// judged on a fresh layer list (the box walk refreshes the lists of the
// children it finds without the layer). The first write after that which
// could add a layer below sets that list bit, and from there the climb marks
// every entry above. A cell whose bits are all set already was passed by such
// a climb before.
void Cell::ClimbDirty(DirtyFlag flag, const Layer* layers, int32_t n, bool all) const {
  struct Step {
    const Cell* cell;
    bool all;
  };
  std::vector<Step> pending;
  pending.reserve(parents_.size());
  for (const Cell* parent : parents_) pending.push_back({parent, all});
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const MarkResult result =
        step.all ? step.cell->MarkAllDirty() : step.cell->MarkDirty(flag, layers, n);
    if (!result.changed) continue;
    const bool next_all = step.all || result.list_staled;
    for (const Cell* parent : step.cell->parents_) pending.push_back({parent, next_all});
  }
}

void Cell::SetDirty(const DirtyFlag& flag, const Layer* layers, size_t n) const {
  // The count is a signed 32-bit number: a "negative" count marks no layer.
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(n));
  const MarkResult result = MarkDirty(flag, layers, count);
  if (!result.changed || parents_.empty()) return;
  ClimbDirty(flag, layers, count, result.list_staled);
}

void Cell::SetDirty() const {
  if (!MarkAllDirty().changed || parents_.empty()) return;
  ClimbDirty(kAllDirty, nullptr, 0, true);
}

void Cell::ClearMaxLevel() {
  if (level_ == kUnknownLevel) return;
  level_ = kUnknownLevel;
  std::vector<Cell*> pending(parents_.begin(), parents_.end());
  while (!pending.empty()) {
    Cell* cell = pending.back();
    pending.pop_back();
    if (cell->level_ == kUnknownLevel) continue;
    cell->level_ = kUnknownLevel;
    pending.insert(pending.end(), cell->parents_.begin(), cell->parents_.end());
  }
}

// ---------------------------------------------------------------------------
// Writes

Shapes& Cell::GetShapesForWrite(const Layer& layer) {
  auto it = shapes_.find(layer);
  if (it != shapes_.end()) {
    SetDirty(kBoundingBoxSpatialIndexDirty, &layer, 1);
    return it->second;
  }
  SetDirty(kAllDirty, &layer, 1);
  return shapes_[layer];
}

bool Cell::WouldCloseCycle(const Cell* child) const {
  if (child == this) return true;
  // A cell without instances is nobody's ancestor, and a cell without parents
  // has no ancestor: the common cases cost nothing.
  if (child == nullptr || child->instances_.empty() || parents_.empty()) return false;
  std::unordered_set<const Cell*> seen;
  std::vector<const Cell*> pending(parents_.begin(), parents_.end());
  while (!pending.empty()) {
    const Cell* cell = pending.back();
    pending.pop_back();
    if (cell == child) return true;
    if (!seen.insert(cell).second) continue;
    pending.insert(pending.end(), cell->parents_.begin(), cell->parents_.end());
  }
  return false;
}

void Cell::LinkAppendedInstance(Cell* child) {
  if (child != nullptr) child->parents_.insert(this);
  SetDirty();
  ClearMaxLevel();
}

void Cell::AppendInstanceUnlinked(Instance&& instance) {
  instances_.push_back(std::move(instance));
  SetDirty();
  ClearMaxLevel();
}

void Cell::ClearInstances() {
  for (const Instance& instance : instances_) {
    if (instance.cell != nullptr) instance.cell->parents_.erase(this);
  }
  instances_.clear();
  SetDirty();
  ClearMaxLevel();
}

void Cell::MoveLayer(const Layer& from, const Layer& to) {
  auto source = shapes_.find(from);
  if (source == shapes_.end() || shapes_.count(to) != 0) return;
  auto node = shapes_.extract(source);
  node.key() = to;
  shapes_.insert(std::move(node));
  const Layer both[2] = {from, to};
  SetDirty(kAllDirty, both, 2);
}

bool Cell::RemoveLayer(const Layer& layer) {
  if (shapes_.erase(layer) == 0) return false;
  SetDirty(kAllDirty, &layer, 1);
  return true;
}

}  // namespace zoru2
