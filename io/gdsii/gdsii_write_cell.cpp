#include "io/gdsii/gdsii_write_cell.h"

#include <cmath>
#include <limits>
#include <numeric>

#include "core/log.h"
#include "core/replacing_file.h"
#include "geometry/decompose/split_polygon.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"

namespace zoru2::gdsii {

namespace {

// A single-threaded write hands the buffer to the file in blocks of this size.
constexpr size_t kFlushSize = size_t{4} << 20;
// Counts a COLROW record can carry.
constexpr uint64_t kMaxArrayCount = 32767;

using Wide = __int128;

bool FitsInt32(Wide v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// origin + n * step, in 128 bits so no count or scaled step can overflow.
bool CornerFits(const Point<int64_t>& origin, uint64_t n, const Point<int64_t>& step,
                Point<int64_t>& corner) {
  const Wide x = Wide{origin.x} + Wide{n} * step.x;
  const Wide y = Wide{origin.y} + Wide{n} * step.y;
  if (!FitsInt32(x) || !FitsInt32(y)) return false;
  corner = Point<int64_t>(static_cast<int64_t>(x), static_cast<int64_t>(y));
  return true;
}

uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Whether two copies of an array with these counts and (scaled) steps land
// on one point: a zero step along a dimension of several copies, or two
// parallel steps with i * a + j * b = 0 for some |i| < count_a, |j| < count_b.
// An AREF cannot carry such copies: a reader takes a zero step for a
// dimension of one copy.
bool HasCoincidentCopies(uint64_t count_a, uint64_t count_b, const Point<int64_t>& a,
                         const Point<int64_t>& b) {
  const bool zero_a = a.x == 0 && a.y == 0;
  const bool zero_b = b.x == 0 && b.y == 0;
  if ((zero_a && count_a > 1) || (zero_b && count_b > 1)) return true;
  if (zero_a || zero_b || count_a < 2 || count_b < 2) return false;
  if (Wide{a.x} * b.y != Wide{a.y} * b.x) return false;
  // Parallel and both non-zero: a component non-zero in one is in the other.
  const uint64_t ua = Magnitude(a.x != 0 ? a.x : a.y);
  const uint64_t ub = Magnitude(a.x != 0 ? b.x : b.y);
  const uint64_t g = std::gcd(ua, ub);
  return ub / g < count_a && ua / g < count_b;
}

// A double position to 64 bits: finite values pinned to +-2^62 (far outside
// the 32-bit range, so the coordinate encoder flags them), NaN to 0.
int64_t PinnedInt64(double v) {
  constexpr double kPin = 4611686018427387904.0;  // 2^62
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -kPin, kPin));
}

// Rounded as the model rounds placements (RoundBand).
int64_t RoundedPosition(double v) {
  constexpr double kPin = 4611686018427387904.0;
  if (std::isnan(v)) return 0;
  return RoundToInt64(std::clamp(v, -kPin, kPin));
}

// Twice the area of the full ring, exact: a polygon with no area loses
// nothing when it leaves no piece.
bool HasArea(const Polygon<int>& polygon) {
  const uint64_t n = polygon.VertexCount();
  Wide sum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const Point<int> a = polygon.Vertex(i);
    const Point<int> b = polygon.Vertex(i + 1 < n ? i + 1 : 0);
    sum += Wide{a.x} * b.y - Wide{b.x} * a.y;
  }
  return sum != 0;
}

}  // namespace

bool GdsiiCellEncoder::Flush() {
  if (ordered_ != nullptr && !has_turn_) {
    if (!ordered_->WaitForTurn(task_)) return false;
    has_turn_ = true;
  }
  std::string& buffer = records_.Buffer();
  const bool ok = output_.Write(buffer.data(), buffer.size());
  buffer.clear();
  return ok;
}

bool GdsiiCellEncoder::FinishCell() {
  if (ordered_ == nullptr) return Flush();
  return ordered_->Deliver(task_, records_.Buffer(), [this](size_t, const std::string& bytes) {
    return output_.Write(bytes.data(), bytes.size());
  });
}

bool GdsiiCellEncoder::ElementDone() {
  if (records_.OutOfRange()) {
    LogError("Coordinates of cell ", cell_->GetName(),
             " leave the 32-bit range of GDSII at the output unit.");
    return false;
  }
  if (records_.RealOutOfRange()) {
    LogError("A magnification or angle in cell ", cell_->GetName(),
             " is outside the range of GDSII reals.");
    return false;
  }
  if (buffer_only_) return true;
  if (records_.Size() >= kFlushSize) return Flush();
  return !output_.WriteFailed();
}

bool GdsiiCellEncoder::WriteCell(const Cell& cell) {
  cell_ = &cell;
  buffer_only_ = false;
  records_.ClearOutOfRange();
  records_.Buffer().clear();
  has_turn_ = false;
  const bool ok = EncodeCell(cell) && FinishCell();
  // A failed cell sends nothing more; what went out stays, and the write
  // fails as a whole.
  records_.Buffer().clear();
  return ok;
}

std::vector<CellPart> SplitCell(const Cell& cell, size_t part_elements) {
  std::vector<CellPart> parts;
  auto cut = [&](const Layer* layer, const Shapes* shapes, int kind, size_t count) {
    for (size_t begin = 0; begin < count; begin += part_elements) {
      parts.push_back({layer, shapes, kind, begin, std::min(count, begin + part_elements)});
    }
  };
  // A repeated shape is written as one element per copy: it weighs its
  // copies, and a part ends once it holds part_elements copies, between two
  // copies of one shape where it must, so one huge repetition does not make
  // one huge part. A shape without copies weighs one.
  auto cut_repeated = [&](const Layer* layer, const Shapes* shapes, int kind, const auto& v) {
    CellPart part{layer, shapes, kind, 0, 0, 0, 0};
    uint64_t room = part_elements;
    auto close = [&](size_t element, uint64_t copy, uint64_t copies) {
      if (copy == copies) {  // the element ends with the part
        ++element;
        copy = 0;
      }
      part.end = element;
      part.end_copy = copy;
      parts.push_back(part);
      part.begin = element;
      part.first_copy = copy;
      room = part_elements;
    };
    for (size_t i = 0; i < v.size(); ++i) {
      const uint64_t copies = v[i].Size();
      uint64_t copy = i == part.begin ? part.first_copy : 0;
      while (copies - copy >= room) {
        copy += room;
        close(i, copy, copies);
      }
      if (copy < copies) {
        room -= copies - copy;
      } else if (copies == 0 && --room == 0) {
        close(i, 0, 0);
      }
    }
    if (part.begin < v.size()) {
      part.end = v.size();
      part.end_copy = 0;
      parts.push_back(part);
    }
  };
  for (const auto& [layer, shapes] : cell.GetShapeMap()) {
    cut(&layer, &shapes, kBoxElement, shapes.Raw<Box<int>>().size());
    cut(&layer, &shapes, kPolygonElement, shapes.Raw<Polygon<int>>().size());
    cut(&layer, &shapes, kTextElement, shapes.Raw<Text>().size());
    cut(&layer, &shapes, kPathElement, shapes.Raw<Path<int>>().size());
    cut_repeated(&layer, &shapes, kRepeatedBoxElement, shapes.Raw<ShapeRepetition<Box<int>>>());
    cut_repeated(&layer, &shapes, kRepeatedPolygonElement,
                 shapes.Raw<ShapeRepetition<Polygon<int>>>());
  }
  cut(nullptr, nullptr, CellPart::kInstancePart, cell.GetInstances().size());
  return parts;
}

bool GdsiiCellEncoder::EncodeHead(const Cell& cell) {
  cell_ = &cell;
  buffer_only_ = true;
  records_.ClearOutOfRange();
  records_.Buffer().clear();
  return WriteHead(cell);
}

bool GdsiiCellEncoder::WriteHead(const Cell& cell) {
  const std::string& name = cell.GetName();
  if (name.size() > kMaxRecordString) {
    LogError("The cell name of ", name.size(), " bytes exceeds ", kMaxRecordString,
             " bytes, the cell cannot be written.");
    return false;
  }
  records_.WriteBgnStr();
  records_.WriteStrName(name);
  return true;
}

bool GdsiiCellEncoder::EncodePart(const Cell& cell, const CellPart& part) {
  cell_ = &cell;
  buffer_only_ = true;
  records_.ClearOutOfRange();
  records_.Buffer().clear();
  if (part.kind == CellPart::kInstancePart) return WriteInstances(part.begin, part.end);
  return WriteKind(part);
}

void GdsiiCellEncoder::EncodeTail() {
  records_.Buffer().clear();
  records_.WriteEndStr();
}

bool GdsiiCellEncoder::EncodeCell(const Cell& cell) {
  if (!WriteHead(cell)) return false;
  for (const auto& [layer, shapes] : cell.GetShapeMap()) {
    if (!WriteLayer(layer, shapes)) return false;
  }
  if (!WriteInstances(0, cell.GetInstances().size())) return false;
  records_.WriteEndStr();
  return true;
}

bool GdsiiCellEncoder::WriteInstances(size_t begin, size_t end) {
  const auto& instances = cell_->GetInstances();
  for (size_t i = begin; i < end; ++i) {
    if (!buffer_only_ && output_.WriteFailed()) return false;
    if (!WriteInstance(instances[i]) || !ElementDone()) return false;
  }
  return true;
}

bool GdsiiCellEncoder::WriteLayer(const Layer& layer, const Shapes& shapes) {
  for (int kind = kBoxElement; kind <= kRepeatedPolygonElement; ++kind) {
    if (!WriteKind(CellPart{&layer, &shapes, kind, 0, SIZE_MAX, 0, 0})) return false;
  }
  return true;
}

namespace {

// GDSII stores layer and data type numbers in 16 bits. The reader extends
// them by their sign (-1 becomes 4294967295), so those values and 0 to 65535
// go out unchanged; any other number would land on another layer.
bool FitsGdsiiNumber(uint32_t v) { return v <= 0xFFFF || v >= 0xFFFF8000u; }

// Calls write on elements [begin, end) of v (end clamped to its size); stops
// at the first false.
template <typename T, typename F>
bool ForRange(const T& v, size_t begin, size_t end, F&& write) {
  end = std::min(end, v.size());
  for (size_t i = begin; i < end; ++i) {
    if (!write(v[i])) return false;
  }
  return true;
}

}  // namespace

bool GdsiiCellEncoder::WriteKind(const CellPart& part) {
  const Layer& layer = *part.layer;
  const Shapes& shapes = *part.shapes;
  const size_t begin = part.begin;
  const size_t end = part.end;
  if ((!FitsGdsiiNumber(layer.layer) || !FitsGdsiiNumber(layer.datatype)) &&
      begin < shapes.KindSize(part.kind)) {
    LogError("Layer ", layer.layer, "/", layer.datatype, " of cell ", cell_->GetName(),
             " does not fit the 16-bit layer and data type numbers of GDSII.");
    return false;
  }
  switch (part.kind) {
    case kBoxElement:
      return ForRange(shapes.Raw<Box<int>>(), begin, end,
                      [&](const Box<int>& b) { return WriteShape(b, layer, Point<int>()); });
    case kPolygonElement:
      return ForRange(shapes.Raw<Polygon<int>>(), begin, end,
                      [&](const Polygon<int>& p) { return WriteShape(p, layer, Point<int>()); });
    case kTextElement:
      return ForRange(shapes.Raw<Text>(), begin, end,
                      [&](const Text& t) { return WriteShape(t, layer); });
    case kPathElement:
      return ForRange(shapes.Raw<Path<int>>(), begin, end,
                      [&](const Path<int>& p) { return WriteShape(p, layer); });
    case kRepeatedBoxElement:
      return WriteRepeated(shapes.Raw<ShapeRepetition<Box<int>>>(), part);
    case kRepeatedPolygonElement:
      return WriteRepeated(shapes.Raw<ShapeRepetition<Polygon<int>>>(), part);
    default:
      return true;
  }
}

template <typename V>
bool GdsiiCellEncoder::WriteRepeated(const V& repeated, const CellPart& part) {
  const Layer& layer = *part.layer;
  const size_t last = std::min(repeated.size(), part.end_copy > 0 ? part.end + 1 : part.end);
  for (size_t i = part.begin; i < last; ++i) {
    const auto& r = repeated[i];
    const uint64_t from = i == part.begin ? part.first_copy : 0;
    const uint64_t to = i == part.end ? part.end_copy : r.Size();
    if (from == 0 && to >= r.Size()) {
      if (!WriteShape(r, layer)) return false;
      continue;
    }
    // Copy k stands where the k-th offset of the whole walk would put it.
    for (uint64_t k = from; k < to; ++k) {
      if (!WriteShape(r.shape, layer, r.repetition.Offset(k))) return false;
    }
  }
  return true;
}

bool GdsiiCellEncoder::WriteShape(const Box<int>& box, const Layer& layer, Point<int> offset) {
  const int x0 = SaturatingAdd(std::min(box.low.x, box.high.x), offset.x);
  const int y0 = SaturatingAdd(std::min(box.low.y, box.high.y), offset.y);
  const int x1 = SaturatingAdd(std::max(box.low.x, box.high.x), offset.x);
  const int y1 = SaturatingAdd(std::max(box.low.y, box.high.y), offset.y);
  const Point<int> corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  records_.WriteBoxStart();
  records_.WriteLayer(layer.layer);
  records_.WriteBoxType(layer.datatype);
  records_.WriteXy(corners, 4, true);
  records_.WriteEndEl();
  return ElementDone();
}

bool GdsiiCellEncoder::WriteShape(const ShapeRepetition<Box<int>>& shapes, const Layer& layer) {
  bool ok = true;
  shapes.repetition.ForEachOffset([&](const Point<int>& offset) {
    if (ok) ok = WriteShape(shapes.shape, layer, offset);
  });
  return ok;
}

bool GdsiiCellEncoder::WriteShape(const Polygon<int>& polygon, const Layer& layer,
                                  Point<int> offset) {
  const uint64_t n = polygon.VertexCount();
  if (n <= 2) return true;
  if (n > kMaxXyPoints) {
    if (!SplitForWrite(polygon, layer)) return false;
    // Every piece is within the limit: each is one BOUNDARY.
    for (const Polygon<int>& piece : split_view_ != nullptr ? *split_view_ : split_pieces_) {
      if (!WriteShape(piece, layer, offset)) return false;
    }
    return true;
  }
  ring_.clear();
  for (uint64_t i = 0; i < n; ++i) {
    const Point<int> v = polygon.Vertex(i);
    ring_.emplace_back(SaturatingAdd(v.x, offset.x), SaturatingAdd(v.y, offset.y));
  }
  return WriteRing(ring_.data(), n, layer);
}

bool SplitPolygonForWrite(const Polygon<int>& polygon, PolygonSplitter splitter,
                          std::vector<Polygon<int>>& pieces) {
  pieces.clear();
  const int limit = static_cast<int>(kMaxXyPoints);
  const PolygonSplitter split = splitter != nullptr ? splitter : &SplitPolygon;
  std::vector<Polygon<int>> pending;
  split(polygon, pending, limit);
  // A piece still over the limit is one the cuts could not reduce and ear
  // clipping could not take; it is split again while that makes progress.
  for (size_t i = 0; i < pending.size(); ++i) {
    Polygon<int> piece = std::move(pending[i]);
    const uint64_t m = piece.VertexCount();
    if (m <= 2) continue;
    if (m <= kMaxXyPoints) {
      pieces.push_back(std::move(piece));
      continue;
    }
    std::vector<Polygon<int>> again;
    split(piece, again, limit);
    if ((again.empty() && HasArea(piece)) ||
        (again.size() == 1 && again.front().VertexCount() >= m)) {
      pieces.clear();
      return false;
    }
    for (Polygon<int>& p : again) pending.push_back(std::move(p));
  }
  if (pieces.empty() && HasArea(polygon)) return false;
  return true;
}

bool GdsiiCellEncoder::SplitForWrite(const Polygon<int>& polygon, const Layer& layer) {
  // The copies of a repeated polygon come one after the other: the pieces
  // of the last split serve them all.
  if (split_source_ == &polygon) return true;
  split_source_ = nullptr;
  split_pieces_.clear();
  const auto fail = [&] {
    LogError("The polygon of ", polygon.VertexCount(), " points on layer ", layer.layer, "/",
             layer.datatype, " in cell ", cell_->GetName(), " exceeds ", kMaxXyPoints,
             " points and cannot be split, the cell cannot be written.");
    split_view_ = nullptr;
    return false;
  };
  if (presplit_ != nullptr) {
    const auto found = presplit_->find(&polygon);
    if (found != presplit_->end()) {
      if (!found->second.ok) return fail();
      split_view_ = &found->second.pieces;
      split_source_ = &polygon;
      return true;
    }
  }
  split_view_ = nullptr;
  if (!SplitPolygonForWrite(polygon, splitter_, split_pieces_)) return fail();
  split_source_ = &polygon;
  return true;
}

bool GdsiiCellEncoder::WriteRing(const Point<int>* vertices, uint64_t count, const Layer& layer) {
  records_.WriteBoundary();
  records_.WriteLayer(layer.layer);
  records_.WriteDataType(layer.datatype);
  records_.WriteXy(vertices, count, true);
  records_.WriteEndEl();
  return ElementDone();
}

bool GdsiiCellEncoder::WriteShape(const ShapeRepetition<Polygon<int>>& shapes, const Layer& layer) {
  bool ok = true;
  shapes.repetition.ForEachOffset([&](const Point<int>& offset) {
    if (ok) ok = WriteShape(shapes.shape, layer, offset);
  });
  return ok;
}

bool GdsiiCellEncoder::WriteShape(const Path<int>& path, const Layer& layer) {
  const uint32_t n = path.count();
  if (n == 0) return true;
  if (n > kMaxXyPoints) {
    LogError("The number of points ", n,
             " exceeds 8000 in path, currently writing is not support, this path should be split "
             "into multiple path separately.");
    // Dropping the path and reporting success would lose it silently; the
    // write fails instead, as for polygons that cannot be split.
    return false;
  }
  records_.WritePath();
  records_.WriteLayer(layer.layer);
  records_.WriteDataType(layer.datatype);
  const int64_t width = path.width_;
  if (width == 2 * int64_t{path.begin_extension_} && width == 2 * int64_t{path.end_extension_}) {
    records_.WritePathType(2);
    records_.WriteWidth(width);
  } else if (path.begin_extension_ != 0 || path.end_extension_ != 0) {
    records_.WritePathType(4);
    records_.WriteWidth(width);
    records_.WriteBgnExtn(path.begin_extension_);
    records_.WriteEndExtn(path.end_extension_);
  } else {
    records_.WritePathType(0);
    records_.WriteWidth(width);
  }
  records_.WriteXy(path.points(), n, false);
  records_.WriteEndEl();
  return ElementDone();
}

bool GdsiiCellEncoder::WriteShape(const Text& text, const Layer& layer) {
  if (text.string.size() > kMaxRecordString) {
    LogError("The text string of ", text.string.size(), " bytes in cell ", cell_->GetName(),
             " exceeds ", kMaxRecordString, " bytes, the cell cannot be written.");
    return false;
  }
  records_.WriteTextStart();
  records_.WriteLayer(layer.layer);
  records_.WriteTextType(layer.datatype);
  if (text.font != -1 || text.horizontal_align != -1 || text.vertical_align != -1) {
    records_.WritePresentation(text.font, text.vertical_align, text.horizontal_align);
  }
  WriteStrAnsContents(text.transformation);
  // Text anchors are truncated, not rounded: a label keeps its grid point.
  const Point<int64_t> anchor(PinnedInt64(text.transformation.dx),
                              PinnedInt64(text.transformation.dy));
  records_.WriteXy(&anchor, 1, false);
  records_.WriteString(text.string);
  records_.WriteEndEl();
  return ElementDone();
}

void GdsiiCellEncoder::WriteStrAnsContents(const Transformation& t) {
  // Rotation codes outside 0..3 rotate by 0, as everywhere in the model.
  const double angle = t.rotation <= 3 ? t.rotation * 90.0 : 0.0;
  if (!(t.magnification < 0) && std::fabs(t.magnification - 1) <= 1e-9 && angle <= 1e-9) return;
  WriteStrAns(t.magnification < 0, std::fabs(t.magnification), angle);
}

void GdsiiCellEncoder::WriteStrAns(bool reflect, double mag, double angle) {
  records_.WriteStrans(reflect);
  if (std::fabs(mag - 1) > 1e-9) records_.WriteMag(mag);
  if (std::fabs(angle) > 1e-9) records_.WriteAngle(angle);
}

void GdsiiCellEncoder::WriteSRef(const std::string& name, const Transformation* general, int64_t x,
                                 int64_t y) {
  records_.WriteSRefStart();
  records_.WriteSName(name);
  if (general != nullptr) WriteStrAnsContents(*general);
  const Point<int64_t> position(x, y);
  records_.WriteXy(&position, 1, false);
  records_.WriteEndEl();
}

bool GdsiiCellEncoder::WriteInstance(const Instance& instance) {
  const Placement* placement = instance.placement.get();
  if (placement == nullptr) return true;
  const uint8_t kind = placement->kind;
  if (kind < Placement::kSimple || kind > Placement::kGeneralRepeated) return true;
  const bool array = (kind == Placement::kSimpleRepeated || kind == Placement::kGeneralRepeated) &&
                     placement->GetRepetition()->index() == Repetition::kArray;
  if (instance.cell == nullptr) {
    // Nothing names what it places: the write fails rather than report
    // success for a file without it.
    LogError(array ? "Cell is null in AREF." : "Cell is null in SREF.");
    return false;
  }
  const std::string& name = instance.cell->GetName();
  if (name.size() > kMaxRecordString) {
    LogError("The cell name of ", name.size(), " bytes exceeds ", kMaxRecordString,
             " bytes, the cell cannot be written.");
    return false;
  }
  // The base position and, for kinds 2 and 4, the general transformation.
  const Transformation* general = nullptr;
  int64_t x = 0;
  int64_t y = 0;
  double fx = 0;
  double fy = 0;
  switch (kind) {
    case Placement::kSimple: {
      const auto& t = placement->AsSingle<SimpleTransformation>().trans;
      x = t.dx;
      y = t.dy;
      break;
    }
    case Placement::kGeneral:
      general = &placement->AsSingle<Transformation>().trans;
      break;
    case Placement::kSimpleRepeated: {
      const auto& t = placement->AsRepeated<SimpleTransformation>().trans;
      x = t.dx;
      y = t.dy;
      break;
    }
    default:
      general = &placement->AsRepeated<Transformation>().trans;
      break;
  }
  if (general != nullptr) {
    fx = general->dx;
    fy = general->dy;
    x = RoundedPosition(fx);
    y = RoundedPosition(fy);
  }
  if (kind == Placement::kSimple || kind == Placement::kGeneral) {
    WriteSRef(name, general, x, y);
    return true;
  }
  const Repetition& repetition = *placement->GetRepetition();
  if (array) {
    return WriteARef(name, general, x, y, std::get<ArrayInfo>(repetition.info_));
  }
  // Other repetitions: one SREF per copy. Positions are summed in 64 bits
  // (doubles for a general transformation, rounded like the model rounds).
  bool ok = true;
  repetition.ForEachOffset([&](const Point<int>& offset) {
    if (!ok) return;
    if (general != nullptr) {
      WriteSRef(name, general, RoundedPosition(fx + offset.x), RoundedPosition(fy + offset.y));
    } else {
      WriteSRef(name, nullptr, x + offset.x, y + offset.y);
    }
    ok = ElementDone();
  });
  return ok;
}

bool GdsiiCellEncoder::WriteARef(const std::string& name, const Transformation* general, int64_t x,
                                 int64_t y, const ArrayInfo& array) {
  if (array.count_a == 0 || array.count_b == 0) return true;
  // Corners are built from the scaled origin and scaled steps, so a reader
  // recovers exactly the steps every copy was placed with.
  const Point<int64_t> origin(records_.ScaleCoordinate(x), records_.ScaleCoordinate(y));
  const Point<int64_t> step_a(records_.ScaleCoordinate(array.step_a.x),
                              records_.ScaleCoordinate(array.step_a.y));
  const Point<int64_t> step_b(records_.ScaleCoordinate(array.step_b.x),
                              records_.ScaleCoordinate(array.step_b.y));
  if (HasCoincidentCopies(array.count_a, array.count_b, step_a, step_b))
    return WriteArrayCopies(name, general, x, y, array);
  for (uint64_t row = 0; row < array.count_a; row += kMaxArrayCount) {
    const uint64_t rows = std::min<uint64_t>(kMaxArrayCount, array.count_a - row);
    for (uint64_t column = 0; column < array.count_b; column += kMaxArrayCount) {
      const uint64_t columns = std::min<uint64_t>(kMaxArrayCount, array.count_b - column);
      if (!WriteArrayPart(name, general, origin, step_a, step_b, row, rows, column, columns)) {
        return false;
      }
    }
  }
  return true;
}

bool GdsiiCellEncoder::WriteScaledSRef(const std::string& name, const Transformation* general,
                                       const Point<int64_t>& position) {
  records_.WriteSRefStart();
  records_.WriteSName(name);
  if (general != nullptr) WriteStrAnsContents(*general);
  records_.WriteScaledXy(&position, 1);
  records_.WriteEndEl();
  return ElementDone();
}

bool GdsiiCellEncoder::WriteArrayCopies(const std::string& name, const Transformation* general,
                                        int64_t x, int64_t y, const ArrayInfo& array) {
  // Each copy's own position is scaled, as a placement of its own would be.
  constexpr Wide kLimit = Wide{1} << 62;
  for (uint64_t row = 0; row < array.count_a; ++row) {
    for (uint64_t column = 0; column < array.count_b; ++column) {
      const Wide px = Wide{x} + Wide{row} * array.step_a.x + Wide{column} * array.step_b.x;
      const Wide py = Wide{y} + Wide{row} * array.step_a.y + Wide{column} * array.step_b.y;
      const Wide sx =
          px > -kLimit && px < kLimit ? records_.ScaleCoordinate(static_cast<int64_t>(px)) : kLimit;
      const Wide sy =
          py > -kLimit && py < kLimit ? records_.ScaleCoordinate(static_cast<int64_t>(py)) : kLimit;
      if (!FitsInt32(sx) || !FitsInt32(sy)) {
        LogError("Coordinates of cell ", cell_->GetName(),
                 " leave the 32-bit range of GDSII at the output unit.");
        return false;
      }
      const Point<int64_t> at(static_cast<int64_t>(sx), static_cast<int64_t>(sy));
      if (!WriteScaledSRef(name, general, at)) return false;
    }
  }
  return true;
}

bool GdsiiCellEncoder::WriteArrayPart(const std::string& name, const Transformation* general,
                                      const Point<int64_t>& origin, const Point<int64_t>& step_a,
                                      const Point<int64_t>& step_b, uint64_t row, uint64_t rows,
                                      uint64_t column, uint64_t columns) {
  const Wide ox = Wide{origin.x} + Wide{row} * step_a.x + Wide{column} * step_b.x;
  const Wide oy = Wide{origin.y} + Wide{row} * step_a.y + Wide{column} * step_b.y;
  // A dimension of one copy needs no step: its corner may stay on the origin.
  bool a_ok = false;
  bool b_ok = false;
  if (FitsInt32(ox) && FitsInt32(oy)) {
    const Point<int64_t> start(static_cast<int64_t>(ox), static_cast<int64_t>(oy));
    Point<int64_t> points[3] = {start, start, start};
    const bool b_fits = CornerFits(start, columns, step_b, points[1]);
    const bool a_fits = CornerFits(start, rows, step_a, points[2]);
    if (rows == 1 && columns == 1 && !(a_fits && b_fits)) {
      // One copy whose step corners leave the range: an SREF needs none.
      return WriteScaledSRef(name, general, start);
    }
    b_ok = b_fits || columns == 1;
    a_ok = a_fits || rows == 1;
    if (a_ok && b_ok) {
      records_.WriteARefStart();
      records_.WriteSName(name);
      if (general != nullptr) WriteStrAnsContents(*general);
      records_.WriteColRow(static_cast<int16_t>(columns), static_cast<int16_t>(rows));
      records_.WriteScaledXy(points, 3);
      records_.WriteEndEl();
      return ElementDone();
    }
  } else if (rows == 1 && columns == 1) {
    LogError("Coordinates of cell ", cell_->GetName(),
             " leave the 32-bit range of GDSII at the output unit.");
    return false;
  }
  // Halve the dimension whose corner leaves the range (the larger one when
  // the part's origin itself does) until every part fits.
  const bool halve_columns = (a_ok || b_ok) ? !b_ok : columns > rows;
  if (halve_columns) {
    const uint64_t half = columns / 2;
    return WriteArrayPart(name, general, origin, step_a, step_b, row, rows, column, half) &&
           WriteArrayPart(name, general, origin, step_a, step_b, row, rows, column + half,
                          columns - half);
  }
  const uint64_t half = rows / 2;
  return WriteArrayPart(name, general, origin, step_a, step_b, row, half, column, columns) &&
         WriteArrayPart(name, general, origin, step_a, step_b, row + half, rows - half, column,
                        columns);
}

}  // namespace zoru2::gdsii
