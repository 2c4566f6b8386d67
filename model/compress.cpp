#include "model/compress.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

namespace zoru2 {

namespace {

// A line needs this many positions to become a vector of its own; shorter
// lines go into the group's one ordinary offset list.
constexpr size_t kMinLineVector = 16;
// A run of equal steps needs this many positions to count as a run.
constexpr size_t kMinRun = 3;
// A lone run of this many positions becomes a 1 x n array; shorter lone
// runs go back to the vector stage.
constexpr size_t kMinLoneArray = 5;

// Positions inside this window differ by at most 2^31 - 1 on each axis.
constexpr int64_t kWindowLow = -(int64_t{1} << 30);
constexpr int64_t kWindowHigh = (int64_t{1} << 30) - 1;

using Position = Point<int>;
using PositionVector = std::vector<Position, Allocator<Position>>;

bool LessYX(const Position& a, const Position& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }
bool LessXY(const Position& a, const Position& b) { return a < b; }

// The difference of two positions in 64 bits, so that steps compare exactly
// whatever the positions are.
struct Step64 {
  int64_t x;
  int64_t y;
  friend bool operator==(const Step64& a, const Step64& b) { return a.x == b.x && a.y == b.y; }
};
Step64 Diff(const Position& a, const Position& b) {
  return {int64_t{b.x} - a.x, int64_t{b.y} - a.y};
}

// Calls run(first, last) for every stretch [first, last) of at least kMinRun
// entries of v[begin, end) at one equal step and keep(i) for every entry
// outside such stretches, scanning from the left: when the third entry does
// not continue the step of the first two, the first is kept and the search
// restarts at the second.
template <typename Run, typename Keep>
void FindRuns(const PositionVector& v, size_t begin, size_t end, Run&& run, Keep&& keep) {
  size_t k = begin;
  while (k < end) {
    if (end - k < kMinRun) {
      for (; k < end; ++k) keep(k);
      break;
    }
    const Step64 step = Diff(v[k], v[k + 1]);
    size_t m = k + 2;
    // Run lengths are stored in 32 bits.
    while (m < end && m - k < std::numeric_limits<uint32_t>::max() && Diff(v[m - 1], v[m]) == step)
      ++m;
    if (m - k >= kMinRun) {
      run(k, m);
      k = m;
    } else {
      keep(k);
      ++k;
    }
  }
}

// Calls f(first, last) for every maximal stretch of v whose entries agree in
// the coordinate that `same` compares.
template <typename Same, typename F>
void ForEachLine(const PositionVector& v, Same&& same, F&& f) {
  size_t i = 0;
  while (i < v.size()) {
    size_t j = i + 1;
    while (j < v.size() && same(v[i], v[j])) ++j;
    f(i, j);
    i = j;
  }
}

// One key of the run table: the run's length and step.
struct RunKey {
  uint32_t length;
  Position step;
  friend bool operator==(const RunKey& a, const RunKey& b) {
    return a.length == b.length && a.step == b.step;
  }
};
struct RunKeyHash {
  size_t operator()(const RunKey& k) const {
    return static_cast<size_t>(HashCombine(HashStart(int64_t{k.length}),
                                           static_cast<int64_t>(std::hash<Position>()(k.step))));
  }
};
using RunTable = std::unordered_map<RunKey, PositionVector, RunKeyHash, std::equal_to<RunKey>,
                                    Allocator<std::pair<const RunKey, PositionVector>>>;

// One pass of stacking runs of one key into arrays. Starts are sorted with
// `less`, grouped by the coordinate `same` compares, and every stretch of at
// least three starts at one step inside a group becomes an array.
template <typename Less, typename Same>
void StackRuns(const RunKey& key, PositionVector& starts, Less&& less, Same&& same,
               RepetitionOutput& out) {
  std::sort(starts.begin(), starts.end(), less);
  PositionVector kept;
  ForEachLine(starts, same, [&](size_t first, size_t last) {
    FindRuns(
        starts, first, last,
        [&](size_t a, size_t b) {
          ArrayInfo info;
          info.count_a = static_cast<uint32_t>(b - a);
          info.count_b = key.length;
          info.step_a = starts[a + 1] - starts[a];
          info.step_b = key.step;
          out.emplace_back(starts[a], Repetition(info));
        },
        [&](size_t i) { kept.push_back(starts[i]); });
  });
  starts.swap(kept);
}

// Moves out of the compressor every position that could give an offset
// outside the 32-bit range. Groups whose span fits stay whole; otherwise only
// positions inside a window of width 2^31 - 1 stay.
void TakeFarPositions(Compressor& group, PositionVector& far) {
  if (group.vectors_.empty()) return;
  int64_t x0 = group.vectors_[0].x, x1 = x0, y0 = group.vectors_[0].y, y1 = y0;
  for (const Position& p : group.vectors_) {
    x0 = std::min<int64_t>(x0, p.x);
    x1 = std::max<int64_t>(x1, p.x);
    y0 = std::min<int64_t>(y0, p.y);
    y1 = std::max<int64_t>(y1, p.y);
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (x1 - x0 <= kMax && y1 - y0 <= kMax) return;
  PositionVector near;
  for (const Position& p : group.vectors_) {
    const bool inside =
        p.x >= kWindowLow && p.x <= kWindowHigh && p.y >= kWindowLow && p.y <= kWindowHigh;
    (inside ? near : far).push_back(p);
  }
  group.vectors_.swap(near);
}

// Runs the detectors of `type` on one group. The group's positions left over
// stay in group.vectors_.
void Detect(Compressor& group, CompressAlgoType type, RepetitionOutput& out) {
  if (type == CompressAlgoType::kArray) group.ArrayCompressAlgo(out);
  if (type != CompressAlgoType::kNone) group.VectorCompressAlgo(out);
}

// The vector of kind T, created when absent, without marking the store's box
// stale: compression moves no geometry.
template <typename T>
ShapeVector<T>& VectorOf(Shapes& shapes) {
  ShapeVector<T>*& v = shapes.Ptr<T>();
  if (v == nullptr) v = Shapes::NewVector<T>();
  return *v;
}

// --- Polygon keys ----------------------------------------------------------

// Adds d to every stored point and to a valid cached box. The callers have
// checked that every result fits, so the wrap never happens.
void TranslateExact(Polygon<int>& polygon, const Position& d) {
  for (uint32_t i = 0; i < polygon.count_; ++i) polygon.points_[i] += d;
  if (polygon.box_.IsValid()) {
    polygon.box_.low += d;
    polygon.box_.high += d;
  }
}

// Whether every stored point minus the first fits in 32 bits, so the polygon
// can be keyed by its ring relative to the first point and come back exactly.
bool FitsRelativeToFirst(const Polygon<int>& polygon) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const Position f = polygon.points_[0];
  for (uint32_t i = 1; i < polygon.count_; ++i) {
    const int64_t dx = int64_t{polygon.points_[i].x} - f.x;
    const int64_t dy = int64_t{polygon.points_[i].y} - f.y;
    if (dx < kMin || dx > kMax || dy < kMin || dy > kMax) return false;
  }
  return true;
}

// Keys are equal when their counts, compression kinds, classes and empty bits
// (the low five flag bits) and their points agree.
struct PolygonKeyEqual {
  bool operator()(const Polygon<int>& a, const Polygon<int>& b) const {
    if (a.count_ != b.count_ || (a.flags_ & 0x1F) != (b.flags_ & 0x1F)) return false;
    return a.count_ == 0 ||
           std::memcmp(a.points_, b.points_, sizeof(Position) * static_cast<size_t>(a.count_)) == 0;
  }
};
// Hashes the count, the compression kind, the class and at most the first 20
// points, so very long rings cost no more than short ones.
struct PolygonKeyHash {
  size_t operator()(const Polygon<int>& p) const {
    uint64_t h = 0;
    auto combine = [&h](uint64_t v) { h ^= v + kHashSeed + (h << 6) + (h >> 2); };
    combine(p.count_);
    combine(p.CompressType());
    combine(p.ManhattanClass());
    const uint32_t n = std::min<uint32_t>(p.count_, 20);
    for (uint32_t i = 0; i < n; ++i) combine(std::hash<Position>()(p.points_[i]));
    return static_cast<size_t>(h);
  }
};

using BoxGroups =
    std::unordered_map<Position, Compressor, std::hash<Position>, std::equal_to<Position>,
                       Allocator<std::pair<const Position, Compressor>>>;
using PolygonGroups = std::unordered_map<Polygon<int>, Compressor, PolygonKeyHash, PolygonKeyEqual,
                                         Allocator<std::pair<const Polygon<int>, Compressor>>>;

// The shape of a group placed at a position.
Box<int> PlaceBox(const Position& size, const Position& at) {
  return Box<int>(at.x, at.y, WrappingAdd(at.x, size.x), WrappingAdd(at.y, size.y));
}
Polygon<int> PlacePolygon(const Polygon<int>& key, const Position& at) {
  Polygon<int> copy(key);
  TranslateExact(copy, at);
  return copy;
}

// Turns every group back into shapes: repeated shapes for the detected
// repetitions, plain shapes for what is left. `place` builds the group's
// shape at a position.
template <typename S, typename Groups, typename Place>
void RebuildGroups(Shapes& shapes, Groups& groups, CompressAlgoType type, Place&& place) {
  for (auto& [key, group] : groups) {
    PositionVector far;
    TakeFarPositions(group, far);
    for (const Position& p : far) VectorOf<S>(shapes).push_back(place(key, p));
    if (group.vectors_.size() > 1) {
      RepetitionOutput out;
      Detect(group, type, out);
      for (auto& [base, repetition] : out)
        VectorOf<ShapeRepetition<S>>(shapes).emplace_back(place(key, base), std::move(repetition));
    }
    for (const Position& p : group.vectors_) VectorOf<S>(shapes).push_back(place(key, p));
  }
}

}  // namespace

CompressAlgoType BoxAlgoForMode(unsigned mode) {
  if (mode == 0) return CompressAlgoType::kNone;
  if (mode == 1) return CompressAlgoType::kVector;
  return CompressAlgoType::kArray;
}

CompressAlgoType PolygonAlgoForMode(unsigned mode) {
  if (mode <= 2) return CompressAlgoType::kNone;
  if (mode == 3) return CompressAlgoType::kVector;
  return CompressAlgoType::kArray;
}

// --- Compressor ------------------------------------------------------------

void Compressor::SortVectors() {
  if (is_sorted_) return;
  if (vectors_.empty()) {
    is_horizontal_ = false;
  } else {
    std::vector<int, Allocator<int>> xs, ys;
    xs.reserve(vectors_.size());
    ys.reserve(vectors_.size());
    for (const Position& p : vectors_) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const auto distinct_x = std::unique(xs.begin(), xs.end()) - xs.begin();
    const auto distinct_y = std::unique(ys.begin(), ys.end()) - ys.begin();
    is_horizontal_ = distinct_y < distinct_x;
  }
  std::sort(vectors_.begin(), vectors_.end(), is_horizontal_ ? LessYX : LessXY);
  is_sorted_ = true;
}

void Compressor::MakeLineVectorRep(size_t first, size_t last, RepetitionOutput& out) {
  std::sort(vectors_.begin() + first, vectors_.begin() + last, LessYX);
  const Position base = vectors_[first];
  std::vector<int, Allocator<int>> values;
  values.reserve(last - first);
  for (size_t i = first; i < last; ++i)
    values.push_back(is_horizontal_ ? WrappingSub(vectors_[i].x, base.x)
                                    : WrappingSub(vectors_[i].y, base.y));
  if (is_horizontal_) {
    out.emplace_back(base, Repetition(HorizontalVectorInfo(std::move(values))));
  } else {
    out.emplace_back(base, Repetition(VerticalVectorInfo(std::move(values))));
  }
}

void Compressor::VectorCompressAlgo(RepetitionOutput& out) {
  if (vectors_.size() <= 1) return;
  SortVectors();
  const bool rows = is_horizontal_;
  PositionVector stay;
  ForEachLine(
      vectors_,
      [rows](const Position& a, const Position& b) { return rows ? a.y == b.y : a.x == b.x; },
      [&](size_t first, size_t last) {
        if (last - first >= kMinLineVector) {
          MakeLineVectorRep(first, last, out);
        } else {
          stay.insert(stay.end(), vectors_.begin() + first, vectors_.begin() + last);
        }
      });
  vectors_.swap(stay);
  if (vectors_.size() <= 1) return;
  // One ordinary list holds at most 2^32 - 1 offsets; a larger rest is split.
  constexpr size_t kMaxList = std::numeric_limits<uint32_t>::max();
  for (size_t first = 0; first < vectors_.size(); first += kMaxList) {
    const size_t n = std::min(kMaxList, vectors_.size() - first);
    const Position base = vectors_[first];
    PositionVector offsets;
    offsets.reserve(n);
    for (size_t i = first; i < first + n; ++i) offsets.push_back(vectors_[i] - base);
    out.emplace_back(base,
                     Repetition(OrdinaryVectorInfo(offsets.data(), static_cast<uint32_t>(n))));
  }
  vectors_.clear();
}

void Compressor::ArrayCompressAlgo(RepetitionOutput& out) {
  SortVectors();
  const bool rows = is_horizontal_;
  auto same_line = [rows](const Position& a, const Position& b) {
    return rows ? a.y == b.y : a.x == b.x;
  };
  RunTable table;
  PositionVector stay;
  ForEachLine(vectors_, same_line, [&](size_t first, size_t last) {
    FindRuns(
        vectors_, first, last,
        [&](size_t a, size_t b) {
          const RunKey key{static_cast<uint32_t>(b - a), vectors_[a + 1] - vectors_[a]};
          table[key].push_back(vectors_[a]);
        },
        [&](size_t i) { stay.push_back(vectors_[i]); });
  });
  vectors_.swap(stay);

  // Pass 1 stacks runs across lines (rows above rows, columns beside
  // columns); pass 2 finds runs repeating along their own direction.
  auto same_x = [](const Position& a, const Position& b) { return a.x == b.x; };
  auto same_y = [](const Position& a, const Position& b) { return a.y == b.y; };
  for (auto& [key, starts] : table) {
    if (rows) {
      StackRuns(key, starts, LessXY, same_x, out);
    } else {
      StackRuns(key, starts, LessYX, same_y, out);
    }
  }
  for (auto& [key, starts] : table) {
    if (rows) {
      StackRuns(key, starts, LessYX, same_y, out);
    } else {
      StackRuns(key, starts, LessXY, same_x, out);
    }
  }

  // Lone runs: long ones become 1 x n arrays, short ones go back to the
  // vector stage after the positions that stayed.
  for (const auto& [key, starts] : table) {
    for (const Position& start : starts) {
      if (key.length >= kMinLoneArray) {
        ArrayInfo info;
        info.count_a = 1;
        info.count_b = key.length;
        info.step_b = key.step;
        out.emplace_back(start, Repetition(info));
      } else {
        Position p = start;
        for (uint32_t k = 0; k < key.length; ++k, p += key.step) vectors_.push_back(p);
      }
    }
  }
}

// --- Store rebuilds --------------------------------------------------------

void CompressBox(Shapes& shapes, CompressAlgoType type) {
  if (shapes.boxes_ == nullptr) return;
  BoxGroups groups;
  for (const Box<int>& box : *shapes.boxes_) groups[box.high - box.low].vectors_.push_back(box.low);
  Shapes::DeleteVector(shapes.boxes_);
  RebuildGroups<Box<int>>(shapes, groups, type, PlaceBox);
}

void CompressPolygon(Shapes& shapes, CompressAlgoType type) {
  if (shapes.polygons_ == nullptr) return;
  PolygonGroups groups;
  ShapeVector<Polygon<int>> kept;
  for (Polygon<int>& polygon : *shapes.polygons_) {
    if (polygon.count_ == 0) continue;
    if (!FitsRelativeToFirst(polygon)) {
      kept.push_back(std::move(polygon));
      continue;
    }
    const Position first = polygon.points_[0];
    Polygon<int> key = std::move(polygon);
    TranslateExact(key, -first);
    auto it = groups.find(key);
    if (it == groups.end()) it = groups.emplace(std::move(key), Compressor()).first;
    it->second.vectors_.push_back(first);
  }
  Shapes::DeleteVector(shapes.polygons_);
  if (!kept.empty()) VectorOf<Polygon<int>>(shapes) = std::move(kept);
  RebuildGroups<Polygon<int>>(shapes, groups, type, PlacePolygon);
}

void CompressShapes(Shapes& shapes, unsigned mode) {
  const CompressAlgoType box_type = BoxAlgoForMode(mode);
  const CompressAlgoType polygon_type = PolygonAlgoForMode(mode);
  if (box_type != CompressAlgoType::kNone) CompressBox(shapes, box_type);
  if (polygon_type != CompressAlgoType::kNone) CompressPolygon(shapes, polygon_type);
}

}  // namespace zoru2
