// Encoding of one cell: the CELL record, its placements and its shapes, each
// record shortened through the OASIS modal variables.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "core/log.h"
#include "io/oasis/oasis_writer.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"

namespace zoru2::oasis {

namespace {

// Logged when ConvertZoruRepetition has no OASIS form for a repetition kind.
constexpr const char* kInvalidRepetition = "Invalid ZoruRepetition.";

// Whether a position truncated (or rounded) to an integer fits 32 bits; NaN
// does not.
bool TruncatesToInt32(double v) { return v > -2147483649.0 && v < 2147483648.0; }
// The bounds lie half a step outside int32, so only values that round into range pass:
// 2147483647.4 rounds to 2147483647 and passes, 2147483647.5 rounds half away to 2147483648 and
// fails.
bool RoundsToInt32(double v) { return v > -2147483648.5 && v < 2147483647.5; }

// Clamps to the int32 limits, and NaN to INT32_MIN because every comparison with NaN is false;
// callers mark the cell out of range separately.
int32_t TruncateToInt32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The magnitude is taken in unsigned arithmetic, so INT32_MIN gives 2147483648 without signed
// overflow.
uint32_t AbsStep(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The regular repetition forms with their fields where the reader keeps them.
void SetRegular(parser::oasis::Repetition& out, uint32_t type, uint32_t first_count,
                uint32_t second_count, parser::oasis::Point first, parser::oasis::Point second) {
  // The first displacement is kept as the only element of displacements, the second in its own
  // field.
  out.type = type;
  out.first_count = first_count;
  out.second_count = second_count;
  out.displacements.assign(1, first);
  out.second_displacement = second;
}

// Offsets along one axis, written from the end with the lower value so that
// every space is non-negative. A list that is not monotone that way cannot
// be written as spaces; it becomes an explicit g-delta list (type 10).
template <typename Values>
void ConvertAxisVector(const Values& v, bool vertical, parser::oasis::Repetition& out,
                       unsigned long& base_index) {
  // Reads front() and back(), so it needs at least two values; callers pass repetitions of two or
  // more copies. Equal neighbours still count as monotone. Worked: {30, 20, 0} runs down, so
  // base_index is 2 and the displacements from it are 20 then 30; {0, 10, 10, 25} gives base 0 and
  // 10, 10, 25; {0, 20, 10} runs neither way and becomes type 10 with 20 and 10 taken from v[0].
  const size_t n = v.size();
  const bool from_end = v.back() < v.front();
  bool monotone = true;
  for (size_t k = 1; k < n && monotone; ++k) {
    monotone = from_end ? v[k] <= v[k - 1] : v[k] >= v[k - 1];
  }
  out.first_count = static_cast<uint32_t>(n);
  out.second_count = 0;
  out.second_displacement = {};
  out.displacements.clear();
  out.displacements.reserve(n - 1);
  auto along = [vertical](int64_t d) {
    return vertical ? parser::oasis::Point{0, d} : parser::oasis::Point{d, 0};
  };
  if (!monotone) {
    out.type = 10;
    base_index = 0;
    // Differences are taken in 64 bits, so offsets at opposite ends of int32 do not overflow.
    for (size_t k = 1; k < n; ++k) out.displacements.push_back(along(int64_t{v[k]} - v[0]));
    return;
  }
  out.type = vertical ? 6 : 4;
  base_index = from_end ? n - 1 : 0;
  const int64_t base = v[base_index];
  if (from_end) {
    for (size_t k = n - 1; k-- > 0;) out.displacements.push_back(along(int64_t{v[k]} - base));
  } else {
    for (size_t k = 1; k < n; ++k) out.displacements.push_back(along(int64_t{v[k]} - base));
  }
}

// Whether a repetition certainly names every position once, decided without
// listing its offsets: arrays along independent steps (or one non-zero step)
// that stay clear of the 32-bit wrap, and axis vectors strictly monotone.
bool ProvablyDistinct(const Repetition& in) {
  // span is the extent of a run of copies along one axis, capped at 2^31 so the sums for x and y
  // stay in range.
  static constexpr int64_t kLimit = int64_t{1} << 31;
  // Clamped, so that two spans add without overflow.
  auto span = [](uint32_t count, int32_t step) {
    return std::min(kLimit, int64_t{count - 1} * (step < 0 ? -int64_t{step} : int64_t{step}));
  };
  switch (in.index()) {
    case Repetition::kArray: {
      const ArrayInfo& a = std::get<ArrayInfo>(in.info_);
      if (a.Size() < 2) return true;
      const bool along_a = a.count_a >= 2, along_b = a.count_b >= 2;
      const Point<int> zero;
      // A zero step along an axis with two or more copies puts those copies on one position.
      if ((along_a && a.step_a == zero) || (along_b && a.step_b == zero)) return false;
      const int64_t x =
          (along_a ? span(a.count_a, a.step_a.x) : 0) + (along_b ? span(a.count_b, a.step_b.x) : 0);
      const int64_t y =
          (along_a ? span(a.count_a, a.step_a.y) : 0) + (along_b ? span(a.count_b, a.step_b.y) : 0);
      if (x >= kLimit || y >= kLimit) return false;
      // With copies along one step only, a non-zero step never returns to a position.
      if (!(along_a && along_b)) return true;
      const int64_t ax = a.step_a.x, ay = a.step_a.y, bx = a.step_b.x, by = a.step_b.y;
      // Steps that are not parallel span a lattice, where distinct (i, j) give distinct points.
      if (ax * by != ay * bx) return true;
      // Steps along one line. The common case first, without a gcd: one
      // step longer than the whole run of the other keeps the runs apart.
      const int64_t pa = std::abs(ax != 0 ? ax : ay), pb = std::abs(ax != 0 ? bx : by);
      // Worked: a = (2, 0) with 3 copies and b = (10, 0) with 2: 10 >= 2 * 3, and the positions
      // are 0, 2, 4, 10, 12, 14.
      if (pb >= pa * a.count_a || pa >= pb * a.count_b) return true;
      // Otherwise a = g u and b = h u for the primitive vector u of the
      // line, so copy (i, j) stands at (i g + j h) u. Two copies meet exactly
      // when the smallest solution of di g = -dj h, |di| = |h| / d and
      // |dj| = g / d with d = gcd(g, |h|), fits in the counts.
      const int64_t g = std::gcd(std::abs(ax), std::abs(ay));
      // u is a / g, so h is b measured in u with its sign: a = (4, 6) gives g = 2 and u = (2, 3),
      // and b = (-6, -9) gives h = -3.
      const int64_t h = ax != 0 ? bx / (ax / g) : by / (ay / g);
      const int64_t d = std::gcd(g, std::abs(h));
      // Worked: a = (2, 0) with 4 copies and b = (3, 0) with 3: g = 2, h = 3, d = 1, and 3 < 4 and
      // 2 < 3, so copies (3, 0) and (0, 2) both stand at 6 and the result is false.
      return !(std::abs(h) / d < int64_t{a.count_a} && g / d < int64_t{a.count_b});
    }
    case Repetition::kHorizontalVector:
    case Repetition::kVerticalVector: {
      const auto& v = in.index() == Repetition::kHorizontalVector
                          ? std::get<HorizontalVectorInfo>(in.info_).x_offsets
                          : std::get<VerticalVectorInfo>(in.info_).y_offsets;
      // Only strict order in one direction counts; a repeated value is a coincident copy.
      bool up = true, down = true;
      for (size_t k = 1; k < v.size(); ++k) {
        up = up && v[k] > v[k - 1];
        down = down && v[k] < v[k - 1];
      }
      return up || down;
    }
    default:
      // Ordinary vectors and any other kind are proven distinct only with fewer than two copies;
      // the rest are checked by listing their offsets.
      return in.Size() < 2;
  }
}

// Above this many copies a repetition that cannot be shown distinct cheaply
// is written as it stands rather than listed and sorted.
constexpr unsigned long kMaxListedCopies = 1ul << 26;

// One integer per position, for sorting: only equality matters.
uint64_t PositionKey(const Point<int>& p) {
  // x fills the high 32 bits and y the low, as unsigned bits, so two points share a key exactly
  // when they are equal.
  return uint64_t{static_cast<uint32_t>(p.x)} << 32 | static_cast<uint32_t>(p.y);
}

// Whether two copies share a position. Most repetitions are short lists:
// those are compared pairwise without allocating; longer ones sorted.
bool HasCoincidentCopies(const Repetition& in) {
  // Above kMaxListedCopies the answer is no, so such a repetition is written whole.
  if (ProvablyDistinct(in) || in.Size() > kMaxListedCopies) return false;
  constexpr unsigned long kPairwise = 24;
  // Up to 24 copies means at most 276 comparisons on a stack array; longer lists are sorted, and
  // equal neighbours mean a shared position.
  if (in.Size() <= kPairwise) {
    Point<int> at[kPairwise];
    size_t n = 0;
    in.ForEachOffset([&](const Point<int>& p) { at[n++] = p; });
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (at[i] == at[j]) return true;
      }
    }
    return false;
  }
  std::vector<uint64_t> at;
  at.reserve(in.Size());
  in.ForEachOffset([&](const Point<int>& p) { at.push_back(PositionKey(p)); });
  std::sort(at.begin(), at.end());
  return std::adjacent_find(at.begin(), at.end()) != at.end();
}

}  // namespace

// Worked: offsets (0,0), (5,0), (0,0), (5,0), (9,0) leave (0,0), (5,0), (9,0) in distinct and
// (0,0), (5,0) in again.
bool OasisWriter::SplitCoincidentCopies(const Repetition& in, Repetition& distinct,
                                        std::vector<Point<int>>& again) {
  if (!HasCoincidentCopies(in)) return false;
  // Position keys with the copy index in sorting order, so that the first
  // copy at a position comes first.
  std::vector<std::pair<uint64_t, uint32_t>> at;
  at.reserve(in.Size());
  in.ForEachOffset([&](const Point<int>& p) {
    // The index as the pair's second member breaks ties in the sort, so among equal keys the
    // lowest index comes first and is the copy kept.
    at.emplace_back(PositionKey(p), static_cast<uint32_t>(at.size()));
  });
  std::sort(at.begin(), at.end());
  // Every copy after the first at its position, by index.
  std::vector<bool> repeated(at.size(), false);
  for (size_t k = 1; k < at.size(); ++k) {
    // Marks every copy after the first at its position; the first one at each position stays
    // unmarked.
    if (at[k].first == at[k - 1].first) repeated[at[k].second] = true;
  }
  std::vector<Point<int>> kept;
  kept.reserve(at.size());
  again.clear();
  uint32_t k = 0;
  // k pairs this second walk with the first, so both walks of ForEachOffset must visit the copies
  // in the same order.
  in.ForEachOffset([&](const Point<int>& p) { (repeated[k++] ? again : kept).push_back(p); });
  // kept has no repeated position, so splitting the new repetition again finds nothing.
  distinct = Repetition(OrdinaryVectorInfo(kept.data(), static_cast<uint32_t>(kept.size())));
  return true;
}

// Called at every CELL, so each cell's records start from the same modal state whichever writer or
// thread encodes it; the repetition modal is reset with the rest.
void OasisWriter::ResetModalState() {
  modal_ = Modal();
  ResetModalRepetition();
}

// The base_index formulas take copy (i, j), i along a and j along b, to have index i * count_b +
// j. A negative step moves the base to the far end so the written steps are positive. Worked:
// count_a 3 with step (0, -10) and count_b 2 with step (5, 0) give type 1 with 2 columns 5 apart
// and 3 rows 10 apart, and base_index 2 * 2 + 0 = 4, the copy 20 below the origin, from which the
// rest lie up and to the right.
void OasisWriter::GetArrayRepetition(const ArrayInfo& in, parser::oasis::Repetition& out,
                                     unsigned long& base_index) {
  const uint32_t a = in.count_a, b = in.count_b;
  const Point<int>& sa = in.step_a;
  const Point<int>& sb = in.step_b;
  if (a >= 2 && b >= 2) {
    if (sa.x == 0 && sb.y == 0) {
      SetRegular(out, 1, b, a, {AbsStep(sb.x), 0}, {0, AbsStep(sa.y)});
      base_index = (sa.y < 0 ? (unsigned long)(a - 1) * b : 0) + (sb.x < 0 ? b - 1 : 0);
    } else if (sa.y == 0 && sb.x == 0) {
      SetRegular(out, 1, a, b, {AbsStep(sa.x), 0}, {0, AbsStep(sb.y)});
      base_index = (sa.x < 0 ? (unsigned long)(a - 1) * b : 0) + (sb.y < 0 ? b - 1 : 0);
    } else {
      // Steps that are not both axis-aligned keep their signs in the type-8 form, so the base
      // stays copy 0.
      SetRegular(out, 8, b, a, {sb.x, sb.y}, {sa.x, sa.y});
      base_index = 0;
    }
    return;
  }
  // One count is 1 here; the other run becomes a one-axis form, or type 9 for a diagonal step,
  // with the base at the last copy when the step is negative.
  const uint32_t n = a == 1 ? b : a;
  const Point<int>& s = a == 1 ? sb : sa;
  if (s.x == 0) {
    SetRegular(out, 3, 1, n, {0, 0}, {0, AbsStep(s.y)});
    base_index = s.y < 0 ? n - 1 : 0;
  } else if (s.y == 0) {
    SetRegular(out, 2, n, 1, {AbsStep(s.x), 0}, {0, 0});
    base_index = s.x < 0 ? n - 1 : 0;
  } else {
    SetRegular(out, 9, n, 1, {s.x, s.y}, {0, 0});
    base_index = 0;
  }
}

bool OasisWriter::ConvertZoruRepetition(const Repetition& in, parser::oasis::Repetition& out,
                                        unsigned long& base_index) {
  // Fewer than two copies have no OASIS repetition; callers write such a shape plainly.
  if (in.Size() < 2) return false;
  switch (in.index()) {
    case Repetition::kArray:
      GetArrayRepetition(std::get<ArrayInfo>(in.info_), out, base_index);
      return true;
    case Repetition::kOrdinaryVector: {
      const OrdinaryVectorInfo& v = std::get<OrdinaryVectorInfo>(in.info_);
      // An arbitrary offset list becomes type 10 with displacements taken from copy 0 in 64 bits,
      // so copy 0 is the base.
      out.type = 10;
      out.first_count = v.count;
      out.second_count = 0;
      out.second_displacement = {};
      out.displacements.clear();
      out.displacements.reserve(v.count - 1);
      for (uint32_t k = 1; k < v.count; ++k) {
        out.displacements.push_back(
            {int64_t{v.offsets[k].x} - v.offsets[0].x, int64_t{v.offsets[k].y} - v.offsets[0].y});
      }
      base_index = 0;
      return true;
    }
    case Repetition::kHorizontalVector:
      ConvertAxisVector(std::get<HorizontalVectorInfo>(in.info_).x_offsets, false, out, base_index);
      return true;
    case Repetition::kVerticalVector:
      ConvertAxisVector(std::get<VerticalVectorInfo>(in.info_).y_offsets, true, out, base_index);
      return true;
    default:
      return false;
  }
}

bool OasisWriter::WriteCell(const Cell* cell) {
  // A null cell writes nothing and counts as success.
  if (cell == nullptr) return true;
  if (failed()) {
    LogWriteFailure();
    return false;
  }
  // The modal reset comes before the CELL record, so the first records of the cell spell out every
  // field.
  ResetModalState();
  if (option_.write_cell_by_name) {
    PutByte(static_cast<char>(kRecordCellByName));
    PutString(cell->GetName());
  } else {
    auto found = cell_names_->find(cell->GetName());
    if (found == cell_names_->end()) {
      LogError("Cannot find Cell named ", cell->GetName(),
               " in CELLNAME when writing cell record.");
      return false;
    }
    PutByte(static_cast<char>(kRecordCellByNumber));
    PutUInt64(found->second);
  }
  // The block opens after the CELL record and closes before the cell ends, so no block spans two
  // cells.
  if (option_.use_cblock) StartCBlock();
  // The out-of-range flag is kept per cell: cleared here, set while placements and shapes are
  // written, and read by CellInRange.
  ClearOutOfRange();
  for (const Instance& instance : cell->GetInstances()) {
    // Placements of cells outside the selection are dropped, as they have no CELLNAME number; a
    // placement with a null cell goes on to WritePlacement, which logs it and fails.
    if (instance.cell != nullptr && cell_names_->count(instance.cell->GetName()) == 0) continue;
    if (!WritePlacement(instance)) return false;
  }
  // Placements are written by now, so this range check also covers their offsets.
  if (!CellInRange(*cell) || !WriteCellShapes(*cell)) return false;
  if (option_.use_cblock) EndCBlock();
  return true;
}

// A coordinate clamped at the output unit would move or collapse a shape:
// the write fails rather than report success for geometry it changed.
bool OasisWriter::CellInRange(const Cell& cell) const {
  // The two causes get their own messages: an edge too long for a point-list delta, or a
  // coordinate outside 32 bits.
  if (!OutOfRange()) return true;
  if (UncutLongEdge()) {
    LogError("Cell ", cell.GetName(),
             " has an edge longer than an OASIS point-list delta can hold (2^31 - 1 on an "
             "axis) with no grid point on it to cut it at.");
    return false;
  }
  LogError("Coordinates of cell ", cell.GetName(),
           " leave the 32-bit range of OASIS coordinates at the output unit.");
  return false;
}

bool OasisWriter::WriteCellShapes(const Cell& cell) {
  for (const auto& [layer, shapes] : cell.GetShapeMap()) {
    // The sink is checked before each layer, so a full disk stops a large cell early.
    if (failed()) {
      LogWriteFailure();
      return false;
    }
    // The same layer filter as PrepareTables, so every text written has a TEXTSTRING number.
    if (!option_.layers.empty() && option_.layers.count(layer) == 0) continue;
    // Checking the range after each layer fails the cell at the first layer that went out of
    // range.
    if (!WriteLayerShapes(layer, shapes) || !CellInRange(cell)) return false;
  }
  return true;
}

// A repeated shape stands at the base copy of its converted repetition. A
// repetition of one copy is written as the plain shape at that copy and one
// without copies as nothing, so no geometry is lost or invented.
template <typename S, typename WriteFn>
static bool WriteRepeated(const ShapeRepetition<S>& r, parser::oasis::Repetition& rep,
                          WriteFn&& write);

// Other readers keep the copies of one repetition that land on one position
// as a single shape, so such copies leave the repetition and are written as
// shapes of their own: nothing read back is lost.
template <typename S, typename WriteFn>
static bool WriteRepeatedDistinct(const ShapeRepetition<S>& r, parser::oasis::Repetition& rep,
                                  WriteFn&& write) {
  // distinct starts empty and is filled only when copies coincide; otherwise r is written
  // unchanged.
  ShapeRepetition<S> distinct{r.shape, Repetition()};
  std::vector<Point<int>> again;
  if (!OasisWriter::SplitCoincidentCopies(r.repetition, distinct.repetition, again)) {
    return WriteRepeated(r, rep, write);
  }
  if (!WriteRepeated(distinct, rep, write)) return false;
  // Each extra copy is a plain shape moved by its own offset, with no repetition.
  for (const Point<int>& o : again) {
    const SimpleTransformation t{o.x, o.y};
    if constexpr (std::is_same_v<S, Box<int>>) {
      if (!write(r.shape.Transformed(t), nullptr)) return false;
    } else {
      S moved(r.shape);
      moved.Transform(t);
      if (!write(moved, nullptr)) return false;
    }
  }
  return true;
}

template <typename S, typename WriteFn>
static bool WriteRepeated(const ShapeRepetition<S>& r, parser::oasis::Repetition& rep,
                          WriteFn&& write) {
  // Worked: horizontal offsets {40, 10} run down, so base is 1, the shape moves by (10, 0) and the
  // repetition holds the other copy 30 further right. One copy is written plainly at Offset(0);
  // none writes nothing.
  unsigned long base = 0;
  const unsigned long n = r.repetition.Size();
  if (n == 0) return true;
  const bool repeated = n >= 2;
  if (repeated && !OasisWriter::ConvertZoruRepetition(r.repetition, rep, base)) {
    LogError(kInvalidRepetition);
    return false;
  }
  const Point<int> o = r.repetition.Offset(base);
  const SimpleTransformation t{o.x, o.y};
  if constexpr (std::is_same_v<S, Box<int>>) {
    return write(r.shape.Transformed(t), repeated ? &rep : nullptr);
  } else {
    S moved(r.shape);
    moved.Transform(t);
    return write(moved, repeated ? &rep : nullptr);
  }
}

// Plain shapes go first in a fixed kind order, then repeated boxes and polygons, so a cell's bytes
// depend only on its contents. The repeated writers share repetition_scratch_, and each record
// writes it out before the next conversion overwrites it.
bool OasisWriter::WriteLayerShapes(const Layer& layer, const Shapes& shapes) {
  for (const Box<int>& box : shapes.Raw<Box<int>>()) {
    if (!Write(box, layer, nullptr)) return false;
  }
  for (const Polygon<int>& polygon : shapes.Raw<Polygon<int>>()) {
    if (!Write(polygon, layer, nullptr)) return false;
  }
  for (const Path<int>& path : shapes.Raw<Path<int>>()) {
    if (!Write(path, layer, nullptr)) return false;
  }
  for (const Text& text : shapes.Raw<Text>()) {
    if (!Write(text, layer, nullptr)) return false;
  }
  // A generic lambda, so one callable reaches both the box and polygon overloads through
  // WriteRepeated.
  auto write = [&](const auto& shape, const parser::oasis::Repetition* rep) {
    return Write(shape, layer, rep);
  };
  for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    if (!WriteRepeatedDistinct(r, repetition_scratch_, write)) return false;
  }
  for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    if (!WriteRepeatedDistinct(r, repetition_scratch_, write)) return false;
  }
  return true;
}

// A bit is set when the modal is undefined or differs: after a shape on 5/0, one on 5/1 sets only
// 0x02.
uint8_t OasisWriter::LayerBits(const ModalLayer& modal, const Layer& layer) {
  uint8_t info = 0;
  if (!modal.layer_defined || modal.layer != layer.layer) info |= 0x01;
  if (!modal.datatype_defined || modal.datatype != layer.datatype) info |= 0x02;
  return info;
}

// The modal follows every field written, so the next record may leave that field out.
void OasisWriter::PutLayerFields(uint8_t info, const Layer& layer, ModalLayer& modal) {
  if (info & 0x01) {
    PutUInt32(layer.layer);
    modal.layer = layer.layer;
    modal.layer_defined = true;
  }
  if (info & 0x02) {
    PutUInt32(layer.datatype);
    modal.datatype = layer.datatype;
    modal.datatype_defined = true;
  }
}

bool OasisWriter::Write(const Box<int>& box, const Layer& layer,
                        const parser::oasis::Repetition* rep) {
  // The corners may be stored in either order; the record holds the lower
  // left corner and the extents.
  int32_t x0 = std::min(box.low.x, box.high.x), y0 = std::min(box.low.y, box.high.y);
  int32_t x1 = std::max(box.low.x, box.high.x), y1 = std::max(box.low.y, box.high.y);
  if (scaling()) {
    x0 = GridRound(x0), y0 = GridRound(y0), x1 = GridRound(x1), y1 = GridRound(y1);
  }
  // Taken in 64 bits: any two int32 values with x1 > x0 differ by at most 2^32 - 1, which fits
  // uint32.
  const uint32_t w = static_cast<uint32_t>(int64_t{x1} - x0);
  const uint32_t h = static_cast<uint32_t>(int64_t{y1} - y0);
  // The corners are rounded one by one, so a box narrower than one output step can collapse; it
  // encloses nothing and is skipped.
  if (x1 <= x0 || y1 <= y0) return true;
  if (w > uint32_t{std::numeric_limits<int32_t>::max()} ||
      h > uint32_t{std::numeric_limits<int32_t>::max()}) {
    // Readers take a rectangle's extents as 32-bit values: a wider box goes
    // out as a polygon, whose long edges the point list cuts.
    const std::vector<Point<int>> ring = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return WriteRing(ring, layer, rep);
  }
  uint8_t info = LayerBits(modal_.geometry_layer, layer);
  if (rep != nullptr) info |= 0x04;
  // A square sets 0x80 and sends no height; the height modal is still set to h below, as a
  // square's height equals its width.
  if (w == h) {
    info |= 0x80;
  } else if (!modal_.geometry_h_defined || modal_.geometry_h != h) {
    info |= 0x20;
  }
  if (!modal_.geometry_w_defined || modal_.geometry_w != w) info |= 0x40;
  // Geometry x and y restart at 0 after each CELL, so a corner at 0 needs no field in the cell's
  // first record.
  if (x0 != modal_.geometry_x) info |= 0x10;
  if (y0 != modal_.geometry_y) info |= 0x08;
  // Fields follow the info byte in record order: layer, datatype, width, height, x, y, repetition.
  PutRecordId(static_cast<char>(kRecordRectangle));
  PutByte(static_cast<char>(info));
  PutLayerFields(info, layer, modal_.geometry_layer);
  modal_.geometry_w = w, modal_.geometry_h = h;
  modal_.geometry_w_defined = modal_.geometry_h_defined = true;
  if (info & 0x40) PutUInt32(w);
  if (info & 0x20) PutUInt32(h);
  if (info & 0x10) PutInt32(x0), modal_.geometry_x = x0;
  if (info & 0x08) PutInt32(y0), modal_.geometry_y = y0;
  if (rep != nullptr) WriteRepetition(*rep);
  return true;
}

bool OasisWriter::Write(const Polygon<int>& polygon, const Layer& layer,
                        const parser::oasis::Repetition* rep) {
  if (polygon.CompressType() != 0 && polygon.count() < 2) return true;
  points_.clear();
  polygon.AppendVertices(points_);
  // Fewer than three vertices enclose nothing and no reader accepts them.
  if (points_.size() < 3) return true;
  if (scaling()) {
    for (Point<int>& p : points_) p = Point<int>(GridRound(p.x), GridRound(p.y));
    // Rounding can fold a polygon flat; a zero-area ring is skipped like a collapsed box.
    if (IsZeroArea(points_)) return true;
  }
  return WritePolygonRecord(layer, rep);
}

bool OasisWriter::WriteRing(const std::vector<Point<int>>& ring, const Layer& layer,
                            const parser::oasis::Repetition* rep) {
  points_.assign(ring.begin(), ring.end());
  return WritePolygonRecord(layer, rep);
}

// Expects points_ to be filled, with three or more points from both callers. 0x20 always sends the
// point list, since this writer never reuses the point-list modal; the first vertex is the
// record's position, written after the list in record order.
bool OasisWriter::WritePolygonRecord(const Layer& layer, const parser::oasis::Repetition* rep) {
  const Point<int> first = points_[0];
  uint8_t info = static_cast<uint8_t>(0x20 | LayerBits(modal_.geometry_layer, layer));
  if (rep != nullptr) info |= 0x04;
  if (first.x != modal_.geometry_x) info |= 0x10;
  if (first.y != modal_.geometry_y) info |= 0x08;
  PutRecordId(static_cast<char>(kRecordPolygon));
  PutByte(static_cast<char>(info));
  PutLayerFields(info, layer, modal_.geometry_layer);
  WritePointList(points_, true);
  if (info & 0x10) PutInt32(first.x), modal_.geometry_x = first.x;
  if (info & 0x08) PutInt32(first.y), modal_.geometry_y = first.y;
  if (rep != nullptr) WriteRepetition(*rep);
  return true;
}

bool OasisWriter::Write(const Path<int>& path, const Layer& layer,
                        const parser::oasis::Repetition* rep) {
  if (path.count() == 0) return true;
  points_.assign(path.points(), path.points() + path.count());
  int32_t width = path.width_, begin = path.begin_extension_, end = path.end_extension_;
  if (scaling()) {
    for (Point<int>& p : points_) p = Point<int>(GridRound(p.x), GridRound(p.y));
    width = GridRound(width), begin = GridRound(begin), end = GridRound(end);
  }
  // Half of the width's magnitude, rounded down: widths 5 and -5 both give 2.
  const uint32_t half_width = AbsStep(width) / 2;
  const Point<int> first = points_[0];
  uint8_t info = static_cast<uint8_t>(0x20 | LayerBits(modal_.geometry_layer, layer));
  if (rep != nullptr) info |= 0x04;
  // The extension pair is sent when either end differs from the modal pair; an end that matches is
  // then written with scheme 0.
  if (!(modal_.path_extensions_defined && modal_.path_start_extension == begin &&
        modal_.path_end_extension == end)) {
    info |= 0x80;
  }
  if (!modal_.path_halfwidth_defined || modal_.path_halfwidth != half_width) info |= 0x40;
  if (first.x != modal_.geometry_x) info |= 0x10;
  if (first.y != modal_.geometry_y) info |= 0x08;
  PutRecordId(static_cast<char>(kRecordPath));
  PutByte(static_cast<char>(info));
  PutLayerFields(info, layer, modal_.geometry_layer);
  if (info & 0x40) {
    PutUInt32(half_width);
    modal_.path_halfwidth = half_width;
    modal_.path_halfwidth_defined = true;
  }
  if (info & 0x80) {
    // Per-end scheme: 0 reuses the modal, 1 is zero, 2 is the half-width, 3 sends the value.
    // Worked: begin 0 and end 3 with half-width 3 and no modal give 1 and 2, byte 0x06, with no
    // values following.
    auto scheme = [&](int32_t value, int32_t modal) -> uint8_t {
      if (modal_.path_extensions_defined && value == modal) return 0;
      if (value == 0) return 1;
      if (static_cast<int64_t>(value) == int64_t{half_width}) return 2;
      return 3;
    };
    const uint8_t ss = scheme(begin, modal_.path_start_extension);
    const uint8_t ee = scheme(end, modal_.path_end_extension);
    PutByte(static_cast<char>((ss << 2) | ee));
    if (ss == 3) PutInt32(begin);
    if (ee == 3) PutInt32(end);
    modal_.path_start_extension = begin;
    modal_.path_end_extension = end;
    modal_.path_extensions_defined = true;
  }
  WritePointList(points_, false);
  if (info & 0x10) PutInt32(first.x), modal_.geometry_x = first.x;
  if (info & 0x08) PutInt32(first.y), modal_.geometry_y = first.y;
  if (rep != nullptr) WriteRepetition(*rep);
  return true;
}

bool OasisWriter::Write(const Text& text, const Layer& layer,
                        const parser::oasis::Repetition* rep) {
  // Text positions are truncated toward zero, unlike placements, which round half away; a position
  // outside int32 is clamped and marks the cell out of range.
  const int32_t x = TruncateToInt32(text.transformation.dx);
  const int32_t y = TruncateToInt32(text.transformation.dy);
  if (!TruncatesToInt32(text.transformation.dx) || !TruncatesToInt32(text.transformation.dy)) {
    MarkOutOfRange();
  }
  uint8_t info = 0;
  uint64_t reference = 0;
  // The string goes out only when it differs from the modal one: as a TEXTSTRING number when
  // writing by number, as the string itself otherwise.
  if (!(modal_.text_string_defined && modal_.text_string == text.string)) {
    info |= 0x40;
    if (!option_.write_cell_by_name) {
      info |= 0x20;
      auto found = text_strings_->find(text.string);
      if (found == text_strings_->end()) {
        LogError("Text is not found in text strings table.");
        return false;
      }
      reference = found->second;
    }
  }
  // Texts keep their own textlayer and texttype modal, apart from the geometry layer.
  info |= LayerBits(modal_.text_layer, layer);
  if (x != modal_.text_x) info |= 0x10;
  if (y != modal_.text_y) info |= 0x08;
  if (rep != nullptr) info |= 0x04;
  PutRecordId(static_cast<char>(kRecordText));
  PutByte(static_cast<char>(info));
  if (info & 0x40) {
    modal_.text_string = text.string;
    modal_.text_string_defined = true;
    if (info & 0x20) {
      PutUInt64(reference);
      modal_.text_reference = reference;
    } else {
      PutString(text.string);
    }
  }
  PutLayerFields(info, layer, modal_.text_layer);
  if (info & 0x10) PutCoordinate(x), modal_.text_x = x;
  if (info & 0x08) PutCoordinate(y), modal_.text_y = y;
  if (rep != nullptr) WriteRepetition(*rep);
  return true;
}

// Dispatches on the placement kind; repeated kinds pass their repetition, single ones none.
bool OasisWriter::WritePlacement(const Instance& instance) {
  const Placement* p = instance.placement.get();
  if (instance.cell == nullptr || p == nullptr) {
    LogError("Invalid Instance.");
    return false;
  }
  const std::string& name = instance.cell->GetName();
  switch (p->kind) {
    case Placement::kSimple:
      return WritePlacement(name, p->AsSingle<SimpleTransformation>().trans, nullptr);
    case Placement::kGeneral:
      return WritePlacement(name, p->AsSingle<Transformation>().trans, nullptr);
    case Placement::kSimpleRepeated: {
      const auto& r = p->AsRepeated<SimpleTransformation>();
      return WritePlacement(name, r.trans, &r.repetition);
    }
    case Placement::kGeneralRepeated: {
      const auto& r = p->AsRepeated<Transformation>();
      return WritePlacement(name, r.trans, &r.repetition);
    }
    default:
      LogError("Invalid Instance.");
      return false;
  }
}

bool OasisWriter::WritePlacement(
    const std::string& cell_name,
    const std::variant<SimpleTransformation, Transformation>& transformation,
    const Repetition* rep) {
  int32_t x = 0, y = 0;
  double magnification = 1, angle = 0;
  bool mirror = false;
  // A simple transformation carries integer offsets and no rotation, flip or magnification.
  if (const auto* s = std::get_if<SimpleTransformation>(&transformation)) {
    x = s->dx, y = s->dy;
  } else {
    const Transformation& t = std::get<Transformation>(transformation);
    // A general offset is rounded half away from zero; a negative magnification becomes the flip
    // with its magnitude kept, and rotation codes 0 to 3 are quarter turns, any other written as 0
    // degrees.
    x = RoundHalfAway(t.dx), y = RoundHalfAway(t.dy);
    if (!RoundsToInt32(t.dx) || !RoundsToInt32(t.dy)) MarkOutOfRange();
    mirror = t.magnification < 0;
    magnification = std::fabs(t.magnification);
    angle = t.rotation <= 3 ? t.rotation * 90.0 : 0.0;
  }
  if (rep != nullptr) {
    // Coincident placements leave the repetition as placements of their own,
    // as coincident shapes do.
    Repetition distinct;
    std::vector<Point<int>> again;
    // The split part comes back through this method, where splitting finds nothing more, and each
    // extra copy goes out as a one-copy repetition, which ends as a plain placement at that
    // offset.
    if (SplitCoincidentCopies(*rep, distinct, again)) {
      if (!WritePlacement(cell_name, transformation, &distinct)) return false;
      for (const Point<int>& o : again) {
        const Repetition single(OrdinaryVectorInfo(&o, 1));
        if (!WritePlacement(cell_name, transformation, &single)) return false;
      }
      return true;
    }
  }
  parser::oasis::Repetition& converted = repetition_scratch_;
  const parser::oasis::Repetition* out_rep = nullptr;
  if (rep != nullptr) {
    const unsigned long n = rep->Size();
    if (n == 0) return true;  // no copies: nothing to place
    unsigned long base = 0;
    if (n >= 2) {
      if (!ConvertZoruRepetition(*rep, converted, base)) {
        LogError(kInvalidRepetition);
        return false;
      }
      out_rep = &converted;
    }
    const Point<int> o = rep->Offset(base);
    // The record stands at the base copy, so the repetition's steps count from there.
    x = SaturatingAdd(x, o.x), y = SaturatingAdd(y, o.y);
  }
  uint8_t info = 0;
  // The cell field is sent only when it differs from the modal; 0x40 marks it as a CELLNAME number
  // rather than a string.
  if (!(modal_.placement_cell_defined && modal_.placement_cell == cell_name)) {
    info |= 0x80;
    if (!option_.write_cell_by_name) info |= 0x40;
  }
  if (x != modal_.placement_x) info |= 0x20;
  if (y != modal_.placement_y) info |= 0x10;
  if (out_rep != nullptr) info |= 0x08;
  if (mirror) info |= 0x01;
  // A magnification of 1 (within 1e-9) uses the short PLACEMENT record, whose bits 1 and 2 hold
  // the quarter turns: 270 degrees gives 3, so info gains 0x06. Otherwise the magnification record
  // sends the magnification and, when non-zero, the angle as reals.
  const bool plain = std::fabs(magnification - 1) <= 1e-9;
  if (plain) {
    info |= static_cast<uint8_t>((static_cast<int>(std::lround(angle / 90)) & 3) << 1);
  } else {
    info |= 0x04;
    if (std::fabs(angle) > 1e-9) info |= 0x02;
  }
  uint64_t reference = 0;
  if (info & 0x40) {
    auto found = cell_names_->find(cell_name);
    if (found == cell_names_->end()) {
      LogError("Cannot find Cell named ", cell_name, " in CELLNAME when writing placement record.");
      return false;
    }
    reference = found->second;
  }
  PutRecordId(static_cast<char>(plain ? kRecordPlacement : kRecordPlacementMag));
  PutByte(static_cast<char>(info));
  if (info & 0x80) {
    if (info & 0x40) {
      PutUInt64(reference);
    } else {
      PutString(cell_name);
    }
    modal_.placement_cell = cell_name;
    modal_.placement_cell_defined = true;
  }
  if (!plain) {
    PutDouble(magnification);
    if (info & 0x02) PutDouble(angle);
  }
  if (info & 0x20) PutCoordinate(x), modal_.placement_x = x;
  if (info & 0x10) PutCoordinate(y), modal_.placement_y = y;
  if (out_rep != nullptr) WriteRepetition(*out_rep);
  return true;
}

}  // namespace zoru2::oasis
