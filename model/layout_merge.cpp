#include <exception>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "model/layout.h"

namespace zoru2 {

namespace {

// Whether `to` is reachable from `from` through instances (from itself not
// counted unless a cycle leads back to it).
bool Reaches(const Cell& from, const Cell* to) {
  std::unordered_set<const Cell*> seen;
  std::vector<const Cell*> pending{&from};
  while (!pending.empty()) {
    const Cell* cell = pending.back();
    pending.pop_back();
    for (const Instance& instance : cell->GetInstances()) {
      const Cell* child = instance.cell;
      if (child == nullptr) continue;
      if (child == to) return true;
      if (seen.insert(child).second) pending.push_back(child);
    }
  }
  return false;
}

}  // namespace

ErrorCode Layout::MergeCellForInternalUse(const std::string& source_ref,
                                          const std::string& target_ref) {
  // The arguments may be references to cell names that change or die below.
  std::string source, target;
  try {
    source = source_ref;
    target = target_ref;
    auto from = name_index_.find(source);
    if (from == name_index_.end() || target.empty() || source == target) return kFailure;
    auto to = name_index_.find(target);
    if (to == name_index_.end()) {
      const CellList::iterator position = from->second;
      name_index_.emplace(target, position);
      position->SetName(target);
      name_index_.erase(source);
      return kSuccess;
    }
    Cell& source_cell = *from->second;
    Cell& target_cell = *to->second;
    // A placed source would leave instances to redirect. A source that places
    // the target (directly or deeper) would have those instances refused by
    // the move and lost with the source: refuse the whole merge instead.
    if (!source_cell.GetParents().empty() || Reaches(source_cell, &target_cell)) return kFailure;
    target_cell.CopyFromCell(std::move(source_cell));
    EraseCell(from->second);
    ReplaceTopCellIfDeleted();
    return kSuccess;
  } catch (const std::exception& e) {
    ReplaceTopCellIfDeleted();
    LogError("Cannot merge the cell ", source, " into ", target, ": ", e.what());
    return kFailure;
  }
}

void Layout::Merge(const std::vector<Layout*>& others) {
  // Room first for every cell of this layout that others hold too (the one
  // cell that a split read saw in every range): its stores are then moved
  // once, not once per layout merged in.
  std::unordered_map<Cell*, std::vector<const Cell*>> sources;
  for (const Layout* other : others) {
    if (other == nullptr || other == this) continue;
    for (const Cell& cell : other->cells_) {
      auto here = name_index_.find(cell.GetName());
      if (here != name_index_.end()) sources[&*here->second].push_back(&cell);
    }
  }
  for (auto& [cell, list] : sources) cell->ReserveForMerge(list);
  std::unordered_map<const Cell*, Cell*> redirect;
  for (Layout* other : others) {
    if (other == nullptr || other == this) continue;
    for (auto it = other->cells_.begin(); it != other->cells_.end();) {
      // The step may move the node into this list: take the next one first.
      auto next = std::next(it);
      MergeImpl(*other, it, redirect);
      it = next;
    }
  }
  RelinkByName(redirect);
}

void Layout::MergeImpl(Layout& other, CellList::iterator position,
                       std::unordered_map<const Cell*, Cell*>& redirect) {
  Cell& cell = *position;
  auto here = name_index_.find(cell.GetName());
  if (here != name_index_.end()) {
    Cell& survivor = *here->second;
    if (&survivor != &cell) {
      survivor.MoveCellForInternalUse(cell);
      redirect[&cell] = &survivor;
    }
    return;
  }
  // Index first: if that fails nothing has moved. Splicing keeps the node,
  // and so the cell's address and the iterator, valid.
  name_index_.emplace(cell.GetName(), position);
  auto named = other.name_index_.find(cell.GetName());
  if (named != other.name_index_.end() && named->second == position) {
    other.name_index_.erase(named);
  }
  if (other.top_cell_ == &cell) other.top_cell_ = nullptr;
  cells_.splice(cells_.end(), other.cells_, position);
}

void Layout::RelinkByName(const std::unordered_map<const Cell*, Cell*>& redirect) {
  // `redirect` maps every cell of another layout whose content went into a
  // same-named cell here to that cell; moved cells kept their addresses. So
  // following it is the same as looking every linked cell's name up here.
  auto target = [&redirect](Cell* cell) -> Cell* {
    auto it = redirect.find(cell);
    return it == redirect.end() ? cell : it->second;
  };
  std::vector<std::pair<Cell*, Cell*>> replace;
  for (Cell& cell : cells_) {
    if (!redirect.empty()) {
      replace.clear();
      for (Cell* parent : cell.GetParents()) {
        Cell* now = target(parent);
        if (now != parent) replace.emplace_back(parent, now);
      }
      auto& parents = cell.GetParentsForWrite();
      for (const auto& [old_parent, new_parent] : replace) {
        parents.erase(old_parent);
        parents.insert(new_parent);
      }
      for (Instance& instance : cell.GetInstancesForWrite()) {
        if (instance.cell != nullptr) instance.cell = target(instance.cell);
      }
    }
    cell.SetDirty();
  }
}

}  // namespace zoru2
