#ifndef ZORU_MODEL_REPETITION_H_
#define ZORU_MODEL_REPETITION_H_

#include <cstdint>
#include <ostream>
#include <utility>
#include <variant>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/point.h"
#include "model/transformation.h"

namespace zoru2 {

using OffsetVector = std::vector<Point<int>, Allocator<Point<int>>>;

// A repetition is the list of offsets at which one object stands; the four
// forms below match the arrays and offset lists of the layout formats, so a
// million copies cost a few words. No query here expands an array: sizes,
// boxes and region tests cost one bounding-box test, a few divisions and a
// loop over the rows that can meet the region; the vector forms use binary
// search.
//
// All boxes are closed: an offset on the border lies in the box. Offsets are
// in database units of the cell that holds the repeated object.

// A two-dimensional array: copy k is i * step_a + j * step_b with
// i = k / count_b (the row) and j = k % count_b. Offsets are formed in 32-bit
// arithmetic that wraps (defined, through unsigned arithmetic); arrays whose
// offsets leave the 32-bit range are outside what the queries answer exactly.
struct ArrayInfo {
  uint32_t count_a = 0;  // rows
  uint32_t count_b = 0;  // copies per row
  Point<int> step_a;     // from one row to the next
  Point<int> step_b;     // from one copy to the next within a row

  uint64_t Size() const { return uint64_t{count_a} * count_b; }
  // (0, 0) for k >= Size().
  Point<int> Offset(uint64_t k) const;
  // The box of the four extreme offsets; the zero box for an empty array.
  Box<int> BoundingBox() const;
  bool HasOffsetIn(const Box<int>& box) const;
  // Every offset in the box, in ascending index order (row by row).
  OffsetVector RegionQuery(const Box<int>& box) const;
  // The first index k >= start whose offset lies in the box, or Size().
  uint64_t FirstOffsetIn(const Box<int>& box, uint64_t start) const;

  friend bool operator==(const ArrayInfo& a, const ArrayInfo& b) {
    return a.count_a == b.count_a && a.count_b == b.count_b && a.step_a == b.step_a &&
           a.step_b == b.step_b;
  }
};

// An arbitrary list of offsets in one zoru_malloc block owned by the record
// (null when count is 0). When sorted is true the offsets ascend in x and
// min_y/max_y bound their y values, which lets the queries search by x;
// creators that do not sort store sorted = false.
struct OrdinaryVectorInfo {
  Point<int>* offsets = nullptr;
  uint32_t count = 0;
  int32_t min_y = 2147483647;
  int32_t max_y = -2147483647 - 1;
  bool sorted = false;

  OrdinaryVectorInfo() = default;
  // Copies count offsets; unsorted.
  OrdinaryVectorInfo(const Point<int>* points, uint32_t n);
  OrdinaryVectorInfo(const OrdinaryVectorInfo& other);
  OrdinaryVectorInfo& operator=(const OrdinaryVectorInfo& other);
  // Takes the array; the source keeps no offsets, count 0, both bounds 0 and
  // sorted false.
  OrdinaryVectorInfo(OrdinaryVectorInfo&& other) noexcept;
  OrdinaryVectorInfo& operator=(OrdinaryVectorInfo&& other) noexcept;
  ~OrdinaryVectorInfo();

  // Sorts the offsets by x (then y) and sets the y bounds and sorted. Changes
  // the index order of the copies.
  void Sort();

  uint64_t Size() const { return count; }
  Point<int> Offset(uint64_t k) const { return k < count ? offsets[k] : Point<int>(); }
  Box<int> BoundingBox() const;
  bool HasOffsetIn(const Box<int>& box) const;
  // The offsets in the box, in storage order.
  OffsetVector RegionQuery(const Box<int>& box) const;
  uint64_t FirstOffsetIn(const Box<int>& box, uint64_t start) const;

  friend bool operator==(const OrdinaryVectorInfo& a, const OrdinaryVectorInfo& b);
};

class HorizontalVectorInfo;
class VerticalVectorInfo;
using AxisVectorInfo = std::variant<HorizontalVectorInfo, VerticalVectorInfo>;

namespace detail {
// Monotone offsets along one axis, shared by the horizontal and vertical
// forms. The values are non-decreasing or non-increasing (told apart by the
// last against the first); the format readers store the base offset 0 first.
// A vector that breaks monotony gives wrong answers, never a crash. An empty
// vector answers "no offset".
class AxisOffsets {
 public:
  using Values = std::vector<int, Allocator<int>>;

  static bool Descending(const Values& v) { return !v.empty() && v.back() < v.front(); }
  // Indexes [lo, hi) of the values within [low, high] (contiguous in index
  // order thanks to the monotone order).
  static std::pair<uint64_t, uint64_t> IndexRange(const Values& v, int low, int high);
  // The values within [low, high] in ascending order.
  static std::vector<int, Allocator<int>> ValuesIn(const Values& v, int low, int high);
  static std::pair<int, int> Extent(const Values& v);
};
}  // namespace detail

// Offsets along x: copy k stands at (x_offsets[k], 0).
class HorizontalVectorInfo {
 public:
  std::vector<int, Allocator<int>> x_offsets;

  HorizontalVectorInfo() = default;
  explicit HorizontalVectorInfo(std::vector<int, Allocator<int>> values)
      : x_offsets(std::move(values)) {}

  uint64_t Size() const { return x_offsets.size(); }
  Point<int> Offset(uint64_t k) const {
    return k < x_offsets.size() ? Point<int>(x_offsets[k], 0) : Point<int>();
  }
  Box<int> BoundingBox() const;
  bool HasOffsetIn(const Box<int>& box) const;
  // Ascending x, also for a descending vector.
  OffsetVector RegionQuery(const Box<int>& box) const;
  uint64_t FirstOffsetIn(const Box<int>& box, uint64_t start) const;
  // The image under t's mirror, magnification and rotation (no offset);
  // rotations by 90 and 270 degrees give a vertical vector. This object is
  // left unchanged.
  AxisVectorInfo TransformedWithoutTranslation(const Transformation& t) const;

  friend bool operator==(const HorizontalVectorInfo& a, const HorizontalVectorInfo& b) {
    return a.x_offsets == b.x_offsets;
  }
};

// Offsets along y: copy k stands at (0, y_offsets[k]).
class VerticalVectorInfo {
 public:
  std::vector<int, Allocator<int>> y_offsets;

  VerticalVectorInfo() = default;
  explicit VerticalVectorInfo(std::vector<int, Allocator<int>> values)
      : y_offsets(std::move(values)) {}

  uint64_t Size() const { return y_offsets.size(); }
  Point<int> Offset(uint64_t k) const {
    return k < y_offsets.size() ? Point<int>(0, y_offsets[k]) : Point<int>();
  }
  Box<int> BoundingBox() const;
  bool HasOffsetIn(const Box<int>& box) const;
  // Ascending y, also for a descending vector.
  OffsetVector RegionQuery(const Box<int>& box) const;
  uint64_t FirstOffsetIn(const Box<int>& box, uint64_t start) const;
  AxisVectorInfo TransformedWithoutTranslation(const Transformation& t) const;

  friend bool operator==(const VerticalVectorInfo& a, const VerticalVectorInfo& b) {
    return a.y_offsets == b.y_offsets;
  }
};

// One of the four forms, in this order (other code dispatches on index()).
// info_ is public: readers fill the alternatives directly.
class Repetition {
 public:
  using Info =
      std::variant<ArrayInfo, OrdinaryVectorInfo, HorizontalVectorInfo, VerticalVectorInfo>;
  enum Kind : uint8_t {
    kArray = 0,
    kOrdinaryVector = 1,
    kHorizontalVector = 2,
    kVerticalVector = 3
  };

  Info info_;

  Repetition() = default;
  Repetition(ArrayInfo a) : info_(a) {}                        // NOLINT
  Repetition(OrdinaryVectorInfo v) : info_(std::move(v)) {}    // NOLINT
  Repetition(HorizontalVectorInfo v) : info_(std::move(v)) {}  // NOLINT
  Repetition(VerticalVectorInfo v) : info_(std::move(v)) {}    // NOLINT

  size_t index() const { return info_.index(); }

  // Offset of copy k; (0, 0) when k >= Size().
  Point<int> Offset(unsigned long k) const;
  unsigned long Size() const;
  // The smallest box holding every offset; the zero box without copies.
  Box<int> BoundingBox() const;
  // At least one offset lies in the closed box.
  bool HasOffsetIn(const Box<int>& box) const;
  // Every offset in the closed box: arrays in index order, ordinary vectors
  // in storage order, horizontal/vertical vectors in ascending coordinate.
  OffsetVector RegionQuery(const Box<int>& box) const;
  // The first index k >= start whose offset lies in the box, or Size().
  unsigned long FirstOffsetIn(const Box<int>& box, unsigned long start) const;

  // Replaces the offsets by their image under t's mirror, magnification and
  // rotation; t's offset is ignored. Horizontal and vertical vectors may
  // swap. A SimpleTransformation has no linear part and changes nothing.
  template <typename Trans>
  void TransformWithoutTranslation(const Trans& t) {
    if constexpr (!std::is_same_v<Trans, SimpleTransformation>) TransformLinear(t);
  }

  // Calls f(const Point<int>&) for every offset in index order, without
  // building a vector (arrays accumulate the steps in wrapping 32 bits).
  template <typename F>
  void ForEachOffset(F&& f) const;

  friend bool operator==(const Repetition& a, const Repetition& b) { return a.info_ == b.info_; }
  friend bool operator!=(const Repetition& a, const Repetition& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& os, const Repetition& r);

 private:
  void TransformLinear(const Transformation& t);
};

template <typename F>
void Repetition::ForEachOffset(F&& f) const {
  switch (info_.index()) {
    case kArray: {
      const ArrayInfo& a = std::get<ArrayInfo>(info_);
      if (a.Size() == 0) break;  // no copies: do not walk empty rows
      Point<int> row;
      for (uint32_t i = 0; i < a.count_a; ++i, row += a.step_a) {
        Point<int> p = row;
        for (uint32_t j = 0; j < a.count_b; ++j, p += a.step_b)
          f(static_cast<const Point<int>&>(p));
      }
      break;
    }
    case kOrdinaryVector: {
      const OrdinaryVectorInfo& v = std::get<OrdinaryVectorInfo>(info_);
      for (uint32_t k = 0; k < v.count; ++k) f(static_cast<const Point<int>&>(v.offsets[k]));
      break;
    }
    case kHorizontalVector:
      for (int x : std::get<HorizontalVectorInfo>(info_).x_offsets) f(Point<int>(x, 0));
      break;
    case kVerticalVector:
      for (int y : std::get<VerticalVectorInfo>(info_).y_offsets) f(Point<int>(0, y));
      break;
    default:
      throw std::bad_variant_access();
  }
}

}  // namespace zoru2

#endif  // ZORU_MODEL_REPETITION_H_
