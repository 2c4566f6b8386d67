/*
 * Keeps the importer's state in static members shared by the LEF callbacks and DefProcessor, and
 * drives one import over that state. Read passes each LEF file through the global LEF reader with
 * the callbacks that SetCallbacks registers. It then attaches the recorded macro via uses and,
 * given a DEF file, runs DefProcessor into the same layout and drops library cells that nothing
 * placed. Layer names take layer numbers in order of first use, with the data type as their role.
 * MicronToDBU notes the first value outside the coordinate range for CheckRange to report, and
 * every exit clears the static state so the next import numbers layers from 1 again.
 */
#include "io/lef_def/lef_def_impl.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "core/log.h"
#include "io/lef_def/coord_range.h"
#include "io/lef_def/def_processor.h"
#include "io/lef_def/lef_def.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "model/layout_update.h"
#include "model/point.h"
#include "parser/common/gz_file.h"

namespace zoru2::lef_def {

Layout* LefDefImpl::layout_ = nullptr;
// LEF coordinates are converted at 1000 units per micron until a LEF sets its own.
double LefDefImpl::lef_dbu_ = 1000;
// The next layout layer number to hand out; numbering starts at 1.
uint32_t LefDefImpl::layer_number_ = 1;
LefDefImpl::Map<std::string, DELayer> LefDefImpl::layer_name_mp_;
DELayer LefDefImpl::tmp_de_layer_;
Layer LefDefImpl::design_view_layer_;
Cell* LefDefImpl::current_macro_ = nullptr;
LefDefImpl::Map<Cell*, DEMacro> LefDefImpl::macro_mp_;
LefDefImpl::Map<Cell*, DEVia> LefDefImpl::via_mp_;
LefDefImpl::Map<std::string, DENonDefaultRule> LefDefImpl::ndr_mp_;
LefDefImpl::Map<std::string, DEMacro> LefDefImpl::macro_unbound_via_;
LefDefImpl::Map<std::string, std::string> LefDefImpl::macro_defined_at_;
std::string LefDefImpl::lef_file_;
// Holds only the first range problem noted since the last CheckRange.
std::string LefDefImpl::range_problem_;

// Gives the suffix for a layer's name in that role. Any data type not listed, kLayerItself among
// them, leaves the layer with its bare name.
std::string DataTypeToString(const DataType& data_type) {
  switch (data_type) {
    case kMacroPin:
      return ".MACRO_PIN";
    case kObstruction:
      return ".OBS";
    case kViaShape:
      return ".VIA";
    case kFill:
      return ".FILL";
    case kBlockage:
      return ".BLOCKAGE";
    case kPinShape:
      return ".PIN";
    case kSpecialNet:
      return ".SNET";
    case kNet:
      return ".NET";
    default:
      return "";
  }
}

LayerType StringToLayerType(const std::string& word) {
  static const std::unordered_map<std::string, LayerType> kTypes = {
      {"ROUTING", kRouting},         {"CUT", kCut},         {"IMPLANT", kImplant},
      {"MASTERSLICE", kMasterslice}, {"OVERLAP", kOverlap},
  };
  const auto it = kTypes.find(word);
  // Unknown words fall back to kRouting, just as unknown directions fall back to kHorizontal
  // below.
  return it == kTypes.end() ? kRouting : it->second;
}

Direction StringToDirection(const std::string& word) {
  static const std::unordered_map<std::string, Direction> kDirections = {
      {"HORIZONTAL", kHorizontal},
      {"VERTICAL", kVertical},
      {"DIAG45", kDiag45},
      {"DIAG135", kDiag135},
  };
  const auto it = kDirections.find(word);
  return it == kDirections.end() ? kHorizontal : it->second;
}

Layer LefDefImpl::GetOrCreateLayer(DELayer& record, const std::string& name, DataType data_type) {
  // An empty name gets a fresh number on every call, with no layout name and no stored entry, and
  // record is left as it was.
  if (name.empty()) return Layer{layer_number_++, data_type};
  const auto it = layer_name_mp_.find(name);
  // A known name copies its stored record into record and names the layer the first time each data
  // type is used. For example, "M1" first used with kNet gives layer 1 named "M1.NET", and later
  // with kViaShape gives layer 1 named "M1.VIA".
  if (it != layer_name_mp_.end()) {
    DELayer& stored = it->second;
    if (stored.data_types_.insert(data_type).second)
      layout_->SetLayerName(Layer{stored.number_, data_type}, name + DataTypeToString(data_type));
    record = stored;
    return Layer{stored.number_, data_type};
  }
  // A new name stores record as passed, so callers must pass a cleared one.
  const uint32_t number = layer_number_++;
  layout_->SetLayerName(Layer{number, data_type}, name + DataTypeToString(data_type));
  record.number_ = number;
  record.name_ = name;
  record.data_types_.insert(data_type);
  layer_name_mp_.emplace(name, record);
  return Layer{number, data_type};
}

int LefDefImpl::MicronToDBU(double microns) {
  // Converts at lef_dbu_ units per micron, so 0.14 becomes 140 at 1000. A value beyond the 32-bit
  // range is noted for CheckRange, but the rounded result is still returned.
  const double dbu = microns * lef_dbu_;
  if (!RoundsToCoord(dbu)) {
    std::ostringstream problem;
    problem << "the value " << microns << " micron at " << lef_dbu_
            << " database units per micron is beyond the 32-bit coordinate range";
    NoteRangeProblem(problem.str());
  }
  return RoundToCoord(dbu);
}

void LefDefImpl::NoteRangeProblem(const std::string& problem) {
  // Later problems are dropped until CheckRange clears the first one.
  if (range_problem_.empty()) range_problem_ = problem;
}

int LefDefImpl::CheckRange(int line, const std::string& statement) {
  // Returns 0 when nothing was noted. Otherwise it logs the problem with the LEF file, line and
  // statement, clears it and returns -1.
  if (range_problem_.empty()) return 0;
  LogError("LEF file ", lef_file_, " line ", line, ": ", statement, ": ", range_problem_, ".");
  range_problem_.clear();
  return -1;
}

void LefDefImpl::ClearStaticValues() {
  // Leaves layout_ alone: callers delete the layout or hand it off themselves.
  design_view_layer_ = Layer{0, 0};
  layer_number_ = 1;
  current_macro_ = nullptr;
  lef_dbu_ = 1000;
  tmp_de_layer_.Clear();
  layer_name_mp_.clear();
  macro_mp_.clear();
  via_mp_.clear();
  ndr_mp_.clear();
  macro_unbound_via_.clear();
  macro_defined_at_.clear();
  lef_file_.clear();
  range_problem_.clear();
}

void LefDefImpl::SetCallbacks() {
  lef::lefrSetUnitsCbk(UnitsProc);
  lef::lefrSetLayerCbk(LayerProc);
  lef::lefrSetViaCbk(ViaProc);
  lef::lefrSetNonDefaultCbk(NDRProc);
  lef::lefrSetMacroBeginCbk(MacroBeginProc);
  lef::lefrSetMacroCbk(MacroProc);
  lef::lefrSetPinCbk(MacroPinProc);
  lef::lefrSetObstructionCbk(MacroObsProc);
  lef::lefrSetMacroEndCbk(MacroEndProc);
  lef::lefrSetLibraryEndCbk(LibraryEndProc);
}

void LefDefImpl::AddBox(Cell& cell, const Layer& layer, const Box<int>& box) {
  cell.GetShapesForWrite(layer).Mutable<Box<int>>().push_back(box);
}

// A cell placed in itself is logged and skipped; longer cycles show up later, when Finish updates
// the layout.
void LefDefImpl::AddInstance(Cell& parent, Cell& child, PlacementPtr placement) {
  if (&parent == &child) {
    LogError("The cell '", parent.GetName(), "' cannot be placed in itself.");
    return;
  }
  parent.AppendInstanceUnlinked(Instance(&child, std::move(placement)));
}

void LefDefImpl::BoundMacroVia() {
  // Runs once all LEF files are read. Each recorded via name that is now a known LEF via counts as
  // placed, and its recorded uses become instances in their macros. Names not found keep their
  // uses and are skipped.
  for (auto& [name, record] : macro_unbound_via_) {
    Cell* via = layout_->GetOrCreateCell(name, false);
    if (!via) continue;
    const auto it = via_mp_.find(via);
    if (it == via_mp_.end()) continue;
    it->second.placed_ = true;
    for (auto& [macro, placement] : record.via_uses_)
      AddInstance(*macro, *via, std::move(placement));
    record.via_uses_.clear();
  }
}

namespace {

// One import at a time: the importer's state and the global LEF reader are
// shared by the whole process.
std::mutex& ImportMutex() {
  static std::mutex mutex;
  return mutex;
}

// Reads one LEF file through the LEF reader: 0 on success, 1 when the file
// cannot be opened, 2 when the read fails.
int ReadLefFile(const std::string& path) {
  // lef_file_ names the file in CheckRange messages. A gzip file is read through the reader's own
  // gzip handle and any other file through fopen; relax mode is set for each read.
  LefDefImpl::lef_file_ = path;
  lef::lefrInit();
  const bool gz = parser::common::IsGzFile(path);
  lef::lefGZFile gz_handle = nullptr;
  FILE* file = nullptr;
  if (gz) {
    gz_handle = lef::lefGZipOpen(path.c_str(), "r");
  } else {
    file = std::fopen(path.c_str(), "r");
  }
  if (!gz_handle && !file) return 1;
  LefDefImpl::SetCallbacks();
  lef::lefrSetRelaxMode();
  const int status = gz ? lef::lefrRead(gz_handle, path.c_str(), nullptr)
                        : lef::lefrRead(file, path.c_str(), nullptr);
  if (gz) {
    lef::lefGZipClose(gz_handle);
  } else {
    std::fclose(file);
  }
  lef::lefrClear();
  return status == 0 ? 0 : 2;
}

}  // namespace

Layout* LefDefImpl::Read(const std::vector<std::string>& lef_files, const std::string& def_file) {
  if (lef_files.empty() && def_file.empty()) {
    LogError("There's no LEF or DEF file to read.");
    return nullptr;
  }
  layout_ = new Layout();
  // Every failure goes through fail, which clears the static state and deletes the half-built
  // layout.
  auto fail = [&]() -> Layout* {
    ClearStaticValues();
    delete layout_;
    layout_ = nullptr;
    return nullptr;
  };
  for (const std::string& path : lef_files) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      LogError("This LEF file \"", path, "\" is not existed.");
      return fail();
    }
    const int status = ReadLefFile(path);
    if (status == 1) {
      LogError("Failed to open file \"", path, "\".");
      return fail();
    }
    if (status != 0) {
      LogError("Failed to read LEF file \"", path, "\".");
      return fail();
    }
  }
  BoundMacroVia();
  if (def_file.empty()) {
    ClearStaticValues();
    // Without any LEF UNITS the coordinates were converted at 1000 per
    // micron: say so, rather than return a layout whose unit is unset.
    if (layout_->GetDatabaseUnit() <= 2e-9) layout_->SetDatabaseUnit(0.001);
    return Finish(nullptr);
  }
  std::error_code ec;
  if (!std::filesystem::exists(def_file, ec)) {
    LogError("This DEF file \"", def_file, "\" is not existed.");
    return fail();
  }
  // The layer table and parents are updated before the DEF refers to the LEF cells; a failed
  // update ends the import.
  if (layout_->CellCount() != 0 && layout_->Update(kUpdateLayerTable | kUpdateParents) != 0)
    return fail();
  if (!layout_->TopCell()) {
    LogInfo(
        "There's no standard cell in layout, may be not reading the LEF file or the LEF file "
        "has no VIA or MACRO.");
  }
  if (layout_->GetDatabaseUnit() <= 2e-9) layout_->SetDatabaseUnit(0.001);
  Cell* design = nullptr;
  bool ok = false;
  uint64_t range_errors = 0;
  uint64_t refused = 0;
  {
    DefProcessor processor;
    processor.SetLayout(layout_);
    processor.SetSeeker(&Seeker());
    SetProcess(&processor);
    SetFile(def_file);
    ok = parser::def::Parser::Read();
    processor.ReportMissingMacros();
    design = processor.TopCell();
    range_errors = processor.RangeErrors();
    refused = processor.Refused();
    SetProcess(nullptr);
  }
  // Range errors and refused statements fail the import even when the parser itself succeeded.
  if (ok && range_errors != 0) {
    LogError("The DEF file \"", def_file, "\" has ", range_errors,
             " statement(s) with values beyond the 32-bit coordinate range.");
    ok = false;
  }
  if (ok && refused != 0) {
    LogError("The DEF file \"", def_file,
             "\" has statements that could not be imported (named above).");
    ok = false;
  }
  if (!ok) {
    LogError("Failed to read DEF file \"", def_file, "\".");
    return fail();
  }
  // Without LEF files there is no library to prune.
  if (!lef_files.empty()) ClearUnPlacedCell(design);
  ClearStaticValues();
  return Finish(design);
}

Layout* LefDefImpl::Finish(Cell* design) {
  // layout_ is cleared first, so the returned layout belongs to the caller alone.
  Layout* layout = layout_;
  layout_ = nullptr;
  if (layout->CellCount() != 0 && layout->Update(kUpdateLayerTable | kUpdateParents) != 0) {
    LogError("The LEF/DEF cells place each other in a cycle.");
    delete layout;
    return nullptr;
  }
  // The design is the top cell even where an unplaced library cell without
  // SIZE stays a root ahead of it in the cell list.
  if (design) layout->ResetTopCell(design);
  return layout;
}

void LefDefImpl::ClearUnPlacedCell(const Cell* design) {
  // A failed update leaves every cell in place. Unplaced vias and macros other than the design are
  // deleted deeply by name, and a name already removed by an earlier deep delete is no longer
  // found and is skipped.
  if (layout_->Update(kUpdateLayerTable | kUpdateParents) != 0) return;
  // Names first: a deep delete may take cells that are still keys here.
  std::vector<std::string> names;
  for (const auto& [cell, record] : via_mp_)
    if (!record.placed_ && cell != design) names.push_back(cell->GetName());
  for (const auto& [cell, record] : macro_mp_)
    if (!record.placed_ && cell != design) names.push_back(cell->GetName());
  for (const std::string& name : names) {
    Cell* cell = layout_->GetOrCreateCell(name, false);
    if (cell && cell != design) layout_->DeleteCell(name, kDeleteCellDeeply);
  }
}

void LefDefImpl::ErrorLogProc(const std::string& message) { LogError(message); }
void LefDefImpl::WarningLogProc(const std::string& message) { LogWarning(message); }
void LefDefImpl::InfoLogProc(const std::string& message) { LogInfo(message); }

Layout* Read(const std::vector<std::string>& lef_files, const std::string& def_file) {
  // The lock covers the whole import. An exception leaves layout_ holding the partial layout,
  // which is deleted here before the static state is cleared.
  std::lock_guard<std::mutex> lock(ImportMutex());
  try {
    LefDefImpl impl;
    return impl.Read(lef_files, def_file);
  } catch (const std::exception& e) {
    LogError("LEF/DEF import failed: ", e.what());
  }
  delete LefDefImpl::layout_;
  LefDefImpl::layout_ = nullptr;
  LefDefImpl::ClearStaticValues();
  return nullptr;
}

}  // namespace zoru2::lef_def
