#include "tools/sdv/smoke_test.h"

#include <cctype>
#include <unordered_set>
#include <utility>

#include "core/input_file.h"
#include "core/log.h"
#include "core/replacing_file.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "tools/sdv/layer_text.h"
#include "tools/sdv/token_scan.h"

namespace sdv {

using zoru2::Cell;
using zoru2::Layer;
using zoru2::Layout;

const std::string kUsageText =
    "Usage : zoru_sdv <command> <arguments>  (L/D is a layer: layer number / data type, e.g. 1/0)\n"
    "\timport x <output.gds> y <input.gds>\n"
    "\t    copies a GDSII file; x and y are placeholders, any word, not read\n"
    "\tclone -i <input.gds> -o <output.gds> -layer <L/D,...> [-des_layer <L/D>]\n"
    "\t    flattens the top cell and copies the listed layers into one (default 500/0)\n"
    "\tcompare -i <a.gds> <b.gds> -o <output.gds> [-layer <L/D,...>]\n"
    "\t    writes where the listed layers of the two top cells differ\n"
    "\tdiff x <a.gds> <b.gds> <result>\n"
    "\t    writes 1 to result when the layers of a.gds agree in b.gds, else 0; x is a placeholder\n"
    "\tlayout --input -i <input.gds> [<step> ...] [--exportdata -o <output.gds>]\n"
    "\t    runs the steps in order on the layout and writes it; the steps:\n"
    "\t    --flattencell [-topcell <cell>]\n"
    "\t    --movelayer -from <L/D> -to <L/D>\n"
    "\t    --movelayers -layer <L/D,...> -offset <number>\n"
    "\t    --layerbinning -in <L/D> -out <L/D>\n"
    "\t    --layermerge -inlayers <L/D,...> -outlayer <L/D>\n"
    "\t    --doboolean -operation <and|or|sub|xor> -layer_a <L/D> -layer_b <L/D> -outlayer <L/D>\n"
    "\t    --dobooleans -operation <and|or|sub|xor> -inlayers <L/D,...> -outlayer <L/D>";

void Fail(const std::string& text) {
  zoru2::LogError(text);
  throw CommandExit{-1};
}

void CheckInputPath(const std::string& path) {
  std::string problem;
  if (!zoru2::CheckInputFile(path, problem)) Fail(problem);
}

Layer LayerOf(const std::string& text) {
  Layer layer;
  if (!ParseLayer(text, layer))
    Fail("Not a layer: \"" + text + "\" (a layer is written L/D, e.g. 1/0).");
  return layer;
}

std::vector<Layer> LayersOf(const std::string& list) {
  std::vector<Layer> layers;
  std::string bad;
  if (!ParseLayerList(list, layers, bad))
    Fail("Not a layer: \"" + bad + "\" (a layer is written L/D, e.g. 1/0).");
  return layers;
}

void RequireLayers(const Layout& layout, const std::vector<Layer>& layers) {
  for (const Layer& layer : layers) {
    if (!layout.HasLayer(layer, false))
      Fail("Layer " + LayerName(layer) + " is not in the layout.");
  }
}

std::string LayerName(const Layer& layer) {
  return std::to_string(layer.layer) + "/" + std::to_string(layer.datatype);
}

void MoveLayerWarned(Layout& layout, const Layer& from, const Layer& to,
                     const std::string& failure) {
  bool replaced = false;
  if (!(from == to)) {
    for (const Cell& cell : std::as_const(layout).GetCellList()) {
      const auto found = cell.GetShapeMap().find(to);
      if (found != cell.GetShapeMap().end() && !found->second.IsEmpty()) {
        replaced = true;
        break;
      }
    }
  }
  // The move keeps only what `from` held: the user who did not mean to
  // drop the target's shapes learns it here.
  if (replaced) {
    zoru2::LogWarning("Moving layer ", LayerName(from), " onto layer ", LayerName(to),
                      " replaces the shapes layer ", LayerName(to), " held.");
  }
  if (layout.MoveLayer(from, to) != zoru2::kSuccess) Fail(failure);
}

std::unique_ptr<Layout> LoadGdsii(const std::string& path) {
  CheckInputPath(path);
  // Every layer, texts and paths as they are, degenerate shapes dropped, on
  // one thread: the same read for every command.
  const zoru2::gdsii::GdsiiReadOption option{};
  std::unique_ptr<Layout> layout(zoru2::gdsii::Read(path, option));
  if (layout == nullptr) Fail("Load data from " + path + " failed!");
  // Every command works on the top cell alone; with several roots the
  // choice (the first root in file order) decides the result, so say it.
  const size_t roots = std::as_const(*layout).GetRootCells().size();
  if (roots > 1) {
    zoru2::LogWarning(path, " has ", roots, " root cells; cell ", TopCellName(*layout),
                      " is taken as the top cell.");
  }
  return layout;
}

std::string TopCellName(const Layout& layout) {
  return layout.TopCell() != nullptr ? layout.TopCell()->GetName() : std::string();
}

void FlattenTopCellAlone(Layout& layout) {
  Cell* top = layout.TopCell();
  if (top == nullptr) return;
  // The cells of the top cell's hierarchy, taken before flattening clears
  // its instances.
  std::unordered_set<const Cell*> below{top};
  std::vector<const Cell*> stack{top};
  while (!stack.empty()) {
    const Cell* cell = stack.back();
    stack.pop_back();
    for (const zoru2::Instance& instance : cell->GetInstances()) {
      if (instance.cell != nullptr && below.insert(instance.cell).second)
        stack.push_back(instance.cell);
    }
  }
  if (layout.FlattenTopCell() != zoru2::kSuccess || !top->GetInstances().empty()) return;
  // Instances go first, so that no deleted cell is still placed by another
  // one (nor places the top cell).
  std::vector<std::string> others;
  size_t outside = 0;
  for (Cell& cell : layout.GetCellList()) {
    if (&cell == top) continue;
    cell.ClearInstances();
    others.push_back(cell.GetName());
    if (below.count(&cell) == 0) ++outside;
  }
  for (const std::string& name : others) layout.DeleteCell(name, zoru2::kDeleteCellOnly);
  if (outside > 0) {
    zoru2::LogWarning("Cells outside the hierarchy of cell ", top->GetName(),
                      " left out of the flattened layout: ", outside, ".");
  }
}

bool WriteGdsii(Layout& layout, const std::string& path) {
  zoru2::gdsii::GdsiiWriteOption option;
  option.unit = 0.0;  // the layout's own database unit
  option.thread_count = 1;
  return zoru2::gdsii::Write(&layout, path, option);
}

SmokeTest::SmokeTest(int argc, const char* const* argv) : argc_(argc), argv_(argv) {
  boolean_types_ = {{"and", 1}, {"or", 0}, {"sub", 2}, {"xor", 3}};
  commands_ = {
      {"import", [this] { ImportCommand(); }},   {"clone", [this] { CloneCommand(); }},
      {"compare", [this] { CompareCommand(); }}, {"layout", [this] { LayoutCommand(); }},
      {"diff", [this] { DiffCommand(); }},
  };
}

int SmokeTest::Run() {
  const std::string name = argc_ > 1 ? argv_[1] : "";
  auto command = commands_.find(name);
  if (command == commands_.end()) Fail("Unknown command: " + name + "\n" + kUsageText);
  if (argc_ <= 2) Fail("There are not enough parameter options! \n" + kUsageText);
  command->second();
  return 0;
}

std::vector<std::string> SmokeTest::ArgumentsFrom(int first) const {
  std::vector<std::string> tokens;
  for (int i = first; i < argc_; ++i) tokens.emplace_back(argv_[i]);
  return tokens;
}

std::string SmokeTest::Positional(int position, const std::string& missing) const {
  if (position >= argc_) Fail(missing);
  return argv_[position];
}

zoru2::BooleanType SmokeTest::BooleanTypeOf(const std::string& name) const {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto found = boolean_types_.find(lower);
  if (found != boolean_types_.end()) return static_cast<zoru2::BooleanType>(found->second);
  std::string valid;
  for (const auto& [known, type] : boolean_types_) valid += (valid.empty() ? "" : ", ") + known;
  Fail((name.empty() ? std::string("No operation given") : "Unknown operation: " + name) +
       "; the operations are " + valid + ".");
}

void SmokeTest::ImportCommand() {
  const std::string kMissing = "There must be an output file and an input file!";
  const std::string output = Positional(3, kMissing);
  const std::string input = Positional(5, kMissing);
  std::unique_ptr<Layout> layout = LoadGdsii(input);
  if (!WriteGdsii(*layout, output)) Fail("Export data from " + output + " failed!");
}

void SmokeTest::DiffCommand() {
  const std::string kMissing = "There must be two input files and a result file!";
  const std::string first_path = Positional(3, kMissing);
  const std::string second_path = Positional(4, kMissing);
  const std::string result_path = Positional(5, kMissing);
  std::unique_ptr<Layout> first = LoadGdsii(first_path);
  std::unique_ptr<Layout> second = LoadGdsii(second_path);
  const std::vector<Layer> layers = first->GetLayers(true);
  zoru2::LogInfo("Comparing cell ", TopCellName(*first), " of ", first_path, " with cell ",
                 TopCellName(*second), " of ", second_path, ".");
  Layout result;
  const zoru2::ErrorCode code = first->Compare(second.get(), layers, layers, result);
  // One byte: "1" when the layers of the first file's top cell hierarchy are
  // the same in both files, "0" for a difference or a comparison that could
  // not be made.
  const char verdict = code == zoru2::kSuccess ? '1' : '0';
  zoru2::ReplacingFile file;
  if (!file.Open(result_path) || !file.Write(&verdict, 1) || !file.Commit())
    Fail("Write the result to " + result_path + " failed!");
}

void SmokeTest::CompareCommand() {
  const std::vector<std::vector<std::string>> flags =
      ScanKeys(ArgumentsFrom(2), {{"-i", 2}, {"-o", 1}, {"-layer", 1}}, KeyMatch::kWhole);
  const std::string& first_path = flags[0][0];
  const std::string& second_path = flags[0][1];
  const std::string& output = flags[1][0];
  const std::vector<Layer> layers = LayersOf(flags[2][0]);
  if (first_path.empty() || second_path.empty() || output.empty())
    Fail("There must be two input files and an output file!");
  std::unique_ptr<Layout> first = LoadGdsii(first_path);
  std::unique_ptr<Layout> second = LoadGdsii(second_path);
  zoru2::LogInfo("Comparing cell ", TopCellName(*first), " of ", first_path, " with cell ",
                 TopCellName(*second), " of ", second_path, ".");
  // Only the listed layers are compared: without any, the result is empty
  // whatever the files hold, which must not pass for "no difference".
  if (layers.empty())
    zoru2::LogWarning("compare was given no layer (-layer): it compared no layer, so ", output,
                      " is empty whatever the files hold.");
  Layout result;
  // The status only says whether differences were found; the result layout
  // holds them either way.
  first->Compare(second.get(), layers, layers, result);
  if (!WriteGdsii(result, output)) Fail("Export data from " + output + " failed!");
}

void SmokeTest::CloneCommand() {
  // "-des" takes a value that nothing uses and "-no-binning" none; both are
  // accepted so that their tokens are not taken for something else.
  const std::vector<std::vector<std::string>> flags = ScanKeys(
      ArgumentsFrom(2),
      {{"-i", 1}, {"-o", 1}, {"-layer", 1}, {"-des_layer", 1}, {"-des", 1}, {"-no-binning", 0}},
      KeyMatch::kWhole);
  const std::string& input = flags[0][0];
  const std::string& output = flags[1][0];
  if (input.empty() || output.empty())
    Fail("There must be an input file, des file and an output file!");
  // The layer texts are checked before the file is read; whether the file
  // holds the layers only after.
  const std::vector<Layer> layers = LayersOf(flags[2][0]);
  const Layer destination = flags[3][0].empty() ? Layer{500, 0} : LayerOf(flags[3][0]);
  std::unique_ptr<Layout> layout = LoadGdsii(input);
  // A list of separators only names no layer either.
  if (layers.empty()) Fail("There must be input layers!");
  RequireLayers(*layout, layers);
  FlattenTopCellAlone(*layout);
  if (layout->CloneLayers(layers, destination) != zoru2::kSuccess)
    Fail("operation CloneLayers failed!");
  if (!WriteGdsii(*layout, output)) Fail("Export data to " + output + " failed!");
}

}  // namespace sdv
