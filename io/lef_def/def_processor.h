#ifndef ZORU_IO_LEF_DEF_DEF_PROCESSOR_H_
#define ZORU_IO_LEF_DEF_DEF_PROCESSOR_H_

// The DEF side of the LEF/DEF import: receives the DEF reader's records and
// builds the design cell (named after DESIGN) with its instances, pins,
// blockages, regions, fills, routing and DEF via cells. DEF values are
// converted to layout units by dbu_factor_ (LEF units per micron over DEF
// UNITS). Not thread-safe: the import reads the DEF on one thread.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/lef_def/de_records.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/placement_builder.h"
#include "model/point.h"
#include "model/polygon.h"
#include "model/transformation.h"
#include "parser/def/process.h"

namespace zoru2 {
class Cell;
class Layout;
}  // namespace zoru2

namespace parser::def {
class FileSeeker;
}

namespace zoru2::lef_def {

// The working state of one DEF wire while its points are walked.
struct DEWire {
  Point<int> point_;        // the last routing point, layout units
  int32_t width_ = 0;       // the current width, layout units
  int32_t extension_ = -1;  // the extension given at the last point; -1 none
  DELayer layer_;           // the LEF record of the wire's current layer
};

// "N" .. "FE" to 0..7; any other word gives kNoOrient, which the import
// refuses: placed as N, the cell would stand unturned.
parser::def::Orient StringToOrient(const std::string& word);

class DefProcessor : public parser::def::Process {
 public:
  DefProcessor() = default;

  void SetLayout(Layout* layout) { layout_ = layout; }
  // The reader whose file and line name a refused statement (null: the
  // ERROR goes to the library log without them).
  void SetSeeker(const parser::def::FileSeeker* seeker) { seeker_ = seeker; }
  Cell* TopCell() const { return top_cell_; }
  // Statements refused because a value, once scaled to layout units or
  // repeated by an array, left the 32-bit coordinate range. The import fails
  // when this is not 0: the refused geometry would be lost.
  uint64_t RangeErrors() const { return range_errors_; }
  // Callbacks refused for any other reason (before DESIGN, a via or fill
  // cell that cannot be made, a design cell placing itself), with an ERROR
  // naming the statement. The import fails when this is not 0.
  uint64_t Refused() const { return refused_; }

  bool DesignProc(const std::string& name) override;
  bool UnitsProc(const uint32_t& units) override;
  bool DieAreaProc(const parser::def::Polygon& area) override;
  bool ViaProc(const parser::def::Via& via) override;
  bool StyleProc(const parser::def::Style& style) override;
  bool NonDefaultRuleProc(const parser::def::NonDefaultRule& rule) override;
  bool RegionProc(const parser::def::Region& region) override;
  bool ComponentProc(const parser::def::Component& component, uint64_t sequence) override;
  bool ComponentProc(const parser::def::Component& component) override;
  bool EndComponentsProc() override;
  bool PinProc(const parser::def::Pin& pin) override;
  bool BlockageProc(const parser::def::Blockage& blockage) override;
  bool FillProc(const parser::def::Fill& fill) override;
  void* NetNameProc(const parser::def::Net& net, uint64_t sequence) override;
  void* NetNameProc(const parser::def::Net& net) override;
  bool RoutingWireProc(const parser::def::RoutingWire& wire, bool special, void* handle) override;
  bool NetNDRProc(const std::string& rule, void* handle) override;
  bool NetProc(const parser::def::Net& net, void* handle) override;
  bool EndNetsProc() override;

  // Logs the one WARNING per macro that components named but no LEF
  // defines, with how many instances it lacks (at END COMPONENTS, or after
  // the read when the section had no END).
  void ReportMissingMacros();

  // DEF units to layout units, rounded. A value beyond the 32-bit limits
  // saturates and is noted as the range problem of the current statement.
  int MicronToDBU(double value) const;
  Box<int> ConvertToZoruBox(const parser::def::Rect& rect) const;
  Box<int> ConvertToZoruBox(const parser::def::Point& a, const parser::def::Point& b) const;
  // Duplicate and collinear points removed; fewer than 3 left: empty.
  Polygon<int> ConvertToZoruPolygon(const std::vector<parser::def::Point>& points) const;
  // The orientation, translated so that the lower-left corner of the
  // oriented box lands on location (the zero box: location itself).
  static Transformation GetPlacement(const parser::def::Orient& orient, const Box<int>& box,
                                     const Point<int>& location);

  // The outline of a diagonal segment swept by an octagon of half-extent h.
  static Polygon<int> PathConvertToBoundary(const Point<int>& a, const Point<int>& b, int h);
  // The convex hull of the style placed at both ends (clockwise from the
  // leftmost point); empty when the points give no closed hull.
  Polygon<int> StyleConvertToBoundary(const Point<int>& a, const Point<int>& b,
                                      const std::vector<parser::def::Point>& style) const;

  // Generated DEF via quantities, DEF units.
  static int64_t GetViaRows(const parser::def::Via& via);
  static int64_t GetViaCols(const parser::def::Via& via);
  static int64_t GetViaHalfWidth(const parser::def::Via& via);
  static int64_t GetViaHalfHeight(const parser::def::Via& via);
  static int64_t GetViaCutBeginX(const parser::def::Via& via);
  static int64_t GetViaCutBeginY(const parser::def::Via& via);
  static int64_t GetViaCutStepX(const parser::def::Via& via);
  static int64_t GetViaCutStepY(const parser::def::Via& via);

 private:
  // False (one ERROR per import, every call refused) while no DESIGN has
  // made the design cell.
  bool HaveDesign();
  // Logs the ERROR of a refused callback (with the file and line when the
  // reader is known) and counts it.
  void Refuse(const std::string& text);
  // An ERROR naming the reader's file and line when the reader is known.
  void LogLocated(const std::string& text) const;
  // The same as a WARNING.
  void LogWarningLocated(const std::string& text) const;
  // Notes why the current statement cannot be stored (the first reason
  // counts).
  void NoteRangeProblem(const std::string& problem) const;
  // Notes a problem when the segment a-b, widened by reach on every side,
  // leaves the coordinate range.
  void CheckReach(const Point<int>& a, const Point<int>& b, int64_t reach) const;
  // Notes a problem when box placed by t leaves the coordinate range.
  void CheckPlaced(const Box<int>& box, const Transformation& t) const;
  // True when the statement met no range problem; else an ERROR names the
  // statement, the file and the line, and the statement counts as refused.
  bool CheckRange(const std::string& statement);
  void AddPolygon(Cell& cell, const Layer& layer, Polygon<int> polygon);
  // An instance of child in the design cell with builder_'s placement;
  // refused when child is the design cell itself.
  void AddPlaced(Cell& child);

  void NoteMissingMacro(const parser::def::Component& component);

  bool ProcFixedVia(const parser::def::Via& via, Cell& cell);
  bool ProcGenerateVia(const parser::def::Via& via, Cell& cell);
  bool ProcViaRuleMetalShapes(const parser::def::Via& via, Cell& cell);

  void ProcRoutingPoints(const parser::def::RoutingWire& wire, bool special,
                         const parser::def::Net& net);
  void WireConvertToPath(const parser::def::RoutingWire& wire,
                         const parser::def::RoutingPoint& point, const Layer& layer, DEWire& w,
                         bool special);
  void ProcNetVia(const parser::def::RoutingPoint& point, DEWire& w, Layer& layer, bool special,
                  const parser::def::Net& net);
  bool CalculateNdrWidth(const parser::def::RoutingWire& wire, DEWire& w);
  static int CalculateCurrentExtension(int extension, const DEWire& w, bool special,
                                       bool rule_width);
  void ProcSpecialVia(const parser::def::RoutingWire& wire, const parser::def::Net& net);

  Layout* layout_ = nullptr;
  Cell* top_cell_ = nullptr;
  std::string design_name_;
  double dbu_factor_ = 1.0;
  PlacementBuilder builder_;
  const DENonDefaultRule* net_rule_ = nullptr;
  std::unordered_map<uint32_t, std::vector<parser::def::Point>> styles_;
  parser::def::Net net_;
  bool design_missing_logged_ = false;
  const parser::def::FileSeeker* seeker_ = nullptr;
  mutable std::string range_problem_;
  // Macros that components name but the layout lacks, in order of first
  // use.
  struct MissingMacro {
    std::string name;
    std::string first_instance;
    int64_t line = 0;  // of the first instance
    uint64_t instances = 0;
  };
  std::vector<MissingMacro> missing_macros_;
  // Wire layers already named in the WARNING of a layer no LEF defines.
  std::unordered_set<std::string> warned_layers_;
  std::unordered_map<std::string, size_t> missing_macro_index_;
  uint64_t range_errors_ = 0;
  uint64_t refused_ = 0;
};

}  // namespace zoru2::lef_def

#endif  // ZORU_IO_LEF_DEF_DEF_PROCESSOR_H_
