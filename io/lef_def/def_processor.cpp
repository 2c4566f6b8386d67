// DEF design, units, outline, components, pins, regions, blockages and fills:
// the design cell and what is placed in it.

#include "io/lef_def/def_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

#include "core/log.h"
#include "io/lef_def/coord_range.h"
#include "io/lef_def/lef_def_impl.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "parser/def/file_seeker.h"

namespace zoru2::lef_def {

namespace def = parser::def;

// Exact, case-sensitive lookup in a table that is built on the first call.
parser::def::Orient StringToOrient(const std::string& word) {
  static const std::unordered_map<std::string, def::Orient> kOrients = {
      {"N", def::kN},   {"S", def::kS},   {"W", def::kW},   {"E", def::kE},
      {"FN", def::kFN}, {"FS", def::kFS}, {"FW", def::kFW}, {"FE", def::kFE},
  };
  const auto it = kOrients.find(word);
  return it == kOrients.end() ? def::kNoOrient : it->second;
}

// An out-of-range value is only noted here. The rounded result is still returned, and CheckRange
// refuses the statement later.
int DefProcessor::MicronToDBU(double value) const {
  const double scaled = value * dbu_factor_;
  if (!RoundsToCoord(scaled)) {
    std::ostringstream problem;
    problem << "the value " << value << " scaled by " << dbu_factor_
            << " to layout units is beyond the 32-bit coordinate range";
    NoteRangeProblem(problem.str());
  }
  return RoundToCoord(scaled);
}

// Keeps only the first reason until CheckRange clears it. The member is mutable so that the const
// converters can note a problem.
void DefProcessor::NoteRangeProblem(const std::string& problem) const {
  if (range_problem_.empty()) range_problem_ = problem;
}

// The sums are taken in int64_t, so widening a coordinate near the limit cannot overflow int.
// Example: x = 2147483000 with reach 1000 gives 2147484000, which does not fit.
void DefProcessor::CheckReach(const Point<int>& a, const Point<int>& b, int64_t reach) const {
  if (FitsCoord(int64_t{std::min(a.x, b.x)} - reach) &&
      FitsCoord(int64_t{std::max(a.x, b.x)} + reach) &&
      FitsCoord(int64_t{std::min(a.y, b.y)} - reach) &&
      FitsCoord(int64_t{std::max(a.y, b.y)} + reach))
    return;
  NoteRangeProblem("the wire's outline reaches beyond the 32-bit coordinate range");
}

void DefProcessor::CheckPlaced(const Box<int>& box, const Transformation& t) const {
  if (!PlacedBoxFits(box, t))
    NoteRangeProblem("the placed shape reaches beyond the 32-bit coordinate range");
}

// Must close every statement that converts values. Otherwise a noted problem would be charged to
// the next statement. Only the first 20 errors are logged, and the 20th says that later ones are
// hidden.
bool DefProcessor::CheckRange(const std::string& statement) {
  if (range_problem_.empty()) return true;
  // One refused statement is enough to fail the import; a file full of them
  // does not need a message for each.
  constexpr uint64_t kShown = 20;
  ++range_errors_;
  if (range_errors_ <= kShown) {
    LogLocated(statement + ": " + range_problem_ +
               (range_errors_ == kShown ? " (further ones are not shown)" : ""));
  }
  range_problem_.clear();
  return false;
}

Box<int> DefProcessor::ConvertToZoruBox(const def::Rect& r) const {
  return Box<int>(Point<int>(MicronToDBU(r.x1_), MicronToDBU(r.y1_)),
                  Point<int>(MicronToDBU(r.x2_), MicronToDBU(r.y2_)));
}

Box<int> DefProcessor::ConvertToZoruBox(const def::Point& a, const def::Point& b) const {
  return ConvertToZoruBox(def::Rect{a.x_, a.y_, b.x_, b.y_});
}

Polygon<int> DefProcessor::ConvertToZoruPolygon(const std::vector<def::Point>& points) const {
  std::vector<Point<int>> converted;
  converted.reserve(points.size());
  for (const def::Point& p : points) converted.emplace_back(MicronToDBU(p.x_), MicronToDBU(p.y_));
  return Polygon<int>(converted);
}

// Rotation counts quarter turns, and magnification -1 mirrors. The images of two opposite corners
// stay opposite corners under these maps, so the minimum of the two gives the lower-left corner.
// Example: N with box (-10,-5)-(90,45) at (100,200) gives an offset of (110,205).
Transformation DefProcessor::GetPlacement(const def::Orient& orient, const Box<int>& box,
                                          const Point<int>& location) {
  Transformation t;
  switch (orient) {
    case def::kS:
      t.rotation = 2;
      break;
    case def::kW:
      t.rotation = 1;
      break;
    case def::kE:
      t.rotation = 3;
      break;
    case def::kFN:
      t.rotation = 2;
      t.magnification = -1;
      break;
    case def::kFS:
      t.magnification = -1;
      break;
    case def::kFW:
      t.rotation = 1;
      t.magnification = -1;
      break;
    case def::kFE:
      t.rotation = 3;
      t.magnification = -1;
      break;
    default:
      break;
  }
  // The lower-left corner of the oriented box goes to the location; for a
  // box around the origin this is the usual DEF offset table, and it stays
  // right for a macro whose ORIGIN lies outside its SIZE.
  const Point<double> a = t.ApplyLinear(box.low.x, box.low.y);
  const Point<double> b = t.ApplyLinear(box.high.x, box.high.y);
  t.dx = location.x - std::min(a.x, b.x);
  t.dy = location.y - std::min(a.y, b.y);
  return t;
}

// Only the first refusal logs, through Refuse. Each later call is counted silently.
bool DefProcessor::HaveDesign() {
  if (top_cell_) return true;
  if (!design_missing_logged_) {
    Refuse("DEF statements before DESIGN: there is no design cell to add them to.");
    design_missing_logged_ = true;
  } else {
    ++refused_;
  }
  return false;
}

void DefProcessor::Refuse(const std::string& text) {
  ++refused_;
  LogLocated(text);
}

void DefProcessor::LogLocated(const std::string& text) const {
  if (seeker_) {
    seeker_->LogWithLocation(def::kLogError, text);
  } else {
    LogError(text);
  }
}

void DefProcessor::LogWarningLocated(const std::string& text) const {
  if (seeker_) {
    seeker_->LogWithLocation(def::kLogWarning, text);
  } else {
    LogWarning(text);
  }
}

void DefProcessor::AddPolygon(Cell& cell, const Layer& layer, Polygon<int> polygon) {
  cell.GetShapesForWrite(layer).Mutable<Polygon<int>>().push_back(std::move(polygon));
}

// The placement comes from builder_, which the caller sets just before.
void DefProcessor::AddPlaced(Cell& child) {
  // A design named like a library cell continues that cell; placing the
  // cell there would place it in itself.
  if (&child == top_cell_) {
    Refuse("The cell '" + child.GetName() + "' cannot be placed in itself.");
    return;
  }
  LefDefImpl::AddInstance(*top_cell_, child, builder_.GetPlacement());
}

// A second DESIGN of the same name finds top_cell_ itself and renames nothing. The design cell is
// created afresh, and failing to create it returns false.
bool DefProcessor::DesignProc(const std::string& name) {
  design_name_ = name;
  // The block's own abstract (a LEF macro of the design's name, as when a
  // flow passes every LEF of a project) stays a library cell under another
  // name, so that the design cell holds what the DEF gives and nothing of
  // the abstract. Unplaced, it is removed with the other library cells.
  Cell* library = layout_->GetOrCreateCell(name, false);
  if (library != nullptr && library != top_cell_) {
    std::string renamed = name + "$LEF";
    // The names tried are name$LEF, then name$LEF1, name$LEF2 and so on, until a name is free.
    for (int i = 1; layout_->GetOrCreateCell(renamed, false) != nullptr; ++i)
      renamed = name + "$LEF" + std::to_string(i);
    if (layout_->RenameCell(name, renamed) != kSuccess) {
      Refuse("The LEF cell '" + name + "' cannot make room for the design of its name.");
      return false;
    }
    // A cell with no via record gets a default macro record that is not placed.
    if (LefDefImpl::via_mp_.count(library) == 0) LefDefImpl::macro_mp_[library];
  }
  top_cell_ = layout_->GetOrCreateCell(name, true);
  layout_->SetLayerName(LefDefImpl::design_view_layer_, name + ".TOP_VIEW");
  return top_cell_ != nullptr;
}

// A value of 0 leaves dbu_factor_ as it is. Example: lef_dbu_ 2000 with UNITS 1000 gives a factor
// of 2.
bool DefProcessor::UnitsProc(const uint32_t& units) {
  if (units == 0) {
    LogWarning("DEF database units is 0, use 1 by default.");
    return true;
  }
  dbu_factor_ = LefDefImpl::lef_dbu_ / units;
  return true;
}

bool DefProcessor::DieAreaProc(const def::Polygon& area) {
  if (!HaveDesign()) return false;
  const Layer layer = LefDefImpl::design_view_layer_;
  // Two points are the corners of a box, and any other count is a polygon.
  if (area.points_.size() == 2) {
    LefDefImpl::AddBox(*top_cell_, layer, ConvertToZoruBox(area.points_[0], area.points_[1]));
  } else {
    AddPolygon(*top_cell_, layer, ConvertToZoruPolygon(area.points_));
  }
  return CheckRange("DIEAREA");
}

bool DefProcessor::ComponentProc(const def::Component& component, uint64_t) {
  return ComponentProc(component);
}

bool DefProcessor::ComponentProc(const def::Component& component) {
  if (!HaveDesign()) return false;
  // Components with status 0 or 5 are skipped without placing anything.
  if (component.status_ == 0 || component.status_ == 5) return true;
  Cell* macro = layout_->GetOrCreateCell(component.macro_, false);
  if (!macro) {
    // A missing macro is only counted, so the statement still succeeds.
    NoteMissingMacro(component);
    return true;
  }
  const def::Orient orient = StringToOrient(component.orient_);
  if (orient == def::kNoOrient) {
    Refuse("Invalid orientation '" + component.orient_ + "' of component '" + component.name_ +
           "'.");
    return false;
  }
  const Point<int> location(MicronToDBU(component.x_), MicronToDBU(component.y_));
  // Creates a default record when none exists. The range check runs before the instance is added,
  // so an overflowing component adds nothing.
  DEMacro& record = LefDefImpl::macro_mp_[macro];
  record.placed_ = true;
  const Transformation t = GetPlacement(orient, record.box_, location);
  CheckPlaced(record.box_, t);
  if (!CheckRange("COMPONENT " + component.name_)) return false;
  builder_ = PlacementBuilder(t);
  AddPlaced(*macro);
  return true;
}

void DefProcessor::NoteMissingMacro(const def::Component& component) {
  // Only the first instance of each macro adds a record, and every instance adds to its count.
  const auto [it, is_new] = missing_macro_index_.emplace(component.macro_, missing_macros_.size());
  if (is_new) {
    MissingMacro m;
    m.name = component.macro_;
    m.first_instance = component.name_;
    m.line = seeker_ ? seeker_->StatementLine() : 0;
    missing_macros_.push_back(std::move(m));
  }
  ++missing_macros_[it->second].instances;
}

void DefProcessor::ReportMissingMacros() {
  // One WARNING per macro, at the line of its first instance: a design read
  // without its cell library would otherwise log one line per instance.
  for (const MissingMacro& m : missing_macros_) {
    const std::string text = "Failed to find macro cell '" + m.name + "' for " +
                             std::to_string(m.instances) + " instance(s), the first '" +
                             m.first_instance + "'.";
    if (seeker_) {
      seeker_->LogAtLines(def::kLogWarning, m.line, m.line, text);
    } else {
      LogWarning(text);
    }
  }
  // Clearing keeps a second call, at the end of the read, from repeating the warnings.
  missing_macros_.clear();
  missing_macro_index_.clear();
}

bool DefProcessor::EndComponentsProc() {
  ReportMissingMacros();
  return true;
}

bool DefProcessor::PinProc(const def::Pin& pin) {
  if (!HaveDesign()) return false;
  for (const def::PinPort& port : pin.ports_) {
    // Pin geometry is relative to the pin's placement: without one there is
    // nowhere to put it.
    if (port.x_ == def::kNoCoord || port.y_ == def::kNoCoord) continue;
    const def::Orient orient = StringToOrient(port.orient_);
    if (orient == def::kNoOrient) {
      Refuse("Invalid orientation '" + port.orient_ + "' of pin '" + pin.name_ + "'.");
      return false;
    }
    // The empty box makes t an orientation plus a translation to the pin's location.
    const Transformation t =
        GetPlacement(orient, Box<int>(), Point<int>(MicronToDBU(port.x_), MicronToDBU(port.y_)));
    for (const def::PinShape& shape : port.shapes_) {
      if (shape.points_.empty()) continue;
      if (shape.kind_ == 2) {
        Cell* via = layout_->GetOrCreateCell(shape.name_, false);
        if (!via) {
          LogWarningLocated("Failed to find via cell '" + shape.name_ + "' for pin '" + pin.name_ +
                            "'.");
          continue;
        }
        LefDefImpl::via_mp_[via].placed_ = true;
        // The via keeps the port's orientation, and its origin is its point mapped by t. Example:
        // (10,0) with N at (100,50) places the via at (110,50).
        Point<int> at(MicronToDBU(shape.points_[0].x_), MicronToDBU(shape.points_[0].y_));
        CheckPlaced(Box<int>(at, at), t);
        t.Transform(at);
        Transformation placed = t;
        placed.dx = at.x;
        placed.dy = at.y;
        builder_ = PlacementBuilder(placed);
        AddPlaced(*via);
        continue;
      }
      // Clearing the shared record keeps fields of an earlier lookup out of this one.
      LefDefImpl::tmp_de_layer_.Clear();
      const Layer layer =
          LefDefImpl::GetOrCreateLayer(LefDefImpl::tmp_de_layer_, shape.name_, kPinShape);
      if (shape.kind_ == 0) {
        // A box with fewer than two points is skipped.
        if (shape.points_.size() < 2) continue;
        Box<int> box = ConvertToZoruBox(shape.points_[0], shape.points_[1]);
        CheckPlaced(box, t);
        LefDefImpl::AddBox(*top_cell_, layer, box.Transformed(t));
      } else {
        Polygon<int> polygon = ConvertToZoruPolygon(shape.points_);
        if (!polygon.IsEmpty()) CheckPlaced(polygon.BoundingBox(), t);
        polygon.Transform(t);
        AddPolygon(*top_cell_, layer, std::move(polygon));
      }
    }
  }
  // One check covers every shape of every port of the pin.
  return CheckRange("PIN " + pin.name_);
}

bool DefProcessor::RegionProc(const def::Region& region) {
  if (!HaveDesign()) return false;
  LefDefImpl::tmp_de_layer_.Clear();
  const Layer layer =
      LefDefImpl::GetOrCreateLayer(LefDefImpl::tmp_de_layer_, "REGIONS", kLayerItself);
  for (const def::Rect& r : region.rects_)
    LefDefImpl::AddBox(*top_cell_, layer, ConvertToZoruBox(r));
  // Regions all go on one REGIONS layer.
  return CheckRange("REGION " + region.name_);
}

bool DefProcessor::BlockageProc(const def::Blockage& blockage) {
  if (!HaveDesign()) return false;
  LefDefImpl::tmp_de_layer_.Clear();
  // Layer blockages go on that layer's blockage data type. Placement blockages share one
  // PLACEMENT_BLOCKAGE layer.
  const Layer layer =
      blockage.is_layer_
          ? LefDefImpl::GetOrCreateLayer(LefDefImpl::tmp_de_layer_, blockage.layer_, kBlockage)
          : LefDefImpl::GetOrCreateLayer(LefDefImpl::tmp_de_layer_, "PLACEMENT_BLOCKAGE",
                                         kLayerItself);
  for (const def::Rect& r : blockage.rects_)
    LefDefImpl::AddBox(*top_cell_, layer, ConvertToZoruBox(r));
  for (const auto& points : blockage.polygons_)
    AddPolygon(*top_cell_, layer, ConvertToZoruPolygon(points));
  return CheckRange("BLOCKAGE");
}

bool DefProcessor::FillProc(const def::Fill& fill) {
  if (!HaveDesign()) return false;
  // One instance of the fill cell, added when the cell is made: every fill
  // statement adds to the same cell.
  Cell* cell = layout_->GetOrCreateCell("FILLS", false);
  // An instance at the origin is added only when this call creates the cell. A FILLS cell that
  // already exists gets no instance here.
  if (!cell) {
    cell = layout_->GetOrCreateCell("FILLS", true);
    if (!cell) {
      Refuse("Failed to create cell for DEF FILLS.");
      return false;
    }
    builder_ = PlacementBuilder(SimpleTransformation{0, 0});
    AddPlaced(*cell);
  }
  for (const def::FillLayer& fl : fill.layers_) {
    LefDefImpl::tmp_de_layer_.Clear();
    const Layer layer = LefDefImpl::GetOrCreateLayer(LefDefImpl::tmp_de_layer_, fl.layer_, kFill);
    for (const def::Rect& r : fl.rects_) LefDefImpl::AddBox(*cell, layer, ConvertToZoruBox(r));
    for (const auto& points : fl.polygons_) AddPolygon(*cell, layer, ConvertToZoruPolygon(points));
  }
  return CheckRange("FILL");
}

}  // namespace zoru2::lef_def
