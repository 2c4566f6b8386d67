#ifndef ZORU_MODEL_CELL_WALK_H_
#define ZORU_MODEL_CELL_WALK_H_

#include <vector>

#include "core/log.h"
#include "model/cell.h"

namespace zoru2 {

// Post-order walks over the instance graph below a cell with an explicit
// stack, for the model's own queries. A child found again on the current path
// means a cycle (only possible through unlinked appends before the parent-set
// rebuild); the walk logs an ERROR and cuts that edge instead of looping.
class CellWalk {
 public:
  // For each instance of each entered cell (instance order), descend(instance)
  // decides whether the instance's cell (never null here) is entered;
  // finish(cell) runs once all entered children of the cell are finished,
  // for the root last. A cell reached along several paths is entered each
  // time descend says so: callers record finished cells (cache bits, memo
  // maps) to visit each once.
  template <typename Descend, typename Finish>
  static void PostOrder(const Cell& root, Descend&& descend, Finish&& finish) {
    struct Frame {
      const Cell* cell;
      size_t next;
    };
    std::vector<Frame> stack;
    OnPathGuard guard(stack);
    stack.push_back({&root, 0});
    root.on_walk_ = true;
    while (!stack.empty()) {
      const Cell* cell = stack.back().cell;
      size_t& next = stack.back().next;
      const Cell* enter = nullptr;
      while (next < cell->instances_.size()) {
        const Instance& instance = cell->instances_[next++];
        const Cell* child = instance.cell;
        if (child == nullptr || !descend(instance)) continue;
        if (child->on_walk_) {
          ReportCycle(*cell, *child);
          continue;
        }
        enter = child;
        break;
      }
      if (enter != nullptr) {
        enter->on_walk_ = true;
        stack.push_back({enter, 0});
        continue;
      }
      finish(*cell);
      cell->on_walk_ = false;
      stack.pop_back();
    }
  }

  static const Cell::InstanceVector& Instances(const Cell& cell) { return cell.instances_; }
  static const Cell::ShapeMap& Shapes(const Cell& cell) { return cell.shapes_; }
  static Cell::CacheMap& Caches(const Cell& cell) { return cell.caches_; }
  static const Cell::LayerList& LayerList(const Cell& cell) { return cell.layers_; }
  static bool LayerListFresh(const Cell& cell) { return !(cell.dirty_ & kLayerListDirty); }

 private:
  // Clears the path marks of the frames left on the stack when a walk ends
  // by an exception, so a later walk does not mistake them for a cycle.
  template <typename Stack>
  class OnPathGuard {
   public:
    explicit OnPathGuard(Stack& stack) : stack_(stack) {}
    ~OnPathGuard() {
      for (auto& frame : stack_) frame.cell->on_walk_ = false;
    }

   private:
    Stack& stack_;
  };

  static void ReportCycle(const Cell& parent, const Cell& child) {
    LogError("The cell hierarchy holds a cycle: cell ", parent.GetName(), " places its ancestor ",
             child.GetName(), "; the instance is skipped");
  }
};

}  // namespace zoru2

#endif  // ZORU_MODEL_CELL_WALK_H_
