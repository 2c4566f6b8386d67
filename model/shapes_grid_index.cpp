// A bucket grid over one shape store, for the tile walk over large cells.

#include "model/shapes_grid_index.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "model/element.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2 {

namespace {

// Calls f(kind, index, box) for every element with a valid or line box.
template <typename F>
void ForEachElement(const Shapes& shapes, F&& f) {
  // Kinds come in ElementType order with texts (kind 2) skipped, and every element is visited, so
  // each index of a kind is seen in order.
  const auto& boxes = shapes.Raw<Box<int>>();
  for (size_t i = 0; i < boxes.size(); ++i) f(kBoxElement, i, boxes[i]);
  const auto& polygons = shapes.Raw<Polygon<int>>();
  for (size_t i = 0; i < polygons.size(); ++i) f(kPolygonElement, i, polygons[i].BoundingBox());
  const auto& paths = shapes.Raw<Path<int>>();
  for (size_t i = 0; i < paths.size(); ++i) {
    paths[i].UpdatePolygon();
    f(kPathElement, i, paths[i].polygon_.BoundingBox());
  }
  const auto& box_reps = shapes.Raw<ShapeRepetition<Box<int>>>();
  for (size_t i = 0; i < box_reps.size(); ++i) f(kRepeatedBoxElement, i, box_reps[i].BoundingBox());
  const auto& polygon_reps = shapes.Raw<ShapeRepetition<Polygon<int>>>();
  for (size_t i = 0; i < polygon_reps.size(); ++i)
    f(kRepeatedPolygonElement, i, polygon_reps[i].BoundingBox());
}

// Rounds toward negative infinity for b > 0: FloorDiv(-1, 4) is -1 where -1 / 4 gives 0, so a
// coordinate just below the extent lands in column -1 and is then clamped.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The box in the store's coordinates that the window covers under t,
// widened so that rounding of the forward map cannot leave out a shape.
void InverseWindow(const Box<int>& w, const TransformationVariant& t, double& x0, double& y0,
                   double& x1, double& y1) {
  // A pure shift inverts exactly; one unit on each side covers rounding of the forward map.
  if (const auto* s = std::get_if<SimpleTransformation>(&t)) {
    x0 = double(w.low.x) - s->dx - 1;
    y0 = double(w.low.y) - s->dy - 1;
    x1 = double(w.high.x) - s->dx + 1;
    y1 = double(w.high.y) - s->dy + 1;
    return;
  }
  const Transformation& g = std::get<Transformation>(t);
  // The magnification is floored at 1e-12 so the divisions and the slack stay finite.
  const double m = std::fabs(g.magnification) > 1e-12 ? std::fabs(g.magnification) : 1e-12;
  auto back = [&](double x, double y, double& bx, double& by) {
    x -= g.dx;
    y -= g.dy;
    double rx = x, ry = y;
    // The steps undo the forward map in reverse order: shift first, then the quarter turns, the
    // scale, and the mirror last; case 1 maps (x, y) to (y, -x).
    switch (g.rotation) {  // undo the quarter turns
      case 1:
        rx = y;
        ry = -x;
        break;
      case 2:
        rx = -x;
        ry = -y;
        break;
      case 3:
        rx = -y;
        ry = x;
        break;
      default:
        break;
    }
    rx /= m;
    ry /= m;
    if (g.IsMirror()) ry = -ry;
    bx = rx;
    by = ry;
  };
  double ax, ay, bx, by;
  back(w.low.x, w.low.y, ax, ay);
  back(w.high.x, w.high.y, bx, by);
  // With quarter-turn rotations, the min and max of the two mapped corners span the window's
  // preimage. The slack of 2 + 1/m store units absorbs rounding: at magnification 0.5 it is 4.
  const double slack = 2 + 1 / m;
  x0 = std::min(ax, bx) - slack;
  x1 = std::max(ax, bx) + slack;
  y0 = std::min(ay, by) - slack;
  y1 = std::max(ay, by) + slack;
}

}  // namespace

bool ShapesGridIndex::Worthwhile(const Shapes& shapes) {
  const uint64_t limit = uint64_t{1} << kIndexBits;
  const uint64_t biggest =
      std::max({shapes.Raw<Box<int>>().size(), shapes.Raw<Polygon<int>>().size(),
                shapes.Raw<Path<int>>().size(), shapes.Raw<ShapeRepetition<Box<int>>>().size(),
                shapes.Raw<ShapeRepetition<Polygon<int>>>().size()});
  const uint64_t total = shapes.Raw<Box<int>>().size() + shapes.Raw<Polygon<int>>().size() +
                         shapes.Raw<Path<int>>().size() +
                         shapes.Raw<ShapeRepetition<Box<int>>>().size() +
                         shapes.Raw<ShapeRepetition<Polygon<int>>>().size();
  // Entries pack kind << 29 | index, so every indexed kind must stay below 2^29 elements; texts
  // are never indexed, so they count toward neither total nor biggest.
  return total >= kMinShapes && biggest < limit;
}

// Three passes over the same elements: extent, bucket counts, then filling; the store must not
// change between them.
ShapesGridIndex::ShapesGridIndex(const Shapes& shapes) {
  uint64_t n = 0;
  ForEachElement(shapes, [&](int, size_t, const Box<int>& b) {
    BoxUnion(extent_, b);
    ++n;
  });
  // Aims at about 16 elements per bucket on a square k by k grid, k clamped to 1..1024: 10000
  // elements give ceil(sqrt(625)) = 25.
  const uint32_t k =
      static_cast<uint32_t>(std::clamp<double>(std::ceil(std::sqrt(double(n) / 16)), 1, 1024));
  columns_ = rows_ = k;
  // Never below 1, so the divisions in range cannot divide by zero.
  pitch_x_ = std::max<int64_t>(1, (extent_.Width() + k) / k);
  pitch_y_ = std::max<int64_t>(1, (extent_.Height() + k) / k);
  auto range = [this](const Box<int>& b, uint32_t& c0, uint32_t& c1, uint32_t& r0, uint32_t& r1) {
    auto clampc = [](int64_t v, uint32_t limit) {
      return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, int64_t{limit} - 1));
    };
    c0 = clampc(FloorDiv(int64_t{b.low.x} - extent_.low.x, pitch_x_), columns_);
    c1 = clampc(FloorDiv(int64_t{b.high.x} - extent_.low.x, pitch_x_), columns_);
    r0 = clampc(FloorDiv(int64_t{b.low.y} - extent_.low.y, pitch_y_), rows_);
    r1 = clampc(FloorDiv(int64_t{b.high.y} - extent_.low.y, pitch_y_), rows_);
  };
  // One extra slot so that after the prefix sum counts[b] is where bucket b starts and counts[b +
  // 1] where it ends.
  std::vector<uint32_t, Allocator<uint32_t>> counts(size_t{columns_} * rows_ + 1, 0);
  ForEachElement(shapes, [&](int kind, size_t i, const Box<int>& b) {
    uint32_t c0, c1, r0, r1;
    range(b, c0, c1, r0, r1);
    auto& first = first_bucket_[kind];
    // Indices arrive in order from ForEachElement, so this grows the vector by one per element.
    if (first.size() <= i) first.resize(i + 1);
    // Column and row get 16 bits each; k of at most 1024 keeps both in range.
    first[i] = c0 << 16 | r0;
    for (uint32_t r = r0; r <= r1; ++r)
      for (uint32_t c = c0; c <= c1; ++c) ++counts[size_t{r} * columns_ + c + 1];
  });
  // The sums are copied into starts_; counts is then reused as each bucket's write cursor in the
  // fill pass.
  for (size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
  starts_ = counts;
  entries_.resize(starts_.back());
  ForEachElement(shapes, [&](int kind, size_t i, const Box<int>& b) {
    uint32_t c0, c1, r0, r1;
    range(b, c0, c1, r0, r1);
    // The kind, at most 5, fits the 3 bits above the 29-bit index.
    const uint32_t entry = (static_cast<uint32_t>(kind) << kIndexBits) | static_cast<uint32_t>(i);
    for (uint32_t r = r0; r <= r1; ++r)
      for (uint32_t c = c0; c <= c1; ++c) entries_[counts[size_t{r} * columns_ + c]++] = entry;
  });
}

void ShapesGridIndex::Candidates(const Box<int>& window, const TransformationVariant& t,
                                 std::vector<Entry>& out) const {
  out.clear();
  double x0, y0, x1, y1;
  InverseWindow(window, t, x0, y0, x1, y1);
  // A preimage wholly outside the extent meets no element.
  if (x1 < extent_.low.x || x0 > extent_.high.x || y1 < extent_.low.y || y0 > extent_.high.y)
    return;
  auto cell = [](double v, int64_t origin, int64_t pitch, uint32_t n) {
    const double q = std::floor((v - double(origin)) / double(pitch));
    // Query edges past the extent clamp to the border buckets, just as element boxes were clamped
    // when built.
    return static_cast<uint32_t>(std::clamp<double>(q, 0, n - 1));
  };
  const uint32_t c0 = cell(x0, extent_.low.x, pitch_x_, columns_);
  const uint32_t c1 = cell(x1, extent_.low.x, pitch_x_, columns_);
  const uint32_t r0 = cell(y0, extent_.low.y, pitch_y_, rows_);
  const uint32_t r1 = cell(y1, extent_.low.y, pitch_y_, rows_);
  constexpr uint32_t kMask = (1u << kIndexBits) - 1;
  for (uint32_t r = r0; r <= r1; ++r) {
    for (uint32_t c = c0; c <= c1; ++c) {
      const size_t bucket = size_t{r} * columns_ + c;
      for (uint32_t k = starts_[bucket]; k < starts_[bucket + 1]; ++k) {
        const uint32_t e = entries_[k];
        const uint32_t kind = e >> kIndexBits;
        // An element spanning several buckets is listed in each; it is reported only in the bucket
        // that is its first bucket moved up to the query's low corner. An element starting at
        // column 2, met by a query from column 4, is reported at column 4.
        const uint32_t first = first_bucket_[kind][e & kMask];
        // Reported from the first bucket of the element inside the query.
        if (std::max(first >> 16, c0) == c && std::max(first & 0xFFFF, r0) == r)
          out.push_back(Entry{kind, e & kMask});
      }
    }
  }
}

}  // namespace zoru2
