#include "model/layout_update.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "model/cell.h"
#include "model/cell_index.h"
#include "model/spatial_index.h"

namespace zoru2 {
namespace {

using CellList = Layout::CellList;

// The instance graph of a layout, built once per update on the calling thread
// from the instance vectors themselves (not from the parent sets, which may
// still hold links no instance supports or lack links readers never made).
// Cells are numbered in list order; each cell's distinct children are counted
// and the reverse edges kept, so the bottom-up pass knows when a parent is
// ready without touching the cells.
struct CellGraph {
  std::vector<Cell*> cells;
  std::unordered_map<const Cell*, uint32_t> number;
  std::vector<uint32_t> child_count;
  std::vector<uint32_t> parent_begin;  // parents of cell i: [parent_begin[i], parent_begin[i+1])
  std::vector<uint32_t> parents;
  std::vector<uint32_t> leaves;  // cells without children, in list order

  // The number of an instance's cell, or -1 for a null or foreign cell.
  int64_t NumberOf(const Cell* cell) const {
    if (cell == nullptr) return -1;
    const auto it = number.find(cell);
    return it == number.end() ? -1 : static_cast<int64_t>(it->second);
  }
};

CellGraph BuildCellGraph(CellList& cells) {
  CellGraph g;
  const size_t n = cells.size();
  g.cells.reserve(n);
  g.number.reserve(n);
  for (Cell& cell : cells) {
    g.number.emplace(&cell, static_cast<uint32_t>(g.cells.size()));
    g.cells.push_back(&cell);
  }
  // Distinct (child, parent) edges; `seen` remembers the last parent that
  // listed each child.
  std::vector<uint32_t> seen(n, std::numeric_limits<uint32_t>::max());
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  g.child_count.assign(n, 0);
  for (uint32_t p = 0; p < n; ++p) {
    const Cell* previous = nullptr;
    for (const Instance& instance : g.cells[p]->GetInstances()) {
      if (instance.cell == previous) continue;
      previous = instance.cell;
      const int64_t c = g.NumberOf(instance.cell);
      if (c < 0 || seen[c] == p) continue;
      seen[c] = p;
      edges.emplace_back(static_cast<uint32_t>(c), p);
      ++g.child_count[p];
    }
  }
  g.parent_begin.assign(n + 1, 0);
  for (const auto& e : edges) ++g.parent_begin[e.first + 1];
  for (size_t i = 0; i < n; ++i) g.parent_begin[i + 1] += g.parent_begin[i];
  g.parents.resize(edges.size());
  std::vector<uint32_t> fill(g.parent_begin.begin(), g.parent_begin.end() - 1);
  for (const auto& e : edges) g.parents[fill[e.first]++] = e.second;
  for (uint32_t i = 0; i < n; ++i) {
    if (g.child_count[i] == 0) g.leaves.push_back(i);
  }
  return g;
}

// Follows unfinished children from an unfinished cell until a cell repeats:
// that step closes a cycle. Logs it.
void ReportCycle(const CellGraph& g, const std::vector<uint32_t>& pending) {
  uint32_t u = 0;
  while (pending[u] == 0) ++u;
  std::vector<bool> on_path(g.cells.size(), false);
  while (true) {
    on_path[u] = true;
    uint32_t next = u;
    for (const Instance& instance : g.cells[u]->GetInstances()) {
      const int64_t c = g.NumberOf(instance.cell);
      if (c >= 0 && pending[c] != 0) {
        next = static_cast<uint32_t>(c);
        break;
      }
    }
    if (next == u || on_path[next]) {
      LogError("The cell hierarchy holds a cycle: cell ", g.cells[u]->GetName(),
               " places its ancestor ", g.cells[next]->GetName(), "; the layout update failed");
      return;
    }
    u = next;
  }
}

// Kahn's order from the leaves up; false (with an ERROR) when some cells are
// never reached, which happens exactly when the instances form a cycle.
bool CheckAcyclic(const CellGraph& g) {
  std::vector<uint32_t> pending(g.child_count);
  std::vector<uint32_t> ready(g.leaves);
  size_t done = 0;
  while (!ready.empty()) {
    const uint32_t c = ready.back();
    ready.pop_back();
    ++done;
    for (uint32_t k = g.parent_begin[c]; k < g.parent_begin[c + 1]; ++k) {
      if (--pending[g.parents[k]] == 0) ready.push_back(g.parents[k]);
    }
  }
  if (done == g.cells.size()) return true;
  ReportCycle(g, pending);
  return false;
}

void EnsurePool(std::unique_ptr<ThreadPool>& pool, unsigned threads) {
  if (pool == nullptr) pool = std::make_unique<ThreadPool>(threads);
}

// Waits for every future in submission order, then rethrows the first stored
// exception: no task is left running when a pass fails.
template <typename T>
void WaitAll(std::vector<std::future<T>>& futures) {
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (first == nullptr) first = std::current_exception();
    }
  }
  if (first != nullptr) std::rethrow_exception(first);
}

// --- Parent sets --------------------------------------------------------------

void SingleThreadUpdateCellParent(CellList& cells) {
  for (Cell& cell : cells) {
    for (const Instance& instance : cell.GetInstances()) {
      if (instance.cell != nullptr) instance.cell->GetParentsForWrite().insert(&cell);
    }
  }
}

// Task a writes only the parent sets of cells whose address falls in its
// residue class, so the sets need no lock; the instance vectors are only read.
void MultiThreadUpdateCellParent(CellList& cells, std::unique_ptr<ThreadPool>& pool,
                                 unsigned threads) {
  EnsurePool(pool, threads);
  std::vector<std::future<int>> futures;
  futures.reserve(threads);
  for (unsigned a = 0; a < threads; ++a) {
    futures.push_back(pool->Enqueue([&cells, a, threads]() {
      for (Cell& cell : cells) {
        for (const Instance& instance : cell.GetInstances()) {
          Cell* child = instance.cell;
          if (child == nullptr) continue;
          if ((reinterpret_cast<uintptr_t>(child) / 256) % threads != a) continue;
          child->GetParentsForWrite().insert(&cell);
        }
      }
      return 0;
    }));
  }
  WaitAll(futures);
}

// --- Bounding boxes -----------------------------------------------------------

// Level from the children's levels, which are final when the cell is taken.
uint8_t ComputeLevel(const Cell& cell) {
  int max_child = -1;
  for (const Instance& instance : cell.GetInstances()) {
    if (instance.cell != nullptr) max_child = std::max<int>(max_child, instance.cell->GetLevel());
  }
  if (max_child < 0) return 0;
  return max_child + 1 <= 254 ? static_cast<uint8_t>(max_child + 1) : Cell::kUnknownLevel;
}

// Bottom-up over all cells at once, without recursion and without locks.
// Slots receive the cells in an order where every cell comes after all its
// children: the leaves first, then each parent as soon as its last child is
// done (the task finishing that child publishes it). Tasks take slot indexes
// in increasing order and block until their slot is filled. The graph is
// acyclic (checked before), so every slot fills and the tasks can never all
// wait at once: the lowest unfilled slot always belongs to a cell whose
// children are all done.
class BottomUpBoxPass {
 public:
  explicit BottomUpBoxPass(const CellGraph& g)
      : g_(g), n_(g.cells.size()), slots_(n_), pending_(n_), written_(g.leaves.size()) {
    for (size_t i = 0; i < n_; ++i) pending_[i].store(g.child_count[i], std::memory_order_relaxed);
    for (size_t i = 0; i < g.leaves.size(); ++i) {
      slots_[i].store(g.leaves[i] + 1, std::memory_order_relaxed);
    }
  }

  void Run(ThreadPool& pool) {
    const size_t start = std::min<size_t>(pool.thread_count_, n_);
    LogDebug("Get bounding box with multi thread(2.1)", ", cell_pool.size = ", n_,
             ", leaf_cells_index = ", g_.leaves.size(),
             ", none_leaf_cells.size = ", n_ - g_.leaves.size(),
             ", thread_num = ", pool.thread_count_, ", start_task_num = ", start);
    std::vector<std::future<void>> futures;
    futures.reserve(start);
    for (size_t t = 0; t < start; ++t) futures.push_back(pool.Enqueue([this]() { Work(); }));
    WaitAll(futures);
  }

 private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kAborted = std::numeric_limits<uint32_t>::max();

  void Work() {
    try {
      for (size_t a = next_.fetch_add(1, std::memory_order_relaxed); a < n_;
           a = next_.fetch_add(1, std::memory_order_relaxed)) {
        const uint32_t v = WaitForSlot(a);
        if (v == kAborted || aborted_.load(std::memory_order_relaxed)) return;
        Finish(v - 1);
      }
    } catch (...) {
      Abort();
      throw;
    }
  }

  // Blocks (atomic wait, no polling) until the slot holds a cell. The acquire
  // load pairs with the release store of the publishing task, so the
  // children's caches written before it are visible here.
  uint32_t WaitForSlot(size_t a) {
    uint32_t v = slots_[a].load(std::memory_order_acquire);
    while (v == kEmpty) {
      slots_[a].wait(kEmpty, std::memory_order_acquire);
      v = slots_[a].load(std::memory_order_acquire);
    }
    return v;
  }

  void Finish(uint32_t c) {
    Cell& cell = *g_.cells[c];
    // Every child is done, so this only reads their fresh caches and writes
    // this cell's own.
    cell.GetBoundingBox();
    cell.SetLevel(ComputeLevel(cell));
    for (uint32_t k = g_.parent_begin[c]; k < g_.parent_begin[c + 1]; ++k) {
      const uint32_t p = g_.parents[k];
      // acq_rel: the decrements form one release sequence, so the task that
      // reaches zero has seen every sibling's writes before it publishes.
      if (pending_[p].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const size_t w = written_.fetch_add(1, std::memory_order_relaxed);
        slots_[w].store(p + 1, std::memory_order_release);
        slots_[w].notify_all();
      }
    }
  }

  // A failed task never publishes its cell's parents: wake every waiter so
  // that all tasks end and the caller can report the failure.
  void Abort() {
    aborted_.store(true, std::memory_order_relaxed);
    for (auto& slot : slots_) {
      uint32_t expected = kEmpty;
      if (slot.compare_exchange_strong(expected, kAborted, std::memory_order_acq_rel)) {
        slot.notify_all();
      }
    }
  }

  const CellGraph& g_;
  const size_t n_;
  std::vector<std::atomic<uint32_t>> slots_;  // cell number + 1; 0 while empty
  std::vector<std::atomic<uint32_t>> pending_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> written_;
  std::atomic<bool> aborted_{false};
};

void BoundingBoxPass(Layout& layout, const CellGraph& g, std::unique_ptr<ThreadPool>& pool) {
  const uint32_t threads = layout.GetThreadCount();
  if (threads <= 1) {
    if (layout.TopCell() != nullptr) layout.TopCell()->GetBoundingBox();
    return;
  }
  EnsurePool(pool, threads);
  BottomUpBoxPass(g).Run(*pool);
}

// --- Spatial indexes ----------------------------------------------------------

void BuildAndInstall(Cell& cell) {
  CreateSpatialIndex(cell, SpatialIndexOption(), cell.LayersIncludeChildren(), false);
}

// Runs of about ten per thread. Tasks only build (reading the children's
// fresh caches); the calling thread installs afterwards, since installing
// writes the cache entries other tasks read.
void SpatialIndexPass(CellList& cells, std::unique_ptr<ThreadPool>& pool, unsigned threads) {
  if (threads < 2) {
    for (Cell& cell : cells) BuildAndInstall(cell);
    return;
  }
  EnsurePool(pool, threads);
  std::vector<Cell*> list;
  list.reserve(cells.size());
  for (Cell& cell : cells) list.push_back(&cell);
  const size_t n = list.size();
  const size_t chunk = std::max<size_t>(1, (n + 10 * size_t{threads} - 1) / (10 * size_t{threads}));
  std::vector<std::vector<BuiltIndex>> built(n);
  std::vector<std::future<void>> futures;
  futures.reserve((n + chunk - 1) / chunk);
  for (size_t begin = 0; begin < n; begin += chunk) {
    const size_t end = std::min(n, begin + chunk);
    futures.push_back(pool->Enqueue([&list, &built, begin, end]() {
      for (size_t i = begin; i < end; ++i) {
        built[i] =
            BuildSpatialIndexes(*list[i], SpatialIndexOption(), list[i]->LayersIncludeChildren());
      }
    }));
  }
  WaitAll(futures);
  for (size_t i = 0; i < n; ++i) InstallSpatialIndexes(*list[i], built[i]);
}

// --- The whole update -----------------------------------------------------------

ErrorCode ParentPass(Layout& layout, std::unique_ptr<ThreadPool>& pool) {
  CellList& cells = layout.GetCellList();
  const uint32_t threads = layout.GetThreadCount();
  if (cells.size() > kParallelUpdateCells && threads >= 2) {
    MultiThreadUpdateCellParent(cells, pool, threads);
  } else {
    SingleThreadUpdateCellParent(cells);
  }
  return kSuccess;
}

Cell* FirstParentlessCell(CellList& cells) {
  for (Cell& cell : cells) {
    if (cell.GetParents().empty()) return &cell;
  }
  return nullptr;
}

ErrorCode UpdateLayoutImpl(Layout& layout, unsigned short flags) {
  std::unique_ptr<ThreadPool> pool;
  CellList& cells = layout.GetCellList();
  const uint32_t threads = layout.GetThreadCount();
  std::unique_ptr<CellGraph> graph;
  if (flags & kUpdateParents) {
    if (cells.empty()) return kFailure;
    ParentPass(layout, pool);
    graph = std::make_unique<CellGraph>(BuildCellGraph(cells));
    if (!CheckAcyclic(*graph)) {
      layout.ResetTopCell(nullptr);
      return kFailure;
    }
    // A top cell chosen by the caller (SetTopCell) stays while nothing
    // places it: after FlattenTopCell its former children are roots too, and
    // the first of them in the list must not take its place.
    Cell* top = layout.TopCell();
    if (top == nullptr || !top->GetParents().empty()) top = FirstParentlessCell(cells);
    layout.ResetTopCell(top);
    if (top == nullptr) return kNoTopCell;
  } else if (layout.TopCell() == nullptr) {
    return kNoTopCell;
  }
  if (flags & kUpdateLayerTable) {
    if (cells.size() > kParallelUpdateCells && threads >= 2) {
      MultiThreadUpdateLayer(cells, pool, threads, layout.GetLayerTable());
    } else {
      SingleThreadUpdateLayer(cells, layout.GetLayerTable());
    }
  }
  if (flags & (kUpdateBoundingBox | kUpdateSpatialIndex)) {
    if (graph == nullptr) {
      graph = std::make_unique<CellGraph>(BuildCellGraph(cells));
      if (!CheckAcyclic(*graph)) return kFailure;
    }
    BoundingBoxPass(layout, *graph, pool);
  }
  if (flags & kUpdateSpatialIndex) SpatialIndexPass(cells, pool, threads);
  return kSuccess;
}

}  // namespace

void SingleThreadUpdateLayer(const Layout::CellList& cells, Layout::LayerTable& layer_table) {
  for (const Cell& cell : cells) {
    for (const auto& entry : cell.GetShapeMap()) layer_table.emplace(entry.first, std::string());
  }
}

void MultiThreadUpdateLayer(const Layout::CellList& cells, std::unique_ptr<ThreadPool>& pool,
                            unsigned int threads, Layout::LayerTable& layer_table) {
  if (threads == 0) threads = 1;
  EnsurePool(pool, threads);
  std::vector<const Cell*> list;
  list.reserve(cells.size());
  for (const Cell& cell : cells) list.push_back(&cell);
  const size_t n = list.size();
  const size_t chunk = std::max<size_t>(1, (n + threads - 1) / threads);
  std::vector<std::set<Layer>> sets(threads);
  std::vector<std::future<void>> futures;
  for (size_t k = 0; k < threads && k * chunk < n; ++k) {
    futures.push_back(pool->Enqueue([&list, &sets, k, chunk, n]() {
      for (size_t i = k * chunk; i < std::min(n, (k + 1) * chunk); ++i) {
        for (const auto& entry : list[i]->GetShapeMap()) sets[k].insert(entry.first);
      }
    }));
  }
  WaitAll(futures);
  for (const auto& set : sets) {
    for (const Layer& layer : set) layer_table.emplace(layer, std::string());
  }
}

ErrorCode UpdateLayout(Layout& layout, unsigned short flags) {
  try {
    return UpdateLayoutImpl(layout, flags);
  } catch (const std::exception& e) {
    LogError("Layout update failed: ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::Update(unsigned short flags) { return UpdateLayout(*this, flags); }

ErrorCode UpdateLayoutBoundingBox(Layout& layout, std::unique_ptr<ThreadPool>& pool) {
  try {
    const CellGraph graph = BuildCellGraph(layout.GetCellList());
    if (!CheckAcyclic(graph)) return kFailure;
    BoundingBoxPass(layout, graph, pool);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Layout bounding box update failed: ", e.what());
    return kFailure;
  }
}

ErrorCode UpdateLayoutSpatialIndex(Layout& layout, std::unique_ptr<ThreadPool>& pool) {
  try {
    const uint32_t threads = layout.GetThreadCount();
    if (threads >= 2) {
      // Tasks must find every cache they read fresh: refresh all boxes first.
      const CellGraph graph = BuildCellGraph(layout.GetCellList());
      if (!CheckAcyclic(graph)) return kFailure;
      EnsurePool(pool, threads);
      BottomUpBoxPass(graph).Run(*pool);
    }
    SpatialIndexPass(layout.GetCellList(), pool, threads);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Layout spatial index update failed: ", e.what());
    return kFailure;
  }
}

}  // namespace zoru2
