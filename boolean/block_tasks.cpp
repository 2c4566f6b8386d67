// The typed block tasks (one per edge class), the joining of pieces cut by
// block borders, and the two block walks.

#include <exception>
#include <future>
#include <type_traits>

#include "boolean/boolean_processor.h"
#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_block_shapes.h"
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
  static void Fold(Set& acc, Set& next, BooleanType type) { Set::Boolean(acc, acc, next, type); }
  static void Rings(Set& s, IntRings& out) { s.MergeToRings(out); }
};

template <>
struct Kernel<HalfManhattanType> {
  using Set = OctangularVertexSet<int>;
  static constexpr uint8_t kClass = 2;
  static constexpr ManhattanCompressType kKind = kNoCompress;
  static void Fold(Set& acc, Set& next, BooleanType type) { acc.Boolean(acc, next, type); }
  static void Rings(Set& s, IntRings& out) { s.GetRings(true, out); }
};

template <>
struct Kernel<OrdinaryType> {
  using Set = AnyAngleSegmentData<int>;
  static constexpr uint8_t kClass = 3;
  static constexpr ManhattanCompressType kKind = kNoCompress;
  static void Fold(Set& acc, Set& next, BooleanType type) { acc.Boolean(acc, next, type); }
  static void Rings(Set& s, IntRings& out) { s.GetRings(out); }
};

// Re-raises the first stored failure once every future has ended.
template <typename Futures>
void WaitAll(Futures& futures) {
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

template <typename Class>
void BooleanProcessor::MergeTask(ClassifiedShapeSet& set, const BlockInfo& block, bool classified) {
  using K = Kernel<Class>;
  IntRings rings;
  // With classification, crossing_ plus attached_ meet the border and the
  // rest of inside_ are groups wholly inside the block: two kernel runs on
  // disjoint areas, the second one never cut.
  auto border = CollectBlockShapes<Class>(set, block, classified);
  K::Rings(border, rings);
  SeparateTouchedRings(block, K::kClass, K::kKind, rings);
  if (classified && !set.inside_.Empty()) {
    auto inner = CollectBlockShapes<Class>(set, block, false);
    K::Rings(inner, rings);
    SeparateTouchedRings(block, K::kClass, K::kKind, rings);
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
        SeparateTouchedRings(block, K::kClass, K::kKind, rings);
        continue;
      }
    }
    for (size_t i = 1; i < sets.size(); ++i) {
      auto next = CollectBlockShapes<Class>(sets[i], block, attached);
      K::Fold(acc, next, type);
    }
    K::Rings(acc, rings);
    SeparateTouchedRings(block, K::kClass, K::kKind, rings);
  }
}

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

template <typename Class>
static void MergePieces(const ShapeSet& pieces, PolygonVec& polygons, BoxVec& boxes) {
  using K = Kernel<Class>;
  typename K::Set set;
  ShapeSet copy = pieces;
  copy.MoveInto(set);
  IntRings rings;
  K::Rings(set, rings);
  ToZoruPolygonVec<Class, int>(rings, K::kKind, polygons, boxes);
}

void BooleanProcessor::ProcessOutsideVec() {
  // The pieces of one result shape lie in neighbouring blocks and share
  // their cut lines; the union of all pieces restores each shape whole.
  ShapeSet pieces;
  uint8_t klass = 0;
  for (const BlockResult& b : blocks_) {
    for (const Polygon<int>& p : b.touched) pieces.polygons_.push_back(&p);
    klass = std::max(klass, b.touched_class);
  }
  if (pieces.Empty() || output_ == nullptr) return;
  auto& polygons = output_->Mutable<Polygon<int>>();
  auto& boxes = output_->Mutable<Box<int>>();
  switch (klass) {
    case 1:
      MergePieces<ManhattanType>(pieces, polygons, boxes);
      break;
    case 2:
      MergePieces<HalfManhattanType>(pieces, polygons, boxes);
      break;
    default:
      MergePieces<OrdinaryType>(pieces, polygons, boxes);
      break;
  }
  for (BlockResult& b : blocks_) PolygonVec().swap(b.touched);
}

void SingleThreadProcessor::RunBlocks(const std::function<void(const BlockInfo&)>& task) {
  for (uint64_t i = 0; i < block_count(); ++i) task(Block(i));
}

void SingleThreadProcessor::RunTasks(std::vector<std::function<void()>>& tasks) {
  for (auto& t : tasks) t();
}

void MultiThreadProcessor::RunBlocks(const std::function<void(const BlockInfo&)>& task) {
  std::vector<std::future<void>> futures;
  futures.reserve(block_count());
  const std::function<void(const BlockInfo&)>* run = &task;
  for (uint64_t i = 0; i < block_count(); ++i) {
    futures.push_back(pool_->Enqueue([run](const BlockInfo& b) { (*run)(b); }, Block(i)));
  }
  WaitAll(futures);
}

void MultiThreadProcessor::RunTasks(std::vector<std::function<void()>>& tasks) {
  std::vector<std::future<void>> futures;
  futures.reserve(tasks.size());
  for (auto& t : tasks) {
    std::function<void()>* run = &t;
    futures.push_back(pool_->Enqueue([run] { (*run)(); }));
  }
  WaitAll(futures);
}

}  // namespace zoru2
