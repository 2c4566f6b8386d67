/*
 * Holds and queries the four kinds of offset sets a repetition can have: a two-dimensional array
 * of count_a rows by count_b copies built from step_a and step_b, an explicit list of points, and
 * value lists along the x or y axis. Repetition dispatches each query through std::visit on info_:
 * offset k, size, bounding box, whether any offset lies in a box, all offsets in a box, and the
 * first index at or after a start that lies in one. TransformLinear maps the offsets through
 * magnification, mirror and rotation only, with no translation. Array queries work in 128-bit
 * integers so that no product of counts and steps overflows, and only the final offsets wrap to 32
 * bits.
 */
#include "model/repetition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "model/point_array.h"

namespace zoru2 {

namespace {

using i128 = __int128;

// Rounds towards negative infinity, where C++ division truncates towards zero. For example,
// FloorDiv(-7, 2) gives q = -3 with remainder -1 and signs that differ, so the result is -4. b
// must not be zero.
i128 FloorDiv(i128 a, i128 b) {
  i128 q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}
// Rounds towards positive infinity. For example, CeilDiv(7, 2) gives q = 3 with remainder 1 and
// signs that match, so the result is 4. b must not be zero.
i128 CeilDiv(i128 a, i128 b) {
  i128 q = a / b;
  if (a % b != 0 && ((a < 0) == (b < 0))) ++q;
  return q;
}

// Narrows [first, last) to the integers i with lo <= i * c <= hi, exactly.
// With c = 0 the range stays whole when lo <= 0 <= hi and empties otherwise.
void KeepIn(i128 lo, i128 hi, i128 c, i128& first, i128& last) {
  // Here i * c is 0 for every i, so the answer depends only on whether 0 lies in [lo, hi].
  if (c == 0) {
    if (lo > 0 || hi < 0) last = first;
    return;
  }
  // For c > 0, lo <= i*c <= hi holds exactly when ceil(lo/c) <= i <= floor(hi/c). For example, lo
  // = -5, hi = 9 and c = 4 give i in [-1, 3), so the values -4, 0, 4 and 8 pass.
  if (c > 0) {
    first = std::max(first, CeilDiv(lo, c));
    last = std::min(last, FloorDiv(hi, c) + 1);
  } else {
    first = std::max(first, CeilDiv(hi, c));
    last = std::min(last, FloorDiv(lo, c) + 1);
  }
  // An empty range is normalised to first == last, so the later loops and c0 < c1 tests see it as
  // empty.
  if (last < first) last = first;
}

// The low 32 bits: the wrapping result of 32-bit offset arithmetic.
int32_t Low32(i128 v) {
  // Keeps the low 32 bits and reads them as signed; for example, 2^31 becomes -2^31.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Negation that keeps -2147483648 in range (it becomes 2147483647) instead of
// overflowing; only a vector at the very limit is off by one.
int32_t NegateSaturated(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

// Rotation values of 4 and above act as no turn.
int EffectiveRotation(const Transformation& t) { return t.rotation < 4 ? t.rotation : 0; }

// Mirror (y negated when the magnification is below -1e-9), scale by the
// absolute magnification with rounding, then the quarter-turn rotation.
Point<int> TransformVector(const Point<int>& p, const Transformation& t) {
  // The order matters: y is negated before scaling, and the rotation is applied last to the
  // rounded values. Case 1 maps (x, y) to (-y, x), so (3, 0) becomes (0, 3).
  const double s = std::fabs(t.magnification);
  const double y = t.IsMirror() ? -static_cast<double>(p.y) : static_cast<double>(p.y);
  const int32_t x = RoundToCoord(static_cast<double>(p.x) * s);
  const int32_t yr = RoundToCoord(y * s);
  switch (EffectiveRotation(t)) {
    case 1:
      return Point<int>(NegateSaturated(yr), x);
    case 2:
      return Point<int>(NegateSaturated(x), NegateSaturated(yr));
    case 3:
      return Point<int>(yr, NegateSaturated(x));
    default:
      return Point<int>(x, yr);
  }
}

// The box [L, R] x [B, T] in 128 bits, so that no difference below can
// overflow.
struct WideBox {
  // Low x, low y, high x and high y, widened.
  i128 l, b, r, t;
  explicit WideBox(const Box<int>& box)
      : l(box.low.x), b(box.low.y), r(box.high.x), t(box.high.y) {}
};

// The rows of an array that can hold an offset in the box. Besides the exact
// per-row condition (every copy of row i lies on one line that depends on i
// alone) the rows are also cut to those whose own extent meets the box, which
// bounds the row loop when the steps are parallel.
void NarrowRows(const ArrayInfo& a, const WideBox& w, i128& first, i128& last) {
  // Starts with every row, then cuts the range.
  first = 0;
  last = a.count_a;
  const i128 ax = a.step_a.x, ay = a.step_a.y, bx = a.step_b.x, by = a.step_b.y;
  // When step_b has a zero component, every row lies on one vertical or horizontal line. The
  // extent cuts below are then already exact for that axis, so the line test is only needed here.
  if (bx != 0 && by != 0) {
    // f(x, y) = by*x - bx*y is constant along step_b; row i has f = i*c.
    const i128 c = by * ax - ay * bx;
    // f is linear, so its range over the box is reached at the four corners. With the example
    // steps and the box [0, 5] x [0, 5], the corners give -50 to 50. KeepIn then keeps only row 0,
    // whose f is 0, and drops row 1, whose f is -100.
    const i128 f[4] = {by * w.l - bx * w.b, by * w.l - bx * w.t, by * w.r - bx * w.b,
                       by * w.r - bx * w.t};
    const i128 fmin = std::min(std::min(f[0], f[1]), std::min(f[2], f[3]));
    const i128 fmax = std::max(std::max(f[0], f[1]), std::max(f[2], f[3]));
    KeepIn(fmin, fmax, c, first, last);
  }
  // Row i spans i*step_a plus 0 to span*step_b on each axis. It can meet the box only when w.l -
  // row_x1 <= i*ax <= w.r - row_x0, and likewise for y. Callers reject an empty array before this
  // runs.
  const i128 span = static_cast<i128>(a.count_b) - 1;
  const i128 row_x0 = std::min<i128>(0, span * bx), row_x1 = std::max<i128>(0, span * bx);
  const i128 row_y0 = std::min<i128>(0, span * by), row_y1 = std::max<i128>(0, span * by);
  KeepIn(w.l - row_x1, w.r - row_x0, ax, first, last);
  KeepIn(w.b - row_y1, w.t - row_y0, ay, first, last);
}

// The copies j of row i whose offset lies in the box.
void NarrowColumns(const ArrayInfo& a, const WideBox& w, i128 i, i128& first, i128& last) {
  // For a fixed row, copy j sits at px + j*bx and py + j*by. Both cuts are exact, so every j left
  // lies in the closed box.
  first = 0;
  last = a.count_b;
  const i128 px = i * a.step_a.x, py = i * a.step_a.y;
  KeepIn(w.l - px, w.r - px, a.step_b.x, first, last);
  KeepIn(w.b - py, w.t - py, a.step_b.y, first, last);
}

// The exact offset is computed in 128 bits and then wrapped, which gives the same result as 32-bit
// wrapping arithmetic.
Point<int> ArrayOffset(const ArrayInfo& a, i128 i, i128 j) {
  return Point<int>(Low32(i * a.step_a.x + j * a.step_b.x), Low32(i * a.step_a.y + j * a.step_b.y));
}

}  // namespace

// ---- ArrayInfo ----

Point<int> ArrayInfo::Offset(uint64_t k) const {
  // An index past the end yields the zero point. Indexes are row-major, k = i*count_b + j.
  if (k >= Size()) return Point<int>();
  return ArrayOffset(*this, k / count_b, k % count_b);
}

// Every offset lies in the parallelogram spanned by the last-row and last-column offsets, so the
// box of its four corners holds them all.
Box<int> ArrayInfo::BoundingBox() const {
  if (Size() == 0) return Box<int>();
  const int32_t ma = static_cast<int32_t>(count_a - 1), mb = static_cast<int32_t>(count_b - 1);
  const Point<int> ea(WrappingMul(ma, step_a.x), WrappingMul(ma, step_a.y));
  const Point<int> eb(WrappingMul(mb, step_b.x), WrappingMul(mb, step_b.y));
  const Point<int> corners[4] = {Point<int>(), ea, eb, ea + eb};
  return GetBoundingBox(corners, 4);
}

// The bounding box gives a quick reject. The search then stops at the first surviving row that has
// a non-empty column range.
bool ArrayInfo::HasOffsetIn(const Box<int>& box) const {
  if (Size() == 0 || !BoundingBox().Meets(box)) return false;
  const WideBox w(box);
  i128 r0, r1;
  NarrowRows(*this, w, r0, r1);
  for (i128 i = r0; i < r1; ++i) {
    i128 c0, c1;
    NarrowColumns(*this, w, i, c0, c1);
    if (c0 < c1) return true;
  }
  return false;
}

OffsetVector ArrayInfo::RegionQuery(const Box<int>& box) const {
  OffsetVector out;
  if (Size() == 0) return out;
  const Box<int> bb = BoundingBox();
  if (!bb.Meets(box)) return out;
  // When the box holds the whole array, every offset is taken without any per-row narrowing.
  if (box.Contains(bb)) {
    out.reserve(Size());
    Repetition(*this).ForEachOffset([&out](const Point<int>& p) { out.push_back(p); });
    return out;
  }
  // Otherwise offsets come out row by row, with j rising inside each row.
  const WideBox w(box);
  i128 r0, r1;
  NarrowRows(*this, w, r0, r1);
  for (i128 i = r0; i < r1; ++i) {
    i128 c0, c1;
    NarrowColumns(*this, w, i, c0, c1);
    for (i128 j = c0; j < c1; ++j) out.push_back(ArrayOffset(*this, i, j));
  }
  return out;
}

// Returns Size() when nothing is found; callers use that value as the end of their loop.
uint64_t ArrayInfo::FirstOffsetIn(const Box<int>& box, uint64_t start) const {
  const uint64_t size = Size();
  if (start >= size || !BoundingBox().Meets(box)) return size;
  const WideBox w(box);
  i128 r0, r1;
  NarrowRows(*this, w, r0, r1);
  // A start index lands in row start / count_b, at column start % count_b. For example, count_b =
  // 5 and start = 12 give row 2 from column 2.
  const i128 start_row = start / count_b;
  for (i128 i = std::max(r0, start_row); i < r1; ++i) {
    i128 c0, c1;
    NarrowColumns(*this, w, i, c0, c1);
    if (i == start_row) c0 = std::max<i128>(c0, start % count_b);
    // Rows are scanned in order and c0 is the lowest matching column, so this is the smallest
    // matching index at or after start.
    if (c0 < c1) return static_cast<uint64_t>(i * count_b + c0);
  }
  return size;
}

// ---- OrdinaryVectorInfo ----

OrdinaryVectorInfo::OrdinaryVectorInfo(const Point<int>* points, uint32_t n)
    : offsets(CopyPoints(points, n)), count(n) {}

// Copies the point array, so each object frees only its own array.
OrdinaryVectorInfo::OrdinaryVectorInfo(const OrdinaryVectorInfo& other)
    : offsets(CopyPoints(other.offsets, other.count)),
      count(other.count),
      min_y(other.min_y),
      max_y(other.max_y),
      sorted(other.sorted) {}

OrdinaryVectorInfo& OrdinaryVectorInfo::operator=(const OrdinaryVectorInfo& other) {
  if (this == &other) return *this;
  // The new array is made before the old one is freed, so the object stays whole until the copy
  // exists.
  Point<int>* copy = CopyPoints(other.offsets, other.count);
  if (offsets != nullptr) zoru_free(offsets);
  offsets = copy;
  count = other.count;
  min_y = other.min_y;
  max_y = other.max_y;
  sorted = other.sorted;
  return *this;
}

OrdinaryVectorInfo::OrdinaryVectorInfo(OrdinaryVectorInfo&& other) noexcept
    : offsets(other.offsets),
      count(other.count),
      min_y(other.min_y),
      max_y(other.max_y),
      sorted(other.sorted) {
  // The moved-from object is left empty and unsorted, so its destructor frees nothing.
  other.offsets = nullptr;
  other.count = 0;
  other.min_y = 0;
  other.max_y = 0;
  other.sorted = false;
}

OrdinaryVectorInfo& OrdinaryVectorInfo::operator=(OrdinaryVectorInfo&& other) noexcept {
  if (this == &other) return *this;
  if (offsets != nullptr) zoru_free(offsets);
  offsets = other.offsets;
  count = other.count;
  min_y = other.min_y;
  max_y = other.max_y;
  sorted = other.sorted;
  other.offsets = nullptr;
  other.count = 0;
  other.min_y = 0;
  other.max_y = 0;
  other.sorted = false;
  return *this;
}

OrdinaryVectorInfo::~OrdinaryVectorInfo() {
  if (offsets != nullptr) zoru_free(offsets);
}

// After sorting, BoundingBox and XRun read the x bounds from the order itself. Only the y range
// needs a scan, and it is cached in min_y and max_y.
void OrdinaryVectorInfo::Sort() {
  std::sort(offsets, offsets + count);
  min_y = INT32_MAX;
  max_y = INT32_MIN;
  for (uint32_t k = 0; k < count; ++k) {
    min_y = std::min(min_y, offsets[k].y);
    max_y = std::max(max_y, offsets[k].y);
  }
  sorted = true;
}

Box<int> OrdinaryVectorInfo::BoundingBox() const {
  if (offsets == nullptr || count == 0) return Box<int>();
  if (sorted) {
    // When sorted, x comes from the first and last offsets and y from the cached range.
    return Box<int>(Point<int>(offsets[0].x, min_y), Point<int>(offsets[count - 1].x, max_y));
  }
  return GetBoundingBox(offsets, count);
}

namespace {
// The run of a sorted offset list whose x lies in [left, right].
std::pair<const Point<int>*, const Point<int>*> XRun(const OrdinaryVectorInfo& v,
                                                     const Box<int>& box) {
  // lower_bound finds the first x >= low.x and upper_bound the first x > high.x. Every offset in
  // the box lies in this run, but y is still untested.
  const Point<int>* begin = v.offsets;
  const Point<int>* end = v.offsets + v.count;
  const Point<int>* lo =
      std::lower_bound(begin, end, box.low.x, [](const Point<int>& p, int x) { return p.x < x; });
  const Point<int>* hi =
      std::upper_bound(lo, end, box.high.x, [](int x, const Point<int>& p) { return x < p.x; });
  return {lo, hi};
}
}  // namespace

bool OrdinaryVectorInfo::HasOffsetIn(const Box<int>& box) const {
  if (offsets == nullptr) return false;
  if (sorted) {
    // The cached y range rejects a box before any search.
    if (box.high.y < min_y || box.low.y > max_y) return false;
    auto [lo, hi] = XRun(*this, box);
    return std::any_of(
        lo, hi, [&box](const Point<int>& p) { return box.low.y <= p.y && p.y <= box.high.y; });
  }
  return std::any_of(offsets, offsets + count,
                     [&box](const Point<int>& p) { return box.Contains(p); });
}

OffsetVector OrdinaryVectorInfo::RegionQuery(const Box<int>& box) const {
  OffsetVector out;
  if (offsets == nullptr) return out;
  const Point<int>* lo = offsets;
  const Point<int>* hi = offsets + count;
  // Sorting only narrows the scan to the x run. Output keeps the stored order.
  if (sorted) std::tie(lo, hi) = XRun(*this, box);
  for (const Point<int>* p = lo; p != hi; ++p) {
    if (box.Contains(*p)) out.push_back(*p);
  }
  return out;
}

uint64_t OrdinaryVectorInfo::FirstOffsetIn(const Box<int>& box, uint64_t start) const {
  if (offsets == nullptr || start >= count) return count;
  const Point<int>* lo = offsets;
  const Point<int>* hi = offsets + count;
  if (sorted) std::tie(lo, hi) = XRun(*this, box);
  // The matching offsets of the run are contiguous in storage, so starting at max(lo, start)
  // yields the smallest matching position at or after start. Returns count when none matches.
  for (const Point<int>* p = std::max<const Point<int>*>(lo, offsets + start); p < hi; ++p) {
    if (box.Contains(*p)) return static_cast<uint64_t>(p - offsets);
  }
  return count;
}

bool operator==(const OrdinaryVectorInfo& a, const OrdinaryVectorInfo& b) {
  // Compares bytes in stored order, so the same offsets in another order compare unequal. The
  // sorted flag and the y range are ignored.
  return a.count == b.count &&
         (a.count == 0 || std::memcmp(a.offsets, b.offsets,
                                      sizeof(Point<int>) * static_cast<size_t>(a.count)) == 0);
}

// ---- Horizontal and vertical vectors ----

namespace detail {

std::pair<uint64_t, uint64_t> AxisOffsets::IndexRange(const Values& v, int low, int high) {
  // The values are ordered either ascending or descending. The result is the half-open index range
  // of values in [low, high].
  if (v.empty() || low > high) return {0, 0};
  if (Descending(v)) {
    // With descending values, lo is the first value <= high and hi is the first value < low. For
    // example, {9, 6, 3, 0} with [2, 7] gives indexes [1, 3), which are 6 and 3.
    auto lo = std::lower_bound(v.begin(), v.end(), high, std::greater<int>());
    auto hi = std::upper_bound(lo, v.end(), low, std::greater<int>());
    return {lo - v.begin(), hi - v.begin()};
  }
  auto lo = std::lower_bound(v.begin(), v.end(), low);
  auto hi = std::upper_bound(lo, v.end(), high);
  return {lo - v.begin(), hi - v.begin()};
}

std::vector<int, Allocator<int>> AxisOffsets::ValuesIn(const Values& v, int low, int high) {
  auto [lo, hi] = IndexRange(v, low, high);
  std::vector<int, Allocator<int>> out(v.begin() + lo, v.begin() + hi);
  // Reversing makes the returned values ascending, whichever way they are stored.
  if (Descending(v)) std::reverse(out.begin(), out.end());
  return out;
}

std::pair<int, int> AxisOffsets::Extent(const Values& v) {
  // The list is monotonic, so its ends hold the extremes. v must not be empty.
  return {std::min(v.front(), v.back()), std::max(v.front(), v.back())};
}

}  // namespace detail

using detail::AxisOffsets;

namespace {

// The shared queries of the axis vectors. Axis 0: the values are x offsets
// (y is 0); axis 1: y offsets (x is 0).
template <int axis>
bool CrossesZero(const Box<int>& box) {
  // Every offset lies on the axis, so a box that misses the axis holds none of them.
  return axis == 0 ? box.low.y <= 0 && 0 <= box.high.y : box.low.x <= 0 && 0 <= box.high.x;
}
template <int axis>
std::pair<uint64_t, uint64_t> RangeIn(const AxisOffsets::Values& v, const Box<int>& box) {
  if (!CrossesZero<axis>(box)) return {0, 0};
  return axis == 0 ? AxisOffsets::IndexRange(v, box.low.x, box.high.x)
                   : AxisOffsets::IndexRange(v, box.low.y, box.high.y);
}
template <int axis>
Point<int> AxisPoint(int value) {
  return axis == 0 ? Point<int>(value, 0) : Point<int>(0, value);
}
template <int axis>
Box<int> AxisBox(const AxisOffsets::Values& v) {
  if (v.empty()) return Box<int>();
  auto [lo, hi] = AxisOffsets::Extent(v);
  return Box<int>(AxisPoint<axis>(lo), AxisPoint<axis>(hi));
}
template <int axis>
OffsetVector AxisRegion(const AxisOffsets::Values& v, const Box<int>& box) {
  OffsetVector out;
  if (!CrossesZero<axis>(box)) return out;
  const auto values = axis == 0 ? AxisOffsets::ValuesIn(v, box.low.x, box.high.x)
                                : AxisOffsets::ValuesIn(v, box.low.y, box.high.y);
  out.reserve(values.size());
  for (int value : values) out.push_back(AxisPoint<axis>(value));
  return out;
}
template <int axis>
uint64_t AxisFirst(const AxisOffsets::Values& v, const Box<int>& box, uint64_t start) {
  auto [lo, hi] = RangeIn<axis>(v, box);
  // The values in the box form one contiguous index range in stored order. The first match at or
  // after start is therefore max(lo, start), or v.size() when that is past the range.
  const uint64_t k = std::max(lo, start);
  return k < hi ? k : v.size();
}

// Scales each value with rounding (after negating it when mirror is set) and
// negates the result when negate is set; the element order is kept.
AxisOffsets::Values ScaledValues(const AxisOffsets::Values& values, double scale, bool mirror,
                                 bool negate) {
  AxisOffsets::Values v;
  v.reserve(values.size());
  for (int value : values) {
    const double m = mirror ? -static_cast<double>(value) : static_cast<double>(value);
    // A negation reverses the direction of the list, for example turning ascending into
    // descending, which IndexRange accepts.
    const int32_t r = RoundToCoord(m * scale);
    v.push_back(negate ? NegateSaturated(r) : r);
  }
  return v;
}

}  // namespace

Box<int> HorizontalVectorInfo::BoundingBox() const { return AxisBox<0>(x_offsets); }

bool HorizontalVectorInfo::HasOffsetIn(const Box<int>& box) const {
  auto [lo, hi] = RangeIn<0>(x_offsets, box);
  return lo < hi;
}

OffsetVector HorizontalVectorInfo::RegionQuery(const Box<int>& box) const {
  return AxisRegion<0>(x_offsets, box);
}

uint64_t HorizontalVectorInfo::FirstOffsetIn(const Box<int>& box, uint64_t start) const {
  return AxisFirst<0>(x_offsets, box, start);
}

// Mirroring (y negated) leaves x values alone; turns by 180 and 270 degrees
// negate them, turns by 90 and 270 degrees move them to the y axis.
AxisVectorInfo HorizontalVectorInfo::TransformedWithoutTranslation(const Transformation& t) const {
  const int rot = EffectiveRotation(t);
  // For example, (5, 0) turned by 90 degrees becomes (0, 5), a vertical vector with the same
  // value, while a turn by 180 degrees gives (-5, 0).
  auto v = ScaledValues(x_offsets, std::fabs(t.magnification), false, rot == 2 || rot == 3);
  if (rot == 1 || rot == 3) return VerticalVectorInfo(std::move(v));
  return HorizontalVectorInfo(std::move(v));
}

Box<int> VerticalVectorInfo::BoundingBox() const { return AxisBox<1>(y_offsets); }

bool VerticalVectorInfo::HasOffsetIn(const Box<int>& box) const {
  auto [lo, hi] = RangeIn<1>(y_offsets, box);
  return lo < hi;
}

OffsetVector VerticalVectorInfo::RegionQuery(const Box<int>& box) const {
  return AxisRegion<1>(y_offsets, box);
}

uint64_t VerticalVectorInfo::FirstOffsetIn(const Box<int>& box, uint64_t start) const {
  return AxisFirst<1>(y_offsets, box, start);
}

// Mirroring negates y values (before the scaling rounds them); turns by 90
// and 180 degrees negate them, turns by 90 and 270 degrees move them to the
// x axis.
AxisVectorInfo VerticalVectorInfo::TransformedWithoutTranslation(const Transformation& t) const {
  const int rot = EffectiveRotation(t);
  auto v = ScaledValues(y_offsets, std::fabs(t.magnification), t.IsMirror(), rot == 1 || rot == 2);
  if (rot == 1 || rot == 3) return HorizontalVectorInfo(std::move(v));
  return VerticalVectorInfo(std::move(v));
}

// ---- Repetition ----

Point<int> Repetition::Offset(unsigned long k) const {
  return std::visit([k](const auto& i) { return i.Offset(k); }, info_);
}

unsigned long Repetition::Size() const {
  return std::visit([](const auto& i) { return static_cast<unsigned long>(i.Size()); }, info_);
}

Box<int> Repetition::BoundingBox() const {
  return std::visit([](const auto& i) { return i.BoundingBox(); }, info_);
}

bool Repetition::HasOffsetIn(const Box<int>& box) const {
  return std::visit([&box](const auto& i) { return i.HasOffsetIn(box); }, info_);
}

OffsetVector Repetition::RegionQuery(const Box<int>& box) const {
  return std::visit([&box](const auto& i) { return i.RegionQuery(box); }, info_);
}

unsigned long Repetition::FirstOffsetIn(const Box<int>& box, unsigned long start) const {
  return std::visit(
      [&box, start](const auto& i) {
        return static_cast<unsigned long>(i.FirstOffsetIn(box, start));
      },
      info_);
}

void Repetition::TransformLinear(const Transformation& t) {
  switch (info_.index()) {
    case kArray: {
      ArrayInfo& a = std::get<ArrayInfo>(info_);
      // Only the two steps are transformed and rounded. Every offset i*step_a + j*step_b follows
      // from them, so rounding does not grow with the index.
      a.step_a = TransformVector(a.step_a, t);
      a.step_b = TransformVector(a.step_b, t);
      break;
    }
    case kOrdinaryVector: {
      OrdinaryVectorInfo& v = std::get<OrdinaryVectorInfo>(info_);
      for (uint32_t k = 0; k < v.count; ++k) v.offsets[k] = TransformVector(v.offsets[k], t);
      // The mapped points are no longer in order, so the fast paths are off until Sort is called
      // again.
      v.sorted = false;
      v.min_y = 0;
      v.max_y = 0;
      break;
    }
    case kHorizontalVector:
    case kVerticalVector: {
      AxisVectorInfo r =
          info_.index() == kHorizontalVector
              ? std::get<HorizontalVectorInfo>(info_).TransformedWithoutTranslation(t)
              : std::get<VerticalVectorInfo>(info_).TransformedWithoutTranslation(t);
      // A turn can change a horizontal vector into a vertical one or back, so info_ takes
      // whichever alternative came back.
      if (r.index() == 0) {
        info_ = std::move(std::get<0>(r));
      } else {
        info_ = std::move(std::get<1>(r));
      }
      break;
    }
    default:
      // Only a valueless variant reaches this point.
      throw std::bad_variant_access();
  }
}

std::ostream& operator<<(std::ostream& os, const Repetition& r) {
  switch (r.info_.index()) {
    case Repetition::kArray: {
      const ArrayInfo& a = std::get<ArrayInfo>(r.info_);
      return os << "array(" << a.count_a << 'x' << a.count_b << " a" << a.step_a << " b" << a.step_b
                << ')';
    }
    case Repetition::kOrdinaryVector: {
      const OrdinaryVectorInfo& v = std::get<OrdinaryVectorInfo>(r.info_);
      os << "list[" << v.count << ']';
      for (uint32_t k = 0; k < v.count; ++k) os << v.offsets[k];
      return os;
    }
    case Repetition::kHorizontalVector:
      os << "xlist{";
      for (int x : std::get<HorizontalVectorInfo>(r.info_).x_offsets) os << ' ' << x;
      return os << " }";
    case Repetition::kVerticalVector:
      os << "ylist{";
      for (int y : std::get<VerticalVectorInfo>(r.info_).y_offsets) os << ' ' << y;
      return os << " }";
    default:
      return os << "valueless";
  }
}

}  // namespace zoru2
