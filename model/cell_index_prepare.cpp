// Filling the lazily computed shape caches and sorting the vector repetitions
// of a layer before its index is built, on a task runner when the store is
// large.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <variant>

#include "model/cell_index.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/spatial_index_scratch.h"

namespace zoru2 {
namespace {

// The smallest number of shapes (or offsets) one task takes on.
constexpr size_t kPrepareChunk = 8192;
// The most chunks one kind of shape is split into.
constexpr size_t kPrepareTasks = 32;
// Offset lists from this size on are sorted as keys in buckets (by several
// tasks when there is a runner).
constexpr size_t kParallelSortOffsets = size_t{1} << 16;
// Buckets of the parallel sort: enough for every worker to take several.
constexpr size_t kSortBuckets = 64;
// Sampled offsets per bucket when choosing the bucket bounds.
constexpr size_t kSamplesPerBucket = 16;

using Tasks = std::vector<std::function<void()>>;

void Run(Tasks& tasks, const TaskRunner* runner) {
  if (tasks.empty()) return;
  if (runner != nullptr && *runner) {
    (*runner)(tasks);
  } else {
    for (auto& t : tasks) t();
  }
  tasks.clear();
}

OrdinaryVectorInfo* UnsortedVector(const Repetition& repetition) {
  // The offsets are sorted in place: the store is not const (the cell is
  // not), and the copies stay the same set, so no dirty bit changes.
  auto* info = std::get_if<OrdinaryVectorInfo>(&const_cast<Repetition&>(repetition).info_);
  if (info == nullptr || info->offsets == nullptr || info->sorted) return nullptr;
  return info;
}

// An offset as one unsigned key that orders like the point (x, then y).
uint64_t Key(const Point<int>& p) {
  return uint64_t{static_cast<uint32_t>(p.x) ^ 0x80000000u} << 32 |
         (static_cast<uint32_t>(p.y) ^ 0x80000000u);
}
Point<int> FromKey(uint64_t k) {
  return Point<int>(static_cast<int32_t>(static_cast<uint32_t>(k >> 32) ^ 0x80000000u),
                    static_cast<int32_t>(static_cast<uint32_t>(k) ^ 0x80000000u));
}

// Sorts a long offset list by x, then y, and sets its y bounds, as
// OrdinaryVectorInfo::Sort does, in three rounds of tasks: the offsets are
// counted into buckets bounded by sampled offsets (equal offsets share a
// bucket, so the buckets in order hold ascending ranges), dealt into them,
// and every bucket is sorted by itself. The sorted sequence is unique, so it
// equals the serial one. Several lists share the rounds.
class OffsetSort {
 public:
  explicit OffsetSort(OrdinaryVectorInfo& v)
      : v_(v),
        n_(v.count),
        chunk_(std::max(kPrepareChunk, (n_ + kPrepareTasks - 1) / kPrepareTasks)),
        chunks_((n_ + chunk_ - 1) / chunk_),
        bucket_(n_),
        dealt_(n_),
        at_(chunks_) {
    static_assert(kSortBuckets == 64);
    constexpr size_t kSamples = kSortBuckets * kSamplesPerBucket;
    std::vector<uint64_t> sample(kSamples);
    for (size_t i = 0; i < kSamples; ++i) sample[i] = Key(v.offsets[i * (n_ / kSamples)]);
    std::sort(sample.begin(), sample.end());
    for (size_t b = 0; b + 1 < kSortBuckets; ++b) bounds_[b] = sample[(b + 1) * kSamplesPerBucket];
  }

  void AddCounts(Tasks& tasks) {
    for (size_t c = 0; c < chunks_; ++c) {
      tasks.emplace_back([this, c] {
        std::array<size_t, kSortBuckets>& count = at_[c];
        count.fill(0);
        for (size_t i = c * chunk_; i < std::min(n_, (c + 1) * chunk_); ++i) {
          const size_t b = BucketOf(Key(v_.offsets[i]));
          bucket_.Set(i, static_cast<uint8_t>(b));
          ++count[b];
        }
      });
    }
  }

  // After the counts: at_[c][b] becomes where chunk c deals its first offset
  // of bucket b.
  void AddDeals(Tasks& tasks) {
    size_t next = 0;
    for (size_t b = 0; b < kSortBuckets; ++b) {
      bucket_begin_[b] = next;
      for (size_t c = 0; c < chunks_; ++c) next += std::exchange(at_[c][b], next);
    }
    bucket_begin_[kSortBuckets] = n_;
    for (size_t c = 0; c < chunks_; ++c) {
      tasks.emplace_back([this, c] {
        std::array<size_t, kSortBuckets>& to = at_[c];
        for (size_t i = c * chunk_; i < std::min(n_, (c + 1) * chunk_); ++i)
          dealt_.Set(to[bucket_[i]]++, Key(v_.offsets[i]));
      });
    }
  }

  void AddBucketSorts(Tasks& tasks) {
    for (size_t b = 0; b < kSortBuckets; ++b) {
      tasks.emplace_back([this, b] {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        uint64_t* const first = dealt_.data() + bucket_begin_[b];
        uint64_t* const last = dealt_.data() + bucket_begin_[b + 1];
        std::sort(first, last);
        Point<int>* out = v_.offsets + bucket_begin_[b];
        for (const uint64_t* k = first; k != last; ++k, ++out) {
          *out = FromKey(*k);
          lo = std::min(lo, out->y);
          hi = std::max(hi, out->y);
        }
        y_bounds_[b] = {lo, hi};
      });
    }
  }

  void Finish() {
    v_.min_y = INT32_MAX;
    v_.max_y = INT32_MIN;
    for (const auto& [lo, hi] : y_bounds_) {
      v_.min_y = std::min(v_.min_y, lo);
      v_.max_y = std::max(v_.max_y, hi);
    }
    v_.sorted = true;
  }

 private:
  // The number of bounds at or below the key: 63 bounds, a branchless search.
  size_t BucketOf(uint64_t key) const {
    size_t b = 0;
    for (size_t step = kSortBuckets / 2; step != 0; step /= 2)
      b += bounds_[b + step - 1] <= key ? step : 0;
    return b;
  }

  OrdinaryVectorInfo& v_;
  const size_t n_;
  const size_t chunk_;
  const size_t chunks_;
  std::array<uint64_t, kSortBuckets> bounds_{};
  ScratchArray<uint8_t> bucket_;
  ScratchArray<uint64_t> dealt_;
  std::vector<std::array<size_t, kSortBuckets>> at_;
  std::array<size_t, kSortBuckets + 1> bucket_begin_{};
  std::array<std::pair<int32_t, int32_t>, kSortBuckets> y_bounds_{};
};

// Fills the caches of shapes [begin, end) of a store vector of one kind.
void FillCaches(const ShapeVector<Polygon<int>>& v, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (!v[i].IsEmpty()) v[i].BoundingBox();
  }
}
void FillCaches(const ShapeVector<Path<int>>& v, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    v[i].UpdatePolygon();
    if (!v[i].polygon_.IsEmpty()) v[i].polygon_.BoundingBox();
  }
}
void FillCaches(const ShapeVector<ShapeRepetition<Polygon<int>>>& v, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (!v[i].shape.IsEmpty()) v[i].shape.BoundingBox();
  }
}

// Adds tasks filling the caches of v in consecutive chunks.
template <typename Vector>
void AddChunks(const Vector& v, Tasks& tasks) {
  const size_t n = v.size();
  const size_t chunk = std::max(kPrepareChunk, (n + kPrepareTasks - 1) / kPrepareTasks);
  for (size_t begin = 0; begin < n; begin += chunk) {
    const size_t end = std::min(n, begin + chunk);
    tasks.emplace_back([&v, begin, end] { FillCaches(v, begin, end); });
  }
}

uint64_t CacheWork(const Shapes& shapes) {
  return shapes.Raw<Polygon<int>>().size() + shapes.Raw<Path<int>>().size() +
         shapes.Raw<ShapeRepetition<Polygon<int>>>().size();
}

}  // namespace

void AdviseHugePages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (p != nullptr && hi > lo && hi - lo >= 2 * kHuge) {
    madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
  }
#else
  (void)p;
  (void)bytes;
#endif
}

void PrepareIndexShapes(const std::vector<const Shapes*>& stores, const TaskRunner* runner) {
  const bool split = runner != nullptr && *runner;
  Tasks tasks;
  // Stores with little to fill go to one task together.
  std::vector<const Shapes*> batch;
  uint64_t batch_work = 0;
  const auto flush = [&] {
    if (batch.empty()) return;
    tasks.emplace_back([group = std::move(batch)] {
      for (const Shapes* shapes : group) {
        FillCaches(shapes->Raw<Polygon<int>>(), 0, shapes->Raw<Polygon<int>>().size());
        FillCaches(shapes->Raw<Path<int>>(), 0, shapes->Raw<Path<int>>().size());
        const auto& reps = shapes->Raw<ShapeRepetition<Polygon<int>>>();
        FillCaches(reps, 0, reps.size());
      }
    });
    batch.clear();
    batch_work = 0;
  };
  std::vector<OrdinaryVectorInfo*> small, large;
  const auto sort_later = [&](const Repetition& r) {
    OrdinaryVectorInfo* v = UnsortedVector(r);
    if (v != nullptr) (v->count >= kParallelSortOffsets ? large : small).push_back(v);
  };
  for (const Shapes* shapes : stores) {
    // Every task writes the caches of its own shapes only.
    const uint64_t work = CacheWork(*shapes);
    if (split && work >= kPrepareChunk) {
      AddChunks(shapes->Raw<Polygon<int>>(), tasks);
      AddChunks(shapes->Raw<Path<int>>(), tasks);
      AddChunks(shapes->Raw<ShapeRepetition<Polygon<int>>>(), tasks);
    } else if (work != 0) {
      batch.push_back(shapes);
      batch_work += work;
      if (batch_work >= kPrepareChunk) flush();
    }
    for (const auto& rep : shapes->Raw<ShapeRepetition<Box<int>>>()) sort_later(rep.repetition);
    for (const auto& rep : shapes->Raw<ShapeRepetition<Polygon<int>>>()) {
      sort_later(rep.repetition);
    }
  }
  flush();
  // The shorter offset lists in groups of about kParallelSortOffsets offsets.
  for (size_t begin = 0; begin < small.size();) {
    size_t end = begin, offsets = 0;
    while (end < small.size() && offsets < kParallelSortOffsets) offsets += small[end++]->count;
    tasks.emplace_back([&small, begin, end] {
      for (size_t i = begin; i < end; ++i) small[i]->Sort();
    });
    begin = end;
  }
  std::vector<std::unique_ptr<OffsetSort>> sorts;
  for (OrdinaryVectorInfo* v : large) sorts.push_back(std::make_unique<OffsetSort>(*v));
  for (auto& sort : sorts) sort->AddCounts(tasks);
  Run(tasks, runner);
  for (auto& sort : sorts) sort->AddDeals(tasks);
  Run(tasks, runner);
  for (auto& sort : sorts) sort->AddBucketSorts(tasks);
  Run(tasks, runner);
  for (auto& sort : sorts) sort->Finish();
}

}  // namespace zoru2
