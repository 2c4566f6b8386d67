#include "model/layout.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

#include "core/log.h"

namespace zoru2 {

Layout::~Layout() {
  // Unlink everything first, so that no cell destructor reaches another cell.
  for (Cell& cell : cells_) {
    cell.GetInstancesForWrite().clear();
    cell.GetParentsForWrite().clear();
  }
  properties_.clear();
  layer_table_.clear();
  name_index_.clear();
  top_cell_ = nullptr;
  cells_.clear();
}

// ---------------------------------------------------------------------------
// Settings

ErrorCode Layout::SetDatabaseUnit(double unit) {
  // Written so that NaN fails the test too.
  if (!(unit > 1e-9)) return kFailure;
  database_unit_ = unit;
  return kSuccess;
}

ErrorCode Layout::SetGeometryOperationOption(uint32_t thread_count, uint32_t block_size) {
  option_.thread_count = thread_count;
  option_.block_size = block_size;
  return kSuccess;
}

// ---------------------------------------------------------------------------
// Cells

ErrorCode Layout::SetTopCell(const std::string& name) {
  auto it = name_index_.find(name);
  if (it == name_index_.end()) return kFailure;
  top_cell_ = &*it->second;
  return kSuccess;
}

std::vector<Cell*> Layout::GetAllCells() {
  std::vector<Cell*> out;
  out.reserve(cells_.size());
  for (Cell& cell : cells_) out.push_back(&cell);
  return out;
}

std::vector<Cell*> Layout::GetRootCells() {
  std::vector<Cell*> out;
  for (Cell& cell : cells_) {
    if (cell.GetParents().empty()) out.push_back(&cell);
  }
  return out;
}

std::vector<const Cell*> Layout::GetRootCells() const {
  std::vector<const Cell*> out;
  for (const Cell& cell : cells_) {
    if (cell.GetParents().empty()) out.push_back(&cell);
  }
  return out;
}

Cell* Layout::GetOrCreateCell(const std::string& name, bool create) {
  if (name.empty()) return nullptr;
  try {
    auto it = name_index_.find(name);
    if (it != name_index_.end()) return &*it->second;
    if (!create) return nullptr;
    cells_.emplace_back(name);
    auto position = std::prev(cells_.end());
    try {
      name_index_.emplace(name, position);
    } catch (...) {
      cells_.erase(position);
      throw;
    }
    return &*position;
  } catch (const std::exception& e) {
    LogError("Cannot create the cell ", name, ": ", e.what());
    return nullptr;
  }
}

ErrorCode Layout::RenameCell(const std::string& old_name_ref, const std::string& new_name_ref) {
  // The arguments may be references to the cell's own name, which changes
  // below: work on copies.
  std::string old_name, new_name;
  try {
    old_name = old_name_ref;
    new_name = new_name_ref;
    auto it = name_index_.find(old_name);
    if (it == name_index_.end()) {
      LogError("There is no cell named ", old_name);
      return kFailure;
    }
    if (new_name.empty()) {
      LogError("The parameter new_name cannot be empty!");
      return kFailure;
    }
    if (name_index_.count(new_name) != 0) {
      LogError("A cell named ", new_name, " already exists!");
      return kFailure;
    }
    // Index the new name first: if that allocation fails nothing changed.
    const CellList::iterator position = it->second;
    name_index_.emplace(new_name, position);
    position->SetName(new_name);
    name_index_.erase(old_name);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot rename the cell ", old_name, ": ", e.what());
    return kFailure;
  }
}

void Layout::EraseCell(CellList::iterator position) {
  Cell* cell = &*position;
  if (cell == top_cell_) {
    top_cell_ = nullptr;
    top_cell_deleted_ = true;
  }
  // The name goes first: the index must never hold a position that is gone.
  auto named = name_index_.find(cell->GetName());
  if (named != name_index_.end() && named->second == position) name_index_.erase(named);
  cells_.erase(position);
}

void Layout::EraseCell(Cell* cell) {
  auto named = name_index_.find(cell->GetName());
  if (named == name_index_.end() || &*named->second != cell) return;
  EraseCell(named->second);
}

void Layout::ReplaceTopCellIfDeleted() {
  if (!top_cell_deleted_) return;
  top_cell_deleted_ = false;
  top_cell_ = nullptr;
  for (Cell& cell : cells_) {
    if (cell.GetParents().empty()) {
      top_cell_ = &cell;
      return;
    }
  }
}

ErrorCode Layout::DeleteCell(const std::string& name_ref, DeleteCellType type) {
  std::string name;  // the argument may refer to the name of the cell deleted here
  try {
    name = name_ref;
    auto it = name_index_.find(name);
    if (it == name_index_.end()) {
      LogError("The deleted cell is not in the layout");
      return kFailure;
    }
    if (type != kDeleteCellOnly) {
      DeleteCellDeeplyImpl(*it->second);
    } else {
      EraseCell(it->second);
    }
    ReplaceTopCellIfDeleted();
    return kSuccess;
  } catch (const std::exception& e) {
    ReplaceTopCellIfDeleted();
    LogError("Cannot delete the cell ", name, ": ", e.what());
    return kFailure;
  }
}

void Layout::DeleteCellDeeply(Cell& cell) {
  DeleteCellDeeplyImpl(cell);
  ReplaceTopCellIfDeleted();
}

void Layout::DeleteCellDeeplyImpl(Cell& root) {
  // Breadth first: a cell is deleted when it is the root or nothing places it
  // any more. A shared cell still placed by a survivor is left; it may come
  // back into the queue when another deleted parent refers to it, and by then
  // the destructors of its deleted parents have left its parent set.
  // The deleted set only guards against a queue entry naming a cell already
  // gone, which an acyclic hierarchy with linked parent sets never produces.
  std::vector<Cell*> queue{&root};
  std::unordered_set<Cell*> waiting{&root};
  std::unordered_set<Cell*> deleted;
  for (size_t head = 0; head < queue.size(); ++head) {
    Cell* cell = queue[head];
    waiting.erase(cell);
    if (deleted.count(cell) != 0) continue;
    if (cell != &root && !cell->GetParents().empty()) continue;
    for (const Instance& instance : cell->GetInstances()) {
      Cell* child = instance.cell;
      if (child != nullptr && waiting.insert(child).second) queue.push_back(child);
    }
    deleted.insert(cell);
    EraseCell(cell);
  }
}

// ---------------------------------------------------------------------------
// Layers

std::string Layout::GetLayerName(const Layer& layer) const {
  auto it = layer_table_.find(layer);
  return it == layer_table_.end() ? std::string() : it->second;
}

ErrorCode Layout::SetLayerName(const Layer& layer, const std::string& name) {
  try {
    layer_table_[layer] = name;
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot name the layer ", layer, ": ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::CreateLayer(const Layer& layer) {
  try {
    if (!layer_table_.emplace(layer, std::string()).second) return kLayerAlreadyExists;
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot create the layer ", layer, ": ", e.what());
    return kFailure;
  }
}

std::vector<Layer> Layout::GetLayers(bool from_top_cell) const {
  if (from_top_cell) {
    if (top_cell_ == nullptr) return {};
    return top_cell_->LayersIncludeChildren();
  }
  std::vector<Layer> out;
  out.reserve(layer_table_.size());
  for (const auto& entry : layer_table_) out.push_back(entry.first);
  std::sort(out.begin(), out.end());
  return out;
}

bool Layout::HasLayer(const Layer& layer, bool from_top_cell) const {
  if (!from_top_cell) return layer_table_.count(layer) != 0;
  const std::vector<Layer> layers = GetLayers(true);
  return std::binary_search(layers.begin(), layers.end(), layer);
}

bool Layout::GetTempLayer(Layer& out) {
  constexpr uint32_t kTempLayer = std::numeric_limits<uint32_t>::max();
  // The candidates (4294967295, d) sort after every other layer, so the used
  // ones are the tail of the sorted list: the first gap there is the answer.
  const std::vector<Layer> used = GetLayers(true);
  auto first = std::lower_bound(used.begin(), used.end(), Layer{kTempLayer, 0});
  uint64_t candidate = 0;
  for (auto it = first; it != used.end(); ++it) {
    if (it->datatype != candidate) break;
    ++candidate;
  }
  if (candidate > kTempLayer) return false;
  out = Layer{kTempLayer, static_cast<uint32_t>(candidate)};
  return true;
}

// ---------------------------------------------------------------------------
// Geometry queries

Box<int> Layout::GetBoundingBox() {
  if (top_cell_ == nullptr) return Box<int>();
  return top_cell_->GetBoundingBox();
}

Box<int> Layout::GetBoundingBox(const std::vector<Layer>& layers) {
  Box<int> box;
  if (top_cell_ == nullptr) return box;
  for (const Layer& layer : layers) BoxUnion(box, top_cell_->GetBoundingBox(layer));
  return box;
}

std::vector<Cell*> Layout::GetCellsInRegion(const Box<int>& region, unsigned level) const {
  if (top_cell_ == nullptr) return {};
  if (!top_cell_->GetBoundingBox().Meets(region)) return {};
  std::vector<Cell*> out = top_cell_->GetDescendantCells(region, level);
  out.push_back(top_cell_);
  return out;
}

}  // namespace zoru2
