// OASIS records into a Layout: cells, shapes, instances, names, properties.

#include "io/oasis/oasis_processor.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "core/allocator.h"
#include "core/log.h"
#include "core/vector_growth.h"
#include "io/oasis/oasis_repetition.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/point_array.h"
#include "model/ring_clean.h"
#include "model/shapes.h"
#include "model/text.h"

namespace zoru2::oasis {

namespace {

// The R bit of a PLACEMENT info byte; in TEXT, RECTANGLE and the other shape records it is 0x04.
constexpr uint8_t kPlacementRepetitionBit = 0x08;
constexpr uint8_t kShapeRepetitionBit = 0x04;
// Tolerance for a multiple of 90 degrees, for a nonzero angle and for a magnification of 1.
constexpr double kAngleTolerance = 1e-9;

// Cells, texts and properties known only by reference number are stored under this prefix plus the
// number until their name record arrives: Placeholder(7) is the prefix followed by "7".
const char* const kPlaceholderPrefix = "#\t";

std::string Placeholder(uint64_t ref) { return kPlaceholderPrefix + std::to_string(ref); }

// rfind with position 0 only tests whether the name starts with the prefix.
bool IsPlaceholder(const std::string& name) { return name.rfind(kPlaceholderPrefix, 0) == 0; }

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// x + p, both cut to 32 bits and added with the 32-bit wrap.
Point<int> Vertex(int64_t x, int64_t y, const parser::oasis::Point& p) {
  // Each coordinate is cut to 32 bits before the add, so a sum past the int range wraps instead of
  // being clamped.
  return Point<int>(WrappingAdd(detail::Cut32(x), detail::Cut32(p.x)),
                    WrappingAdd(detail::Cut32(y), detail::Cut32(p.y)));
}

// The layer number or datatype a LAYERNAME interval names: its first stored
// bound, 0 for the unbounded interval.
uint32_t FirstBound(const parser::oasis::Interval& i) {
  return i.type == 0 ? 0 : static_cast<uint32_t>(i.first);
}

// The four vertices of a POLYGON form an axis-parallel rectangle.
bool IsRectangle(const std::vector<Point<int>, Allocator<Point<int>>>& v) {
  // Accepts both traversal orders, first edge vertical or first edge horizontal;
  // (0,0),(0,5),(3,5),(3,0) matches the first. v[0] and v[2] are always opposite corners.
  if (v.size() != 4) return false;
  return (v[0].x == v[1].x && v[2].x == v[3].x && v[0].y == v[3].y && v[1].y == v[2].y) ||
         (v[0].x == v[3].x && v[1].x == v[2].x && v[0].y == v[1].y && v[2].y == v[3].y);
}

// One shape into a layer's store, which may grow to millions of elements:
// large stores grow in large steps (see ReserveLargeStep).
template <typename Vector, typename S>
void AppendTo(Vector& store, S&& shape) {
  ReserveLargeStep(store);
  store.push_back(std::forward<S>(shape));
}

}  // namespace

// ---- CellClaims -------------------------------------------------------------

bool CellClaims::Add(const void* cell) {
  // A cell registered twice is refused and keeps its flag. Add changes index_ and may reallocate
  // flags_ with no lock, so every Add must be done before threads start calling Claim.
  if (index_.count(cell) != 0) return false;
  const size_t i = index_.size();
  index_.emplace(cell, i);
  if (i >= capacity_) {
    // Capacity starts at 64 and doubles, and existing flags are copied into the new array.
    const size_t grown = capacity_ == 0 ? 64 : capacity_ * 2;
    auto flags = std::make_unique<std::atomic<uint8_t>[]>(grown);
    for (size_t k = 0; k < capacity_; ++k) flags[k].store(flags_[k].load());
    flags_ = std::move(flags);
    capacity_ = grown;
  }
  flags_[i].store(0);
  return true;
}

bool CellClaims::Claim(const void* cell) {
  auto it = index_.find(cell);
  if (it == index_.end()) return false;
  // The atomic exchange lets exactly one caller win each registered cell; a cell that was never
  // added cannot be claimed.
  return flags_[it->second].exchange(1) == 0;
}

bool CellClaims::AllClaimed() const {
  for (size_t i = 0; i < index_.size(); ++i) {
    if (flags_[i].load() == 0) return false;
  }
  return true;
}

// ---- allocation -----------------------------------------------------------

void* OasisProcessor<Layout>::operator new(size_t size) {
  // Allocates through zoru_malloc and throws bad_alloc on null, as a replaceable operator new
  // must.
  void* p = zoru_malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* OasisProcessor<Layout>::operator new[](size_t size) { return operator new(size); }
void* OasisProcessor<Layout>::operator new(size_t, void* where) noexcept { return where; }
void OasisProcessor<Layout>::operator delete(void* p) noexcept { zoru_free(p); }
void OasisProcessor<Layout>::operator delete[](void* p) noexcept { zoru_free(p); }

OasisProcessor<Layout>::~OasisProcessor() = default;

// Clears every pointer into the previous layout and the pending placeholder state, so the
// processor can be reused on a new layout.
void OasisProcessor<Layout>::SetLayoutPtr(Layout* layout) {
  layout_ = layout;
  current_cell_ = nullptr;
  shapes_cell_ = nullptr;
  shapes_ = nullptr;
  placeholder_cells_ = 0;
  placeholder_texts_.clear();
  resolved_texts_.clear();
  defined_cells_.clear();
}

// ---- angles -----------------------------------------------------------------

bool OasisProcessor<Layout>::IsValidRotation(double angle) {
  if (!std::isfinite(angle)) return false;
  // Example: 180.0000000001 gives q about 2.000000000001, which counts as valid; 45 gives 0.5,
  // which does not.
  const double q = angle / 90.0;
  return std::fabs(q - std::round(q)) <= kAngleTolerance;
}

uint8_t OasisProcessor<Layout>::AngleToRotationType(double angle) {
  if (!std::isfinite(angle)) return 0;
  // Rounds to whole quarter turns and takes them mod 4, moving negatives into range: -90 gives -1,
  // then 3; 450 gives 5, then 1. A non-finite angle gives 0.
  double r = std::fmod(std::round(angle / 90.0), 4.0);
  if (r < 0) r += 4.0;
  return static_cast<uint8_t>(r) & 3;
}

// ---- file-level records -------------------------------------------------------

bool OasisProcessor<Layout>::StartProc(double unit, bool, const parser::oasis::TableOffset&) {
  // A refused unit (the reader has checked it) keeps the layout's value.
  if (layout_ != nullptr && unit > 0) layout_->SetDatabaseUnit(1.0 / unit);
  // unit is database units per micron, and the layout keeps its inverse: 1000 becomes 0.001.
  return true;
}

bool OasisProcessor<Layout>::CellNameProc(uint8_t, uint64_t ref, const std::string& name) {
  // Acts only while a cell made under a placeholder is waiting for its name.
  if (placeholder_cells_ == 0 || layout_ == nullptr) return true;
  const std::string placeholder = Placeholder(ref);
  if (name == placeholder) return true;
  Cell* waiting = layout_->GetOrCreateCell(placeholder, false);
  // No placement or CELL record used this reference number, so there is nothing to rename.
  if (waiting == nullptr) return true;
  Cell* existing = layout_->GetOrCreateCell(name, false);
  // A placement may have made the cell before its name was known; a CELL
  // record under each reference number is one cell defined twice.
  const bool waiting_defined = defined_cells_.erase(placeholder) != 0;
  // If the placeholder cell had its own CELL record, the name inherits that mark, and a name
  // already defined is then defined twice.
  if (waiting_defined && !defined_cells_.insert(name).second) return DefinedTwice(name);
  // The shapes cache may point into the placeholder cell that is about to be merged away.
  shapes_cell_ = nullptr;
  shapes_ = nullptr;
  // A cell of that name made earlier by name keeps its identity; placements of the placeholder are
  // moved onto it before the two are merged.
  if (existing != nullptr) RedirectInstances(waiting, existing);
  if (layout_->MergeCellForInternalUse(placeholder, name) != kSuccess) {
    LogError("Cannot give the cell with reference number ", ref, " its name ", name,
             ": the cell of that name places it.");
    return false;
  }
  // Records that follow still belong to the cell being read, now under its real cell.
  if (current_cell_ == waiting && existing != nullptr) current_cell_ = existing;
  --placeholder_cells_;
  return true;
}

bool OasisProcessor<Layout>::TextStringProc(uint8_t, uint64_t ref, const std::string& text) {
  if (layout_ == nullptr) return true;
  // Only texts seen under a placeholder need their string; other TEXTSTRING records are ignored.
  auto waiting = placeholder_texts_.find(Placeholder(ref));
  if (waiting == placeholder_texts_.end()) return true;
  // Renaming at once would walk every text for every string; the names are
  // collected and given in one pass (ResolveTextStrings).
  resolved_texts_.emplace(*waiting, text);
  placeholder_texts_.erase(waiting);
  return true;
}

void OasisProcessor<Layout>::ResolveTextStrings() {
  if (layout_ == nullptr || resolved_texts_.empty()) return;
  // Read access is checked first, so only layers that hold texts are opened for writing.
  for (Cell* cell : layout_->GetAllCells()) {
    for (const Layer& layer : cell->Layers()) {
      if (cell->GetShapes(layer).Raw<Text>().empty()) continue;
      for (Text& t : cell->GetShapesForWrite(layer).Mutable<Text>()) {
        if (!IsPlaceholder(t.string)) continue;
        auto found = resolved_texts_.find(t.string);
        if (found != resolved_texts_.end()) t.string = found->second;
      }
    }
  }
  resolved_texts_.clear();
}

bool OasisProcessor<Layout>::EndProc(bool, const parser::oasis::TableOffset&) {
  // Runs at END, after every TEXTSTRING record has been seen, including ones in a table after the
  // cells.
  ResolveTextStrings();
  return true;
}

bool OasisProcessor<Layout>::PropNameProc(uint8_t, uint64_t ref, const std::string& name) {
  if (layout_ == nullptr) return true;
  Properties& properties = layout_->LayoutProperties();
  // Properties are kept under the placeholder of their PROPNAME reference until this record
  // renames them; a name containing "S_" is dropped together with its values.
  auto waiting = properties.find(Placeholder(ref));
  if (waiting == properties.end()) return true;
  std::vector<long> values = std::move(waiting->second);
  properties.erase(waiting);
  if (name.find("S_") == std::string::npos) properties[name] = std::move(values);
  return true;
}

bool OasisProcessor<Layout>::LayerNameProc(uint8_t, const std::string& name,
                                           const parser::oasis::Interval& layers,
                                           const parser::oasis::Interval& types) {
  if (layout_ == nullptr) return false;
  // Only the first bound of each interval is used, so a record covering a range names a single
  // layer.
  layout_->SetLayerName(Layer{FirstBound(layers), FirstBound(types)}, name);
  return true;
}

bool OasisProcessor<Layout>::PropertyProc(const parser::oasis::Property& p) {
  // The standard properties (S_TOP_CELL, S_CELL_OFFSET, ...) describe the
  // file, not the design.
  if (p.name.find("S_") != std::string::npos) return true;
  if (layout_ == nullptr) return false;
  std::vector<long> values;
  for (const parser::oasis::PropertyValue& v : p.values) {
    // Only type 9 (signed integer) values are kept, and a property repeated under the same name
    // replaces the earlier values.
    if (v.type == 9) values.push_back(static_cast<long>(v.signed_value));
  }
  layout_->LayoutProperties()[p.name] = std::move(values);
  return true;
}

// ---- cells and placements -----------------------------------------------------

bool OasisProcessor<Layout>::CellFailed(const std::string& name) {
  LogError("Cannot get or create cell named ", name, ".");
  return false;
}

// Joining the two bodies would make a cell that neither record describes.
bool OasisProcessor<Layout>::DefinedTwice(const std::string& name) {
  LogError("Cell ", name, " is defined twice: two CELL records carry its name.");
  return false;
}

bool OasisProcessor<Layout>::CellProc(uint8_t, uint64_t, const std::string& name) {
  if (layout_ == nullptr) return CellFailed(name);
  // Each worker may read only cells that already exist from the CELLNAME table, and the claim lets
  // each of them be read by one thread only once.
  if (multi_thread_mode_) {
    Cell* cell = layout_->GetOrCreateCell(name, false);
    if (cell == nullptr || claims_ == nullptr || !claims_->Claim(cell)) {
      LogInfo("The cell ", name, " is not one cell of the CELLNAME table for this thread.");
      return false;
    }
    current_cell_ = cell;
    return true;
  }
  // A second CELL record with the same name is refused before the cell is looked up.
  if (!defined_cells_.insert(name).second) return DefinedTwice(name);
  // A placement may have made the cell already, so it is looked up before one is created.
  Cell* cell = layout_->GetOrCreateCell(name, false);
  if (cell == nullptr) {
    cell = layout_->GetOrCreateCell(name, true);
    if (cell == nullptr) return CellFailed(name);
    if (IsPlaceholder(name)) ++placeholder_cells_;
  }
  current_cell_ = cell;
  return true;
}

// A null result with ok still true means the placement is dropped; ok is false only on a real
// failure.
Cell* OasisProcessor<Layout>::PlacedCell(const std::string& name, bool& ok) {
  ok = true;
  if (multi_thread_mode_) {
    Cell* cell = layout_->GetOrCreateCell(name, false);
    if (cell == nullptr) {
      LogInfo("The placed cell ", name, " is not in the CELLNAME table.");
      ok = false;
    }
    return cell;
  }
  if (Cell* cell = layout_->GetOrCreateCell(name, false)) return cell;
  // Reading some cells only: a placement of a cell that is not read is left out.
  if (read_cells_by_cell_offsets_) return nullptr;
  Cell* cell = layout_->GetOrCreateCell(name, true);
  if (cell == nullptr) {
    ok = CellFailed(name);
    return nullptr;
  }
  if (IsPlaceholder(name)) ++placeholder_cells_;
  return cell;
}

void OasisProcessor<Layout>::SetTransformation(const parser::oasis::Placement& p) {
  // A flip is carried as a negative magnification, which also sends every flipped placement down
  // the general path.
  double m = p.flip ? -p.magnification : p.magnification;
  builder_.simple_transformation = SimpleTransformation();
  builder_.kind = Placement::kSimple;
  double angle = p.angle;
  // Example: angle 90 with magnification 2 gives Transformation{x, y, 2, 1}. An angle that is not
  // a multiple of 90 warns once per processor and is read as 0.
  if (std::fabs(angle) > kAngleTolerance) {
    if (IsValidRotation(angle)) {
      builder_.transformation = Transformation{static_cast<double>(p.x), static_cast<double>(p.y),
                                               m, AngleToRotationType(angle)};
      builder_.kind = Placement::kGeneral;
      return;
    }
    if (!angle_warning_given_) {
      LogWarning("Only multiples of 90 degrees is valid. The invalid angle has been changed to 0.");
      angle_warning_given_ = true;
    }
  }
  // With no rotation and a magnification of 1, only the offset is kept, clamped to int32.
  if (std::fabs(m - 1.0) <= kAngleTolerance) {
    builder_.simple_transformation = SimpleTransformation{ClampToInt32(p.x), ClampToInt32(p.y)};
    return;
  }
  builder_.transformation =
      Transformation{static_cast<double>(p.x), static_cast<double>(p.y), m, 0};
  builder_.kind = Placement::kGeneral;
}

bool OasisProcessor<Layout>::PlacementProc(const parser::oasis::Placement& p) {
  if (layout_ == nullptr || current_cell_ == nullptr) return CellFailed(p.cell_name);
  // Only the magnitude is checked here; the flip is a separate bit.
  if (!std::isfinite(p.magnification) || p.magnification <= 0) {
    LogError("Invalid magnification ", p.magnification, " of a placement of cell ", p.cell_name,
             ".");
    return false;
  }
  bool ok = true;
  Cell* child = PlacedCell(p.cell_name, ok);
  if (child == nullptr) return ok;
  SetTransformation(p);
  // The repetition is used only when the R bit is set, it is present and it converts; otherwise a
  // single placement is added.
  if ((p.info & kPlacementRepetitionBit) != 0 && p.repetition != nullptr &&
      ToModelRepetition(*p.repetition, builder_.repetition)) {
    builder_.kind = builder_.kind == Placement::kSimple ? Placement::kSimpleRepeated
                                                        : Placement::kGeneralRepeated;
  }
  current_cell_->AppendInstanceUnlinked(Instance(child, builder_.GetPlacement()));
  return true;
}

void OasisProcessor<Layout>::RedirectInstances(const Cell* from, Cell* to) {
  // Walks every instance of every cell, so its cost grows with the whole layout read so far.
  for (Cell& cell : layout_->GetCellList()) {
    for (Instance& instance : cell.GetInstancesForWrite()) {
      if (instance.cell == from) instance.cell = to;
    }
  }
}

// ---- shapes -------------------------------------------------------------------

Shapes& OasisProcessor<Layout>::TargetShapes(const Layer& layer) {
  // Consecutive shapes of one cell and layer reuse the cached store. Anything that merges or moves
  // cells must clear shapes_ (CellNameProc does).
  if (shapes_ == nullptr || shapes_cell_ != current_cell_ || shapes_layer_ != layer) {
    shapes_ = &current_cell_->GetShapesForWrite(layer);
    shapes_cell_ = current_cell_;
    shapes_layer_ = layer;
  }
  return *shapes_;
}

bool OasisProcessor<Layout>::KeepZeroArea(const char* warning) {
  // The warning is given once for the processor's lifetime; SetLayoutPtr does not reset the flag.
  if (read_zero_area_shapes_) return true;
  if (!zero_area_warning_given_) {
    LogWarning(warning);
    zero_area_warning_given_ = true;
  }
  return false;
}

bool OasisProcessor<Layout>::AddBox(const Box<int>& box, uint8_t info, uint8_t rep_bit,
                                    const parser::oasis::Repetition* rep, const Layer& layer,
                                    const char* warning) {
  // A box that is not valid is dropped, and true is returned, unless zero-area shapes are to be
  // read.
  if (!box.IsValid() && !KeepZeroArea(warning)) return true;
  Box<int> copy = box;
  // ReadRepetition adds the repeated copies itself, so the single box is not appended as well.
  if ((info & rep_bit) != 0 && rep != nullptr) return ReadRepetition(*rep, copy, layer);
  AppendTo(TargetShapes(layer).Mutable<Box<int>>(), copy);
  return true;
}

bool OasisProcessor<Layout>::AddPolygon(Polygon<int>& polygon, uint8_t info, uint8_t rep_bit,
                                        const parser::oasis::Repetition* rep, const Layer& layer,
                                        const char* warning) {
  if (polygon.IsEmpty() && !KeepZeroArea(warning)) return true;
  if ((info & rep_bit) != 0 && rep != nullptr) return ReadRepetition(*rep, polygon, layer);
  AppendTo(TargetShapes(layer).Mutable<Polygon<int>>(), std::move(polygon));
  return true;
}

bool OasisProcessor<Layout>::AddPolygon(int64_t x, int64_t y,
                                        const std::vector<parser::oasis::Point>& points,
                                        uint8_t info, uint8_t rep_bit,
                                        const parser::oasis::Repetition* rep, const Layer& layer,
                                        const char* warning) {
  // Point counts are stored as uint32, so a larger list is dropped without an error.
  if (points.size() > UINT32_MAX) return true;
  Point<int>* vertices = AllocatePoints(points.size());
  for (size_t i = 0; i < points.size(); ++i) vertices[i] = Vertex(x, y, points[i]);
  Polygon<int> polygon;
  polygon.Init(vertices, static_cast<uint32_t>(points.size()), PointsFlag::kCleanPoints);
  return AddPolygon(polygon, info, rep_bit, rep, layer, warning);
}

bool OasisProcessor<Layout>::TextProc(const parser::oasis::Text& t) {
  if (current_cell_ == nullptr) return CellFailed("");
  // A text named by reference number is stored under its placeholder and renamed at END.
  if (IsPlaceholder(t.text)) {
    // A worker cannot wait for the TEXTSTRING record: the strict table it
    // reads from should have held it.
    if (multi_thread_mode_) {
      LogInfo("The text string ", t.reference_number, " is not in the TEXTSTRING table.");
      return false;
    }
    placeholder_texts_.insert(t.text);
  }
  Text text;
  text.string = t.text;
  // A text keeps only its position: magnification 1, no rotation.
  text.transformation = Transformation{static_cast<double>(t.x), static_cast<double>(t.y), 1.0, 0};
  const Layer layer{t.text_layer, t.text_type};
  if ((t.info & kShapeRepetitionBit) != 0 && t.repetition != nullptr)
    return ReadRepetition(*t.repetition, text, layer);
  AppendTo(TargetShapes(layer).Mutable<Text>(), std::move(text));
  return true;
}

bool OasisProcessor<Layout>::RectangleProc(const parser::oasis::Rectangle& r) {
  if (current_cell_ == nullptr) return CellFailed("");
  const Box<int> box(Point<int>(r.x_min, r.y_min), Point<int>(r.x_max, r.y_max));
  return AddBox(box, r.info, kShapeRepetitionBit, r.repetition, Layer{r.layer, r.datatype},
                "Area is zero in rectangle, so it should be filtered out.");
}

bool OasisProcessor<Layout>::PolygonProc(const parser::oasis::Polygon& p) {
  if (current_cell_ == nullptr) return CellFailed("");
  const Layer layer{p.layer, p.datatype};
  // Four axis-parallel vertices are stored as a box rather than as a polygon.
  if (p.points.size() == 4) {
    std::vector<Point<int>, Allocator<Point<int>>> v;
    for (const parser::oasis::Point& q : p.points) v.push_back(Vertex(p.x, p.y, q));
    if (IsRectangle(v)) {
      return AddBox(Box<int>(v[0], v[2]), p.info, kShapeRepetitionBit, p.repetition, layer,
                    "Area is zero in rectangle, the rectangle is converted from polygon, so it "
                    "should be filtered out.");
    }
  }
  return AddPolygon(p.x, p.y, p.points, p.info, kShapeRepetitionBit, p.repetition, layer,
                    "Area is zero in polygon, so it should be filtered.");
}

bool OasisProcessor<Layout>::PathProc(const parser::oasis::Path& p) {
  if (current_cell_ == nullptr) return CellFailed("");
  if (p.points.size() > UINT32_MAX) return true;
  Point<int>* vertices = AllocatePoints(p.points.size());
  for (size_t i = 0; i < p.points.size(); ++i) {
    vertices[i] = Vertex(p.x, p.y, p.points[i]);
  }
  // FilterPath is passed n and runs only on a non-empty point list.
  unsigned n = static_cast<unsigned>(p.points.size());
  if (n != 0) FilterPath(vertices, n);
  Path<int> path;
  // The width is twice the half-width, cast to int32.
  const int32_t width = static_cast<int32_t>(p.half_width * 2u);
  path.Init(vertices, n, width, p.start_extension, p.end_extension);
  // A path has area when it has at least one point, a width of at least 1, and either a second
  // point or an extension; a single point with an extension counts.
  const bool valid =
      n >= 1 && width >= 1 && (n > 1 || p.start_extension != 0 || p.end_extension != 0);
  if (!valid && !KeepZeroArea("Area is zero in path, so it should be filtered out.")) return true;
  const Layer layer{p.layer, p.datatype};
  const bool repeated = (p.info & kShapeRepetitionBit) != 0 && p.repetition != nullptr;
  // With path_to_polygon_ set, only the outline polygon is kept and the Path itself is dropped.
  if (path_to_polygon_) {
    path.UpdatePolygon();
    Polygon<int> outline = path.polygon_;
    if (repeated) return ReadRepetition(*p.repetition, outline, layer);
    AppendTo(TargetShapes(layer).Mutable<Polygon<int>>(), std::move(outline));
    return true;
  }
  if (repeated) return ReadRepetition(*p.repetition, path, layer);
  AppendTo(TargetShapes(layer).Mutable<Path<int>>(), std::move(path));
  return true;
}

bool OasisProcessor<Layout>::TrapezoidProc(const parser::oasis::Trapezoid& t) {
  if (current_cell_ == nullptr) return CellFailed("");
  return AddPolygon(t.x, t.y, t.points, t.info, kShapeRepetitionBit, t.repetition,
                    Layer{t.layer, t.datatype},
                    "Area is zero in Trapezoid, so it should be filtered.");
}

bool OasisProcessor<Layout>::CTrapezoidProc(const parser::oasis::CTrapezoid& t) {
  if (current_cell_ == nullptr) return CellFailed("");
  return AddPolygon(t.x, t.y, t.points, t.info, kShapeRepetitionBit, t.repetition,
                    Layer{t.layer, t.datatype},
                    "Area is zero in CTrapezoid, so it should be filtered.");
}

bool OasisProcessor<Layout>::CircleProc(const parser::oasis::Circle& c) {
  if (current_cell_ == nullptr) return CellFailed("");
  // A circle of radius 0 has no geometry at all, not even a position to keep.
  if (c.radius == 0) {
    if (!zero_area_warning_given_) {
      LogWarning("Area is zero in circle, so it should be filtered.");
      zero_area_warning_given_ = true;
    }
    return true;
  }
  std::vector<parser::oasis::Point> points;
  {
    points.reserve(kCirclePoints);
    const double r = static_cast<double>(c.radius);
    // The circle becomes a polygon of kCirclePoints vertices at equal angles, rounded to integers
    // around (c.x, c.y).
    for (uint32_t i = 0; i < kCirclePoints; ++i) {
      const double a = 2.0 * M_PI * i / kCirclePoints;
      // Exact axis points, so the circle's extent is exactly its radius.
      int64_t x =
          i == kCirclePoints / 4 || i == 3 * kCirclePoints / 4 ? 0 : std::llround(r * std::cos(a));
      int64_t y = i == 0 || i == kCirclePoints / 2 ? 0 : std::llround(r * std::sin(a));
      points.push_back(parser::oasis::Point{x, y});
    }
  }
  return AddPolygon(c.x, c.y, points, c.info, kShapeRepetitionBit, c.repetition,
                    Layer{c.layer, c.datatype},
                    "Area is zero in circle, so it should be filtered.");
}

}  // namespace zoru2::oasis
