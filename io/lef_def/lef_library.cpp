// LEF units, layers, non-default rules and macros with their pins and
// obstructions.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "core/log.h"
#include "io/lef_def/coord_range.h"
#include "io/lef_def/lef_def_impl.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement_builder.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/ring_clean.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2::lef_def {

using namespace lef;

namespace {

// Copies of one iterated PATH; more are refused, since each is its own path.
constexpr double kMaxPathCopies = 1e6;

// A DO/BY count as an unsigned 32-bit count. A negative count skips its item
// with a WARNING (1); a count beyond 32 bits is a range problem of the
// statement (-1); 0 when the count is usable.
int CheckedCount(double value, uint32_t& out) {
  // The negated test also catches NaN, so a NaN count is skipped like a negative one rather than
  // cast.
  if (!(value >= 0)) {
    LogWarning("LEF ITERATE count ", value, " is out of range; the item is skipped.");
    return 1;
  }
  // 4294967296 is 2^32, the first value a uint32_t cannot hold; anything below it converts.
  if (value >= 4294967296.0) {
    std::ostringstream problem;
    problem << "the ITERATE count " << value << " does not fit 32 bits";
    LefDefImpl::NoteRangeProblem(problem.str());
    return -1;
  }
  // The cast truncates a fractional count, so DO 2.7 gives 2 copies.
  out = static_cast<uint32_t>(value);
  return 0;
}

// Both counts of DO numX BY numY; 0 when both are usable.
int CheckedCounts(double num_x, double num_y, uint32_t& nx, uint32_t& ny) {
  // The y count is checked only when the x count is usable, so one item logs at most one message
  // and notes at most one range problem.
  const int x = CheckedCount(num_x, nx);
  if (x != 0) return x;
  return CheckedCount(num_y, ny);
}

// Notes a range problem when the copies of extent, stepped nx times by
// step_x and ny times by step_y, leave the coordinate range.
void CheckArrayExtent(const Box<int>& extent, uint32_t nx, uint32_t ny, int step_x, int step_y) {
  // Each axis is tested on its own, so both the row count with its step and the column count with
  // its step must keep the stepped extent inside the coordinate range.
  if (ArrayAxisFits(extent.low.x, extent.high.x, nx, step_x) &&
      ArrayAxisFits(extent.low.y, extent.high.y, ny, step_y))
    return;
  std::ostringstream problem;
  problem << "DO " << nx << " BY " << ny << " STEP " << step_x << " " << step_y
          << " (database units) reaches beyond the 32-bit coordinate range";
  LefDefImpl::NoteRangeProblem(problem.str());
}

std::vector<Point<int>> ConvertPoints(int n, const double* x, const double* y) {
  std::vector<Point<int>> points;
  // A negative n reserves nothing and the loop below never runs, so it yields an empty point list.
  points.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i)
    points.emplace_back(LefDefImpl::MicronToDBU(x[i]), LefDefImpl::MicronToDBU(y[i]));
  return points;
}

Box<int> PointsExtent(const std::vector<Point<int>>& points) {
  // An empty point list gives a default Box instead of reading front() of an empty vector.
  if (points.empty()) return Box<int>();
  Box<int> box(points.front(), points.front());
  for (const Point<int>& p : points) {
    box.low.x = std::min(box.low.x, p.x);
    box.low.y = std::min(box.low.y, p.y);
    box.high.x = std::max(box.high.x, p.x);
    box.high.y = std::max(box.high.y, p.y);
  }
  return box;
}

Path<int> MakePath(std::vector<Point<int>>& points, int width) {
  unsigned count = static_cast<unsigned>(points.size());
  // FilterPath works on the points in place, and the Path is built from count after it returns.
  FilterPath(points.data(), count);
  // Both end extensions are half the width, truncated: width 101 gives 50 at each end.
  return Path<int>(points.data(), count, width, width / 2, width / 2);
}

Box<int> ConvertBox(double xl, double yl, double xh, double yh) {
  return Box<int>(Point<int>(LefDefImpl::MicronToDBU(xl), LefDefImpl::MicronToDBU(yl)),
                  Point<int>(LefDefImpl::MicronToDBU(xh), LefDefImpl::MicronToDBU(yh)));
}

// RECT and POLYGON ITERATE of extent: rows along y (count_a), copies along
// x. 0 when the array is usable, 1 to skip the item, -1 for a range problem.
int RowArray(double num_x, double num_y, double space_x, double space_y, const Box<int>& extent,
             ArrayInfo& out) {
  uint32_t nx = 0, ny = 0;
  const int counts = CheckedCounts(num_x, num_y, nx, ny);
  if (counts != 0) return counts;
  const int step_x = LefDefImpl::MicronToDBU(space_x);
  const int step_y = LefDefImpl::MicronToDBU(space_y);
  CheckArrayExtent(extent, nx, ny, step_x, step_y);
  // Any range problem noted so far for this statement, whether from the step conversions or from
  // CheckArrayExtent, makes the item fail with -1.
  if (!LefDefImpl::range_problem_.empty()) return -1;
  // The first count and step run along y and the second along x. DO 3 BY 2 STEP 0.5 1 at 1000
  // units per micron gives ArrayInfo{2, 3, (0,1000), (500,0)}.
  out = ArrayInfo{ny, nx, Point<int>(0, step_y), Point<int>(step_x, 0)};
  return 0;
}

// The keyword of a geometry item, for messages.
const char* ItemName(lefiGeomEnum kind) {
  // This gives the statement name that CheckRange puts in its error message for a failing geometry
  // item.
  switch (kind) {
    case lefiGeomLayerE:
      return "LAYER";
    case lefiGeomWidthE:
      return "WIDTH";
    case lefiGeomPathE:
      return "PATH";
    case lefiGeomPathIterE:
      return "PATH ITERATE";
    case lefiGeomRectE:
      return "RECT";
    case lefiGeomRectIterE:
      return "RECT ITERATE";
    case lefiGeomPolygonE:
      return "POLYGON";
    case lefiGeomPolygonIterE:
      return "POLYGON ITERATE";
    case lefiGeomViaE:
      return "VIA";
    case lefiGeomViaIterE:
      return "VIA ITERATE";
    default:
      return "geometry";
  }
}

}  // namespace

int LefDefImpl::UnitsProc(lefrCallbackType_e, lefiUnits* units, lefiUserData) {
  if (units && units->hasDatabase()) {
    lef_dbu_ = units->databaseNumber();
    // The branch is taken only when lef_dbu_ exceeds 2e-9. Zero, negative and tiny values fall
    // through to the 1000 units-per-micron fallback below.
    if (std::fabs(lef_dbu_ - 1e-9) > 1e-9 && lef_dbu_ > 0) {
      // A unit the layout refuses would leave every coordinate scaled by a
      // factor the layout does not say.
      if (layout_->SetDatabaseUnit(1.0 / lef_dbu_) != 0) {
        LogError("LEF file ", lef_file_, " line ", lefrLineNumber(), ": UNITS DATABASE MICRONS ",
                 lef_dbu_, " gives a database unit smaller than the layout can hold.");
        return -1;
      }
      return 0;
    }
    // The fallback uses 1000 database units per micron, which is a layout unit of 0.001 micron.
    lef_dbu_ = 1000;
    layout_->SetDatabaseUnit(0.001);
    LogInfo("LEF database units is 0, use 1000 by default.");
    return 0;
  }
  // Without a DATABASE statement, the layout unit comes from whatever lef_dbu_ already holds.
  layout_->SetDatabaseUnit(1.0 / lef_dbu_);
  LogInfo("There's no LEF units, use 1000 by default.");
  return 0;
}

int LefDefImpl::LayerProc(lefrCallbackType_e, lefiLayer* layer, lefiUserData) {
  // Clearing matters because GetOrCreateLayer stores the record as given for a new name. Without
  // it, attributes of the previous layer would be stored with this one.
  tmp_de_layer_.Clear();
  tmp_de_layer_.type_ = StringToLayerType(layer->type());
  if (layer->hasWidth()) tmp_de_layer_.width_ = MicronToDBU(layer->width());
  if (layer->hasMinwidth()) tmp_de_layer_.min_width_ = MicronToDBU(layer->minwidth());
  if (layer->hasWireExtension())
    tmp_de_layer_.wire_extension_ = MicronToDBU(layer->wireExtension());
  if (layer->hasDirection()) tmp_de_layer_.direction_ = StringToDirection(layer->direction());
  // The range check comes before the layer is registered, so a layer with a saturated WIDTH or
  // other value never enters the layer table and the LEF read fails.
  if (CheckRange(lefrLineNumber(), std::string("LAYER ") + layer->name()) != 0) return -1;
  tmp_de_layer_.lef_defined_ = true;
  GetOrCreateLayer(tmp_de_layer_, layer->name(), kLayerItself);
  // A name met before its LAYER statement (in a via) is defined now too.
  layer_name_mp_.find(layer->name())->second.lef_defined_ = true;
  return 0;
}

int LefDefImpl::NDRProc(lefrCallbackType_e, lefiNonDefault* rule, lefiUserData) {
  DENonDefaultRule ndr;
  for (int i = 0; i < rule->numLayers(); ++i) {
    if (!rule->hasLayerWidth(i)) continue;
    // Each layer starts from a cleared record, so a name new to the table is stored without
    // another layer's attributes.
    tmp_de_layer_.Clear();
    GetOrCreateLayer(tmp_de_layer_, rule->layerName(i), kLayerItself);
    const int w = MicronToDBU(rule->layerWidth(i));
    DELayer entry = tmp_de_layer_;
    // The rule's width replaces the layer's default width unless the layer's minimum width is at
    // least the rule width. For example, with min_width 100 and a rule width of 80, the layer's
    // width_ is kept.
    entry.width_ = tmp_de_layer_.min_width_ >= w ? tmp_de_layer_.width_ : w;
    // Entries are keyed by layer number, so a layer listed twice in one rule keeps its last width.
    ndr.layers_[entry.number_] = std::move(entry);
  }
  // The check runs once after all layers, so a range problem in any layer width drops the whole
  // rule. A rule with a repeated name replaces the stored one.
  if (CheckRange(lefrLineNumber(), std::string("NONDEFAULTRULE ") + rule->name()) != 0) return -1;
  ndr_mp_[rule->name()] = std::move(ndr);
  return 0;
}

int LefDefImpl::MacroBeginProc(lefrCallbackType_e, const char* name, lefiUserData) {
  const std::string place = "LEF file " + lef_file_ + " line " + std::to_string(lefrLineNumber());
  // emplace keeps the first place recorded for a name, so a repeated name leaves is_new false and
  // first pointing at the original definition.
  const auto [first, is_new] = macro_defined_at_.emplace(name, place);
  if (!is_new) {
    // Two definitions merged into one cell would draw a macro that neither
    // describes. The first one stands, as a library search finds it first;
    // the later one is read past with its pins and obstructions.
    LogWarning(place, ": MACRO '", name, "' is defined again; the definition in ", first->second,
               " is used and this one is ignored.");
    // A null current_macro_ turns the pin, obstruction and SIZE callbacks into no-ops until the
    // next MACRO begins.
    current_macro_ = nullptr;
    return 0;
  }
  current_macro_ = layout_->GetOrCreateCell(name, true);
  if (!current_macro_) {
    LogError("Failed to create LEF macro cell '", name, "'.");
    return -1;
  }
  return 0;
}

int LefDefImpl::MacroPinProc(lefrCallbackType_e, lefiPin* pin, lefiUserData) {
  // The ports are read in order, and the first port with a range problem stops the pin and fails
  // the read.
  if (!current_macro_) return 0;
  for (int i = 0; i < pin->numPorts(); ++i)
    if (ReadGeom(*pin->port(i), kMacroPin) != 0) return -1;
  return 0;
}

int LefDefImpl::MacroObsProc(lefrCallbackType_e, lefiObstruction* obs, lefiUserData) {
  if (!current_macro_) return 0;
  return ReadGeom(*obs->geometries(), kObstruction);
}

int LefDefImpl::MacroProc(lefrCallbackType_e, lefiMacro* macro, lefiUserData) {
  if (!current_macro_ || !macro->hasSize()) return 0;
  const int sx = MicronToDBU(macro->sizeX());
  const int sy = MicronToDBU(macro->sizeY());
  int ox = 0, oy = 0;
  if (macro->hasOrigin()) {
    // The origin is negated so the box starts at minus the ORIGIN. ORIGIN 1 2 SIZE 10 20 at 1000
    // units per micron gives the box (-1000,-2000) to (9000,18000).
    ox = MicronToDBU(-macro->originX());
    oy = MicronToDBU(-macro->originY());
  }
  // The sums are formed in 64 bits because ox + sx in int could overflow before the range test
  // sees it.
  if (!FitsCoord(int64_t{ox} + sx) || !FitsCoord(int64_t{oy} + sy))
    NoteRangeProblem("ORIGIN and SIZE reach beyond the 32-bit coordinate range");
  if (CheckRange(lefrLineNumber(), "MACRO " + current_macro_->GetName() + " SIZE") != 0) return -1;
  tmp_de_layer_.Clear();
  // Every macro's outline box goes onto the one TOP_VIEW layer, whose number is fixed by its first
  // use.
  design_view_layer_ = GetOrCreateLayer(tmp_de_layer_, "TOP_VIEW", kLayerItself);
  const Box<int> box(Point<int>(ox, oy), Point<int>(ox + sx, oy + sy));
  macro_mp_[current_macro_].box_ = box;
  AddBox(*current_macro_, design_view_layer_, box);
  return 0;
}

int LefDefImpl::MacroEndProc(lefrCallbackType_e, const char*, lefiUserData) { return 0; }

int LefDefImpl::LibraryEndProc(lefrCallbackType_e, void*, lefiUserData) { return 0; }

int LefDefImpl::ReadGeom(const lefiGeometries& geometries, DataType data_type) {
  GeomState state;
  for (int i = 0; i < geometries.numItems(); ++i) {
    ReadGeomItem(geometries, i, data_type, state);
    // The check runs after every item, so the error names the item whose conversion saturated, and
    // the read stops at that item.
    if (CheckRange(geometries.itemLine(i), ItemName(geometries.itemType(i))) != 0) return -1;
  }
  return 0;
}

void LefDefImpl::ReadGeomItem(const lefiGeometries& geometries, int i, DataType data_type,
                              GeomState& state) {
  Cell& cell = *current_macro_;
  // This is a reference to state.layer, so after a LAYER item every later shape uses the new
  // layer.
  const Layer& layer = state.layer;
  switch (geometries.itemType(i)) {
    case lefiGeomLayerE:
      // A LAYER starts again from that layer's default WIDTH; a WIDTH
      // statement holds until the next WIDTH or LAYER.
      tmp_de_layer_.Clear();
      state.layer = GetOrCreateLayer(tmp_de_layer_, geometries.getLayer(i), data_type);
      state.width = tmp_de_layer_.width_;
      break;
    case lefiGeomWidthE:
      state.width = MicronToDBU(geometries.getWidth(i));
      break;
    case lefiGeomPathE: {
      const lefiGeomPath* p = geometries.getPath(i);
      std::vector<Point<int>> points = ConvertPoints(p->numPoints, p->x, p->y);
      // A path with a saturated point is not added. ReadGeom then reports the problem and fails.
      if (!range_problem_.empty()) break;
      cell.GetShapesForWrite(layer).Mutable<Path<int>>().push_back(MakePath(points, state.width));
      break;
    }
    case lefiGeomPathIterE:
      ProcPathIter(*geometries.getPathIter(i), state.width, layer);
      break;
    case lefiGeomRectE: {
      const lefiGeomRect* r = geometries.getRect(i);
      // The box is built without a check here. A saturated corner is noted by MicronToDBU and
      // reported by ReadGeom right after this item.
      AddBox(cell, layer, ConvertBox(r->xl, r->yl, r->xh, r->yh));
      break;
    }
    case lefiGeomRectIterE: {
      const lefiGeomRectIter* r = geometries.getRectIter(i);
      const Box<int> box = ConvertBox(r->xl, r->yl, r->xh, r->yh);
      ArrayInfo array;
      // A skipped (1) or out-of-range (-1) array adds nothing. In the -1 case ReadGeom then fails
      // the read.
      if (RowArray(r->xStart, r->yStart, r->xStep, r->yStep, box, array) != 0) break;
      cell.GetShapesForWrite(layer).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
          box, Repetition(array));
      break;
    }
    case lefiGeomPolygonE: {
      const lefiGeomPolygon* p = geometries.getPolygon(i);
      const std::vector<Point<int>> points = ConvertPoints(p->numPoints, p->x, p->y);
      cell.GetShapesForWrite(layer).Mutable<Polygon<int>>().emplace_back(points);
      break;
    }
    case lefiGeomPolygonIterE: {
      const lefiGeomPolygonIter* p = geometries.getPolygonIter(i);
      const std::vector<Point<int>> points = ConvertPoints(p->numPoints, p->x, p->y);
      ArrayInfo array;
      // The array extent is the bounding box of the polygon's converted points, so the range test
      // covers the polygon's actual span.
      if (RowArray(p->xStart, p->yStart, p->xStep, p->yStep, PointsExtent(points), array) != 0)
        break;
      cell.GetShapesForWrite(layer).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
          Polygon<int>(points), Repetition(array));
      break;
    }
    case lefiGeomViaE:
    case lefiGeomViaIterE: {
      const bool iterated = geometries.itemType(i) == lefiGeomViaIterE;
      PlacementBuilder builder;
      std::string name;
      if (iterated) {
        const lefiGeomViaIter* v = geometries.getViaIter(i);
        uint32_t nx = 0, ny = 0;
        if (CheckedCounts(v->xStart, v->yStart, nx, ny) != 0) break;
        const Point<int> at(MicronToDBU(v->x), MicronToDBU(v->y));
        const int step_x = MicronToDBU(v->xStep);
        const int step_y = MicronToDBU(v->yStep);
        // A via is placed at a point, so the extent tested is the single point at.
        CheckArrayExtent(Box<int>(at, at), nx, ny, step_x, step_y);
        if (!range_problem_.empty()) break;
        builder.SetSimpleTransformation(SimpleTransformation{at.x, at.y});
        // Unlike RowArray, the first count and step here run along x and the second along y.
        builder.BuildRepetition(ArrayInfo{nx, ny, Point<int>(step_x, 0), Point<int>(0, step_y)});
        name = v->name;
      } else {
        const lefiGeomVia* v = geometries.getVia(i);
        builder.SetSimpleTransformation(SimpleTransformation{MicronToDBU(v->x), MicronToDBU(v->y)});
        name = v->name;
      }
      PlacementPtr placement = builder.GetPlacement();
      // A null result means the via is not defined yet. The use then waits in macro_unbound_via_
      // under the via's name until BoundMacroVia places it.
      Cell* via = layout_->GetOrCreateCell(name, false);
      if (via) {
        via_mp_[via].placed_ = true;
        AddInstance(cell, *via, std::move(placement));
      } else {
        macro_unbound_via_[name].via_uses_.emplace_back(&cell, std::move(placement));
      }
      break;
    }
    default:
      break;
  }
}

void LefDefImpl::ProcPathIter(const lefiGeomPathIter& path, int width, const Layer& layer) {
  // Zero, negative or NaN x counts produce no copies and skip the item without a message.
  if (!(path.xStart > 0)) return;
  if (!(path.yStart >= 0)) {
    LogWarning("LEF PATH ITERATE with ", path.xStart, " x ", path.yStart,
               " copies is skipped (more than ", kMaxPathCopies, ").");
    return;
  }
  // The copies lie between the first and the last one on each axis: when
  // both ends convert, every copy does.
  const double last_i = std::ceil(path.xStart) - 1;
  const double last_j = std::ceil(path.yStart) - 1;
  for (int k = 0; k < path.numPoints; ++k) {
    // These conversions are done only for the range problem they may note, and their results are
    // discarded. Using the same fma as the loop means the check sees exactly the coordinates the
    // loop will produce.
    MicronToDBU(path.x[k]);
    MicronToDBU(path.y[k]);
    MicronToDBU(std::fma(last_i, path.xStep, path.x[k]));
    MicronToDBU(std::fma(last_j, path.yStep, path.y[k]));
  }
  if (!range_problem_.empty()) return;
  // The limit applies to the product of the counts, so 1000 x 1001 copies are refused while 1000 x
  // 1000 are drawn.
  if (path.xStart * path.yStart > kMaxPathCopies) {
    LogWarning("LEF PATH ITERATE with ", path.xStart, " x ", path.yStart,
               " copies is skipped (more than ", kMaxPathCopies, ").");
    return;
  }
  auto& paths = current_macro_->GetShapesForWrite(layer).Mutable<Path<int>>();
  // Each copy becomes its own Path with the current WIDTH. A yStart of 0 runs the inner loop zero
  // times and adds nothing.
  for (double i = 0; i < path.xStart; ++i) {
    for (double j = 0; j < path.yStart; ++j) {
      std::vector<Point<int>> points;
      points.reserve(static_cast<size_t>(std::max(path.numPoints, 0)));
      for (int k = 0; k < path.numPoints; ++k) {
        points.emplace_back(MicronToDBU(std::fma(i, path.xStep, path.x[k])),
                            MicronToDBU(std::fma(j, path.yStep, path.y[k])));
      }
      paths.push_back(MakePath(points, width));
    }
  }
}

}  // namespace zoru2::lef_def
