#ifndef ZORU_IO_LEF_DEF_DE_RECORDS_H_
#define ZORU_IO_LEF_DEF_DE_RECORDS_H_

// The importer's records shared by the LEF and DEF sides: layer roles (data
// types), LEF layer records, macro and via records and non-default rules.
// Lengths are in layout database units.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/placement.h"
#include "model/point.h"

namespace zoru2 {
class Cell;
}

namespace zoru2::lef_def {

// The role of a derived layer: its layout data type, and the suffix that
// names it after the LEF layer (DataTypeToString).
enum DataType : uint8_t {
  kLayerItself = 0,  // the LEF layer, and the importer's own layers
  kMacroPin = 1,     // ".MACRO_PIN"
  kObstruction = 2,  // ".OBS"
  kViaShape = 3,     // ".VIA"
  kFill = 4,         // ".FILL"
  kBlockage = 5,     // ".BLOCKAGE"
  kPinShape = 6,     // ".PIN"
  kSpecialNet = 7,   // ".SNET"
  kNet = 8,          // ".NET"
};

// The suffix of a data type; "" for 0 and for values outside the list.
std::string DataTypeToString(const DataType& data_type);

enum LayerType : int32_t {
  kRouting = 0,
  kCut = 1,
  kImplant = 2,
  kMasterslice = 3,
  kOverlap = 3,
};

enum Direction : int32_t {
  kHorizontal = 0,
  kVertical = 1,
  kDiag45 = 2,
  kDiag135 = 3,
};

// Exact, case-sensitive keyword maps; any other word gives 0.
LayerType StringToLayerType(const std::string& word);
Direction StringToDirection(const std::string& word);

// One LEF layer name.
struct DELayer {
  std::string name_;
  int32_t width_ = 0;           // LEF WIDTH
  int32_t min_width_ = 0;       // LEF MINWIDTH
  int32_t wire_extension_ = 0;  // LEF WIREEXTENSION
  uint32_t number_ = 0;         // the layout layer number of this name
  LayerType type_ = kRouting;
  Direction direction_ = kHorizontal;
  bool lef_defined_ = false;  // a LEF LAYER statement defines the name
  // The data types for which a layout layer of this name has been named.
  std::unordered_set<uint8_t, std::hash<uint8_t>, std::equal_to<uint8_t>, Allocator<uint8_t>>
      data_types_;

  void Clear() {
    name_.clear();
    width_ = min_width_ = wire_extension_ = 0;
    number_ = 0;
    type_ = kRouting;
    direction_ = kHorizontal;
    lef_defined_ = false;
    data_types_.clear();
  }
};

// A LEF macro (box_, placed_) or the via uses waiting for a via (via_uses_).
struct DEMacro {
  // Places inside macro cells where a via not yet defined is to be placed;
  // the placements are owned until they are bound.
  std::vector<std::pair<Cell*, PlacementPtr>> via_uses_;
  Box<int> box_;  // SIZE box moved by -ORIGIN, normalised
  bool placed_ = false;
};

// A via cell: the two routing layers it connects.
struct DEVia {
  DELayer first_layer_;
  DELayer second_layer_;
  bool placed_ = false;
};

// A non-default rule: per layer number, the LEF layer record with the rule's
// width.
struct DENonDefaultRule {
  std::unordered_map<uint32_t, DELayer, std::hash<uint32_t>, std::equal_to<uint32_t>,
                     Allocator<std::pair<const uint32_t, DELayer>>>
      layers_;
};

}  // namespace zoru2::lef_def

#endif  // ZORU_IO_LEF_DEF_DE_RECORDS_H_
