// LEF VIA statements become via cells: fixed vias with their shapes layer by
// layer, generated vias from their via rule parameters.

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "io/lef_def/lef_def_impl.h"
#include "io/lef_def/via_cut_pattern_parser.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2::lef_def {

using namespace lef;

// Callback for one LEF VIA statement. The cell is found or created under the via's name. A via
// with a via rule takes the generated path and any other via the fixed one. The callback returns
// -1 when the cell cannot be made, and otherwise returns the path's status unless the range check
// below fails.
int LefDefImpl::ViaProc(lefrCallbackType_e, lefiVia* via, lefiUserData) {
  Cell* cell = layout_->GetOrCreateCell(via->name(), true);
  if (!cell) {
    LogError("Failed to create LEF via cell '", via->name(), "'.");
    return -1;
  }
  const int status = via->hasViaRule() ? ProcGenerateVia(*via, *cell) : ProcFixedVia(*via, *cell);
  // Checked only after either path has converted its coordinates; a nonzero result fails the
  // callback even when the path returned 0.
  if (CheckRange(lefrLineNumber(), std::string("VIA ") + via->name()) != 0) return -1;
  return status;
}

int LefDefImpl::ProcFixedVia(const lefiVia& via, Cell& cell) {
  DELayer a, b;
  for (int i = 0; i < via.numLayers(); ++i) {
    // GetOrCreateLayer fills this shared member and ChooseViaLayer reads it below, so it is reset
    // for every layer of the via.
    tmp_de_layer_.Clear();
    const Layer layer = GetOrCreateLayer(tmp_de_layer_, via.layerName(i), kViaShape);
    Shapes& shapes = cell.GetShapesForWrite(layer);
    for (int r = 0; r < via.numRects(i); ++r) {
      shapes.Mutable<Box<int>>().emplace_back(
          Point<int>(MicronToDBU(via.xl(i, r)), MicronToDBU(via.yl(i, r))),
          Point<int>(MicronToDBU(via.xh(i, r)), MicronToDBU(via.yh(i, r))));
    }
    for (int p = 0; p < via.numPolygons(i); ++p) {
      const lefiGeomPolygon poly = via.getPolygon(i, p);
      std::vector<Point<int>> points;
      for (int k = 0; k < poly.numPoints; ++k)
        points.emplace_back(MicronToDBU(poly.x[k]), MicronToDBU(poly.y[k]));
      shapes.Mutable<Polygon<int>>().emplace_back(points);
    }
    ChooseViaLayer(tmp_de_layer_, a, b);
  }
  // Orders the pair so the record's first layer has the lower number.
  if (b.number_ < a.number_) std::swap(a, b);
  SetViaRecord(cell, std::move(a), std::move(b));
  return 0;
}

// Keeps up to two routing layers of a fixed via in a and b, and ignores other layer types. A
// number_ of 0 in a marks it as not yet filled. Once a is filled, the pair is first ordered so b
// has the higher number. A layer with b's number is a repeat and is skipped; any other replaces a.
void LefDefImpl::ChooseViaLayer(const DELayer& layer, DELayer& a, DELayer& b) {
  if (layer.type_ != kRouting) return;
  if (a.number_ != 0) {
    if (b.number_ < a.number_) std::swap(a, b);
    if (layer.number_ == b.number_) return;
  }
  a = layer;
}

// Keyed by the cell's address, so a second call for the same cell replaces both layers, and
// placed_ is cleared each time.
void LefDefImpl::SetViaRecord(Cell& cell, DELayer first, DELayer second) {
  DEVia& record = via_mp_[&cell];
  record.first_layer_ = std::move(first);
  record.second_layer_ = std::move(second);
  record.placed_ = false;
}

int LefDefImpl::ProcGenerateVia(const lefiVia& via, Cell& cell) {
  // A negative count places no shapes and sets no via record, yet the callback still succeeds.
  if (via.numCutRows() < 0 || via.numCutCols() < 0) {
    LogWarning("LEF via '", via.name(), "' has a negative ROWCOL; its shapes are skipped.");
    return 0;
  }
  // A ROWCOL of 0 is taken as a single cut in that direction.
  const uint32_t rows = via.numCutRows() == 0 ? 1 : static_cast<uint32_t>(via.numCutRows());
  const uint32_t cols = via.numCutCols() == 0 ? 1 : static_cast<uint32_t>(via.numCutCols());
  const double step_x = via.xCutSize() + via.xCutSpacing();
  const double step_y = via.yCutSize() + via.yCutSpacing();
  // Centres the cuts on the offset; the array spans count times step less one spacing. Example: 3
  // columns of 0.1 cuts at 0.05 spacing give step 0.15 and span 0.4, so the first cut starts 0.2
  // left of xOffset.
  const double begin_x = via.xOffset() - (cols * step_x - via.xCutSpacing()) / 2;
  const double begin_y = via.yOffset() - (rows * step_y - via.yCutSpacing()) / 2;
  const Box<double> extent(Point<double>(begin_x, begin_y),
                           Point<double>(begin_x + cols * step_x - via.xCutSpacing(),
                                         begin_y + rows * step_y - via.yCutSpacing()));
  // The cuts lie within this extent: converting its corners finds a cut
  // array that leaves the coordinate range.
  for (const Point<double>& corner : {extent.low, extent.high}) {
    MicronToDBU(corner.x);
    MicronToDBU(corner.y);
  }
  ProcViaRuleMetalShapes(via, cell, extent);

  tmp_de_layer_.Clear();
  const Layer cut_layer = GetOrCreateLayer(tmp_de_layer_, via.cutLayer(), kViaShape);
  if (via.hasCutPattern()) {
    Shapes& shapes = cell.GetShapesForWrite(cut_layer);
    ViaCutPatternParser<double> parser;
    parser.via_name_ = via.name();
    parser.pattern_ = via.cutPattern();
    parser.rows_ = rows;
    parser.cols_ = cols;
    parser.cut_size_x_ = via.xCutSize();
    parser.cut_size_y_ = via.yCutSize();
    parser.step_x_ = step_x;
    parser.step_y_ = step_y;
    parser.origin_x_ = begin_x;
    parser.origin_y_ = begin_y;
    parser.scale_ = lef_dbu_;
    parser.target_ = &shapes;
    const bool ok = parser.Start();
    // GetShapesForWrite creates the layer's store, so a pattern that placed no cut leaves no empty
    // layer behind.
    if (shapes.IsEmpty()) cell.RemoveLayer(cut_layer);
    return ok ? 0 : -1;
  }
  const Box<int> first(
      Point<int>(MicronToDBU(begin_x), MicronToDBU(begin_y)),
      Point<int>(MicronToDBU(begin_x + via.xCutSize()), MicronToDBU(begin_y + via.yCutSize())));
  if (rows == 1 && cols == 1) {
    AddBox(cell, cut_layer, first);
  } else {
    // The steps are rounded to database units once, so every copy sits a whole rounded step from
    // the first; the pattern path instead rounds each cut separately.
    const ArrayInfo array{rows, cols, Point<int>(0, MicronToDBU(step_y)),
                          Point<int>(MicronToDBU(step_x), 0)};
    cell.GetShapesForWrite(cut_layer).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
        first, Repetition(array));
  }
  return 0;
}

void LefDefImpl::ProcViaRuleMetalShapes(const lefiVia& via, Cell& cell, const Box<double>& e) {
  auto metal = [&](const char* name, double enc_x, double enc_y, double off_x, double off_y) {
    tmp_de_layer_.Clear();
    const Layer layer = GetOrCreateLayer(tmp_de_layer_, name, kViaShape);
    // The metal covers the cut extent grown by the enclosure on each side and shifted by the
    // offset. Example: extent x 0 to 0.4 with enclosure 0.05 and offset 0.01 gives -0.04 to 0.46.
    AddBox(cell, layer,
           Box<int>(Point<int>(MicronToDBU(e.low.x - enc_x + off_x),
                               MicronToDBU(e.low.y - enc_y + off_y)),
                    Point<int>(MicronToDBU(e.high.x + enc_x + off_x),
                               MicronToDBU(e.high.y + enc_y + off_y))));
    // Returned by value, so the bottom layer's copy survives the second call clearing and
    // refilling the member.
    return tmp_de_layer_;
  };
  DELayer bottom =
      metal(via.botMetalLayer(), via.xBotEnc(), via.yBotEnc(), via.xBotOffset(), via.yBotOffset());
  DELayer top =
      metal(via.topMetalLayer(), via.xTopEnc(), via.yTopEnc(), via.xTopOffset(), via.yTopOffset());
  // Bottom and top are recorded in that order, without comparing layer numbers as the fixed path
  // does.
  SetViaRecord(cell, std::move(bottom), std::move(top));
}

}  // namespace zoru2::lef_def
