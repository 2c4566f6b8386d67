// DEF vias, styles, non-default rules and the routing of nets and special
// nets: every segment is its own shape on the ".NET" or ".SNET" layer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/log.h"
#include "io/lef_def/coord_range.h"
#include "io/lef_def/def_processor.h"
#include "io/lef_def/lef_def_impl.h"
#include "io/lef_def/via_cut_pattern_parser.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/repetition.h"
#include "model/ring_clean.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2::lef_def {

namespace def = parser::def;

namespace {

// Clears the shared LefDefImpl::tmp_de_layer_ and hands it out as the record for GetOrCreateLayer
// to fill. Callers read the filled record back through tmp_de_layer_, so they must copy it before
// the next Scratch() call wipes it.
DELayer& Scratch() {
  LefDefImpl::tmp_de_layer_.Clear();
  return LefDefImpl::tmp_de_layer_;
}

// A DO/BY or ROWCOL count from the file; false (with a WARNING) for a
// negative one, whose item is then skipped.
bool CountOk(int64_t value, const char* what, const std::string& name) {
  if (value >= 0) return true;
  LogWarning("DEF ", what, " count ", value, " of '", name, "' is negative; the item is skipped.");
  return false;
}

}  // namespace

// ---- vias -------------------------------------------------------------------

int64_t DefProcessor::GetViaRows(const def::Via& via) {
  // A count of 0 is read as one row, or one column below. Negative counts pass through unchanged;
  // ProcGenerateVia turns them away with CountOk before it draws any shape.
  return via.rule_.rows_ == 0 ? 1 : via.rule_.rows_;
}
int64_t DefProcessor::GetViaCols(const def::Via& via) {
  return via.rule_.cols_ == 0 ? 1 : via.rule_.cols_;
}
// Half the width of the cut array: cols cuts plus the cols - 1 gaps between them, rounded toward
// minus infinity. For example, 3 cuts of 100 with spacing 50 span 400, giving 200, and a span of
// -5 gives -3 rather than -2.
int64_t DefProcessor::GetViaHalfWidth(const def::Via& via) {
  const int64_t cols = GetViaCols(via);
  const int64_t full =
      cols * via.rule_.cut_size_x_ + (cols - 1) * int64_t{via.rule_.cut_spacing_x_};
  return full >= 0 ? full / 2 : -((-full + 1) / 2);  // rounded down
}
int64_t DefProcessor::GetViaHalfHeight(const def::Via& via) {
  const int64_t rows = GetViaRows(via);
  const int64_t full =
      rows * via.rule_.cut_size_y_ + (rows - 1) * int64_t{via.rule_.cut_spacing_y_};
  return full >= 0 ? full / 2 : -((-full + 1) / 2);
}
// The array is centred on the rule's origin, or on 0 without one. With the 400-wide array above
// and no origin, the first cut begins at x = -200.
int64_t DefProcessor::GetViaCutBeginX(const def::Via& via) {
  return (via.rule_.has_origin_ ? via.rule_.origin_x_ : 0) - GetViaHalfWidth(via);
}
int64_t DefProcessor::GetViaCutBeginY(const def::Via& via) {
  return (via.rule_.has_origin_ ? via.rule_.origin_y_ : 0) - GetViaHalfHeight(via);
}
// The distance from one cut's start to the next, 100 + 50 = 150 for the array above.
int64_t DefProcessor::GetViaCutStepX(const def::Via& via) {
  return int64_t{via.rule_.cut_size_x_} + via.rule_.cut_spacing_x_;
}
int64_t DefProcessor::GetViaCutStepY(const def::Via& via) {
  return int64_t{via.rule_.cut_size_y_} + via.rule_.cut_spacing_y_;
}

// Fills the via's cell from the rule parameters or from the listed shapes. CheckRange runs after
// either, so a value outside the coordinate range that was noted during the fill fails the via
// even when the fill returned true.
bool DefProcessor::ViaProc(const def::Via& via) {
  Cell* cell = layout_->GetOrCreateCell(via.name_, true);
  if (!cell) {
    Refuse("Failed to create DEF via cell '" + via.name_ + "'.");
    return false;
  }
  const bool ok = via.has_via_rule_ ? ProcGenerateVia(via, *cell) : ProcFixedVia(via, *cell);
  if (!CheckRange("VIA " + via.name_)) return false;
  return ok;
}

bool DefProcessor::ProcFixedVia(const def::Via& via, Cell& cell) {
  DELayer a, b;
  // Each shape goes on its layer's .VIA data type. After each shape, ChooseViaLayer is given the
  // record that GetOrCreateLayer just filled, so it can update the two layers kept in a and b.
  for (const def::ViaShape& shape : via.shapes_) {
    const Layer layer = LefDefImpl::GetOrCreateLayer(Scratch(), shape.layer_, kViaShape);
    if (shape.is_rect_) {
      LefDefImpl::AddBox(cell, layer, ConvertToZoruBox(shape.rect_));
    } else {
      AddPolygon(cell, layer, ConvertToZoruPolygon(shape.points_));
    }
    LefDefImpl::ChooseViaLayer(LefDefImpl::tmp_de_layer_, a, b);
  }
  // SetViaRecord receives the pair ordered by layer number, lower first; ProcNetVia later matches
  // a wire's layer against either of them.
  if (b.number_ < a.number_) std::swap(a, b);
  LefDefImpl::SetViaRecord(cell, std::move(a), std::move(b));
  return true;
}

bool DefProcessor::ProcViaRuleMetalShapes(const def::Via& via, Cell& cell) {
  const def::ViaRuleParams& r = via.rule_;
  const int64_t left = GetViaCutBeginX(via);
  const int64_t bottom = GetViaCutBeginY(via);
  // The metal extent is the cut array itself, cols steps less the spacing after the last cut. For
  // example, -200 + 3 * 150 - 50 = 200, which mirrors the -200 on the other side.
  const int64_t right = left + GetViaCols(via) * GetViaCutStepX(via) - r.cut_spacing_x_;
  const int64_t top = bottom + GetViaRows(via) * GetViaCutStepY(via) - r.cut_spacing_y_;
  // The cuts lie within this extent: converting its corners finds a cut
  // array that leaves the coordinate range.
  for (const int64_t v : {left, bottom, right, top}) MicronToDBU(static_cast<double>(v));
  // Draws one enclosure box: the cut extent grown by the enclosure on each side and shifted by the
  // offset only when the rule has one. With left -200, enclosure 10 and offset 5, its x runs from
  // -205 to 215. It returns a copy of the layer record because the next Scratch() clears the
  // shared one.
  auto metal = [&](const std::string& name, int64_t enc_x, int64_t enc_y, int64_t off_x,
                   int64_t off_y) {
    const Layer layer = LefDefImpl::GetOrCreateLayer(Scratch(), name, kViaShape);
    if (!r.has_offset_) off_x = off_y = 0;
    LefDefImpl::AddBox(
        cell, layer,
        Box<int>(Point<int>(MicronToDBU(left - enc_x + off_x), MicronToDBU(bottom - enc_y + off_y)),
                 Point<int>(MicronToDBU(right + enc_x + off_x), MicronToDBU(top + enc_y + off_y))));
    return LefDefImpl::tmp_de_layer_;
  };
  DELayer lower = metal(r.bottom_layer_, r.bottom_enclosure_x_, r.bottom_enclosure_y_,
                        r.bottom_offset_x_, r.bottom_offset_y_);
  DELayer upper =
      metal(r.top_layer_, r.top_enclosure_x_, r.top_enclosure_y_, r.top_offset_x_, r.top_offset_y_);
  LefDefImpl::SetViaRecord(cell, std::move(lower), std::move(upper));
  return true;
}

bool DefProcessor::ProcGenerateVia(const def::Via& via, Cell& cell) {
  const def::ViaRuleParams& r = via.rule_;
  // A negative count leaves the via cell without shapes but is not a failure: ViaProc still checks
  // the range and the import goes on.
  if (!CountOk(r.rows_, "ROWCOL", via.name_) || !CountOk(r.cols_, "ROWCOL", via.name_)) return true;
  ProcViaRuleMetalShapes(via, cell);
  const Layer cut_layer = LefDefImpl::GetOrCreateLayer(Scratch(), r.cut_layer_, kViaShape);
  const int64_t begin_x = GetViaCutBeginX(via);
  const int64_t begin_y = GetViaCutBeginY(via);
  // CountOk and the 0-as-1 rule make both counts at least 1 before the unsigned casts.
  const uint32_t rows = static_cast<uint32_t>(GetViaRows(via));
  const uint32_t cols = static_cast<uint32_t>(GetViaCols(via));
  // With a cut pattern, the parser decides which positions of the rows x cols grid hold a cut and
  // writes them straight into the cut layer's shapes, using dbu_factor_ as its scale.
  if (!r.pattern_.empty()) {
    // The pattern parser works in DEF units of 32 bits.
    for (const int64_t v : {GetViaCutStepX(via), GetViaCutStepY(via), begin_x, begin_y}) {
      if (v < INT32_MIN || v > INT32_MAX) {
        LogWarning("DEF via '", via.name_,
                   "' has a cut array beyond 32 bits; its cuts are skipped.");
        return true;
      }
    }
    Shapes& shapes = cell.GetShapesForWrite(cut_layer);
    ViaCutPatternParser<int> parser;
    parser.via_name_ = via.name_;
    parser.pattern_ = r.pattern_;
    parser.rows_ = rows;
    parser.cols_ = cols;
    parser.cut_size_x_ = r.cut_size_x_;
    parser.cut_size_y_ = r.cut_size_y_;
    parser.step_x_ = static_cast<int>(GetViaCutStepX(via));
    parser.step_y_ = static_cast<int>(GetViaCutStepY(via));
    parser.origin_x_ = static_cast<int>(begin_x);
    parser.origin_y_ = static_cast<int>(begin_y);
    parser.scale_ = dbu_factor_;
    parser.target_ = &shapes;
    const bool ok = parser.Start();
    // A pattern that leaves out every cut would otherwise leave an empty cut layer in the cell.
    if (shapes.IsEmpty()) cell.RemoveLayer(cut_layer);
    return ok;
  }
  // Without a pattern every grid position holds a cut: the first box starts at the array's lower
  // left corner and the rest repeat it.
  const Box<int> first(
      Point<int>(MicronToDBU(begin_x), MicronToDBU(begin_y)),
      Point<int>(MicronToDBU(begin_x + r.cut_size_x_), MicronToDBU(begin_y + r.cut_size_y_)));
  if (rows == 1 && cols == 1) {
    LefDefImpl::AddBox(cell, cut_layer, first);
  } else {
    // The rows count is paired with the y step and the cols count with the x step. So a 2 x 3
    // array with a step of 150 repeats the first cut at x offsets 0, 150 and 300 and y offsets 0
    // and 150.
    const ArrayInfo array{rows, cols, Point<int>(0, MicronToDBU(GetViaCutStepY(via))),
                          Point<int>(MicronToDBU(GetViaCutStepX(via)), 0)};
    cell.GetShapesForWrite(cut_layer).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
        first, Repetition(array));
  }
  return true;
}

// ---- styles and rules -----------------------------------------------------------

bool DefProcessor::StyleProc(const def::Style& style) {
  // A style of fewer than two points is not stored, so wires naming its number fall back to plain
  // paths. A later style with the same number replaces the earlier one.
  if (style.points_.size() > 1) styles_[static_cast<uint32_t>(style.number_)] = style.points_;
  return true;
}

// Builds the rule's widths keyed by layer number. Layers without a width are left out, so
// CalculateNdrWidth gives wires on them the layer's default width.
bool DefProcessor::NonDefaultRuleProc(const def::NonDefaultRule& rule) {
  DENonDefaultRule ndr;
  for (const def::NdrLayer& layer : rule.layers_) {
    if (!layer.has_width_) continue;
    LefDefImpl::GetOrCreateLayer(Scratch(), layer.layer_, kLayerItself);
    const int w = MicronToDBU(layer.width_);
    DELayer entry = LefDefImpl::tmp_de_layer_;
    // A rule width not above the layer's min_width_ keeps the layer's own width. For example, with
    // min_width_ 100, a rule width of 80 gives the layer width and 120 gives 120.
    entry.width_ = entry.min_width_ >= w ? entry.width_ : w;
    ndr.layers_[entry.number_] = std::move(entry);
  }
  // A rule holding a value outside the coordinate range is reported and not stored, so nets naming
  // it route with default widths. A stored rule replaces any earlier rule of the same name.
  if (!CheckRange("NONDEFAULTRULE " + rule.name_)) return false;
  LefDefImpl::ndr_mp_[rule.name_] = std::move(ndr);
  return true;
}

// ---- nets ---------------------------------------------------------------------

void* DefProcessor::NetNameProc(const def::Net& net, uint64_t) { return NetNameProc(net); }

// The copy in net_ stays valid after the parser's net is gone, and its address is the handle that
// RoutingWireProc casts back to a def::Net.
void* DefProcessor::NetNameProc(const def::Net& net) {
  net_ = net;
  // A net's rule holds for that net only.
  net_rule_ = nullptr;
  return &net_;
}

// An unknown rule name is not an error: net_rule_ becomes null and the net's wires take the
// layers' default widths.
bool DefProcessor::NetNDRProc(const std::string& rule, void*) {
  const auto it = LefDefImpl::ndr_mp_.find(rule);
  net_rule_ = it == LefDefImpl::ndr_mp_.end() ? nullptr : &it->second;
  return true;
}

bool DefProcessor::EndNetsProc() {
  net_rule_ = nullptr;
  return true;
}

// Routes every subnet of a regular net. Each subnet uses its own rule, and uses none when it names
// no rule or an unknown one; it does not fall back to the net's rule. net_rule_ is restored
// afterwards, and one CheckRange covers all the subnets.
bool DefProcessor::NetProc(const def::Net& net, void* handle) {
  if (!handle) {
    Refuse("cur_net is nullptr.");
    return false;
  }
  if (!HaveDesign()) return false;
  const DENonDefaultRule* saved = net_rule_;
  for (const def::SubNet& subnet : net.subnets_) {
    const auto it = LefDefImpl::ndr_mp_.find(subnet.nondefault_rule_);
    net_rule_ =
        subnet.nondefault_rule_.empty() || it == LefDefImpl::ndr_mp_.end() ? nullptr : &it->second;
    for (const def::RoutingWire& wire : subnet.wires_) ProcRoutingPoints(wire, false, net);
  }
  net_rule_ = saved;
  return CheckRange("NET " + net.name_);
}

bool DefProcessor::RoutingWireProc(const def::RoutingWire& wire, bool special, void* handle) {
  if (!handle) {
    Refuse("in_net is nullptr.");
    return false;
  }
  if (!HaveDesign()) return false;
  // The handle is the net_ address that NetNameProc returned.
  const def::Net& net = *static_cast<const def::Net*>(handle);
  if (!special) {
    ProcRoutingPoints(wire, false, net);
    return CheckRange("NET " + net.name_);
  }
  // Special wires take four forms: a polygon or a rectangle drawn as given on the .SNET layer, a
  // via placed at its points, or a routed path. A rectangle with fewer than two points draws
  // nothing.
  if (wire.is_polygon_) {
    const Layer layer = LefDefImpl::GetOrCreateLayer(Scratch(), wire.layer_, kSpecialNet);
    AddPolygon(*top_cell_, layer, ConvertToZoruPolygon(wire.points_));
  } else if (wire.is_rect_) {
    const Layer layer = LefDefImpl::GetOrCreateLayer(Scratch(), wire.layer_, kSpecialNet);
    if (wire.points_.size() >= 2)
      LefDefImpl::AddBox(*top_cell_, layer, ConvertToZoruBox(wire.points_[0], wire.points_[1]));
  } else if (wire.is_via_) {
    ProcSpecialVia(wire, net);
  } else {
    ProcRoutingPoints(wire, true, net);
  }
  return CheckRange("SPECIALNET " + net.name_);
}

// The via is looked up by the wire's layer_ field, which holds the via name here. Marking it
// placed keeps its cell through ClearUnPlacedCell, and each point gets one instance with the
// wire's orientation.
void DefProcessor::ProcSpecialVia(const def::RoutingWire& wire, const def::Net& net) {
  Cell* via = layout_->GetOrCreateCell(wire.layer_, false);
  if (!via) {
    LogWarningLocated("Failed to find via cell '" + wire.layer_ + "' for snet '" + net.name_ +
                      "'.");
    return;
  }
  LefDefImpl::via_mp_[via].placed_ = true;
  for (const def::Point& p : wire.points_) {
    builder_ = PlacementBuilder(GetPlacement(static_cast<def::Orient>(wire.via_orient_), Box<int>(),
                                             Point<int>(MicronToDBU(p.x_), MicronToDBU(p.y_))));
    AddPlaced(*via);
  }
}

void DefProcessor::ProcRoutingPoints(const def::RoutingWire& wire, bool special,
                                     const def::Net& net) {
  // Segments are drawn in the top cell. A special wire has its own width; a regular wire starts
  // from the layer's width, which CalculateNdrWidth may replace for each segment.
  Layer layer = LefDefImpl::GetOrCreateLayer(Scratch(), wire.layer_, special ? kSpecialNet : kNet);
  DEWire w;
  w.layer_ = LefDefImpl::tmp_de_layer_;
  w.width_ = special ? MicronToDBU(wire.width_) : w.layer_.width_;
  bool first = true;
  // The first plain point only sets the start, and each later point draws a segment from the
  // previous one. Vias in between may move w and layer to another routing layer for the segments
  // and rectangles that follow.
  for (const def::RoutingPoint& p : wire.routing_points_) {
    if (p.is_rect_) {
      // The rectangle is relative to the last point.
      const int64_t x1 = int64_t{w.point_.x} + MicronToDBU(p.rect_[0]);
      const int64_t y1 = int64_t{w.point_.y} + MicronToDBU(p.rect_[1]);
      const int64_t x2 = int64_t{w.point_.x} + MicronToDBU(p.rect_[2]);
      const int64_t y2 = int64_t{w.point_.y} + MicronToDBU(p.rect_[3]);
      if (!FitsCoord(x1) || !FitsCoord(y1) || !FitsCoord(x2) || !FitsCoord(y2)) {
        NoteRangeProblem("a RECT beside the point reaches beyond the 32-bit coordinate range");
        continue;
      }
      const Box<int> box(Point<int>(static_cast<int>(x1), static_cast<int>(y1)),
                         Point<int>(static_cast<int>(x2), static_cast<int>(y2)));
      LefDefImpl::AddBox(*top_cell_, layer, box);
    } else if (p.is_via_ || p.is_special_via_) {
      // A via ahead of the first point has no position and is ignored.
      if (!first) ProcNetVia(p, w, layer, special, net);
    } else if (first) {
      w.point_ = Point<int>(MicronToDBU(p.x_), MicronToDBU(p.y_));
      // A negative extension means none was given; CalculateCurrentExtension turns -1 into the
      // default.
      w.extension_ = p.extension_ < 0 ? -1 : MicronToDBU(p.extension_);
      first = false;
    } else {
      WireConvertToPath(wire, p, layer, w, special);
    }
  }
}

void DefProcessor::WireConvertToPath(const def::RoutingWire& wire, const def::RoutingPoint& p,
                                     const Layer& layer, DEWire& w, bool special) {
  // The current point moves before any check, so a virtual or styled segment still becomes the
  // start of the next one.
  const Point<int> prev = w.point_;
  const int prev_extension = w.extension_;
  w.point_ = Point<int>(MicronToDBU(p.x_), MicronToDBU(p.y_));
  w.extension_ = p.extension_ < 0 ? -1 : MicronToDBU(p.extension_);
  // A known style draws the segment as the hull of the style's outline placed at both ends, with
  // no width or extension. An unknown style number falls through to the plain drawing.
  if (wire.style_ != -1) {
    const auto it = styles_.find(static_cast<uint32_t>(wire.style_));
    if (it != styles_.end()) {
      AddPolygon(*top_cell_, layer, StyleConvertToBoundary(prev, w.point_, it->second));
      return;
    }
  }
  bool rule_width = false;
  if (!special) {
    // A virtual segment of a regular wire draws nothing.
    if (p.is_virtual_) return;
    rule_width = CalculateNdrWidth(wire, w);
    // A regular wire takes its width from the LEF layer (or a rule).
    if (!rule_width && !w.layer_.lef_defined_ && warned_layers_.insert(w.layer_.name_).second) {
      LogWarningLocated("The layer '" + w.layer_.name_ + "' of net '" + net_.name_ +
                        "' is defined by no LEF: its wires are drawn without width.");
    }
  }
  // A segment that changes both x and y is drawn as the polygon from PathConvertToBoundary, half
  // the width on each side, and its extensions are not used.
  if (prev != w.point_ && prev.x != w.point_.x && prev.y != w.point_.y) {
    CheckReach(prev, w.point_, std::abs(int64_t{w.width_ / 2}));
    AddPolygon(*top_cell_, layer, PathConvertToBoundary(prev, w.point_, w.width_ / 2));
    return;
  }
  Point<int> points[2] = {prev, w.point_};
  unsigned count = 2;
  FilterPath(points, count);
  // The begin extension comes from the previous point and the end extension from this point; each
  // is defaulted on its own.
  const int begin = CalculateCurrentExtension(prev_extension, w, special, rule_width);
  const int end = CalculateCurrentExtension(w.extension_, w, special, rule_width);
  // A segment of length 0 is drawn by its extensions alone, along x as a
  // one-point path is: a regular wire's default half-width extensions make
  // it a width x width square. Without width or extension it has no extent
  // (a special wire truncated at both ends) and draws nothing.
  if (count == 1 && (w.width_ <= 0 || int64_t{begin} + end <= 0)) return;
  // The reach is the largest of half the width, rounded up, and either extension. For example,
  // width 101 with a begin extension of 60 gives 60.
  CheckReach(prev, w.point_,
             std::max({(std::abs(int64_t{w.width_}) + 1) / 2, std::abs(int64_t{begin}),
                       std::abs(int64_t{end})}));
  top_cell_->GetShapesForWrite(layer).Mutable<Path<int>>().emplace_back(points, count, w.width_,
                                                                        begin, end);
}

// Returns true only when a rule supplies the width. A net or subnet rule applies unless the wire
// is a taper, which goes back to the layer width; with no such rule, the wire's own taper rule is
// used. A rule with no entry for this layer also leaves the layer width.
bool DefProcessor::CalculateNdrWidth(const def::RoutingWire& wire, DEWire& w) {
  w.width_ = w.layer_.width_;
  const DENonDefaultRule* rule = net_rule_;
  if (rule) {
    if (wire.is_taper_) return false;
  } else {
    // A TAPERRULE names the rule of its own wire only.
    if (wire.taper_rule_.empty()) return false;
    const auto it = LefDefImpl::ndr_mp_.find(wire.taper_rule_);
    if (it == LefDefImpl::ndr_mp_.end()) return false;
    rule = &it->second;
  }
  const auto entry = rule->layers_.find(w.layer_.number_);
  if (entry == rule->layers_.end()) return false;
  w.width_ = entry->second.width_;
  return true;
}

// An explicit extension is used as given. Otherwise special wires get 0, and rule widths get half
// the width. Other wires get the layer's wire extension when it is at least half the layer width,
// and half the current width when it is not: with width 100, an extension of 30 gives 50 and one
// of 70 gives 70.
int DefProcessor::CalculateCurrentExtension(int extension, const DEWire& w, bool special,
                                            bool rule_width) {
  if (extension >= 0) return extension;
  if (special) return 0;
  const int half = w.width_ / 2;
  if (rule_width) return half;
  return w.layer_.wire_extension_ < w.layer_.width_ / 2 ? half : w.layer_.wire_extension_;
}

void DefProcessor::ProcNetVia(const def::RoutingPoint& p, DEWire& w, Layer& layer, bool special,
                              const def::Net& net) {
  Cell* via = layout_->GetOrCreateCell(p.via_name_, false);
  // A missing cell is reported as a refusal when the name is a LEF layer, and otherwise as a
  // warning; in both cases the wire stays on its current layer.
  if (!via) {
    // A LEF layer where a via stands: the NEW that began a wire on it is
    // missing, and the wire would run on, diagonally, on its old layer.
    const auto layer_it = LefDefImpl::layer_name_mp_.find(p.via_name_);
    if (layer_it != LefDefImpl::layer_name_mp_.end() && layer_it->second.lef_defined_) {
      Refuse("Syntax error: '" + p.via_name_ + "' of net '" + net.name_ +
             "' is a layer, not a via: the NEW before it is missing");
      return;
    }
    LogWarningLocated("Failed to find via cell '" + p.via_name_ + "' for net '" + net.name_ + "'.");
    return;
  }
  DEVia& record = LefDefImpl::via_mp_[via];
  // Placed vias survive ClearUnPlacedCell.
  record.placed_ = true;
  // The wire goes on on the via's other routing layer. A via with one
  // routing layer (an emptied record, number 0) leads nowhere else: the wire
  // stays on the layer it names rather than on a layer without a name.
  const DELayer* other = nullptr;
  if (record.first_layer_.number_ == w.layer_.number_) {
    other = &record.second_layer_;
  } else if (record.second_layer_.number_ == w.layer_.number_) {
    other = &record.first_layer_;
  }
  if (other != nullptr && other->number_ != 0 && other->number_ != w.layer_.number_) {
    w.layer_ = *other;
  }
  // The layer handle is refreshed even when the wire stays on its layer. The caller's layer
  // variable takes it for the following segments and rectangles.
  layer = LefDefImpl::GetOrCreateLayer(Scratch(), w.layer_.name_, special ? kSpecialNet : kNet);
  // An array needs both counts nonzero; with either at 0 the via is placed once. A negative count
  // skips the placement, but the layer switch above has already happened.
  if (p.num_x_ != 0 && p.num_y_ != 0) {
    if (!CountOk(p.num_x_, "DO", p.via_name_) || !CountOk(p.num_y_, "BY", p.via_name_)) return;
    const int step_x = MicronToDBU(p.step_x_);
    const int step_y = MicronToDBU(p.step_y_);
    const auto nx = static_cast<uint32_t>(p.num_x_);
    const auto ny = static_cast<uint32_t>(p.num_y_);
    // An array that fails ArrayAxisFits on either axis is noted as a range problem and not placed
    // at all.
    if (!ArrayAxisFits(w.point_.x, w.point_.x, nx, step_x) ||
        !ArrayAxisFits(w.point_.y, w.point_.y, ny, step_y)) {
      std::ostringstream problem;
      problem << "the via array " << p.via_name_ << " DO " << nx << " BY " << ny << " STEP "
              << step_x << " " << step_y
              << " (layout units) reaches beyond the 32-bit coordinate range";
      NoteRangeProblem(problem.str());
      return;
    }
    // A via array keeps its orientation.
    builder_ =
        PlacementBuilder(GetPlacement(static_cast<def::Orient>(p.orient_), Box<int>(), w.point_));
    builder_.BuildRepetition(ArrayInfo{nx, ny, Point<int>(step_x, 0), Point<int>(0, step_y)});
  } else {
    builder_ =
        PlacementBuilder(GetPlacement(static_cast<def::Orient>(p.orient_), Box<int>(), w.point_));
  }
  AddPlaced(*via);
}

// ---- outlines -------------------------------------------------------------------

Polygon<int> DefProcessor::PathConvertToBoundary(const Point<int>& a, const Point<int>& b, int h) {
  // Outlines a diagonal segment from a to b with half width h as ten points, cutting each corner
  // of the end caps back by h / 2. X and Y carry h with the sign of each direction. For a = (0,0),
  // b = (100,300) and h = 10, the ring runs (10,-5), (5,-10), (-5,-10), (-10,-5), (-10,5) around
  // a, then continues around b.
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  const int64_t X = dx > 0 ? h : (dx < 0 ? -int64_t{h} : 0);
  const int64_t Y = dy > 0 ? h : (dy < 0 ? -int64_t{h} : 0);
  const int64_t X2 = X / 2, Y2 = Y / 2;
  auto pt = [](const Point<int>& p, int64_t ox, int64_t oy) {
    return Point<int>(RoundToCoord(static_cast<double>(p.x + ox)),
                      RoundToCoord(static_cast<double>(p.y + oy)));
  };
  std::vector<Point<int>> ring;
  if (std::llabs(dx) < std::llabs(dy)) {
    ring = {pt(a, X, -Y2), pt(a, X2, -Y), pt(a, -X2, -Y), pt(a, -X, -Y2), pt(a, -X, Y2),
            pt(b, -X, Y2), pt(b, -X2, Y), pt(b, X2, Y),   pt(b, X, Y2),   pt(b, X, -Y2)};
  } else {
    ring = {pt(a, X2, -Y), pt(a, -X2, -Y), pt(a, -X, -Y2), pt(a, -X, Y2), pt(a, -X2, Y),
            pt(b, -X2, Y), pt(b, X2, Y),   pt(b, X, Y2),   pt(b, X, -Y2), pt(b, X2, -Y)};
  }
  return Polygon<int>(ring);
}

Polygon<int> DefProcessor::StyleConvertToBoundary(const Point<int>& a, const Point<int>& b,
                                                  const std::vector<def::Point>& style) const {
  // Every style point, placed at both ends of the segment, is a candidate. The convex hull of the
  // distinct candidates is then wrapped one point at a time, starting from the leftmost. Fewer
  // than three distinct points give an empty polygon.
  std::vector<Point<int>> points;
  for (const def::Point& s : style) {
    const int64_t sx = MicronToDBU(s.x_), sy = MicronToDBU(s.y_);
    for (const Point<int>& end : {a, b}) {
      // An out-of-range point is noted for the range check but is still rounded and used.
      if (!FitsCoord(end.x + sx) || !FitsCoord(end.y + sy))
        NoteRangeProblem("the wire's STYLE outline reaches beyond the 32-bit coordinate range");
      const Point<int> q(RoundToCoord(static_cast<double>(end.x + sx)),
                         RoundToCoord(static_cast<double>(end.y + sy)));
      // Equal points would let the wrap stall on a zero-length candidate.
      if (std::find(points.begin(), points.end(), q) == points.end()) points.push_back(q);
    }
  }
  if (points.size() < 3) return Polygon<int>();
  size_t start = 0;
  // Ties on x keep the earliest point; the wrap only needs some hull point to start from, and a
  // leftmost point is always one.
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i].x < points[start].x) start = i;
  std::vector<Point<int>> hull;
  size_t current = start;
  // Each step adds one hull point; a wrap that has not closed after visiting
  // every point has met a degenerate input and yields nothing.
  for (size_t steps = 0; steps <= points.size(); ++steps) {
    hull.push_back(points[current]);
    size_t candidate = (current + 1) % points.size();
    const Point<int>& c = points[current];
    for (size_t q = 0; q < points.size(); ++q) {
      const Point<int>& cand = points[candidate];
      const Point<int>& pq = points[q];
      // Coordinate differences take 33 bits, so their products take 128.
      const __int128 cross = static_cast<__int128>(int64_t{cand.x} - pq.x) * (int64_t{pq.y} - c.y) -
                             static_cast<__int128>(int64_t{cand.y} - pq.y) * (int64_t{pq.x} - c.x);
      // A positive cross product means q lies further out than the candidate as seen from the
      // current point, so q becomes the candidate. Collinear points, with a cross product of 0,
      // leave the candidate unchanged.
      if (cross > 0) candidate = q;
    }
    current = candidate;
    if (current == start) return Polygon<int>(hull);
  }
  return Polygon<int>();
}

}  // namespace zoru2::lef_def
