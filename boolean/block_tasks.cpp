// The typed block tasks (one per edge class), the joining of pieces cut by
// block borders, and the two block walks.

#include <algorithm>
#include <exception>
#include <future>
#include <iterator>
#include <type_traits>

#include "boolean/any_angle_block_shapes.h"
#include "boolean/any_angle_context.h"
#include "boolean/boolean_processor.h"
#include "boolean/manhattan_block_shapes.h"
#include "boolean/octangular_block_shapes.h"
#include "boolean/partition_identical_shapes.h"
#include "boolean/shape_querier.h"
#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/polygon_convert.h"
#include "model/shapes.h"

namespace zoru2 {
namespace {

// What the tasks need of each kernel family.
template <typename Class>
struct Kernel;

template <>
struct Kernel<ManhattanType> {
  using Set = ManhattanCornerSet;
  static constexpr uint8_t kClass = 1;
  static constexpr ManhattanCompressType kKind = kHorizontalFirst;
  static constexpr bool kClipsResult = false;
  static void Fold(Set& acc, Set& next, BooleanType type) { Set::Boolean(acc, acc, next, type); }
  static void Rings(Set& s, IntRings& out) { s.MergeToRings(out); }
  static void BlockRings(Set& s, const BlockInfo&, IntRings& out, BlockClip&) { Rings(s, out); }
  static bool Empty(const Set& s) { return s.corners.empty(); }
  static void AddBox(Set& s, const Box<int>& b) {
    if (b.IsValid()) s.AddBox(b);
  }
};

template <>
struct Kernel<HalfManhattanType> {
  using Set = OctangularVertexSet<int>;
  static constexpr uint8_t kClass = 2;
  static constexpr ManhattanCompressType kKind = kNoCompress;
  static constexpr bool kClipsResult = false;
  static void Fold(Set& acc, Set& next, BooleanType type) { acc.Boolean(acc, next, type); }
  static void Rings(Set& s, IntRings& out) { s.GetRings(true, out); }
  static void BlockRings(Set& s, const BlockInfo&, IntRings& out, BlockClip&) { Rings(s, out); }
  static bool Empty(const Set& s) { return s.vertices.empty(); }
  static void AddBox(Set& s, const Box<int>& b) {
    if (b.IsValid()) s.AddBox(b);
  }
};

template <>
struct Kernel<OrdinaryType> {
  using Set = AnyAngleSegmentData<int>;
  static constexpr uint8_t kClass = 3;
  static constexpr ManhattanCompressType kKind = kNoCompress;
  static void Fold(Set& acc, Set& next, BooleanType type) { acc.Boolean(acc, next, type); }
  static void Rings(Set& s, IntRings& out) { s.GetRings(out); }
  // The block's input holds whole crossing shapes (see
  // CollectAnyAngleBlockShapes): the result is clipped to the block.
  static constexpr bool kClipsResult = true;
  static void BlockRings(Set& s, const BlockInfo& block, IntRings& out, BlockClip& clip) {
    AnyAngleBlockRings(s, block, out, clip);
  }
  static bool Empty(const Set& s) { return s.chains.empty(); }
  static void AddBox(Set& s, const Box<int>& b) {
    if (b.IsValid()) s.AddBox(b);
  }
};

// The most row bands the block borders are linked in.
constexpr uint64_t kLinkBands = 32;

// set = set AND the block box, for a kernel that clips its operands.
template <typename K>
void ClipToBlock(typename K::Set& set, const BlockInfo& block) {
  if constexpr (!K::kClipsResult) {
    typename K::Set box;
    K::AddBox(box, block.box);
    K::Fold(set, box, kBooleanIntersection);
  }
}

}  // namespace

template <typename Class>
void BooleanProcessor::MergeTask(ClassifiedShapeSet& set, const BlockInfo& block, bool classified) {
  using K = Kernel<Class>;
  IntRings rings;
  // With classification, crossing_ plus attached_ meet the border and the
  // rest of inside_ are groups wholly inside the block: two kernel runs on
  // disjoint areas, the second one never cut.
  BlockClip clipped;
  auto border = CollectBlockShapes<Class>(set, block, classified);
  K::BlockRings(border, block, rings, clipped);
  SeparateRings(block, K::kKind, rings, clipped);
  if (classified && !set.inside_.Empty()) {
    auto inner = CollectBlockShapes<Class>(set, block, false);
    K::BlockRings(inner, block, rings, clipped);
    SeparateRings(block, K::kKind, rings, clipped);
  }
}

template <typename Class>
void BooleanProcessor::FoldTask(std::vector<ClassifiedShapeSet>& sets, const BlockInfo& block,
                                bool classified, BooleanType type) {
  using K = Kernel<Class>;
  if (sets.empty()) return;
  // The classifier's groups do not touch one another, so the operation over
  // the border groups and over the inner groups can run apart.
  for (int pass = 0; pass < (classified ? 2 : 1); ++pass) {
    const bool attached = classified && pass == 0;
    auto acc = CollectBlockShapes<Class>(sets[0], block, attached);
    IntRings rings;
    if constexpr (std::is_same_v<Class, ManhattanType>) {
      // Two Manhattan layers: one scan straight to rings, rather than a scan
      // to the result's corners and a second one over them.
      if (sets.size() == 2) {
        auto next = CollectBlockShapes<Class>(sets[1], block, attached);
        ManhattanBooleanToRings(type, acc, next, rings);
        SeparateTouchedRings(block, K::kKind, rings);
        continue;
      }
    }
    for (size_t i = 1; i < sets.size(); ++i) {
      auto next = CollectBlockShapes<Class>(sets[i], block, attached);
      K::Fold(acc, next, type);
    }
    BlockClip clipped;
    K::BlockRings(acc, block, rings, clipped);
    SeparateRings(block, K::kKind, rings, clipped);
  }
}

template <typename Class>
void BooleanProcessor::TwoLayersCmpTask(ClassifiedShapeSet& a, ClassifiedShapeSet& b,
                                        const BlockInfo& block) {
  using K = Kernel<Class>;
  // Shapes both layers hold identically cancel in the comparison whatever
  // else lies there; only the rest goes through the sweep.
  ShapeSet only_a, only_b, common;
  PartitionIdenticalShapes(a.crossing_.boxes_, b.crossing_.boxes_, only_a, only_b, common);
  PartitionIdenticalShapes(a.crossing_.polygons_, b.crossing_.polygons_, only_a, only_b, common);
  PartitionIdenticalShapes(a.inside_.boxes_, b.inside_.boxes_, only_a, only_b, common);
  PartitionIdenticalShapes(a.inside_.polygons_, b.inside_.polygons_, only_a, only_b, common);
  // Pieces of cut polygons are kept apart from the partition: a piece and a
  // whole shape never compare equal.
  only_a.Merge(a.cut_);
  only_b.Merge(b.cut_);
  only_a.Merge(a.context_);
  only_b.Merge(b.context_);
  a.cut_.Release();
  b.cut_.Release();
  a.context_.Release();
  b.context_.Release();
  a.crossing_.Release();
  a.inside_.Release();
  b.crossing_.Release();
  b.inside_.Release();
  if (only_a.Empty() && only_b.Empty()) return;
  typename K::Set xa, xb;
  only_a.MoveInto(xa);
  only_b.MoveInto(xb);
  ClipToBlock<K>(xa, block);
  ClipToBlock<K>(xb, block);
  K::Fold(xa, xb, kBooleanXor);
  if (K::Empty(xa)) return;
  // (A xor B) = (only A xor only B) minus what both hold.
  typename K::Set c;
  common.MoveInto(c);
  K::Fold(xa, c, kBooleanDifference);
  IntRings rings;
  BlockClip clipped;
  K::BlockRings(xa, block, rings, clipped);
  SeparateRings(block, K::kKind, rings, clipped);
}

template void BooleanProcessor::TwoLayersCmpTask<ManhattanType>(ClassifiedShapeSet&,
                                                                ClassifiedShapeSet&,
                                                                const BlockInfo&);
template void BooleanProcessor::TwoLayersCmpTask<HalfManhattanType>(ClassifiedShapeSet&,
                                                                    ClassifiedShapeSet&,
                                                                    const BlockInfo&);
template void BooleanProcessor::TwoLayersCmpTask<OrdinaryType>(ClassifiedShapeSet&,
                                                               ClassifiedShapeSet&,
                                                               const BlockInfo&);
template void BooleanProcessor::MergeTask<ManhattanType>(ClassifiedShapeSet&, const BlockInfo&,
                                                         bool);
template void BooleanProcessor::MergeTask<HalfManhattanType>(ClassifiedShapeSet&, const BlockInfo&,
                                                             bool);
template void BooleanProcessor::MergeTask<OrdinaryType>(ClassifiedShapeSet&, const BlockInfo&,
                                                        bool);
template void BooleanProcessor::FoldTask<ManhattanType>(std::vector<ClassifiedShapeSet>&,
                                                        const BlockInfo&, bool, BooleanType);
template void BooleanProcessor::FoldTask<HalfManhattanType>(std::vector<ClassifiedShapeSet>&,
                                                            const BlockInfo&, bool, BooleanType);
template void BooleanProcessor::FoldTask<OrdinaryType>(std::vector<ClassifiedShapeSet>&,
                                                       const BlockInfo&, bool, BooleanType);

void BooleanProcessor::SeparateTouchedRings(const BlockInfo& block, ManhattanCompressType kind,
                                            IntRings& rings) {
  BlockResult& slot = blocks_[block.index];
  zoru2::SeparateTouchedRings(block, kind, rings, touched_rings_[block.index],
                              touch_infos_[block.index]);
  if (kind != kNoCompress) {
    ToZoruPolygonVec<ManhattanType, int>(rings, kind, slot.polygons, slot.boxes);
  } else {
    ToZoruPolygonVec<OrdinaryType, int>(rings, kind, slot.polygons, slot.boxes);
  }
  rings.clear();
}

void BooleanProcessor::SeparateRings(const BlockInfo& block, ManhattanCompressType kind,
                                     IntRings& rings, BlockClip& clipped) {
  SeparateTouchedRings(block, kind, rings);
  if (clipped.empty()) return;
  zoru2::SeparateClippedRings(clipped, touched_rings_[block.index], touch_infos_[block.index],
                              rings);
  if (!rings.empty()) SeparateTouchedRings(block, kind, rings);
}

void BooleanProcessor::TwoLayersCmpImpl(const Cell& a, const Layer& la, const Cell& b,
                                        const Layer& lb, const BlockInfo& block) {
  ClassifiedShapeSet sets[2];
  uint8_t classes[2] = {ShapeQuerier::RegionQueryAndUpdate(a, la, block.box, sets[0]),
                        ShapeQuerier::RegionQueryAndUpdate(b, lb, block.box, sets[1])};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint8_t recounted = SubstituteCutPieces(i, block, sets[i]);
    if (recounted != 0) classes[i] = recounted;
  }
  const uint8_t klass = std::max({uint8_t{1}, classes[0], classes[1]});
  AnyAngleContext context;
  if (klass == 3)
    context.Gather({{&a, la}, {&b, lb}}, {&sets[0], &sets[1]}, block.box, block_side_);
  switch (klass) {
    case 1:
      TwoLayersCmpTask<ManhattanType>(sets[0], sets[1], block);
      break;
    case 2:
      TwoLayersCmpTask<HalfManhattanType>(sets[0], sets[1], block);
      break;
    case 3:
      TwoLayersCmpTask<OrdinaryType>(sets[0], sets[1], block);
      break;
    default:
      break;
  }
}

void BooleanProcessor::ProcessOutsideVec() {
  if (output_ == nullptr) return;
  // The borders link apart by runs of slots (see LinkBlockBorderSlots).
  const uint64_t n = slots_.size();
  const uint64_t band = std::max<uint64_t>(1, (n + kLinkBands - 1) / kLinkBands);
  std::vector<std::function<void()>> tasks;
  for (uint64_t s = 0; s < n; s += band) {
    tasks.emplace_back([this, s, band, n] {
      LinkBlockBorderSlots(touch_infos_, slots_, s, std::min(n, s + band));
    });
  }
  RunTasks(tasks);
  MergedShapesVec shapes = ShapeMerger::ConvertToZoruShapeVec(touch_infos_, slots_, MergerPool());
  OutputTouched(shapes);
}

void BooleanProcessor::OutputTouched(MergedShapesVec& shapes) {
  auto& polygons = output_->Mutable<Polygon<int>>();
  auto& boxes = output_->Mutable<Box<int>>();
  size_t np = polygons.size(), nb = boxes.size();
  for (const MergedShapes& s : shapes) {
    np += s.first.size();
    nb += s.second.size();
  }
  // The blocks' own shapes follow at once (OutputOthers): room for them too
  // spares moving the joined shapes a second time.
  size_t block_polygons = 0, block_boxes = 0;
  for (const BlockResult& b : blocks_) {
    block_polygons += b.polygons.size();
    block_boxes += b.boxes.size();
  }
  polygons.reserve(np + block_polygons);
  boxes.reserve(nb + block_boxes);
  for (MergedShapes& s : shapes) {
    polygons.insert(polygons.end(), std::make_move_iterator(s.first.begin()),
                    std::make_move_iterator(s.first.end()));
    boxes.insert(boxes.end(), s.second.begin(), s.second.end());
  }
}

void SingleThreadProcessor::RunBlocks(const std::function<void(const BlockInfo&)>& task) {
  for (uint64_t i = 0; i < slot_count(); ++i) task(Block(i));
}

void SingleThreadProcessor::RunTasks(std::vector<std::function<void()>>& tasks) {
  for (auto& t : tasks) t();
}

namespace {
// Up to this many blocks each block is a pool task of its own; above, runs
// of consecutive blocks share one, so the queue holds at most this many.
constexpr uint64_t kMaxBlockTasks = 8192;
// Up to this many blocks per thread the entry's work estimate orders them.
constexpr uint64_t kEstimatedBlocksPerThread = 4;
}  // namespace

void MultiThreadProcessor::RunBlocks(const std::function<void(const BlockInfo&)>& task) {
  const uint64_t n = slot_count();
  const uint64_t per_task = std::max<uint64_t>(1, (n + kMaxBlockTasks - 1) / kMaxBlockTasks);
  std::vector<std::future<void>> futures;
  futures.reserve((n + per_task - 1) / per_task);
  const std::function<void(const BlockInfo&)>* run = &task;
  try {
    if (per_task == 1) {
      // Largest blocks first: with few blocks per thread, a large block
      // started last would run on alone while the other threads wait. The
      // area stands in for the work (the grid's last row and column are cut
      // short), after the entry's own estimate where it gives one: that
      // costs a query per block (run on the pool), so it is taken only
      // while the blocks are few per thread, where the order decides when
      // the run ends, and more than the threads, which start them all at
      // once. The futures stay in slot order, so the failure raised is
      // still the first in slot order.
      std::vector<uint64_t> work(n, 0);
      const uint64_t threads = pool_->thread_count_;
      if (HasBlockWork() && n > threads && n <= kEstimatedBlocksPerThread * threads) {
        std::vector<std::function<void()>> estimates;
        estimates.reserve(n);
        for (uint64_t i = 0; i < n; ++i) {
          estimates.emplace_back([this, &work, i] { work[i] = BlockWork(Block(i)); });
        }
        RunTasks(estimates);
      }
      std::vector<uint64_t> order(n);
      // In doubles: a block of the whole 32-bit plane has an area past 2^63.
      std::vector<double> area(n);
      for (uint64_t i = 0; i < n; ++i) {
        const Box<int> box = Block(i).box;
        order[i] = i;
        area[i] = static_cast<double>(int64_t{box.high.x} - box.low.x) *
                  static_cast<double>(int64_t{box.high.y} - box.low.y);
      }
      std::stable_sort(order.begin(), order.end(), [&work, &area](uint64_t a, uint64_t b) {
        return work[a] != work[b] ? work[a] > work[b] : area[a] > area[b];
      });
      futures.resize(n);
      for (const uint64_t i : order) {
        futures[i] = pool_->Enqueue([run](const BlockInfo& b) { (*run)(b); }, Block(i));
      }
    } else {
      // Every block of a run is tried; the run keeps the first failure among
      // its blocks, so the failure raised is still the first in slot order.
      for (uint64_t first = 0; first < n; first += per_task) {
        const uint64_t last = std::min(n, first + per_task);
        futures.push_back(pool_->Enqueue([this, run, first, last] {
          std::exception_ptr failure;
          for (uint64_t i = first; i < last; ++i) {
            try {
              (*run)(Block(i));
            } catch (...) {
              if (!failure) failure = std::current_exception();
            }
          }
          if (failure) std::rethrow_exception(failure);
        }));
      }
    }
  } catch (...) {
    // A submission failed (no memory for the task): the blocks already
    // handed to the pool run on the caller's data, so they must end first.
    // Slots not yet submitted hold no future.
    for (auto& f : futures) {
      if (f.valid()) f.wait();
    }
    throw;
  }
  WaitAll(futures);
}

void MultiThreadProcessor::RunTasks(std::vector<std::function<void()>>& tasks) {
  RunAll(pool_, tasks);
}

}  // namespace zoru2
