#ifndef ZORU_MODEL_FLATTEN_H_
#define ZORU_MODEL_FLATTEN_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/layer.h"
#include "model/shapes.h"
#include "model/transformation.h"

namespace zoru2 {

class Cell;
class ThreadPool;

// Flattening copies every shape of a cell's sub-hierarchy into the cell,
// each copy moved by the transformation of its placement path. The
// accumulated transformation stays a SimpleTransformation (integer additions)
// while every placement on the path is a translation.
//
// Layout::FlattenCell drives it (model/layout.h): on the calling thread by
// FlattenInto when the layout's thread count is 0 or 1, else on a pool by
// FlattenTaskInfo::MultiThreadFlattenCell. Both produce the same elements per
// layer and kind; only the order differs.

// The single-threaded walk: copies source's shapes (unless source is target)
// moved by t into target, then walks into every copy of every instance of
// source. Copies land in depth-first order of the placement paths, after what
// the target's layers held. Instances of kind 0 or without copies give
// nothing. The walk keeps its own stack, so the depth of the hierarchy is
// bounded by memory, not by the thread's stack. It does not size anything
// first: Layout::FlattenCell counts with GetFlattenedShapeSize before.
void FlattenInto(const Cell& source, Cell& target, const SimpleTransformation& t);
void FlattenInto(const Cell& source, Cell& target, const Transformation& t);

// Number of elements per layer after flattening, per kind in ElementType
// order (boxes, polygons, texts, paths, repeated boxes, repeated polygons).
using FlattenShapeCounts = std::map<Layer, std::array<size_t, 6>, std::less<Layer>,
                                    Allocator<std::pair<const Layer, std::array<size_t, 6>>>>;
using FlattenLayerIndex =
    std::map<Layer, unsigned, std::less<Layer>, Allocator<std::pair<const Layer, unsigned>>>;
// Per counted layer: the flattened cell's store and the six free tops of its
// vectors, which go down as tasks take ranges.
using FlattenOutputSlot = std::pair<Shapes*, std::array<std::atomic<size_t>, 6>>;
using FlattenOutputSlots = std::vector<FlattenOutputSlot, Allocator<FlattenOutputSlot>>;

class LockFreeQueue;
struct FlattenRun;

// One occurrence to flatten: the cell whose shapes are copied (and whose
// instances are expanded further) and the accumulated transformation from it
// into the flattened cell. Trivially copyable, so the queue moves it by plain
// copies.
struct FlattenTaskInfo {
  TransformationVariant trans;
  const Cell* cell = nullptr;

  // Called at the start of every task with the task's cell; tests use it to
  // make a task fail. Null for none.
  using TaskProbe = std::function<void(const Cell&)>;

  // Flattens the sub-hierarchy of cell into cell on the pool's workers. The
  // instances stay in place (FlattenCell removes them). One sizing pass sizes
  // every output vector first, so workers only write preallocated slots, each
  // reserved by one atomic subtraction; the slots are default-constructed and
  // then assigned exactly once. The cell's own elements stay at the front.
  //
  // When a worker throws, it sets the stop flag so every other worker leaves
  // its loop; all workers are waited for, the vectors are cut back to their
  // former lengths and the first exception is raised again here.
  static void MultiThreadFlattenCell(Cell& cell, ThreadPool& pool,
                                     const TaskProbe& probe = TaskProbe());

  // The sizing pass: adds multiplier x the element counts of cell and of its
  // sub-hierarchy (each copy of each placement) to counts; adds the
  // multiplier to occurrences, and to leaves when the cell places no copies
  // (no instances, or only instances of kind 0 or with empty repetitions).
  // Visits every cell of the sub-hierarchy once (not every occurrence) with
  // its own stack. Throws std::length_error when a count passes 2^64 - 1 and
  // std::logic_error for a cycle.
  static void GetFlattenedShapeSize(const Cell& cell, size_t multiplier, FlattenShapeCounts& counts,
                                    size_t& leaves, size_t& occurrences);

  // Copies the task cell's shapes (unless it is the flattened cell) into the
  // reserved ranges and hands the children over to the queue, or processes
  // them here when the queue is full. Returns the number of leaf occurrences
  // finished by this call.
  static size_t ProcessTask(const FlattenTaskInfo& task, FlattenRun& run);
};

static_assert(std::is_trivially_copyable_v<FlattenTaskInfo>, "queue entries are plain values");

// A bounded ring of tasks shared by the workers of one flatten run. Entry k
// lives at position k modulo the capacity. Two-phase on both sides:
//  - a writer claims entries by a fetch-and-add on write_reserve_, fills them
//    and publishes them by moving write_commit_ forward, after every earlier
//    writer has published;
//  - a reader claims by a compare-and-swap on read_reserve_ (only published
//    entries), copies them out and releases them by moving read_commit_
//    forward, after every earlier reader has released.
// Writers are admitted only while the unreleased span leaves room for 32
// more entries per worker, so no entry is overwritten before it is read.
// Waiting threads yield; the stop flag ends every wait.
class LockFreeQueue {
 public:
  static constexpr uint32_t kBatch = 32;

  explicit LockFreeQueue(uint32_t workers);

  // Claims and publishes the batch; false (nothing queued) when the queue is
  // too full or stop is set, or when stop is set while waiting to publish.
  bool TryPush(const FlattenTaskInfo* batch, uint32_t m);
  // Takes up to max_n published entries into out; returns the count, 0 when
  // none is readable or stop was set while waiting for earlier readers.
  uint32_t TryPop(FlattenTaskInfo* out, uint32_t max_n);

  void Stop() { stop_.store(true); }
  bool Stopped() const { return stop_.load(); }
  uint32_t Workers() const { return workers_; }

 private:
  uint32_t workers_;
  uint32_t capacity_;
  std::vector<FlattenTaskInfo, Allocator<FlattenTaskInfo>> ring_;
  std::atomic<int64_t> read_commit_{0};
  std::atomic<int64_t> read_reserve_{0};
  std::atomic<int64_t> write_commit_{0};
  std::atomic<int64_t> write_reserve_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace zoru2

#endif  // ZORU_MODEL_FLATTEN_H_
