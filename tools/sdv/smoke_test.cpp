#include "tools/sdv/smoke_test.h"

#include <unordered_set>
#include <utility>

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
    "Usage : zoru_sdv [option] \n"
    "\tlayout          \t  Specifies that the \"layout \" operation is executed\n"
    "\tclone \t  Specifies that the \"clone\" operation is executed\n"
    "\tconverttxt          \t  Specifies that the \"import\" operation is executed\n"
    "\tcompare    \t  Specify the command to perform compare operation";

void Fail(const std::string& text) {
  zoru2::LogError(text);
  throw CommandExit{-1};
}

std::unique_ptr<Layout> LoadGdsii(const std::string& path) {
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
  if (command == commands_.end()) Fail("Not support the flag of " + name + " ! \n" + kUsageText);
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
  auto found = boolean_types_.find(name);
  return static_cast<zoru2::BooleanType>(found == boolean_types_.end() ? 0 : found->second);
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
  const std::vector<Layer> layers = ParseLayerList(flags[2][0]);
  if (first_path.empty() || second_path.empty() || output.empty())
    Fail("There must be two input files and an output file!");
  std::unique_ptr<Layout> first = LoadGdsii(first_path);
  std::unique_ptr<Layout> second = LoadGdsii(second_path);
  zoru2::LogInfo("Comparing cell ", TopCellName(*first), " of ", first_path, " with cell ",
                 TopCellName(*second), " of ", second_path, ".");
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
  std::unique_ptr<Layout> layout = LoadGdsii(input);
  std::vector<Layer> layers;
  Layer destination{500, 0};
  ParseLayers(layers, destination, flags[2][0], flags[3][0]);
  // A list of separators only names no layer either.
  if (layers.empty()) Fail("There must be input layers!");
  FlattenTopCellAlone(*layout);
  if (layout->CloneLayers(layers, destination) != zoru2::kSuccess)
    Fail("operation CloneLayers failed!");
  if (!WriteGdsii(*layout, output)) Fail("Export data to " + output + " failed!");
}

}  // namespace sdv
