// The frame layout: cell table, roots and the link to the shape loader.

#include "io/oasis/frame_layout.h"

#include <unordered_map>

#include "core/log.h"

namespace zoru2 {

bool FrameLayout::InitCellShapesLoader(const std::string& path,
                                       const CellShapesLoader::LayerFilter& filter) {
  if (loader_ != nullptr) return false;
  loader_ = std::make_shared<CellShapesLoader>();
  if (!loader_->Init(path, filter)) return false;
  cells_.reserve(loader_->cells().size());
  return true;
}

FrameCell* FrameLayout::GetOrCreateCell(const std::string& name, bool create) {
  if (name.empty() || loader_ == nullptr) return nullptr;
  CellShapesLoader::CellInfo* info = loader_->Find(name);
  if (info != nullptr && info->frame_cell_index < cells_.size())
    return &cells_[info->frame_cell_index];
  if (!create) return nullptr;
  if (cells_.size() >= cells_.capacity()) {
    // Growing would move every cell that instances and the table point at.
    LogError("The cell_pool_ cannot expand.");
    return nullptr;
  }
  if (info == nullptr) info = &loader_->cells()[name];
  info->frame_cell_index = static_cast<uint32_t>(cells_.size());
  cells_.emplace_back(name);
  return &cells_.back();
}

int FrameLayout::SetTopCell(const std::string& name) {
  if (loader_ == nullptr) return -1;
  CellShapesLoader::CellInfo* info = loader_->Find(name);
  if (info == nullptr || info->frame_cell_index >= cells_.size()) return -1;
  top_cell_ = &cells_[info->frame_cell_index];
  return 0;
}

bool FrameLayout::UpdateRootCells() {
  // In-degrees by cell position; Kahn's order then tells a cycle (cells
  // never reached) without any recursion.
  std::unordered_map<const FrameCell*, size_t> position;
  position.reserve(cells_.size());
  for (size_t i = 0; i < cells_.size(); ++i) position.emplace(&cells_[i], i);
  std::vector<size_t> in_degree(cells_.size(), 0);
  for (const FrameCell& cell : cells_) {
    for (const FrameInstance& instance : cell.instances) {
      auto it = position.find(instance.cell);
      if (it != position.end()) ++in_degree[it->second];
    }
  }
  roots_.clear();
  std::vector<size_t> ready;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (in_degree[i] == 0) {
      roots_.push_back(&cells_[i]);
      ready.push_back(i);
    }
  }
  if (!roots_.empty()) top_cell_ = roots_.front();
  size_t reached = 0;
  while (!ready.empty()) {
    const size_t i = ready.back();
    ready.pop_back();
    ++reached;
    for (const FrameInstance& instance : cells_[i].instances) {
      auto it = position.find(instance.cell);
      if (it != position.end() && --in_degree[it->second] == 0) ready.push_back(it->second);
    }
  }
  if (reached != cells_.size()) {
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (in_degree[i] != 0) {
        LogError("The frame cell ", cells_[i].name, " lies on a cycle of placements.");
        break;
      }
    }
    return false;
  }
  return true;
}

int FrameLayout::MergeCellForInternalUse(const std::string& old_name, const std::string& new_name) {
  if (loader_ == nullptr) return -1;
  auto& table = loader_->cells();
  auto old_entry = table.find(old_name);
  if (old_entry == table.end() || old_name == new_name) return 0;
  if (new_name.empty()) return -1;
  auto new_entry = table.find(new_name);
  if (new_entry == table.end()) return -1;
  // The new name's own record (offset, count) stays: its shapes load from
  // its own cell record.
  const uint32_t index = old_entry->second.frame_cell_index;
  new_entry->second.frame_cell_index = index;
  if (index < cells_.size()) cells_[index].name = new_name;
  table.erase(old_entry);
  return 0;
}

}  // namespace zoru2
