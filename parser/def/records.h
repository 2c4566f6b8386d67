#ifndef ZORU_PARSER_DEF_RECORDS_H_
#define ZORU_PARSER_DEF_RECORDS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// The records the DEF reader hands to its Process. Coordinates and distances
// are DEF database units exactly as written; nothing is normalised. Absent
// values carry "none" markers outside their range: -1 for counts and numbers,
// kNoCoord for coordinates, one past the last code for keyword fields.
namespace parser::def {

constexpr int32_t kNoCoord = 2147483647;

// Statement and section numbering; indexes the enable flags.
enum StatementKind : uint8_t {
  kNoSection = 0,
  kVersion = 1,
  kDividerChar = 2,
  kBusBitChars = 3,
  kDesign = 4,
  kTechnology = 5,
  kUnits = 6,
  kHistory = 7,
  kPropertyDefinitions = 8,
  kDieArea = 9,
  kRow = 10,
  kTracks = 11,
  kGcellGrid = 12,
  kVias = 13,
  kStyles = 14,
  kNonDefaultRules = 15,
  kRegions = 16,
  kComponentMaskShift = 17,
  kComponents = 18,
  kPins = 19,
  kPinProperties = 20,
  kBlockages = 21,
  kSlots = 22,
  kFills = 23,
  kSpecialNets = 24,
  kNets = 25,
  kScanChains = 26,
  kGroups = 27,
  kExtension = 28,  // BEGINEXT; also governs END DESIGN
  kReserved = 29,
  kStatementKindCount = 30,
};

// Message levels of the log hooks.
enum LogLevel : uint8_t { kLogInfo = 0, kLogWarning = 1, kLogError = 2 };

enum Orient : uint8_t { kN = 0, kS, kW, kE, kFN, kFS, kFW, kFE, kNoOrient = 8 };

using PropertyList = std::vector<std::pair<std::string, std::string>>;

struct Point {
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// Two corners in the order written.
struct Rect {
  int32_t x1_ = 0;
  int32_t y1_ = 0;
  int32_t x2_ = 0;
  int32_t y2_ = 0;
};

struct Polygon {
  std::vector<Point> points_;
};

// ---- header and grid ------------------------------------------------------

struct PropertyDefinition {
  std::string object_type_;
  std::string name_;
  std::string data_type_;
  std::string range_min_;
  std::string range_max_;
  std::string value_;
  bool has_range_ = false;
  bool has_value_ = false;
};

struct Row {
  std::string name_;
  std::string site_;
  std::string orient_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t do_x_ = 0;
  int32_t do_y_ = 0;
  int32_t step_x_ = 0;
  int32_t step_y_ = 0;
  bool has_do_ = false;
  bool has_step_ = false;
  PropertyList properties_;
};

struct Track {
  std::string direction_;
  int32_t start_ = 0;
  int32_t num_tracks_ = 0;
  int32_t step_ = 0;
  int32_t mask_ = 0;
  bool same_mask_ = false;
  std::vector<std::string> layers_;
};

struct GcellGrid {
  std::string direction_;
  int32_t start_ = 0;
  int32_t num_ = 0;
  int32_t step_ = 0;
};

// ---- vias, styles, non-default rules, regions ------------------------------

struct ViaRuleParams {
  std::string rule_name_;
  int32_t cut_size_x_ = 0;
  int32_t cut_size_y_ = 0;
  std::string bottom_layer_;
  std::string cut_layer_;
  std::string top_layer_;
  int32_t cut_spacing_x_ = 0;
  int32_t cut_spacing_y_ = 0;
  int32_t bottom_enclosure_x_ = 0;
  int32_t bottom_enclosure_y_ = 0;
  int32_t top_enclosure_x_ = 0;
  int32_t top_enclosure_y_ = 0;
  int32_t rows_ = 0;
  int32_t cols_ = 0;
  int32_t origin_x_ = kNoCoord;
  int32_t origin_y_ = kNoCoord;
  int32_t bottom_offset_x_ = kNoCoord;
  int32_t bottom_offset_y_ = kNoCoord;
  int32_t top_offset_x_ = kNoCoord;
  int32_t top_offset_y_ = kNoCoord;
  std::string pattern_;
  bool has_rowcol_ = false;
  bool has_origin_ = false;
  bool has_offset_ = false;
};

struct ViaShape {
  std::string layer_;
  int32_t mask_ = 0;
  Rect rect_{kNoCoord, kNoCoord, kNoCoord, kNoCoord};
  std::vector<Point> points_;
  bool is_rect_ = false;
};

struct Via {
  std::string name_;
  ViaRuleParams rule_;
  std::vector<ViaShape> shapes_;
  bool has_via_rule_ = false;
};

struct Style {
  int32_t number_ = 0;
  std::vector<Point> points_;
};

struct NdrLayer {
  std::string layer_;
  int32_t width_ = 0;
  int32_t diag_width_ = 0;
  int32_t spacing_ = 0;
  float wire_ext_ = 0;
  bool has_width_ = false;
  bool has_diag_width_ = false;
  bool has_spacing_ = false;
  bool has_wire_ext_ = false;
};

struct NdrMinCuts {
  std::string cut_layer_;
  int32_t num_cuts_ = 0;
};

struct NonDefaultRule {
  std::string name_;
  std::vector<NdrLayer> layers_;
  std::vector<std::string> vias_;
  std::vector<std::string> via_rules_;
  std::vector<NdrMinCuts> min_cuts_;
  PropertyList properties_;
  bool hard_spacing_ = false;
  bool has_layer_ = false;
  bool has_via_ = false;
  bool has_via_rule_ = false;
  bool has_min_cuts_ = false;
};

struct Region {
  std::string name_;
  std::string type_;
  std::vector<Rect> rects_;
  PropertyList properties_;
  bool has_type_ = false;
};

// ---- components and pins ----------------------------------------------------

struct Component {
  std::string name_;
  std::string macro_;
  std::string eeq_master_;
  std::string source_;
  uint8_t status_ = 5;  // 0 UNPLACED, 1 COVER, 2 FIXED, 3 PLACED, 5 none
  int32_t x_ = kNoCoord;
  int32_t y_ = kNoCoord;
  std::string orient_;
  std::string mask_shift_;
  int32_t halo_left_ = 0;
  int32_t halo_bottom_ = 0;
  int32_t halo_right_ = 0;
  int32_t halo_top_ = 0;
  int32_t route_halo_ = 0;
  std::string route_halo_bottom_layer_;
  std::string route_halo_top_layer_;
  int32_t weight_ = 0;
  std::string region_;
  bool has_halo_ = false;
  bool soft_halo_ = false;
  bool has_route_halo_ = false;
  PropertyList properties_;
};

struct PinAntennaValue {
  int64_t value_ = 0;
  std::string layer_;
};

struct PinAntennaModel {
  uint16_t oxide_ = 0;
  std::vector<PinAntennaValue> gate_area_;
  std::vector<PinAntennaValue> max_area_car_;
  std::vector<PinAntennaValue> max_side_area_car_;
  std::vector<PinAntennaValue> max_cut_car_;
};

struct PinShape {
  uint8_t kind_ = 0;  // 0 LAYER rectangle, 1 POLYGON, 2 VIA
  std::string name_;
  int32_t mask_ = 0;
  bool has_spacing_ = false;
  int32_t spacing_ = 0;
  bool has_design_rule_width_ = false;
  int32_t design_rule_width_ = 0;
  std::vector<Point> points_;
};

constexpr uint8_t kNoPortStatus = 3;

struct PinPort {
  bool has_port_keyword_ = false;
  std::vector<PinShape> shapes_;
  uint8_t status_ = kNoPortStatus;  // 0 COVER, 1 FIXED, 2 PLACED, 3 none
  int32_t x_ = kNoCoord;
  int32_t y_ = kNoCoord;
  std::string orient_;
};

struct Pin {
  std::string name_;
  std::string net_;
  std::string direction_;
  std::string net_expr_;
  std::string supply_sensitivity_;
  std::string ground_sensitivity_;
  std::string use_;
  std::vector<PinAntennaValue> partial_metal_area_;
  std::vector<PinAntennaValue> partial_metal_side_area_;
  std::vector<PinAntennaValue> partial_cut_area_;
  std::vector<PinAntennaValue> diff_area_;
  std::vector<PinAntennaModel> antenna_models_;  // empty, or 4 indexed by oxide - 1
  std::vector<PinPort> ports_;
  bool special_ = false;
};

// ---- blockages, fills, slots ------------------------------------------------

struct Blockage {
  std::string layer_;
  std::string component_;
  int32_t spacing_ = 0;
  int32_t design_rule_width_ = 0;
  int32_t mask_ = 0;
  float max_density_ = 0;
  bool has_design_rule_width_ = false;
  bool has_spacing_ = false;
  bool is_layer_ = true;
  bool slots_ = false;
  bool fills_ = false;
  bool pushdown_ = false;
  bool except_pg_net_ = false;
  bool only_pg_net_ = false;
  bool has_rect_ = false;
  bool has_polygon_ = false;
  bool soft_ = false;
  bool partial_ = false;
  std::vector<Rect> rects_;
  std::vector<std::vector<Point>> polygons_;
};

struct FillLayer {
  std::string layer_;
  int32_t mask_ = 0;
  std::vector<Rect> rects_;
  std::vector<std::vector<Point>> polygons_;
  bool has_mask_ = false;
  bool opc_ = false;
};

struct FillVia {
  std::string via_;
  int32_t mask_ = 0;
  std::vector<Point> points_;
  bool has_mask_ = false;
  bool opc_ = false;
};

struct Fill {
  std::vector<FillLayer> layers_;
  std::vector<FillVia> vias_;
};

struct SlotLayer {
  std::string layer_;
  std::vector<Rect> rects_;
  std::vector<std::vector<Point>> polygons_;
};

struct Slot {
  std::vector<SlotLayer> layers_;
};

// ---- routing ----------------------------------------------------------------

enum WireStatus : uint8_t {
  kRouted = 0,
  kCover = 1,
  kFixed = 2,
  kNoShield = 3,
  kShield = 4,
  kNoStatus = 5
};

enum WireShape : uint8_t {
  kRing = 0,
  kPadRing,
  kBlockRing,
  kStripe,
  kFollowPin,
  kIoWire,
  kCoreWire,
  kBlockWire,
  kBlockageWire,
  kFillWire,
  kFillWireOpc,
  kDrcFill,
  kNoShape = 14
};

struct RoutingPoint {
  std::string via_name_;
  int32_t x_ = kNoCoord;
  int32_t y_ = kNoCoord;
  int32_t rect_[4] = {kNoCoord, kNoCoord, kNoCoord, kNoCoord};  // dx1 dy1 dx2 dy2
  int32_t extension_ = -1;
  int32_t mask_ = 0;
  int32_t width_ = 0;
  int32_t num_x_ = 0;
  int32_t num_y_ = 0;
  int32_t step_x_ = 0;
  int32_t step_y_ = 0;
  uint8_t orient_ = kNoOrient;
  bool is_via_ = false;
  bool is_rect_ = false;
  bool is_virtual_ = false;
  bool is_special_via_ = false;
};

struct RoutingWire {
  std::string layer_;
  std::string taper_rule_;
  std::string shield_net_;
  std::vector<Point> points_;
  std::vector<RoutingPoint> routing_points_;
  int32_t mask_ = 0;
  int32_t width_ = 0;
  int32_t style_ = -1;
  uint8_t status_ = kNoStatus;
  uint8_t shape_ = kNoShape;
  uint8_t via_orient_ = kNoOrient;
  bool is_taper_ = false;
  bool is_via_ = false;
  bool is_rect_ = false;
  bool is_polygon_ = false;
  bool is_new_ = false;
};

// ---- nets ---------------------------------------------------------------------

enum NetSource : uint8_t { kNetlist = 0, kDist, kUser, kTiming, kTest, kNoSource = 5 };
enum NetUse : uint8_t {
  kSignal = 0,
  kPower,
  kGround,
  kClock,
  kAnalog,
  kReset,
  kScan,
  kTieoff,
  kNoUse = 21
};
enum NetPattern : uint8_t { kSteiner = 0, kBalanced, kTrunk, kWiredLogic, kNoPattern = 4 };

struct SubNet {
  std::string name_;
  std::string nondefault_rule_;
  std::vector<std::tuple<std::string, std::string, bool>> pins_;
  std::vector<RoutingWire> wires_;
};

struct VPin {
  std::string name_;
  std::string layer_;
  int32_t rect_[4] = {kNoCoord, kNoCoord, kNoCoord, kNoCoord};
  int32_t x_ = kNoCoord;
  int32_t y_ = kNoCoord;
  uint8_t status_ = 5;  // 1 COVER, 2 FIXED, 3 PLACED, 5 none
  uint8_t orient_ = kNoOrient;
};

struct Net {
  std::string name_;
  std::string original_;
  PropertyList properties_;
  std::vector<std::string> shield_nets_;
  std::vector<SubNet> subnets_;
  std::vector<VPin> vpins_;
  int32_t xtalk_ = -1;
  int32_t weight_ = -1;
  float frequency_ = 0;
  double estcap_ = 0;
  float voltage_ = 0;
  uint8_t source_ = kNoSource;
  uint8_t use_ = kNoUse;
  uint8_t pattern_ = kNoPattern;
  bool is_special_ = false;
  bool fixed_bump_ = false;
};

// ---- groups, scan chains, pin properties ------------------------------------

struct Group {
  std::string name_;
  std::vector<std::string> components_;
  std::string region_;
  PropertyList properties_;
  bool has_region_ = false;
};

struct PinProperty {
  std::string component_;
  std::string pin_;
  PropertyList properties_;
};

struct ScanPoint {
  std::string component_;
  std::string in_pin_;
  std::string out_pin_;
  int32_t bits_ = -1;
};

// (name or IN pin, name or OUT pin, given)
using ScanPins = std::tuple<std::string, std::string, bool>;

struct ScanChain {
  std::string name_;
  std::string partition_;
  int32_t max_bits_ = -1;
  ScanPins common_scan_pins_{"", "", false};
  ScanPins start_{"", "", false};
  ScanPins stop_{"", "", false};
  std::vector<ScanPoint> floating_;
  std::vector<std::vector<ScanPoint>> ordered_;
};

// Whole-word keyword test: the length first, then the bytes (the compare of
// a literal's fixed length is inlined).
inline bool Is(const std::string& word, std::string_view keyword) {
  return word.size() == keyword.size() &&
         std::char_traits<char>::compare(word.data(), keyword.data(), keyword.size()) == 0;
}

// Whether word is one of the keywords.
inline bool IsOneOf(const std::string& word, std::initializer_list<std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    if (Is(word, keyword)) return true;
  }
  return false;
}

// Keyword conversions: each sets the field only for its listed words and
// leaves it unchanged for any other word.
bool IsOrientWord(const std::string& word);
void ToOrient(const std::string& word, uint8_t& field);
void ToWireStatus(const std::string& word, uint8_t& field);
void ToWireShape(const std::string& word, uint8_t& field);
void ToNetSource(const std::string& word, uint8_t& field);
void ToNetUse(const std::string& word, uint8_t& field);
void ToNetPattern(const std::string& word, uint8_t& field);
// An optional sign followed by one or more decimal digits and nothing else.
bool IsIntegerWord(const std::string& word);
// A decimal number written whole: an optional sign, digits with an optional
// '.' and fraction (at least one digit in all), an optional exponent (e or
// E, an optional sign, digits). No hexadecimal, no inf or nan, nothing after
// it: "12", "-3.5", ".5", "1e5" and "1.5E-2" are numbers, "12x4", "0x10",
// "1e", "." and "5)" are not.
bool IsNumberWord(const std::string& word);
// Back to the state of a fresh wire, keeping the string capacities.
void ResetRoutingWire(RoutingWire& wire);

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_RECORDS_H_
