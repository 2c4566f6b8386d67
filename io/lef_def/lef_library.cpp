// LEF units, layers, non-default rules and macros with their pins and
// obstructions.

#include <cmath>
#include <vector>

#include "core/log.h"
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

// A DO/BY count as an unsigned 32-bit count; false (with a WARNING) for a
// negative value or one beyond 32 bits, whose item is then skipped.
bool CheckedCount(double value, uint32_t& out) {
  if (!(value >= 0) || value >= 4294967296.0) {
    LogWarning("LEF ITERATE count ", value, " is out of range; the item is skipped.");
    return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

std::vector<Point<int>> ConvertPoints(int n, const double* x, const double* y) {
  std::vector<Point<int>> points;
  points.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i)
    points.emplace_back(LefDefImpl::MicronToDBU(x[i]), LefDefImpl::MicronToDBU(y[i]));
  return points;
}

Path<int> MakePath(std::vector<Point<int>>& points, int width) {
  unsigned count = static_cast<unsigned>(points.size());
  FilterPath(points.data(), count);
  return Path<int>(points.data(), count, width, width / 2, width / 2);
}

Box<int> ConvertBox(double xl, double yl, double xh, double yh) {
  return Box<int>(Point<int>(LefDefImpl::MicronToDBU(xl), LefDefImpl::MicronToDBU(yl)),
                  Point<int>(LefDefImpl::MicronToDBU(xh), LefDefImpl::MicronToDBU(yh)));
}

// RECT and POLYGON ITERATE: rows along y (count_a), copies along x.
bool RowArray(double num_x, double num_y, double space_x, double space_y, ArrayInfo& out) {
  uint32_t nx = 0, ny = 0;
  if (!CheckedCount(num_x, nx) || !CheckedCount(num_y, ny)) return false;
  out = ArrayInfo{ny, nx, Point<int>(0, LefDefImpl::MicronToDBU(space_y)),
                  Point<int>(LefDefImpl::MicronToDBU(space_x), 0)};
  return true;
}

}  // namespace

int LefDefImpl::UnitsProc(lefrCallbackType_e, lefiUnits* units, lefiUserData) {
  if (units && units->hasDatabase()) {
    lef_dbu_ = units->databaseNumber();
    if (std::fabs(lef_dbu_ - 1e-9) > 1e-9 && lef_dbu_ > 0) {
      layout_->SetDatabaseUnit(1.0 / lef_dbu_);
      return 0;
    }
    lef_dbu_ = 1000;
    layout_->SetDatabaseUnit(0.001);
    LogInfo("LEF database units is 0, use 1000 by default.");
    return 0;
  }
  layout_->SetDatabaseUnit(1.0 / lef_dbu_);
  LogInfo("There's no LEF units, use 1000 by default.");
  return 0;
}

int LefDefImpl::LayerProc(lefrCallbackType_e, lefiLayer* layer, lefiUserData) {
  tmp_de_layer_.Clear();
  tmp_de_layer_.type_ = StringToLayerType(layer->type());
  if (layer->hasWidth()) tmp_de_layer_.width_ = MicronToDBU(layer->width());
  if (layer->hasMinwidth()) tmp_de_layer_.min_width_ = MicronToDBU(layer->minwidth());
  if (layer->hasWireExtension())
    tmp_de_layer_.wire_extension_ = MicronToDBU(layer->wireExtension());
  if (layer->hasDirection()) tmp_de_layer_.direction_ = StringToDirection(layer->direction());
  GetOrCreateLayer(tmp_de_layer_, layer->name(), kLayerItself);
  return 0;
}

int LefDefImpl::NDRProc(lefrCallbackType_e, lefiNonDefault* rule, lefiUserData) {
  DENonDefaultRule ndr;
  for (int i = 0; i < rule->numLayers(); ++i) {
    if (!rule->hasLayerWidth(i)) continue;
    tmp_de_layer_.Clear();
    GetOrCreateLayer(tmp_de_layer_, rule->layerName(i), kLayerItself);
    const int w = MicronToDBU(rule->layerWidth(i));
    DELayer entry = tmp_de_layer_;
    entry.width_ = tmp_de_layer_.min_width_ >= w ? tmp_de_layer_.width_ : w;
    ndr.layers_[entry.number_] = std::move(entry);
  }
  ndr_mp_[rule->name()] = std::move(ndr);
  return 0;
}

int LefDefImpl::MacroBeginProc(lefrCallbackType_e, const char* name, lefiUserData) {
  current_macro_ = layout_->GetOrCreateCell(name, true);
  if (!current_macro_) {
    LogError("Failed to create LEF macro cell '", name, "'.");
    return -1;
  }
  return 0;
}

int LefDefImpl::MacroPinProc(lefrCallbackType_e, lefiPin* pin, lefiUserData) {
  if (!current_macro_) return 0;
  for (int i = 0; i < pin->numPorts(); ++i) ReadGeom(*pin->port(i), kMacroPin);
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
    ox = MicronToDBU(-macro->originX());
    oy = MicronToDBU(-macro->originY());
  }
  tmp_de_layer_.Clear();
  design_view_layer_ = GetOrCreateLayer(tmp_de_layer_, "TOP_VIEW", kLayerItself);
  const Box<int> box(Point<int>(ox, oy), Point<int>(SaturatingAdd(ox, sx), SaturatingAdd(oy, sy)));
  macro_mp_[current_macro_].box_ = box;
  AddBox(*current_macro_, design_view_layer_, box);
  return 0;
}

int LefDefImpl::MacroEndProc(lefrCallbackType_e, const char*, lefiUserData) { return 0; }

int LefDefImpl::LibraryEndProc(lefrCallbackType_e, void*, lefiUserData) { return 0; }

int LefDefImpl::ReadGeom(const lefiGeometries& geometries, DataType data_type) {
  Cell& cell = *current_macro_;
  Layer layer{0, 0};
  int width = 0;
  for (int i = 0; i < geometries.numItems(); ++i) {
    switch (geometries.itemType(i)) {
      case lefiGeomLayerE:
        tmp_de_layer_.Clear();
        layer = GetOrCreateLayer(tmp_de_layer_, geometries.getLayer(i), data_type);
        break;
      case lefiGeomWidthE:
        width = MicronToDBU(geometries.getWidth(i));
        break;
      case lefiGeomPathE: {
        const lefiGeomPath* p = geometries.getPath(i);
        std::vector<Point<int>> points = ConvertPoints(p->numPoints, p->x, p->y);
        cell.GetShapesForWrite(layer).Mutable<Path<int>>().push_back(MakePath(points, width));
        break;
      }
      case lefiGeomPathIterE:
        ProcPathIter(*geometries.getPathIter(i), width, layer);
        break;
      case lefiGeomRectE: {
        const lefiGeomRect* r = geometries.getRect(i);
        AddBox(cell, layer, ConvertBox(r->xl, r->yl, r->xh, r->yh));
        break;
      }
      case lefiGeomRectIterE: {
        const lefiGeomRectIter* r = geometries.getRectIter(i);
        ArrayInfo array;
        if (!RowArray(r->xStart, r->yStart, r->xStep, r->yStep, array)) break;
        cell.GetShapesForWrite(layer).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
            ConvertBox(r->xl, r->yl, r->xh, r->yh), Repetition(array));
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
        ArrayInfo array;
        if (!RowArray(p->xStart, p->yStart, p->xStep, p->yStep, array)) break;
        const std::vector<Point<int>> points = ConvertPoints(p->numPoints, p->x, p->y);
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
          if (!CheckedCount(v->xStart, nx) || !CheckedCount(v->yStart, ny)) break;
          builder.SetSimpleTransformation(
              SimpleTransformation{MicronToDBU(v->x), MicronToDBU(v->y)});
          builder.BuildRepetition(ArrayInfo{nx, ny, Point<int>(MicronToDBU(v->xStep), 0),
                                            Point<int>(0, MicronToDBU(v->yStep))});
          name = v->name;
        } else {
          const lefiGeomVia* v = geometries.getVia(i);
          builder.SetSimpleTransformation(
              SimpleTransformation{MicronToDBU(v->x), MicronToDBU(v->y)});
          name = v->name;
        }
        PlacementPtr placement = builder.GetPlacement();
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
  return 0;
}

void LefDefImpl::ProcPathIter(const lefiGeomPathIter& path, int width, const Layer& layer) {
  if (!(path.xStart > 0)) return;
  if (!(path.yStart >= 0) || path.xStart * path.yStart > kMaxPathCopies) {
    LogWarning("LEF PATH ITERATE with ", path.xStart, " x ", path.yStart,
               " copies is skipped (more than ", kMaxPathCopies, ").");
    return;
  }
  auto& paths = current_macro_->GetShapesForWrite(layer).Mutable<Path<int>>();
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
