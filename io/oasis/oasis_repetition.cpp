// OASIS repetitions into the model: repeated boxes and polygons keep their
// repetition, texts and paths (which the model cannot repeat) are expanded.

#include "io/oasis/oasis_repetition.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "core/vector_growth.h"
#include "io/oasis/oasis_processor.h"
#include "model/cell.h"
#include "model/path.h"
#include "model/shapes.h"
#include "model/text.h"

namespace zoru2::oasis {

bool ToModelRepetition(const parser::oasis::Repetition& in, Repetition& out) {
  if (detail::IsRegular(in.type)) {
    // A regular repetition without its first displacement has no step to store, so it is reported
    // unusable and the element stands once.
    if (in.displacements.empty()) return false;
    ArrayInfo a;
    a.count_a = in.first_count;
    a.count_b = in.second_count;
    a.step_a = detail::Cut32(in.displacements[0]);
    a.step_b = detail::Cut32(in.second_displacement);
    out.info_ = a;
    return true;
  }
  switch (in.type) {
    case 4:
    case 5:
    case 6:
    case 7: {
      // Types 4 and 5 keep only the x of each displacement, and 6 and 7 only the y. For example,
      // type 4 with (10, 3) and (25, 0) gives {0, 10, 25}.
      const bool along_x = in.type <= 5;
      std::vector<int, Allocator<int>> values;
      values.reserve(in.displacements.size() + 1);
      values.push_back(0);
      for (const parser::oasis::Point& d : in.displacements)
        values.push_back(detail::Cut32(along_x ? d.x : d.y));
      if (along_x) {
        out.info_ = HorizontalVectorInfo(std::move(values));
      } else {
        out.info_ = VerticalVectorInfo(std::move(values));
      }
      return true;
    }
    case 10:
    case 11: {
      // The count includes the element's own (0, 0) in front of the displacements, and it must fit
      // the uint32_t count, otherwise the repetition is refused.
      const size_t n = in.displacements.size() + 1;
      if (n > UINT32_MAX) return false;
      OrdinaryVectorInfo v;
      v.offsets = AllocatePoints(n);
      v.count = static_cast<uint32_t>(n);
      v.offsets[0] = Point<int>();
      // offsets[i] holds displacement i - 1. For example, (5, 0) and (0, 7) give (0, 0), (5, 0),
      // (0, 7).
      for (size_t i = 1; i < n; ++i) v.offsets[i] = detail::Cut32(in.displacements[i - 1]);
      out.info_ = std::move(v);
      return true;
    }
    default:
      return false;
  }
}

uint64_t PositionCount(const parser::oasis::Repetition& in) {
  // For example, a 3 by 4 array gives 12 positions and a list of 5 displacements gives 6.
  if (detail::IsRegular(in.type)) return uint64_t{in.first_count} * in.second_count;
  if (detail::IsList(in.type)) return in.displacements.size() + 1;
  return 1;
}

namespace {

// Boxes and polygons: one repeated shape. Without a usable repetition the
// shape is stored once, plainly.
template <typename S>
void StoreRepeated(const parser::oasis::Repetition& rep, S& shape, Shapes& shapes) {
  Repetition r;
  // When the repetition cannot be converted, the shape goes to the plain store of its own type,
  // once.
  if (!ToModelRepetition(rep, r)) {
    auto& plain = shapes.Mutable<S>();
    ReserveLargeStep(plain);
    plain.push_back(std::move(shape));
    return;
  }
  auto& repeated = shapes.Mutable<ShapeRepetition<S>>();
  ReserveLargeStep(repeated);
  repeated.emplace_back(std::move(shape), std::move(r));
}

// Room made ahead for the copies of an expanded repetition: all of them, up
// to a bound, so that a count taken from the file never sizes an allocation
// alone.
size_t ReservedCopies(const parser::oasis::Repetition& rep) {
  // The reservation is capped at 2^20 copies, and larger counts grow the vector as copies are
  // pushed.
  constexpr uint64_t kMaxReserved = uint64_t{1} << 20;
  return static_cast<size_t>(std::min(PositionCount(rep), kMaxReserved));
}

Path<int> MovedPath(const Path<int>& path, const Point<int>& offset) {
  // The copy gets its own point array, and each point is moved with SaturatingAdd, so a coordinate
  // near the int limits clamps instead of wrapping.
  Point<int>* points = AllocatePoints(path.count_);
  for (uint32_t i = 0; i < path.count_; ++i) {
    points[i] = Point<int>(SaturatingAdd(path.points_[i].x, offset.x),
                           SaturatingAdd(path.points_[i].y, offset.y));
  }
  Path<int> copy;
  copy.Init(points, path.count_, path.width_, path.begin_extension_, path.end_extension_);
  return copy;
}

}  // namespace

bool OasisProcessor<Layout>::TakeExpandedCopies(uint64_t n, const char* what) {
  // Without a counter the read has no limit.
  if (expansion_left_ == nullptr) return true;
  uint64_t left = expansion_left_->load();
  // On failure compare_exchange_weak reloads left, so if another processor of the read took copies
  // meanwhile the test runs again on the new value. The counter is lowered only while enough
  // remain. For example, with 100 left, n = 30 leaves 70, while n = 120 fails and takes nothing.
  while (n <= left) {
    if (expansion_left_->compare_exchange_weak(left, left - n)) return true;
  }
  // left is the last value seen, so the message reports what remained when the request was
  // refused.
  LogError("A repeated ", what, " would be expanded into ", n, " copies, more than the ", left,
           " left of the ", expansion_budget_, " expanded copies allowed per read.");
  return false;
}

template <>
bool OasisProcessor<Layout>::ReadRepetition(const parser::oasis::Repetition& rep, Box<int>& shape,
                                            const Layer& layer) {
  // Boxes and polygons stay one repeated shape, so they never draw on the expansion budget.
  StoreRepeated(rep, shape, TargetShapes(layer));
  return true;
}

template <>
bool OasisProcessor<Layout>::ReadRepetition(const parser::oasis::Repetition& rep,
                                            Polygon<int>& shape, const Layer& layer) {
  StoreRepeated(rep, shape, TargetShapes(layer));
  return true;
}

template <>
bool OasisProcessor<Layout>::ReadRepetition(const parser::oasis::Repetition& rep, Text& shape,
                                            const Layer& layer) {
  // The whole count is taken before any copy is made, so a refused repetition adds no texts to the
  // cell.
  if (!TakeExpandedCopies(PositionCount(rep), "text")) return false;
  auto& texts = TargetShapes(layer).Mutable<Text>();
  ReserveLargeStep(texts, ReservedCopies(rep));
  ForEachExpandedOffset(rep, [&](const Point<int>& offset) {
    // Each copy moves by adding the offset to its transformation's displacement. The element's own
    // position comes as (0, 0), so the original is stored too.
    Text copy = shape;
    copy.transformation.dx += offset.x;
    copy.transformation.dy += offset.y;
    texts.push_back(std::move(copy));
  });
  return true;
}

template <>
bool OasisProcessor<Layout>::ReadRepetition(const parser::oasis::Repetition& rep, Path<int>& shape,
                                            const Layer& layer) {
  // As with texts, the whole count is charged up front, so a refused path repetition stores
  // nothing.
  if (!TakeExpandedCopies(PositionCount(rep), "path")) return false;
  auto& paths = TargetShapes(layer).Mutable<Path<int>>();
  ReserveLargeStep(paths, ReservedCopies(rep));
  ForEachExpandedOffset(
      rep, [&](const Point<int>& offset) { paths.push_back(MovedPath(shape, offset)); });
  return true;
}

}  // namespace zoru2::oasis
