#ifndef ZORU_COMPAT_LEF_LEF_OBJECTS_H_
#define ZORU_COMPAT_LEF_LEF_OBJECTS_H_

// The statement objects that the LEF reader hands to its callbacks, with the
// accessor names of the LEF reader API. Lengths are in microns as written.
//
// Common rules: an object is valid during its callback only (the reader
// reuses it); has*() return 1 or 0; a value that the statement did not give
// reads as 0 and a string as "" (never null); an index out of range reads as
// 0 or "". Keyword values (layer TYPE and DIRECTION, pin DIRECTION and USE)
// read in upper case whatever case the file used; names keep their case.
// The reader fills the public-less fields through its friend declaration.

#include <memory>
#include <string>
#include <vector>

#include "compat/lef/lef_geometries.h"

namespace zoru2::lef {

class LefReader;

// A number that a statement may or may not give.
struct LefOptional {
  bool has = false;
  double value = 0.0;
  void Set(double v) { has = true, value = v; }
};

class lefiUnits {
 public:
  int hasDatabase() const { return database_.has; }
  const char* databaseName() const { return database_name_.c_str(); }
  double databaseNumber() const { return database_.value; }
  int hasCapacitance() const { return capacitance_.has; }
  double capacitance() const { return capacitance_.value; }
  int hasResistance() const { return resistance_.has; }
  double resistance() const { return resistance_.value; }
  int hasTime() const { return time_.has; }
  double time() const { return time_.value; }
  int hasPower() const { return power_.has; }
  double power() const { return power_.value; }
  int hasCurrent() const { return current_.has; }
  double current() const { return current_.value; }
  int hasVoltage() const { return voltage_.has; }
  double voltage() const { return voltage_.value; }
  int hasFrequency() const { return frequency_.has; }
  double frequency() const { return frequency_.value; }

 private:
  friend class LefReader;
  void Clear() { *this = lefiUnits(); }
  std::string database_name_;
  LefOptional database_, capacitance_, resistance_, time_, power_, current_, voltage_, frequency_;
};

class lefiLayer {
 public:
  const char* name() const { return name_.c_str(); }
  int hasType() const { return !type_.empty(); }
  const char* type() const { return type_.c_str(); }
  int hasWidth() const { return width_.has; }
  double width() const { return width_.value; }
  int hasMinwidth() const { return minwidth_.has; }
  double minwidth() const { return minwidth_.value; }
  int hasWireExtension() const { return wire_extension_.has; }
  double wireExtension() const { return wire_extension_.value; }
  int hasDirection() const { return !direction_.empty(); }
  const char* direction() const { return direction_.c_str(); }
  int hasPitch() const { return pitch_.has; }
  double pitch() const { return pitch_.value; }
  int hasArea() const { return area_.has; }
  double area() const { return area_.value; }

 private:
  friend class LefReader;
  void Clear() { *this = lefiLayer(); }
  std::string name_, type_, direction_;
  LefOptional width_, minwidth_, wire_extension_, pitch_, area_;
};

class lefiVia {
 public:
  const char* name() const { return name_.c_str(); }
  int hasDefault() const { return default_; }
  int hasGenerated() const { return generated_; }
  int hasTopOfStack() const { return top_of_stack_; }
  int hasResistance() const { return resistance_.has; }
  double resistance() const { return resistance_.value; }

  // Fixed vias: layers in file order with their rectangles and polygons.
  int numLayers() const { return static_cast<int>(layers_.size()); }
  const char* layerName(int layer) const;
  int numRects(int layer) const;
  double xl(int layer, int rect) const;
  double yl(int layer, int rect) const;
  double xh(int layer, int rect) const;
  double yh(int layer, int rect) const;
  int rectColorMask(int layer, int rect) const;
  int numPolygons(int layer) const;
  // The points stay owned by the via; numPoints 0 and null arrays out of range.
  lefiGeomPolygon getPolygon(int layer, int polygon) const;
  int polyColorMask(int layer, int polygon) const;

  // Generated vias (VIARULE and its parameters).
  int hasViaRule() const { return !via_rule_.empty(); }
  const char* viaRuleName() const { return via_rule_.c_str(); }
  double xCutSize() const { return cut_size_[0]; }
  double yCutSize() const { return cut_size_[1]; }
  const char* botMetalLayer() const { return bot_layer_.c_str(); }
  const char* cutLayer() const { return cut_layer_.c_str(); }
  const char* topMetalLayer() const { return top_layer_.c_str(); }
  double xCutSpacing() const { return cut_spacing_[0]; }
  double yCutSpacing() const { return cut_spacing_[1]; }
  double xBotEnc() const { return enclosure_[0]; }
  double yBotEnc() const { return enclosure_[1]; }
  double xTopEnc() const { return enclosure_[2]; }
  double yTopEnc() const { return enclosure_[3]; }
  int hasRowCol() const { return has_row_col_; }
  int numCutRows() const { return rows_; }
  int numCutCols() const { return cols_; }
  int hasOrigin() const { return has_origin_; }
  double xOffset() const { return origin_[0]; }
  double yOffset() const { return origin_[1]; }
  int hasOffset() const { return has_offset_; }
  double xBotOffset() const { return offset_[0]; }
  double yBotOffset() const { return offset_[1]; }
  double xTopOffset() const { return offset_[2]; }
  double yTopOffset() const { return offset_[3]; }
  int hasCutPattern() const { return !cut_pattern_.empty(); }
  const char* cutPattern() const { return cut_pattern_.c_str(); }

 private:
  friend class LefReader;
  struct Rect {
    double xl, yl, xh, yh;
    int mask;
  };
  struct Polygon {
    std::vector<double> x, y;
    int mask;
  };
  struct Layer {
    std::string name;
    std::vector<Rect> rects;
    std::vector<Polygon> polygons;
  };
  void Clear() { *this = lefiVia(); }
  const Layer* LayerAt(int layer) const;
  const Rect* RectAt(int layer, int rect) const;

  std::string name_, via_rule_, bot_layer_, cut_layer_, top_layer_, cut_pattern_;
  int default_ = 0, generated_ = 0, top_of_stack_ = 0;
  LefOptional resistance_;
  std::vector<Layer> layers_;
  double cut_size_[2] = {0, 0}, cut_spacing_[2] = {0, 0}, enclosure_[4] = {0, 0, 0, 0};
  double origin_[2] = {0, 0}, offset_[4] = {0, 0, 0, 0};
  int has_row_col_ = 0, rows_ = 0, cols_ = 0, has_origin_ = 0, has_offset_ = 0;
};

class lefiNonDefault {
 public:
  const char* name() const { return name_.c_str(); }
  int hardSpacing() const { return hard_spacing_; }
  int numLayers() const { return static_cast<int>(layers_.size()); }
  const char* layerName(int index) const;
  int hasLayerWidth(int index) const;
  double layerWidth(int index) const;
  int hasLayerSpacing(int index) const;
  double layerSpacing(int index) const;
  int hasLayerWireExtension(int index) const;
  double layerWireExtension(int index) const;
  int hasLayerDiagWidth(int index) const;
  double layerDiagWidth(int index) const;
  // Vias defined inside the rule (they get no VIA callback of their own).
  int numVias() const { return static_cast<int>(vias_.size()); }
  lefiVia* viaRule(int index) const;
  int numUseVia() const { return static_cast<int>(use_vias_.size()); }
  const char* viaName(int index) const;
  int numUseViaRule() const { return static_cast<int>(use_via_rules_.size()); }
  const char* viaRuleName(int index) const;
  int numMinCuts() const { return static_cast<int>(min_cuts_.size()); }
  const char* cutLayerName(int index) const;
  int numCuts(int index) const;

 private:
  friend class LefReader;
  struct Layer {
    std::string name;
    LefOptional width, spacing, wire_extension, diag_width;
  };
  void Clear();
  const Layer* LayerAt(int index) const;
  std::string name_;
  int hard_spacing_ = 0;
  std::vector<Layer> layers_;
  std::vector<std::unique_ptr<lefiVia>> vias_;
  std::vector<std::string> use_vias_, use_via_rules_;
  std::vector<std::pair<std::string, int>> min_cuts_;
};

class lefiMacro {
 public:
  const char* name() const { return name_.c_str(); }
  int hasClass() const { return !class_.empty(); }
  const char* macroClass() const { return class_.c_str(); }
  int hasSize() const { return has_size_; }
  double sizeX() const { return size_[0]; }
  double sizeY() const { return size_[1]; }
  int hasOrigin() const { return has_origin_; }
  double originX() const { return origin_[0]; }
  double originY() const { return origin_[1]; }

 private:
  friend class LefReader;
  void Clear() { *this = lefiMacro(); }
  std::string name_, class_;
  int has_size_ = 0, has_origin_ = 0;
  double size_[2] = {0, 0}, origin_[2] = {0, 0};
};

class lefiPin {
 public:
  const char* name() const { return name_.c_str(); }
  int hasDirection() const { return !direction_.empty(); }
  const char* direction() const { return direction_.c_str(); }
  int hasUse() const { return !use_.empty(); }
  const char* use() const { return use_.c_str(); }
  int numPorts() const { return num_ports_; }
  // Null for an index out of range.
  lefiGeometries* port(int index) const;

 private:
  friend class LefReader;
  void Clear();
  lefiGeometries& AddPort();
  std::string name_, direction_, use_;
  // Ports are kept across pins so their storage is reused.
  std::vector<std::unique_ptr<lefiGeometries>> ports_;
  int num_ports_ = 0;
};

class lefiObstruction {
 public:
  lefiGeometries* geometries() const { return const_cast<lefiGeometries*>(&geometries_); }

 private:
  friend class LefReader;
  lefiGeometries geometries_;
};

}  // namespace zoru2::lef

#endif  // ZORU_COMPAT_LEF_LEF_OBJECTS_H_
