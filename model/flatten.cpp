#include "model/flatten.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/log.h"
#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/flatten_copy.h"
#include "model/layout.h"

namespace zoru2 {

namespace {

constexpr int kKinds = 6;

// Calls f(std::integral_constant<int, k>()) for the six shape kinds in order.
template <typename F>
void ForEachKind(F&& f) {
  [&]<int... k>(std::integer_sequence<int, k...>) { (f(std::integral_constant<int, k>()), ...); }
  (std::make_integer_sequence<int, kKinds>());
}

size_t CheckedAdd(size_t a, size_t b) {
  if (b > std::numeric_limits<size_t>::max() - a)
    throw std::length_error("flattened element count above 2^64 - 1");
  return a + b;
}
size_t CheckedMul(size_t a, size_t b) {
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a)
    throw std::length_error("flattened element count above 2^64 - 1");
  return a * b;
}

// A cell whose instances place no copy at all is a leaf of the flatten: its
// task copies shapes and hands nothing over.
bool PlacesAnyCopy(const Cell& cell) {
  for (const Instance& instance : cell.GetInstances())
    if (PlacesCopies(instance)) return true;
  return false;
}

// --- Single-threaded walk --------------------------------------------------

template <int k, typename Trans>
void AppendKindCopies(const Shapes& from, Shapes& to, const Trans& t) {
  using T = ShapeOfKind<k>;
  const ShapeVector<T>& source = from.Raw<T>();
  if (source.empty()) return;
  ShapeVector<T>& target = to.Mutable<T>();
  for (const T& shape : source) target.push_back(TransformedCopy(shape, t));
}

// Copies source's shapes moved by t into target.
void AppendCellCopies(const Cell& source, Cell& target, const TransformationVariant& t) {
  for (const auto& [layer, shapes] : source.GetShapeMap()) {
    Shapes& out = target.GetShapesForWrite(layer);
    std::visit(
        [&](const auto& trans) {
          ForEachKind([&](auto k) { AppendKindCopies<decltype(k)::value>(shapes, out, trans); });
        },
        t);
    out.dirty_ |= Shapes::kBoxDirty;
  }
}

// Depth-first over the placement paths with an explicit stack, so a deep
// hierarchy cannot exhaust the thread's stack. Each frame remembers the
// instance and the copy it goes on with; a copy's shapes land before those
// of its own children, the order a recursive walk gives.
void FlattenIntoImpl(const Cell& source, Cell& target, const TransformationVariant& t) {
  struct Frame {
    const Cell* cell;
    TransformationVariant trans;
    size_t instance = 0;
    unsigned long copy = 0;
  };
  std::vector<Frame> stack;
  if (&source != &target) AppendCellCopies(source, target, t);
  stack.push_back(Frame{&source, t});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const auto& instances = frame.cell->GetInstances();
    if (frame.instance >= instances.size()) {
      stack.pop_back();
      continue;
    }
    const Instance& instance = instances[frame.instance];
    if (!PlacesCopies(instance) || frame.copy >= instance.placement->Size()) {
      ++frame.instance;
      frame.copy = 0;
      continue;
    }
    TransformationVariant copy = Compose(frame.trans, instance.placement->Trans(frame.copy++));
    const Cell* child = instance.cell;
    if (child != &target) AppendCellCopies(*child, target, copy);
    stack.push_back(Frame{child, std::move(copy)});  // `frame` is not used after this
  }
}

// --- Rolling a failed flatten back -----------------------------------------

// The lengths of a cell's vectors before flattening, so that a failed run
// can cut every vector back and drop the layers it created.
class ShapeSizeSnapshot {
 public:
  explicit ShapeSizeSnapshot(const Cell& cell) {
    for (const auto& [layer, shapes] : cell.GetShapeMap()) {
      std::array<size_t, kKinds>& sizes = sizes_[layer];
      for (int k = 0; k < kKinds; ++k) sizes[k] = shapes.KindSize(k);
    }
  }

  void Restore(Cell& cell) const {
    std::vector<Layer> added;
    for (const auto& entry : cell.GetShapeMap())
      if (sizes_.count(entry.first) == 0) added.push_back(entry.first);
    for (const Layer& layer : added) cell.RemoveLayer(layer);
    for (const auto& [layer, sizes] : sizes_) {
      if (cell.GetShapeMap().count(layer) == 0) continue;
      Shapes& shapes = cell.GetShapesForWrite(layer);
      ForEachKind([&](auto k) {
        using T = ShapeOfKind<decltype(k)::value>;
        ShapeVector<T>* v = shapes.Ptr<T>();
        const size_t keep = sizes[decltype(k)::value];
        if (v != nullptr && v->size() > keep) v->erase(v->begin() + keep, v->end());
      });
    }
  }

 private:
  FlattenShapeCounts sizes_;
};

}  // namespace

// --- Multi-threaded run ------------------------------------------------------

// Everything one multi-threaded flatten shares between its workers. Built
// and sized on the calling thread; during the run only the atomics change
// and the reserved vector ranges are written.
struct FlattenRun {
  FlattenRun(const Cell& flattened, uint32_t workers) : root(&flattened), queue(workers) {}

  const Cell* root;
  FlattenLayerIndex layer_index;
  FlattenOutputSlots slots;
  LockFreeQueue queue;
  // Leaf occurrences not yet finished; the worker that brings it to 0 stops
  // the run.
  std::atomic<int64_t> remaining{0};
  uint32_t batch = 1;
  const FlattenTaskInfo::TaskProbe* probe = nullptr;
};

namespace {

// Copies one kind of `from` for each of n tasks of the same cell into one
// range reserved by a single subtraction: tasks of one cell arrive in runs
// (the elements of an array), and one atomic per run instead of per task
// keeps the workers from queueing on the shared counters.
template <int k>
void CopyKindForRun(const Shapes& from, FlattenOutputSlot& slot, const FlattenTaskInfo* tasks,
                    uint32_t n) {
  using T = ShapeOfKind<k>;
  const ShapeVector<T>& source = from.Raw<T>();
  const size_t m = source.size();
  if (m == 0) return;
  const size_t total = CheckedMul(m, n);
  const size_t top = slot.second[k].fetch_sub(total);
  // The sizing pass reserved exactly this much; anything else is a fault of
  // the counting, and writing below the range would corrupt other copies.
  if (top < total) throw std::logic_error("flatten output range exhausted");
  ShapeVector<T>& target = *slot.first->Ptr<T>();
  size_t at = top - total;
  for (uint32_t j = 0; j < n; ++j) {
    std::visit(
        [&](const auto& t) {
          for (size_t i = 0; i < m; ++i) target[at++] = TransformedCopy(source[i], t);
        },
        tasks[j].trans);
  }
}

void CopyRunIntoSlots(const FlattenTaskInfo* tasks, uint32_t n, FlattenRun& run) {
  for (const auto& [layer, shapes] : tasks[0].cell->GetShapeMap()) {
    FlattenOutputSlot& slot = run.slots[run.layer_index.at(layer)];
    ForEachKind([&](auto k) { CopyKindForRun<decltype(k)::value>(shapes, slot, tasks, n); });
  }
}

size_t ProcessBatch(const FlattenTaskInfo* tasks, uint32_t n, FlattenRun& run);

// Queues a batch of tasks, or processes it here when the queue is full.
// Once the run is stopped (finished or failed) nothing is processed.
size_t HandOver(const FlattenTaskInfo* batch, uint32_t m, FlattenRun& run) {
  if (run.queue.TryPush(batch, m) || run.queue.Stopped()) return 0;
  return ProcessBatch(batch, m, run);
}

// Hands the children of one task over in batches; 1 for a leaf occurrence.
size_t ExpandTask(const FlattenTaskInfo& task, FlattenRun& run) {
  if (!PlacesAnyCopy(*task.cell)) return 1;
  FlattenTaskInfo buffer[LockFreeQueue::kBatch];
  uint32_t n = 0;
  size_t done = 0;
  for (const Instance& instance : task.cell->GetInstances()) {
    if (!PlacesCopies(instance)) continue;
    const Placement& placement = *instance.placement;
    const unsigned long copies = placement.Size();
    for (unsigned long i = 0; i < copies; ++i) {
      buffer[n].trans = Compose(task.trans, placement.Trans(i));
      buffer[n].cell = instance.cell;
      if (++n == LockFreeQueue::kBatch) {
        done += HandOver(buffer, n, run);
        n = 0;
      }
    }
  }
  if (n > 0) done += HandOver(buffer, n, run);
  return done;
}

// Every task copies its own shapes before any hands out its children, so
// the copies of a finished count are all written.
size_t ProcessBatch(const FlattenTaskInfo* tasks, uint32_t n, FlattenRun& run) {
  size_t done = 0;
  for (uint32_t a = 0; a < n;) {
    uint32_t b = a + 1;
    while (b < n && tasks[b].cell == tasks[a].cell) ++b;
    if (run.probe != nullptr) {
      for (uint32_t j = a; j < b; ++j) (*run.probe)(*tasks[j].cell);
    }
    if (tasks[a].cell != run.root) CopyRunIntoSlots(tasks + a, b - a, run);
    for (uint32_t j = a; j < b; ++j) done += ExpandTask(tasks[j], run);
    a = b;
  }
  return done;
}

void WorkerLoop(FlattenRun& run) {
  FlattenTaskInfo local[LockFreeQueue::kBatch];
  while (!run.queue.Stopped()) {
    const uint32_t n = run.queue.TryPop(local, run.batch);
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(1));
      continue;
    }
    const size_t finished = ProcessBatch(local, n, run);
    const int64_t s = static_cast<int64_t>(finished);
    if (run.remaining.fetch_sub(s) == s) {
      run.queue.Stop();
      return;
    }
  }
}

// A failing worker stops the run before its exception travels to the
// caller, so that the other workers leave their loops instead of waiting
// for leaves that will never be reported.
void Worker(FlattenRun* run) {
  try {
    WorkerLoop(*run);
  } catch (...) {
    run->queue.Stop();
    throw;
  }
}

// Sizes every output vector of the flattened cell to its final length and
// points the slots at them.
void PrepareSlots(Cell& cell, const FlattenShapeCounts& counts, FlattenRun& run) {
  run.slots = FlattenOutputSlots(counts.size());
  unsigned i = 0;
  for (const auto& [layer, totals] : counts) {
    run.layer_index.emplace(layer, i);
    FlattenOutputSlot& slot = run.slots[i++];
    Shapes& shapes = cell.GetShapesForWrite(layer);
    slot.first = &shapes;
    ForEachKind([&](auto k) {
      constexpr int kind = decltype(k)::value;
      using T = ShapeOfKind<kind>;
      ShapeVector<T>*& v = shapes.Ptr<T>();
      if (v == nullptr) v = Shapes::NewVector<T>();
      // Default-constructed slots, each assigned exactly once by a task.
      v->resize(totals[kind]);
      slot.second[kind].store(totals[kind]);
    });
    shapes.dirty_ |= Shapes::kBoxDirty;
  }
}

void WaitForAll(std::vector<std::future<void>>& futures, FlattenRun& run,
                std::exception_ptr& first) {
  for (std::future<void>& f : futures) {
    try {
      f.get();
    } catch (...) {
      run.queue.Stop();
      if (!first) first = std::current_exception();
    }
  }
}

}  // namespace

LockFreeQueue::LockFreeQueue(uint32_t workers)
    : workers_(std::max<uint32_t>(workers, 1)), capacity_(256 * workers_), ring_(capacity_) {}

bool LockFreeQueue::TryPush(const FlattenTaskInfo* batch, uint32_t m) {
  if (stop_.load()) return false;
  const int64_t room = int64_t{capacity_} - int64_t{kBatch} * workers_;
  if (write_reserve_.load() - read_commit_.load() >= room) return false;
  const int64_t w = write_reserve_.fetch_add(m);
  for (uint32_t j = 0; j < m; ++j) ring_[static_cast<size_t>((w + j) % capacity_)] = batch[j];
  // Publish after every earlier writer has published.
  int64_t expected = w;
  while (!write_commit_.compare_exchange_weak(expected, w + m)) {
    expected = w;
    if (stop_.load()) return false;
    std::this_thread::yield();
  }
  return true;
}

uint32_t LockFreeQueue::TryPop(FlattenTaskInfo* out, uint32_t max_n) {
  while (!stop_.load()) {
    int64_t r = read_reserve_.load();
    const int64_t readable = write_commit_.load() - r;
    if (readable < 1) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(max_n, readable));
    if (!read_reserve_.compare_exchange_weak(r, r + n)) continue;
    for (uint32_t j = 0; j < n; ++j) out[j] = ring_[static_cast<size_t>((r + j) % capacity_)];
    // Release after every earlier reader has released.
    int64_t expected = r;
    while (!read_commit_.compare_exchange_weak(expected, r + n)) {
      expected = r;
      if (stop_.load()) return 0;
      std::this_thread::yield();
    }
    return n;
  }
  return 0;
}

void FlattenTaskInfo::GetFlattenedShapeSize(const Cell& cell, size_t multiplier,
                                            FlattenShapeCounts& counts, size_t& leaves,
                                            size_t& occurrences) {
  // Every cell of the sub-hierarchy once, parents before children (reverse
  // post-order of an iterative depth-first walk), so each cell's number of
  // occurrences is complete before it is passed on: the pass costs the
  // cells and instances, not the occurrences, and needs no deep stack.
  std::vector<const Cell*> order;
  std::unordered_map<const Cell*, size_t> occurrence;  // also the "seen" set
  {
    std::vector<std::pair<const Cell*, size_t>> stack;  // cell, next instance
    std::unordered_set<const Cell*> open;
    occurrence.emplace(&cell, 0);
    open.insert(&cell);
    stack.emplace_back(&cell, 0);
    while (!stack.empty()) {
      auto& [current, next] = stack.back();
      const auto& instances = current->GetInstances();
      if (next >= instances.size()) {
        order.push_back(current);
        open.erase(current);
        stack.pop_back();
        continue;
      }
      const Instance& instance = instances[next++];
      if (!PlacesCopies(instance)) continue;
      const Cell* child = instance.cell;
      if (open.count(child) != 0) throw std::logic_error("the cell hierarchy holds a cycle");
      if (occurrence.emplace(child, 0).second) {
        open.insert(child);
        stack.emplace_back(child, 0);
      }
    }
  }
  std::reverse(order.begin(), order.end());
  occurrence[&cell] = multiplier;
  for (const Cell* c : order) {
    const size_t n = occurrence[c];
    for (const auto& [layer, shapes] : c->GetShapeMap()) {
      std::array<size_t, 6>& totals = counts[layer];
      for (int k = 0; k < kKinds; ++k)
        totals[k] = CheckedAdd(totals[k], CheckedMul(n, shapes.KindSize(k)));
    }
    occurrences = CheckedAdd(occurrences, n);
    if (!PlacesAnyCopy(*c)) {
      leaves = CheckedAdd(leaves, n);
      continue;
    }
    for (const Instance& instance : c->GetInstances()) {
      if (!PlacesCopies(instance)) continue;
      size_t& child = occurrence[instance.cell];
      child = CheckedAdd(child, CheckedMul(n, instance.placement->Size()));
    }
  }
}

size_t FlattenTaskInfo::ProcessTask(const FlattenTaskInfo& task, FlattenRun& run) {
  return ProcessBatch(&task, 1, run);
}

void FlattenTaskInfo::MultiThreadFlattenCell(Cell& cell, ThreadPool& pool, const TaskProbe& probe) {
  FlattenShapeCounts counts;
  size_t leaves = 0;
  size_t occurrences = 0;
  GetFlattenedShapeSize(cell, 1, counts, leaves, occurrences);
  if (leaves > static_cast<size_t>(std::numeric_limits<int64_t>::max()))
    throw std::length_error("too many cell occurrences to flatten");

  const uint32_t workers = std::max<uint32_t>(pool.thread_count_, 1);
  const ShapeSizeSnapshot before(cell);
  FlattenRun run(cell, workers);
  if (probe) run.probe = &probe;
  std::exception_ptr first;
  try {
    PrepareSlots(cell, counts, run);
    run.batch =
        static_cast<uint32_t>(std::clamp<size_t>(occurrences / workers, 1, LockFreeQueue::kBatch));
    run.remaining.store(static_cast<int64_t>(leaves));
    const FlattenTaskInfo root{TransformationVariant(SimpleTransformation()), &cell};
    run.queue.TryPush(&root, 1);

    std::vector<std::future<void>> futures;
    futures.reserve(workers);
    try {
      for (uint32_t t = 0; t < workers; ++t) futures.push_back(pool.Enqueue(Worker, &run));
    } catch (...) {
      // Workers already queued read `run`: stop them and wait before leaving.
      run.queue.Stop();
      first = std::current_exception();
    }
    WaitForAll(futures, run, first);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) {
    before.Restore(cell);
    std::rethrow_exception(first);
  }
}

void FlattenInto(const Cell& source, Cell& target, const SimpleTransformation& t) {
  FlattenIntoImpl(source, target, TransformationVariant(t));
}

void FlattenInto(const Cell& source, Cell& target, const Transformation& t) {
  FlattenIntoImpl(source, target, TransformationVariant(t));
}

// --- Layout entry points -----------------------------------------------------

namespace {

// The per-layer boxes of the cell that are current before flattening. The
// geometry seen from outside does not change, so they stay right afterwards.
std::vector<std::pair<Layer, Box<int>>> CurrentBoxes(const Cell& cell) {
  std::vector<std::pair<Layer, Box<int>>> boxes;
  for (const auto& [layer, cache] : cell.GetCacheMap())
    if (!(cache.dirty & kBoundingBoxDirty)) boxes.emplace_back(layer, cache.bounding_box);
  return boxes;
}

void RestoreBoxes(Cell& cell, const std::vector<std::pair<Layer, Box<int>>>& boxes) {
  for (const auto& [layer, box] : boxes) {
    if (cell.GetShapeMap().count(layer) == 0) continue;
    Shapes& shapes = cell.GetShapesForWrite(layer);
    shapes.box_ = box;
    shapes.dirty_ &= static_cast<uint8_t>(~Shapes::kBoxDirty);
  }
  Cell::CacheMap& caches = cell.GetCacheMap();
  for (const auto& [layer, box] : boxes) {
    auto it = caches.find(layer);
    if (it == caches.end()) continue;
    it->second.bounding_box = box;
    it->second.dirty &= ~kBoundingBoxDirty;
  }
}

// Copies the sub-hierarchy's shapes into the cell; on failure the cell's
// vectors are cut back to what they held.
void FlattenContent(Cell& cell, uint32_t thread_count) {
  if (thread_count > 1) {
    ThreadPool pool(thread_count);
    FlattenTaskInfo::MultiThreadFlattenCell(cell, pool);
    return;
  }
  // Counting first refuses a hierarchy whose expansion cannot be stored at
  // once, and sizing every vector to its final length fails at once when
  // memory cannot hold it, instead of growing towards that point.
  FlattenShapeCounts counts;
  size_t leaves = 0;
  size_t occurrences = 0;
  FlattenTaskInfo::GetFlattenedShapeSize(cell, 1, counts, leaves, occurrences);
  const ShapeSizeSnapshot before(cell);
  try {
    for (const auto& [layer, totals] : counts) {
      Shapes& shapes = cell.GetShapesForWrite(layer);
      ForEachKind([&](auto k) {
        constexpr int kind = decltype(k)::value;
        if (totals[kind] != 0) shapes.Mutable<ShapeOfKind<kind>>().reserve(totals[kind]);
      });
    }
    FlattenInto(cell, cell, SimpleTransformation());
  } catch (...) {
    before.Restore(cell);
    throw;
  }
}

// The distinct children of the cell, in instance order.
std::vector<Cell*> DistinctChildren(const Cell& cell) {
  std::vector<Cell*> children;
  std::unordered_set<Cell*> seen;
  for (const Instance& instance : cell.GetInstances())
    if (instance.cell != nullptr && seen.insert(instance.cell).second)
      children.push_back(instance.cell);
  return children;
}

}  // namespace

ErrorCode Layout::FlattenCell(const std::string& name, bool delete_children) {
  try {
    Cell* cell = GetOrCreateCell(name, false);
    if (cell == nullptr) return kFailure;
    const auto boxes = CurrentBoxes(*cell);
    FlattenContent(*cell, option_.thread_count);

    const std::vector<Cell*> children = DistinctChildren(*cell);
    cell->ClearInstances();
    // Decide every deletion before the first one: a deep delete may remove
    // cells further down the list. A child left without parents is not
    // placed by any other remembered child, so none of them removes another.
    // The layout's top cell is kept even when nothing places it any more.
    std::vector<Cell*> orphans;
    if (delete_children) {
      for (Cell* child : children)
        if (child->GetParents().empty() && child != top_cell_) orphans.push_back(child);
    }
    for (Cell* orphan : orphans) DeleteCellDeeply(*orphan);
    RestoreBoxes(*cell, boxes);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Flattening of cell ", name, " failed: ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::FlattenTopCell() {
  if (top_cell_ == nullptr) return kNoTopCell;
  return FlattenCell(top_cell_->GetName(), false);
}

}  // namespace zoru2
