#include "io/gdsii/gdsii_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/log.h"
#include "core/vector_growth.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/point_array.h"
#include "model/ring_clean.h"
#include "model/shapes.h"

namespace zoru2 {

const std::string kPlaceHolderCellName = "#\tPLACE_HOLDER\t#";

namespace gdsii {

namespace {

constexpr double kAngleTolerance = 1e-9;
constexpr double kMagnificationTolerance = 1e-9;

// GDSII layers and types are signed 16-bit; the model's are 32-bit fields,
// filled by sign extension (-1 becomes 4294967295), so that distinct stored
// values stay distinct.
Layer ToLayer(int16_t layer, int16_t type) {
  return Layer{static_cast<uint32_t>(static_cast<int32_t>(layer)),
               static_cast<uint32_t>(static_cast<int32_t>(type))};
}

// The element's points in an array from zoru_malloc, owned by the result.
PointArray CopyPoints(const std::vector<parser::gds::Point>& points) {
  PointArray out(AllocatePoints(points.size()));
  for (size_t i = 0; i < points.size(); ++i) out[i] = Point<int>(points[i].x, points[i].y);
  return out;
}

// Whether four points run around an axis-parallel rectangle, starting with
// a vertical or with a horizontal edge.
bool IsRectangle(const std::vector<parser::gds::Point>& p) {
  if (p.size() != 4) return false;
  return (p[0].x == p[1].x && p[2].x == p[3].x && p[1].y == p[2].y && p[0].y == p[3].y) ||
         (p[1].x == p[2].x && p[0].x == p[3].x && p[0].y == p[1].y && p[2].y == p[3].y);
}

Box<int> NormalizedBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return Box<int>(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// A negative GDSII width is an absolute width (unaffected by the
// magnification of a placing reference); the model has no such notion, so the
// magnitude is what is drawn. The magnitude of -2^31 is clamped.
int32_t AbsoluteWidth(int32_t width) {
  return static_cast<int32_t>(std::min<int64_t>(std::llabs(static_cast<int64_t>(width)),
                                                std::numeric_limits<int32_t>::max()));
}

// The store of kind T, with room for one more element: a layer of a large
// file grows in large steps.
template <typename T>
ShapeVector<T>& Grown(Shapes* shapes) {
  ShapeVector<T>& v = shapes->Mutable<T>();
  ReserveLargeStep(v);
  return v;
}

}  // namespace

GdsiiProcessor::GdsiiProcessor(Layout* layout, bool path_to_polygon, bool keep_zero_area)
    : layout_(layout), path_to_polygon_(path_to_polygon), keep_zero_area_(keep_zero_area) {}

bool GdsiiProcessor::UnitsProc(double /*user_units*/, double unit) {
  // A refused unit (1e-9 or below) leaves the layout's unit unset; the
  // geometry is still read as stored.
  layout_->SetDatabaseUnit(unit);
  return true;
}

bool GdsiiProcessor::CellFailed(const std::string& name) {
  LogError("Cannot get or create cell named " + name + ".");
  return false;
}

bool GdsiiProcessor::StrNameProc(const std::string& name) {
  Cell* cell = layout_->GetOrCreateCell(name, true);
  if (cell == nullptr) return CellFailed(name);
  current_cell_ = cell;
  return true;
}

bool GdsiiProcessor::CreatePlaceholderCell() { return StrNameProc(kPlaceHolderCellName); }

Cell* GdsiiProcessor::TargetCell() {
  if (current_cell_ == nullptr && !CreatePlaceholderCell()) return nullptr;
  return current_cell_;
}

Shapes* GdsiiProcessor::TargetShapes(int16_t layer, int16_t data_type) {
  Cell* cell = TargetCell();
  if (cell == nullptr) return nullptr;
  const Layer key = ToLayer(layer, data_type);
  // A cell's stores live in a node-based map and never move while the cell
  // exists; marking the cell stale once per run of one layer is enough, as
  // nothing refreshes its caches during the read.
  if (shapes_ == nullptr || cell != shapes_cell_ || key != shapes_layer_) {
    shapes_ = &cell->GetShapesForWrite(key);
    shapes_cell_ = cell;
    shapes_layer_ = key;
  }
  return shapes_;
}

bool GdsiiProcessor::KeepZeroArea(const char* warning) {
  if (keep_zero_area_) return true;
  if (!zero_area_warned_) {
    zero_area_warned_ = true;
    LogWarning(warning);
  }
  return false;
}

uint8_t GdsiiProcessor::CheckAngleValid(double& angle) {
  const double quarters = angle / 90.0;
  if (!std::isfinite(quarters) || std::fabs(quarters - std::round(quarters)) > kAngleTolerance) {
    angle = 0.0;
    if (!angle_warned_) {
      angle_warned_ = true;
      LogWarning("Only multiples of 90 degrees is valid. The invalid angle has been changed to 0.");
    }
    return 0;
  }
  // fmod keeps huge multiples exact and in range before the conversion.
  double code = std::fmod(std::round(quarters), 4.0);
  if (code < 0) code += 4.0;
  return static_cast<uint8_t>(code) & 3;
}

int8_t GdsiiProcessor::ToFrontType(int8_t value) { return value >= 0 && value < 4 ? value : -1; }

int8_t GdsiiProcessor::ToHorizonAlignType(int8_t value) {
  return value >= 0 && value < 3 ? value : -1;
}

int8_t GdsiiProcessor::ToVerticalAlignType(int8_t value) {
  return value >= 0 && value < 3 ? value : -1;
}

bool GdsiiProcessor::BoxProc(const parser::gds::Box& box) {
  Shapes* shapes = TargetShapes(box.layer, box.box_type);
  if (shapes == nullptr) return false;
  const Box<int> b = NormalizedBox(box.left, box.bottom, box.right, box.top);
  if (!b.IsValid() && !KeepZeroArea("Area is zero in box, so it should be filtered out.")) {
    return true;
  }
  Grown<Box<int>>(shapes).push_back(b);
  return true;
}

bool GdsiiProcessor::BoundaryProc(const parser::gds::Boundary& boundary) {
  Shapes* shapes = TargetShapes(boundary.layer, boundary.data_type);
  if (shapes == nullptr) return false;
  const std::vector<parser::gds::Point>& p = boundary.points;
  if (IsRectangle(p)) {
    const Box<int> b = NormalizedBox(p[0].x, p[0].y, p[2].x, p[2].y);
    if (b.IsValid() ||
        KeepZeroArea(
            "Area is zero in box, the box is converted from polygon , so it should be filtered "
            "out.")) {
      Grown<Box<int>>(shapes).push_back(b);
    }
    return true;
  }
  PointArray points = CopyPoints(p);
  Polygon<int> polygon;
  // Init cleans (duplicates, collinear points), classifies and stores a
  // Manhattan ring compressed; fewer than three points left make it empty.
  polygon.Init(points.release(), static_cast<uint32_t>(p.size()),
               PointsFlag(PointsFlag::kCleanPoints));
  if (polygon.IsEmpty() &&
      !KeepZeroArea("Area is zero in boundary, so it should be filtered out.")) {
    return true;
  }
  Grown<Polygon<int>>(shapes).push_back(std::move(polygon));
  return true;
}

bool GdsiiProcessor::PathProc(const parser::gds::Path& record) {
  Shapes* shapes = TargetShapes(record.layer, record.data_type);
  if (shapes == nullptr) return false;
  PointArray points = CopyPoints(record.points);
  unsigned count = static_cast<unsigned>(record.points.size());
  FilterPath(points.get(), count);
  const int32_t width = AbsoluteWidth(record.width);
  const bool extended = record.begin_extension != 0 || record.end_extension != 0;
  const bool has_area = width > 1 && (count >= 2 || (count == 1 && extended));
  if (!has_area && !KeepZeroArea("Area is zero in path, so it should be filtered out.")) {
    return true;
  }
  if (count == 0) points.reset();
  Path<int> path;
  path.Init(points.release(), count, width, record.begin_extension, record.end_extension);
  if (!path_to_polygon_) {
    Grown<Path<int>>(shapes).push_back(std::move(path));
    return true;
  }
  path.UpdatePolygon();
  // An outline that cleans down to nothing has no area to keep.
  if (!path.polygon_.IsEmpty() || keep_zero_area_) {
    Grown<Polygon<int>>(shapes).push_back(std::move(path.polygon_));
  }
  return true;
}

bool GdsiiProcessor::TextProc(const parser::gds::Text& record) {
  Shapes* shapes = TargetShapes(record.layer, record.text_type);
  if (shapes == nullptr) return false;
  double angle = record.angle;
  Text text;
  text.string = record.string;
  text.transformation.dx = record.position.x;
  text.transformation.dy = record.position.y;
  text.transformation.magnification =
      record.reflection ? -record.magnification : record.magnification;
  text.transformation.rotation = CheckAngleValid(angle);
  text.font = ToFrontType(record.font);
  text.horizontal_align = ToHorizonAlignType(record.horizontal_justification);
  text.vertical_align = ToVerticalAlignType(record.vertical_justification);
  Grown<Text>(shapes).push_back(std::move(text));
  return true;
}

void GdsiiProcessor::SetTransformation(bool reflection, double magnification, double angle,
                                       const parser::gds::Point& position) {
  const uint8_t rotation = CheckAngleValid(angle);
  builder_.kind = Placement::kSimple;
  builder_.simple_transformation = SimpleTransformation{};
  if (!reflection && std::fabs(angle) <= kAngleTolerance &&
      std::fabs(magnification - 1.0) <= kMagnificationTolerance) {
    builder_.simple_transformation = SimpleTransformation{position.x, position.y};
    return;
  }
  builder_.kind = Placement::kGeneral;
  builder_.transformation.dx = position.x;
  builder_.transformation.dy = position.y;
  builder_.transformation.magnification = reflection ? -magnification : magnification;
  builder_.transformation.rotation = rotation;
}

bool GdsiiProcessor::AppendInstance(const std::string& name) {
  Cell* child = layout_->GetOrCreateCell(name, true);
  if (child == nullptr) return CellFailed(name);
  Cell* parent = TargetCell();
  if (parent == nullptr) return false;
  // Unlinked: the children's parent sets are rebuilt (and cycles found) once
  // the whole file is read.
  parent->AppendInstanceUnlinked(Instance(child, builder_.GetPlacement()));
  return true;
}

bool GdsiiProcessor::SRefProc(const parser::gds::SRef& sref) {
  SetTransformation(sref.reflection, sref.magnification, sref.angle, sref.position);
  return AppendInstance(sref.structure_name);
}

bool GdsiiProcessor::ARefProc(const parser::gds::ARef& aref) {
  SetTransformation(aref.reflection, aref.magnification, aref.angle, aref.origin);
  const int64_t columns = aref.columns;
  const int64_t rows = aref.rows;
  // The record reader hands over positive counts only; anything else would
  // place nothing.
  if (columns <= 0 || rows <= 0) return true;
  if (columns * rows > 1) {
    ArrayInfo array;
    array.count_a = static_cast<uint32_t>(rows);
    array.count_b = static_cast<uint32_t>(columns);
    array.step_a = Point<int>(aref.row_step.x, aref.row_step.y);
    array.step_b = Point<int>(aref.column_step.x, aref.column_step.y);
    builder_.BuildRepetition(array);
  }
  return AppendInstance(aref.structure_name);
}

}  // namespace gdsii
}  // namespace zoru2
