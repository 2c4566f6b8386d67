// The "layout" pipeline: the command line after the command name is cut into
// groups, each opened by a token containing "--". The first group loads a
// GDSII file, every group then runs the steps its name selects, and a last
// group named for the export writes the result.
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/layout.h"
#include "tools/sdv/layer_text.h"
#include "tools/sdv/smoke_test.h"
#include "tools/sdv/token_scan.h"

namespace sdv {

namespace {

using zoru2::Layer;
using zoru2::Layout;

// One group of the pipeline: the token that opened it and the tokens after
// it up to the next group.
struct CommandGroup {
  std::string name;
  std::vector<std::string> options;
};

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The first group is named by the first token whatever it holds; every later
// token containing "--" ("a--b" too, "-5" not) opens the next group.
std::vector<CommandGroup> BuildGroups(const std::vector<std::string>& tokens) {
  std::vector<CommandGroup> groups;
  if (tokens.empty()) return groups;
  CommandGroup current{tokens.front(), {}};
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (Contains(tokens[i], "--")) {
      groups.push_back(std::move(current));
      current = CommandGroup{tokens[i], {}};
    } else {
      current.options.push_back(tokens[i]);
    }
  }
  groups.push_back(std::move(current));
  return groups;
}

std::vector<std::string> Walk(const CommandGroup& group, std::initializer_list<const char*> keys) {
  return ScanSingleValues(group.options, keys, KeyMatch::kSubstring);
}

// The first layer of a list value; ends the run with `missing` when the list
// names none, so that no step works on a layer nobody gave.
Layer FirstLayer(const std::string& list, const std::string& missing) {
  const std::vector<Layer> layers = ParseLayerList(list);
  if (layers.empty()) Fail(missing);
  return layers.front();
}

Layer SingleLayer(const std::string& text) {
  Layer layer;
  ParseLayer(text, layer);
  return layer;
}

void FlattenStep(Layout& layout, const CommandGroup& group) {
  const std::string top = Walk(group, {"-topcell"})[0];
  // An unknown name leaves the top cell as it was; the flattening of the
  // current top cell still runs.
  if (!top.empty()) layout.SetTopCell(top);
  FlattenTopCellAlone(layout);
}

void LayerBinningStep(Layout& layout, const CommandGroup& group) {
  const std::string kMissing = "There must be an input layer and an output layer!";
  const std::vector<std::string> values = Walk(group, {"-in", "-out"});
  if (values[0].empty() || values[1].empty()) Fail(kMissing);
  const Layer in = FirstLayer(values[0], kMissing);
  const Layer out = SingleLayer(values[1]);
  if (layout.LayerBinning(in, out) != zoru2::kSuccess) Fail("operation layerbinning failed!");
}

void LayerMergeStep(Layout& layout, const CommandGroup& group) {
  const std::vector<std::string> values = Walk(group, {"-inlayers", "-outlayer"});
  if (values[0].empty() || values[1].empty())
    Fail("There must be input layers and an output layer!");
  const std::vector<Layer> layers = ParseLayerList(values[0]);
  if (layout.DoBoolean(zoru2::kBooleanUnion, layers, SingleLayer(values[1])) != zoru2::kSuccess)
    Fail("operation LayerMerge failed!");
}

// Writes the layout when the last group is an export group that gives a
// path; otherwise nothing is written and nothing is said.
void ExportStep(Layout& layout, const CommandGroup& last) {
  if (!Contains(last.name, "exportdata")) return;
  const std::string path = Walk(last, {"-o"})[0];
  if (path.empty()) return;
  if (!WriteGdsii(layout, path)) Fail("Export data to " + path + " failed!");
}

}  // namespace

void SmokeTest::LayoutCommand() {
  const std::vector<CommandGroup> groups = BuildGroups(ArgumentsFrom(2));
  if (groups.empty() || !Contains(groups.front().name, "--input")) Fail("Load data failed!");
  const std::string path = Walk(groups.front(), {"-i"})[0];
  if (path.empty()) Fail("There must be an input file!");
  std::unique_ptr<Layout> layout = LoadGdsii(path);

  // A name may select several steps; they run in this fixed order.
  for (const CommandGroup& group : groups) {
    if (Contains(group.name, "flattencell")) FlattenStep(*layout, group);
    if (group.name == "--movelayer") MoveLayerCommand(*layout, group.options);
    if (group.name == "--movelayers") MoveLayersCommand(*layout, group.options);
    // Groups naming "doresize" are accepted and do nothing: the pipeline has
    // no sizing step.
    if (Contains(group.name, "layerbinning")) LayerBinningStep(*layout, group);
    if (Contains(group.name, "layermerge")) LayerMergeStep(*layout, group);
    if (group.name == "--doboolean") DoBooleanCommand(*layout, group.options);
    if (group.name == "--dobooleans") DoBooleansCommand(*layout, group.options);
  }
  ExportStep(*layout, groups.back());
}

void SmokeTest::MoveLayerCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::string kMissing = "There must be an source layer and an target layer!";
  const std::vector<std::string> values =
      ScanSingleValues(options, {"-from", "-to"}, KeyMatch::kSubstring);
  if (values[0].empty() || values[1].empty()) Fail(kMissing);
  const Layer from = FirstLayer(values[0], kMissing);
  if (layout.MoveLayer(from, SingleLayer(values[1])) != zoru2::kSuccess)
    Fail("operation MoveLayer failed!");
}

void SmokeTest::MoveLayersCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::vector<std::string> values =
      ScanSingleValues(options, {"-layer", "-offset"}, KeyMatch::kSubstring);
  const std::vector<Layer> layers = ParseLayerList(values[0]);
  const uint32_t offset = ParseNumber(values[1]);
  for (const Layer& layer : layers) {
    // Unsigned, so a negative offset or a number past 2^32 wraps.
    const Layer target{layer.layer + offset, layer.datatype};
    if (layout.MoveLayer(layer, target) != zoru2::kSuccess) Fail("operation MoveLayers failed!");
  }
}

void SmokeTest::DoBooleanCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::vector<std::string> values = ScanSingleValues(
      options, {"-operation", "-layer_a", "-layer_b", "-outlayer"}, KeyMatch::kSubstring);
  const std::string& operation = values[0];
  if (values[1].empty() || values[2].empty() || values[3].empty())
    Fail("There must be input layers and an output layer!");
  const std::vector<Layer> inputs = {SingleLayer(values[1]), SingleLayer(values[2])};
  if (layout.DoBoolean(BooleanTypeOf(operation), inputs, SingleLayer(values[3])) != zoru2::kSuccess)
    Fail("operation " + operation + " failed!");
}

void SmokeTest::DoBooleansCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::vector<std::string> values =
      ScanSingleValues(options, {"-operation", "-inlayers", "-outlayer"}, KeyMatch::kSubstring);
  const std::string& operation = values[0];
  if (values[1].empty() || values[2].empty())
    Fail("There must be input layers and an output layer!");
  const std::vector<Layer> inputs = ParseLayerList(values[1]);
  if (layout.DoBoolean(BooleanTypeOf(operation), inputs, SingleLayer(values[2])) != zoru2::kSuccess)
    Fail("operation " + operation + " failed!");
}

}  // namespace sdv
