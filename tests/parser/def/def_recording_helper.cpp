/*
 * Turns DEF parser records and callbacks into text lines that tests can compare. Each DefText
 * overload flattens one record into a single line of fields, using small formatters for points,
 * rectangles, polygons, property lists and word lists. RecordingProcess prefixes each callback's
 * text with the callback name and appends it under a mutex through Add, which returns false when
 * the line's first word equals the name set by FailOn. Net callbacks are tagged with heap strings
 * made in NetNameProc and freed by the destructor. RecordingParser keeps log messages with a level
 * prefix, and RunDef wires one or several processes into a Parser, reads a file and gathers their
 * lines and messages.
 */
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/parser/def/def_recording.h"
#include "tests/support/test_env.h"

namespace zoru2::test {

namespace pd = parser::def;

namespace {

// Formats a point as "(x,y)", e.g. (100,200).
std::string P(const pd::Point& p) {
  return "(" + std::to_string(p.x_) + "," + std::to_string(p.y_) + ")";
}
// Formats a rectangle as "[x1,y1,x2,y2]".
std::string R(const pd::Rect& r) {
  return "[" + std::to_string(r.x1_) + "," + std::to_string(r.y1_) + "," + std::to_string(r.x2_) +
         "," + std::to_string(r.y2_) + "]";
}
// Points are written back to back with no separator, e.g. {(0,0)(10,0)}; an empty list gives "{}".
std::string Pts(const std::vector<pd::Point>& points) {
  std::string s = "{";
  for (const pd::Point& p : points) s += P(p);
  return s + "}";
}
// Each polygon is a Pts group inside angle brackets, e.g. <{(0,0)(5,5)}>; no polygons gives "<>".
std::string Polys(const std::vector<std::vector<pd::Point>>& polygons) {
  std::string s;
  for (const auto& p : polygons) s += Pts(p);
  return "<" + s + ">";
}
std::string Rects(const std::vector<pd::Rect>& rects) {
  std::string s;
  for (const pd::Rect& r : rects) s += R(r);
  return "<" + s + ">";
}
// Every pair ends with ';', e.g. {A=1;B=x;}, so an empty value still leaves a visible "k=;".
std::string Props(const pd::PropertyList& props) {
  std::string s = "{";
  for (const auto& [k, v] : props) s += k + "=" + v + ";";
  return s + "}";
}
std::string Words(const std::vector<std::string>& words) {
  std::string s = "{";
  // The comma goes only before the second and later words, so {a,b,c} has no trailing comma.
  for (size_t i = 0; i < words.size(); ++i) s += (i ? "," : "") + words[i];
  return s + "}";
}
// Flags print as single digits and are often concatenated, e.g. three flags true, false, true give
// "101".
std::string B(bool b) { return b ? "1" : "0"; }
std::string N(int64_t v) { return std::to_string(v); }
// Uses default stream formatting, six significant digits, so 0.5 prints "0.5" and 1e7 prints
// "1e+07".
std::string F(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
// Each antenna value prints as value:layer, e.g. {100:M1;}.
std::string Antenna(const std::vector<pd::PinAntennaValue>& values) {
  std::string s = "{";
  for (const auto& v : values) s += N(v.value_) + ":" + v.layer_ + ";";
  return s + "}";
}

}  // namespace

// The field order is fixed because tests match lines by prefix; the trailing flags are has_halo,
// soft_halo and has_route_halo in that order.
std::string DefText(const pd::Component& c) {
  return c.name_ + " " + c.macro_ + " eeq=" + c.eeq_master_ + " source=" + c.source_ +
         " status=" + N(c.status_) + " at=" + N(c.x_) + "," + N(c.y_) + " orient=" + c.orient_ +
         " maskshift=" + c.mask_shift_ + " halo=" + N(c.halo_left_) + "," + N(c.halo_bottom_) +
         "," + N(c.halo_right_) + "," + N(c.halo_top_) + " routehalo=" + N(c.route_halo_) + "," +
         c.route_halo_bottom_layer_ + "," + c.route_halo_top_layer_ + " weight=" + N(c.weight_) +
         " region=" + c.region_ + " flags=" + B(c.has_halo_) + B(c.soft_halo_) +
         B(c.has_route_halo_) + " props=" + Props(c.properties_);
}

// Pin fields come first, then each antenna model in brackets, then each port with its shapes. A
// has-flag digit is printed directly before its value, so spacing 20 with the flag set gives
// "sp=120".
std::string DefText(const pd::Pin& p) {
  std::string s = p.name_ + " net=" + p.net_ + " dir=" + p.direction_ + " netexpr=" + p.net_expr_ +
                  " supply=" + p.supply_sensitivity_ + " ground=" + p.ground_sensitivity_ +
                  " use=" + p.use_ + " pma=" + Antenna(p.partial_metal_area_) +
                  " pmsa=" + Antenna(p.partial_metal_side_area_) +
                  " pca=" + Antenna(p.partial_cut_area_) + " diff=" + Antenna(p.diff_area_) +
                  " special=" + B(p.special_) + " models=";
  for (const auto& m : p.antenna_models_) {
    s += "[" + N(m.oxide_) + " gate=" + Antenna(m.gate_area_) + " car=" + Antenna(m.max_area_car_) +
         " scar=" + Antenna(m.max_side_area_car_) + " ccar=" + Antenna(m.max_cut_car_) + "]";
  }
  s += " ports=";
  for (const auto& port : p.ports_) {
    s += "[kw=" + B(port.has_port_keyword_) + " status=" + N(port.status_) + " at=" + N(port.x_) +
         "," + N(port.y_) + " orient=" + port.orient_ + " shapes=";
    for (const auto& sh : port.shapes_) {
      s += "(" + N(sh.kind_) + " " + sh.name_ + " mask=" + N(sh.mask_) +
           " sp=" + B(sh.has_spacing_) + N(sh.spacing_) + " drw=" + B(sh.has_design_rule_width_) +
           N(sh.design_rule_width_) + " " + Pts(sh.points_) + ")";
    }
    s += "]";
  }
  return s;
}

// Subnet pins print as component/pin/flag and subnet wires reuse the RoutingWire text inside
// parentheses; each vpin prints its four rect values in order.
std::string DefText(const pd::Net& n) {
  std::string s = n.name_ + " original=" + n.original_ + " props=" + Props(n.properties_) +
                  " shieldnets=" + Words(n.shield_nets_) + " xtalk=" + N(n.xtalk_) +
                  " weight=" + N(n.weight_) + " freq=" + F(n.frequency_) +
                  " estcap=" + F(n.estcap_) + " voltage=" + F(n.voltage_) +
                  " source=" + N(n.source_) + " use=" + N(n.use_) + " pattern=" + N(n.pattern_) +
                  " special=" + B(n.is_special_) + " fixedbump=" + B(n.fixed_bump_) + " subnets=";
  for (const auto& sub : n.subnets_) {
    s += "[" + sub.name_ + " ndr=" + sub.nondefault_rule_ + " pins=";
    for (const auto& [c, p, f] : sub.pins_) s += c + "/" + p + "/" + B(f) + ";";
    s += " wires=";
    for (const auto& w : sub.wires_) s += "(" + DefText(w) + ")";
    s += "]";
  }
  s += " vpins=";
  for (const auto& v : n.vpins_) {
    s += "[" + v.name_ + " layer=" + v.layer_ + " rect=" + N(v.rect_[0]) + "," + N(v.rect_[1]) +
         "," + N(v.rect_[2]) + "," + N(v.rect_[3]) + " at=" + N(v.x_) + "," + N(v.y_) +
         " status=" + N(v.status_) + " orient=" + N(v.orient_) + "]";
  }
  return s;
}

// The five flags are taper, via, rect, polygon and new. Each routing point also prints its repeat
// counts and steps after "do=" and four flags: via, rect, virtual, special via.
std::string DefText(const pd::RoutingWire& w) {
  std::string s = "layer=" + w.layer_ + " taper=" + w.taper_rule_ + " shield=" + w.shield_net_ +
                  " points=" + Pts(w.points_) + " mask=" + N(w.mask_) + " width=" + N(w.width_) +
                  " style=" + N(w.style_) + " status=" + N(w.status_) + " shape=" + N(w.shape_) +
                  " orient=" + N(w.via_orient_) + " flags=" + B(w.is_taper_) + B(w.is_via_) +
                  B(w.is_rect_) + B(w.is_polygon_) + B(w.is_new_) + " rp=";
  for (const auto& p : w.routing_points_) {
    s += "[" + p.via_name_ + " " + N(p.x_) + "," + N(p.y_) + " rect=" + N(p.rect_[0]) + "," +
         N(p.rect_[1]) + "," + N(p.rect_[2]) + "," + N(p.rect_[3]) + " ext=" + N(p.extension_) +
         " mask=" + N(p.mask_) + " w=" + N(p.width_) + " do=" + N(p.num_x_) + "," + N(p.num_y_) +
         "," + N(p.step_x_) + "," + N(p.step_y_) + " o=" + N(p.orient_) + " f=" + B(p.is_via_) +
         B(p.is_rect_) + B(p.is_virtual_) + B(p.is_special_via_) + "]";
  }
  return s;
}

// Rule parameters print even when has_via_rule_ is 0; rows 2 and cols 3 with the flag set give
// "rowcol=12,3".
std::string DefText(const pd::Via& v) {
  const pd::ViaRuleParams& r = v.rule_;
  std::string s =
      v.name_ + " viarule=" + B(v.has_via_rule_) + " " + r.rule_name_ + " cut=" + N(r.cut_size_x_) +
      "," + N(r.cut_size_y_) + " layers=" + r.bottom_layer_ + "," + r.cut_layer_ + "," +
      r.top_layer_ + " cutsp=" + N(r.cut_spacing_x_) + "," + N(r.cut_spacing_y_) +
      " enc=" + N(r.bottom_enclosure_x_) + "," + N(r.bottom_enclosure_y_) + "," +
      N(r.top_enclosure_x_) + "," + N(r.top_enclosure_y_) + " rowcol=" + B(r.has_rowcol_) +
      N(r.rows_) + "," + N(r.cols_) + " origin=" + B(r.has_origin_) + N(r.origin_x_) + "," +
      N(r.origin_y_) + " offset=" + B(r.has_offset_) + N(r.bottom_offset_x_) + "," +
      N(r.bottom_offset_y_) + "," + N(r.top_offset_x_) + "," + N(r.top_offset_y_) +
      " pattern=" + r.pattern_ + " shapes=";
  for (const auto& sh : v.shapes_) {
    s += "(" + sh.layer_ + " mask=" + N(sh.mask_) + " rect=" + B(sh.is_rect_) + R(sh.rect_) +
         Pts(sh.points_) + ")";
  }
  return s;
}

// The four flags are layer, via, via rule and min cuts; each layer entry prints flag-then-value
// pairs for width, diagonal width, spacing and wire extension.
std::string DefText(const pd::NonDefaultRule& r) {
  std::string s = r.name_ + " hard=" + B(r.hard_spacing_) + " flags=" + B(r.has_layer_) +
                  B(r.has_via_) + B(r.has_via_rule_) + B(r.has_min_cuts_) +
                  " vias=" + Words(r.vias_) + " viarules=" + Words(r.via_rules_) + " layers=";
  for (const auto& l : r.layers_) {
    s += "(" + l.layer_ + " w=" + B(l.has_width_) + N(l.width_) + " dw=" + B(l.has_diag_width_) +
         N(l.diag_width_) + " sp=" + B(l.has_spacing_) + N(l.spacing_) +
         " ext=" + B(l.has_wire_ext_) + F(l.wire_ext_) + ")";
  }
  s += " mincuts=";
  for (const auto& m : r.min_cuts_) s += m.cut_layer_ + ":" + N(m.num_cuts_) + ";";
  return s + " props=" + Props(r.properties_);
}

// The type flag digit is followed directly by the type text, e.g. "type=1FENCE".
std::string DefText(const pd::Region& r) {
  return r.name_ + " type=" + B(r.has_type_) + r.type_ + " rects=" + Rects(r.rects_) +
         " props=" + Props(r.properties_);
}

// The ten flags, in order: layer, slots, fills, pushdown, except-pg-net, only-pg-net, rect,
// polygon, soft, partial.
std::string DefText(const pd::Blockage& b) {
  return "layer=" + b.layer_ + " comp=" + b.component_ + " spacing=" + B(b.has_spacing_) +
         N(b.spacing_) + " drw=" + B(b.has_design_rule_width_) + N(b.design_rule_width_) +
         " mask=" + N(b.mask_) + " density=" + F(b.max_density_) + " flags=" + B(b.is_layer_) +
         B(b.slots_) + B(b.fills_) + B(b.pushdown_) + B(b.except_pg_net_) + B(b.only_pg_net_) +
         B(b.has_rect_) + B(b.has_polygon_) + B(b.soft_) + B(b.partial_) +
         " rects=" + Rects(b.rects_) + " polygons=" + Polys(b.polygons_);
}

// Layer and via groups each carry a mask flag followed by the mask, an OPC flag, then their
// geometry.
std::string DefText(const pd::Fill& f) {
  std::string s = "layers=";
  for (const auto& l : f.layers_) {
    s += "(" + l.layer_ + " mask=" + B(l.has_mask_) + N(l.mask_) + " opc=" + B(l.opc_) + " " +
         Rects(l.rects_) + Polys(l.polygons_) + ")";
  }
  s += " vias=";
  for (const auto& v : f.vias_) {
    s += "(" + v.via_ + " mask=" + B(v.has_mask_) + N(v.mask_) + " opc=" + B(v.opc_) + " " +
         Pts(v.points_) + ")";
  }
  return s;
}

// Only the layer groups are printed, with no name or prefix of its own.
std::string DefText(const pd::Slot& s) {
  std::string t;
  for (const auto& l : s.layers_)
    t += "(" + l.layer_ + " " + Rects(l.rects_) + Polys(l.polygons_) + ")";
  return t;
}

// The region flag digit runs into the region name, giving lines such as "region=1region1" or
// "region=0" when there is none.
std::string DefText(const pd::Group& g) {
  return g.name_ + " comps=" + Words(g.components_) + " region=" + B(g.has_region_) + g.region_ +
         " props=" + Props(g.properties_);
}

std::string DefText(const pd::ScanChain& s) {
  // ScanPins is a tuple printed as first/second/flag.
  auto pins = [](const pd::ScanPins& p) {
    return std::get<0>(p) + "/" + std::get<1>(p) + "/" + B(std::get<2>(p));
  };
  auto points = [](const std::vector<pd::ScanPoint>& list) {
    std::string t = "{";
    for (const auto& p : list)
      t += p.component_ + ":" + p.in_pin_ + ":" + p.out_pin_ + ":" + N(p.bits_) + ";";
    return t + "}";
  };
  std::string t = s.name_ + " partition=" + s.partition_ + " maxbits=" + N(s.max_bits_) +
                  " common=" + pins(s.common_scan_pins_) + " start=" + pins(s.start_) +
                  " stop=" + pins(s.stop_) + " floating=" + points(s.floating_) + " ordered=";
  // Each ordered list prints as its own brace group, one after another with no separator.
  for (const auto& o : s.ordered_) t += points(o);
  return t;
}

std::string DefText(const pd::PinProperty& p) {
  return p.component_ + " " + p.pin_ + " props=" + Props(p.properties_);
}

// Each "do=" and "step=" pair starts with its has-flag digit.
std::string DefText(const pd::Row& r) {
  return r.name_ + " " + r.site_ + " " + N(r.x_) + "," + N(r.y_) + " " + r.orient_ +
         " do=" + B(r.has_do_) + N(r.do_x_) + "," + N(r.do_y_) + " step=" + B(r.has_step_) +
         N(r.step_x_) + "," + N(r.step_y_) + " props=" + Props(r.properties_);
}

// The range and value fields each start with their has-flag digit.
std::string DefText(const pd::PropertyDefinition& d) {
  return d.object_type_ + " " + d.name_ + " " + d.data_type_ + " range=" + B(d.has_range_) +
         d.range_min_ + "," + d.range_max_ + " value=" + B(d.has_value_) + d.value_;
}

// ---- RecordingProcess ----------------------------------------------------------------

RecordingProcess::~RecordingProcess() {
  // Handles are freed only here, because the parser can hand a handle back in any later callback
  // of its net.
  for (std::string* h : handles_) delete h;
}

// The line is stored even when this returns false, so a test can see the callback that failed. A
// line with no blank compares whole, since substr to npos takes everything; this is how
// "EndDesign" can be made to fail.
bool RecordingProcess::Add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
  const size_t blank = line.find(' ');
  return line.substr(0, blank) != fail_on_;
}

// With sequences on, a sequence of 12 gives "#12 "; with them off it gives nothing, so lines can
// compare across thread counts.
std::string RecordingProcess::Seq(uint64_t sequence) const {
  return with_sequence_ ? "#" + std::to_string(sequence) + " " : "";
}

// A null handle prints as "null", which shows callbacks that arrived after NetNameProc refused the
// net.
std::string RecordingProcess::HandleName(void* handle) const {
  return handle == nullptr ? "null" : *static_cast<std::string*>(handle);
}

// Returns a copy taken under the lock, so callers iterate it without holding the mutex.
std::vector<std::string> RecordingProcess::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::string RecordingProcess::Text() const {
  std::string s;
  // Every line, the last one included, ends with '\n'.
  for (const std::string& l : Lines()) s += l + "\n";
  return s;
}

size_t RecordingProcess::Count(const std::string& name) const {
  size_t n = 0;
  // Compares the text before the first blank, so "Net" does not also count "NetName" lines.
  for (const std::string& l : Lines()) n += l.substr(0, l.find(' ')) == name;
  return n;
}

bool RecordingProcess::PropertyDefinitionProc(const pd::PropertyDefinition& d) {
  return Add("PropertyDefinition " + DefText(d));
}
bool RecordingProcess::DieAreaProc(const pd::Polygon& p) {
  return Add("DieArea " + Pts(p.points_));
}
bool RecordingProcess::RowProc(const pd::Row& r) { return Add("Row " + DefText(r)); }
// All tracks share one line; the mask number runs into the same-mask flag digit, e.g. "mask=21".
bool RecordingProcess::TracksProc(const std::vector<pd::Track>& tracks) {
  std::string s = "Tracks";
  for (const auto& t : tracks) {
    s += " [" + t.direction_ + " " + N(t.start_) + " do=" + N(t.num_tracks_) +
         " step=" + N(t.step_) + " mask=" + N(t.mask_) + B(t.same_mask_) +
         " layers=" + Words(t.layers_) + "]";
  }
  return Add(s);
}
// All grids share one line, each as direction, start, count and step.
bool RecordingProcess::GcellGridProc(const std::vector<pd::GcellGrid>& grids) {
  std::string s = "GcellGrid";
  for (const auto& g : grids) {
    s += " [" + g.direction_ + " " + N(g.start_) + " " + N(g.num_) + " " + N(g.step_) + "]";
  }
  return Add(s);
}
bool RecordingProcess::ViaProc(const pd::Via& v) { return Add("Via " + DefText(v)); }
bool RecordingProcess::StyleProc(const pd::Style& s) {
  return Add("Style " + N(s.number_) + " " + Pts(s.points_));
}
bool RecordingProcess::NonDefaultRuleProc(const pd::NonDefaultRule& r) {
  return Add("NonDefaultRule " + DefText(r));
}
bool RecordingProcess::RegionProc(const pd::Region& r) { return Add("Region " + DefText(r)); }
bool RecordingProcess::ComponentMaskShiftProc(const std::vector<std::string>& layers) {
  return Add("ComponentMaskShift " + Words(layers));
}
bool RecordingProcess::ComponentProc(const pd::Component& c, uint64_t sequence) {
  return Add("Component " + Seq(sequence) + DefText(c));
}
bool RecordingProcess::PinProc(const pd::Pin& p) { return Add("Pin " + DefText(p)); }
bool RecordingProcess::PinPropertyProc(const pd::PinProperty& p) {
  return Add("PinProperty " + DefText(p));
}
bool RecordingProcess::BlockageProc(const pd::Blockage& b) { return Add("Blockage " + DefText(b)); }
bool RecordingProcess::SlotProc(const pd::Slot& s) { return Add("Slot " + DefText(s)); }
bool RecordingProcess::FillProc(const pd::Fill& f) { return Add("Fill " + DefText(f)); }
bool RecordingProcess::SNetProc(const pd::Net& n, void* handle) {
  return Add("SNet " + HandleName(handle) + " " + DefText(n));
}
void* RecordingProcess::NetNameProc(const pd::Net& n, uint64_t sequence) {
  // A special net with sequence 3 gets "s3" and a regular one "n3".
  std::string* handle = new std::string(n.is_special_ ? "s" : "n");
  *handle += std::to_string(sequence);
  {
    // The handle is stored before Add runs, so the destructor frees it even when Add fails and
    // null is returned.
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.push_back(handle);
  }
  // Special nets are numbered apart, so their lines are named apart too.
  if (!Add((n.is_special_ ? "SNetName " : "NetName ") + Seq(sequence) + n.name_)) return nullptr;
  return handle;
}
bool RecordingProcess::ConnectionProc(const std::string& component, const std::string& pin,
                                      bool special, bool synthesized, void* handle) {
  // The two trailing digits are the special and synthesized flags.
  return Add("Connection " + HandleName(handle) + " " + component + " " + pin + " " + B(special) +
             B(synthesized));
}
bool RecordingProcess::RoutingWireProc(const pd::RoutingWire& w, bool special, void* handle) {
  return Add("RoutingWire " + HandleName(handle) + " " + B(special) + " " + DefText(w));
}
bool RecordingProcess::NetNDRProc(const std::string& rule, void* handle) {
  return Add("NetNDR " + HandleName(handle) + " " + rule);
}
bool RecordingProcess::NetProc(const pd::Net& n, void* handle) {
  return Add("Net " + HandleName(handle) + " " + DefText(n));
}
bool RecordingProcess::ScanChainProc(const pd::ScanChain& s) {
  return Add("ScanChain " + DefText(s));
}
bool RecordingProcess::GroupProc(const pd::Group& g) { return Add("Group " + DefText(g)); }
bool RecordingProcess::ExtensionProc(const std::pair<std::string, std::string>& e) {
  // The value sits between '|' marks so that leading or trailing blanks stay visible.
  return Add("Extension " + e.first + " |" + e.second + "|");
}

// ---- RecordingParser -------------------------------------------------------------------

void RecordingParser::Add(const std::string& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(m);
}

std::vector<std::string> RecordingParser::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingParser::Problems() const {
  std::vector<std::string> out;
  for (const std::string& m : Messages()) {
    // Every message starts with its level letter, so keeping everything not starting with 'I'
    // keeps the warnings and errors.
    if (m[0] != 'I') out.push_back(m);
  }
  return out;
}

std::string WriteDefFile(const std::string& name, const std::string& text) {
  // The directory is created once, on the first call; calling again with the same name overwrites
  // the earlier file.
  static const std::string dir = MakeTempDir("def_parser");
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

DefRun RunDef(const std::string& path, uint64_t threads, bool per_thread_processes,
              bool stop_on_error) {
  RecordingParser parser;
  std::vector<std::unique_ptr<RecordingProcess>> owned;
  std::vector<pd::Process*> processes;
  // One process per thread only when asked; otherwise a single process serves every thread.
  const size_t count = per_thread_processes ? threads : 1;
  for (size_t i = 0; i < count; ++i) {
    owned.push_back(std::make_unique<RecordingProcess>());
    processes.push_back(owned.back().get());
  }
  parser.SetFile(path);
  // The first process is always set as the main process, also when the per-thread list is given.
  parser.SetProcess(processes[0]);
  if (per_thread_processes) {
    parser.SetProcesses(threads, processes);
  } else {
    parser.SetThreadNumber(threads);
  }
  parser.SetStopOnError(stop_on_error);
  DefRun run;
  run.ok = parser.Read();
  // Lines are gathered process by process, so with several processes their order follows the
  // process index, not the order of the file.
  for (const auto& p : owned) {
    for (const std::string& l : p->Lines()) run.lines.push_back(l);
  }
  run.messages = parser.Messages();
  return run;
}

DefRun RunDefText(const std::string& text, const std::string& name, bool stop_on_error) {
  // Always reads on one thread with one process.
  return RunDef(WriteDefFile(name, text), 1, false, stop_on_error);
}

}  // namespace zoru2::test
