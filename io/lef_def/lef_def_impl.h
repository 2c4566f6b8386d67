#ifndef ZORU_IO_LEF_DEF_LEF_DEF_IMPL_H_
#define ZORU_IO_LEF_DEF_LEF_DEF_IMPL_H_

// The LEF/DEF importer. The LEF reader's callbacks carry no object, so what
// the import remembers between callbacks lives in static members; Read()
// holds a process-wide mutex, and every exit of it resets that state.

#include <string>
#include <unordered_map>
#include <vector>

#include "compat/lef/lef_api.h"
#include "core/allocator.h"
#include "io/lef_def/de_records.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/placement.h"
#include "parser/def/parser.h"

namespace zoru2 {
class Cell;
class Layout;
}  // namespace zoru2

namespace zoru2::lef_def {

// Also the DEF reader of the import: its log hooks pass the reader's
// messages to the library log at their levels, so a DEF with failing
// statements does not import in silence.
class LefDefImpl : public parser::def::Parser {
 public:
  LefDefImpl() = default;
  ~LefDefImpl() override { ClearStaticValues(); }
  LefDefImpl(const LefDefImpl&) = delete;
  LefDefImpl& operator=(const LefDefImpl&) = delete;

  Layout* Read(const std::vector<std::string>& lef_files, const std::string& def_file);

  // The layer-numbering rule: the layer (number of name, data_type); a new
  // name gets the next number and is stored with the attributes the caller
  // put into record; a known name fills record from the table. Each layout
  // layer is named (name + suffix) when its data type is first used. An
  // empty name takes a fresh number and is neither named nor stored.
  static Layer GetOrCreateLayer(DELayer& record, const std::string& name, DataType data_type);
  // LEF microns to database units (x LEF DATABASE MICRONS, rounded). A
  // value beyond the 32-bit limits saturates and is noted as the range
  // problem of the statement being converted (see CheckRange).
  static int MicronToDBU(double microns);
  // Notes a range problem of the current statement (the first one counts).
  static void NoteRangeProblem(const std::string& problem);
  // 0 when the statement met no range problem; else logs an ERROR naming
  // the LEF file, line and statement, clears the problem and returns -1,
  // which the callbacks return so that the LEF read fails.
  static int CheckRange(int line, const std::string& statement);
  static void ClearStaticValues();
  static void SetCallbacks();
  // Places the via uses that waited for their via; uses of vias never
  // defined stay waiting and are dropped at the reset.
  static void BoundMacroVia();
  // Deletes the LEF macro and via cells the DEF design did not place (with
  // their sub-hierarchy); never the design cell itself.
  static void ClearUnPlacedCell(const Cell* design);
  // The final update of a successful import; design (may be null) becomes
  // the top cell. Takes layout_ (null after a cycle).
  static Layout* Finish(Cell* design);

  void ErrorLogProc(const std::string& message) override;
  void WarningLogProc(const std::string& message) override;
  void InfoLogProc(const std::string& message) override;

  // LEF callbacks.
  static int UnitsProc(lef::lefrCallbackType_e, lef::lefiUnits* units, lef::lefiUserData);
  static int LayerProc(lef::lefrCallbackType_e, lef::lefiLayer* layer, lef::lefiUserData);
  static int ViaProc(lef::lefrCallbackType_e, lef::lefiVia* via, lef::lefiUserData);
  static int NDRProc(lef::lefrCallbackType_e, lef::lefiNonDefault* rule, lef::lefiUserData);
  static int MacroBeginProc(lef::lefrCallbackType_e, const char* name, lef::lefiUserData);
  static int MacroProc(lef::lefrCallbackType_e, lef::lefiMacro* macro, lef::lefiUserData);
  static int MacroPinProc(lef::lefrCallbackType_e, lef::lefiPin* pin, lef::lefiUserData);
  static int MacroObsProc(lef::lefrCallbackType_e, lef::lefiObstruction* obs, lef::lefiUserData);
  static int MacroEndProc(lef::lefrCallbackType_e, const char* name, lef::lefiUserData);
  static int LibraryEndProc(lef::lefrCallbackType_e, void*, lef::lefiUserData);

  // Geometry of macro pins (kMacroPin) and obstructions (kObstruction).
  // -1 (after an ERROR) when an item leaves the coordinate range.
  static int ReadGeom(const lef::lefiGeometries& geometries, DataType data_type);
  // The current layer and PATH width while a geometry list is read.
  struct GeomState {
    Layer layer{0, 0};
    int width = 0;
  };
  static void ReadGeomItem(const lef::lefiGeometries& geometries, int index, DataType data_type,
                           GeomState& state);
  static void ProcPathIter(const lef::lefiGeomPathIter& path, int width, const Layer& layer);

  // LEF via cells.
  static int ProcFixedVia(const lef::lefiVia& via, Cell& cell);
  static int ProcGenerateVia(const lef::lefiVia& via, Cell& cell);
  static void ProcViaRuleMetalShapes(const lef::lefiVia& via, Cell& cell,
                                     const Box<double>& cut_extent);

  // The routing-layer choice of a fixed via: called per via layer with its
  // LEF record; a and b (emptied at the start) end as the pair the via
  // connects, the caller then puts the lower layer number first.
  static void ChooseViaLayer(const DELayer& layer, DELayer& a, DELayer& b);
  // Stores the via cell's record with its two routing layers, not placed.
  static void SetViaRecord(Cell& cell, DELayer first, DELayer second);

  // Writes into the layout.
  static void AddBox(Cell& cell, const Layer& layer, const Box<int>& box);
  // Appends an instance of child to parent (parent sets are rebuilt by the
  // final update); a cell placed in itself is refused with an ERROR.
  static void AddInstance(Cell& parent, Cell& child, PlacementPtr placement);

  template <typename K, typename V, typename H = std::hash<K>>
  using Map = std::unordered_map<K, V, H, std::equal_to<K>, Allocator<std::pair<const K, V>>>;

  static Layout* layout_;
  static double lef_dbu_;
  static uint32_t layer_number_;
  static Map<std::string, DELayer> layer_name_mp_;
  static DELayer tmp_de_layer_;
  static Layer design_view_layer_;
  static Cell* current_macro_;
  static Map<Cell*, DEMacro> macro_mp_;
  static Map<Cell*, DEVia> via_mp_;
  static Map<std::string, DENonDefaultRule> ndr_mp_;
  static Map<std::string, DEMacro> macro_unbound_via_;
  // Where each LEF macro name was first defined ("LEF file F line L").
  static Map<std::string, std::string> macro_defined_at_;
  // The LEF file being read and the range problem of the statement being
  // converted (empty: none), for the messages of CheckRange.
  static std::string lef_file_;
  static std::string range_problem_;
};

}  // namespace zoru2::lef_def

#endif  // ZORU_IO_LEF_DEF_LEF_DEF_IMPL_H_
