// Filling the lazily computed shape caches and sorting the vector repetitions
// of a layer before its index is built, on a task runner when the store is
// large.
#include <algorithm>
#include <array>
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
// Offset lists from this size on are sorted by several tasks.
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

// Adds tasks calling f(i) for every i in [0, n), in consecutive chunks.
template <typename F>
void AddChunks(size_t n, Tasks& tasks, const F& f) {
  const size_t chunk = std::max(kPrepareChunk, (n + kPrepareTasks - 1) / kPrepareTasks);
  for (size_t begin = 0; begin < n; begin += chunk) {
    const size_t end = std::min(n, begin + chunk);
    tasks.emplace_back([&f, begin, end] {
      for (size_t i = begin; i < end; ++i) f(i);
    });
  }
}

OrdinaryVectorInfo* UnsortedVector(const Repetition& repetition) {
  // The offsets are sorted in place: the store is not const (the cell is
  // not), and the copies stay the same set, so no dirty bit changes.
  auto* info = std::get_if<OrdinaryVectorInfo>(&const_cast<Repetition&>(repetition).info_);
  if (info == nullptr || info->offsets == nullptr || info->sorted) return nullptr;
  return info;
}

// Sorts v's offsets by x, then y, and sets its y bounds, as
// OrdinaryVectorInfo::Sort does, on the runner: the offsets are dealt into
// buckets bounded by sampled offsets (equal offsets share a bucket, so the
// buckets in order hold ascending ranges) and every bucket is sorted by
// itself. The sorted sequence is unique, so it equals the serial one.
void ParallelSortOffsets(OrdinaryVectorInfo& v, const TaskRunner* runner) {
  const size_t n = v.count;
  Point<int>* const p = v.offsets;
  constexpr size_t kSamples = kSortBuckets * kSamplesPerBucket;
  std::vector<Point<int>> sample(kSamples);
  for (size_t i = 0; i < kSamples; ++i) sample[i] = p[i * (n / kSamples)];
  std::sort(sample.begin(), sample.end());
  std::array<Point<int>, kSortBuckets - 1> bounds;
  for (size_t b = 0; b + 1 < kSortBuckets; ++b) bounds[b] = sample[(b + 1) * kSamplesPerBucket];
  const auto bucket_of = [&bounds](const Point<int>& q) {
    return static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), q) - bounds.begin());
  };

  const size_t chunk = std::max(kPrepareChunk, (n + kPrepareTasks - 1) / kPrepareTasks);
  const size_t chunks = (n + chunk - 1) / chunk;
  // at[c][b]: where chunk c writes its first offset of bucket b.
  std::vector<std::array<size_t, kSortBuckets>> at(chunks);
  Tasks tasks;
  for (size_t c = 0; c < chunks; ++c) {
    tasks.emplace_back([&, c] {
      std::array<size_t, kSortBuckets>& count = at[c];
      count.fill(0);
      const size_t end = std::min(n, (c + 1) * chunk);
      for (size_t i = c * chunk; i < end; ++i) ++count[bucket_of(p[i])];
    });
  }
  Run(tasks, runner);
  std::array<size_t, kSortBuckets + 1> bucket_begin{};
  size_t next = 0;
  for (size_t b = 0; b < kSortBuckets; ++b) {
    bucket_begin[b] = next;
    for (size_t c = 0; c < chunks; ++c) {
      const size_t k = at[c][b];
      at[c][b] = next;
      next += k;
    }
  }
  bucket_begin[kSortBuckets] = n;

  ScratchArray<Point<int>> dealt(n);
  for (size_t c = 0; c < chunks; ++c) {
    tasks.emplace_back([&, c] {
      std::array<size_t, kSortBuckets>& to = at[c];
      const size_t end = std::min(n, (c + 1) * chunk);
      for (size_t i = c * chunk; i < end; ++i) dealt.Set(to[bucket_of(p[i])]++, p[i]);
    });
  }
  Run(tasks, runner);

  std::array<std::pair<int32_t, int32_t>, kSortBuckets> y_bounds;
  for (size_t b = 0; b < kSortBuckets; ++b) {
    tasks.emplace_back([&, b] {
      int32_t lo = INT32_MAX, hi = INT32_MIN;
      Point<int>* const first = dealt.data() + bucket_begin[b];
      Point<int>* const last = dealt.data() + bucket_begin[b + 1];
      std::sort(first, last);
      for (const Point<int>* q = first; q != last; ++q) {
        lo = std::min(lo, q->y);
        hi = std::max(hi, q->y);
      }
      std::copy(first, last, p + bucket_begin[b]);
      y_bounds[b] = {lo, hi};
    });
  }
  Run(tasks, runner);
  v.min_y = INT32_MAX;
  v.max_y = INT32_MIN;
  for (const auto& [lo, hi] : y_bounds) {
    v.min_y = std::min(v.min_y, lo);
    v.max_y = std::max(v.max_y, hi);
  }
  v.sorted = true;
}

template <typename Reps>
uint64_t UnsortedOffsets(const Reps& reps) {
  uint64_t n = 0;
  for (const auto& rep : reps) {
    if (const OrdinaryVectorInfo* v = UnsortedVector(rep.repetition)) n += v->count;
  }
  return n;
}

}  // namespace

uint64_t PrepareIndexWork(const Shapes& shapes) {
  return shapes.Raw<Polygon<int>>().size() + shapes.Raw<Path<int>>().size() +
         shapes.Raw<ShapeRepetition<Polygon<int>>>().size() +
         UnsortedOffsets(shapes.Raw<ShapeRepetition<Box<int>>>()) +
         UnsortedOffsets(shapes.Raw<ShapeRepetition<Polygon<int>>>());
}

void PrepareIndexShapes(const Shapes& shapes, const TaskRunner* runner) {
  const auto& polygons = shapes.Raw<Polygon<int>>();
  const auto& paths = shapes.Raw<Path<int>>();
  const auto& repeated_boxes = shapes.Raw<ShapeRepetition<Box<int>>>();
  const auto& repeated_polygons = shapes.Raw<ShapeRepetition<Polygon<int>>>();
  std::vector<OrdinaryVectorInfo*> small, large;
  const auto sort_later = [&small, &large](const Repetition& r) {
    OrdinaryVectorInfo* v = UnsortedVector(r);
    if (v != nullptr) (v->count >= kParallelSortOffsets ? large : small).push_back(v);
  };
  for (const auto& rep : repeated_boxes) sort_later(rep.repetition);
  for (const auto& rep : repeated_polygons) sort_later(rep.repetition);

  // Every task writes the caches of its own shapes only.
  const auto polygon = [&polygons](size_t i) {
    if (!polygons[i].IsEmpty()) polygons[i].BoundingBox();
  };
  const auto path = [&paths](size_t i) {
    paths[i].UpdatePolygon();
    if (!paths[i].polygon_.IsEmpty()) paths[i].polygon_.BoundingBox();
  };
  const auto repeated_polygon = [&repeated_polygons](size_t i) {
    if (!repeated_polygons[i].shape.IsEmpty()) repeated_polygons[i].shape.BoundingBox();
  };
  Tasks tasks;
  AddChunks(polygons.size(), tasks, polygon);
  AddChunks(paths.size(), tasks, path);
  AddChunks(repeated_polygons.size(), tasks, repeated_polygon);
  // The smaller offset lists in groups of about kParallelSortOffsets offsets.
  for (size_t begin = 0; begin < small.size();) {
    size_t end = begin, offsets = 0;
    while (end < small.size() && offsets < kParallelSortOffsets) offsets += small[end++]->count;
    tasks.emplace_back([&small, begin, end] {
      for (size_t i = begin; i < end; ++i) small[i]->Sort();
    });
    begin = end;
  }
  Run(tasks, runner);
  for (OrdinaryVectorInfo* v : large) {
    if (runner != nullptr && *runner) {
      ParallelSortOffsets(*v, runner);
    } else {
      v->Sort();
    }
  }
}

}  // namespace zoru2
