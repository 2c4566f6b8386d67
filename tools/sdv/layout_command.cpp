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
  const std::vector<Layer> layers = LayersOf(list);
  if (layers.empty()) Fail(missing);
  return layers.front();
}

// The steps, matched against a group's name: a name may select several,
// which then run in this order. "exportdata" is no step; it is the last
// group's business.
struct StepRule {
  const char* name;
  bool exact;  // the whole name, or a part of it
};
constexpr StepRule kSteps[] = {
    {"flattencell", false}, {"--movelayer", true}, {"--movelayers", true}, {"layerbinning", false},
    {"layermerge", false},  {"--doboolean", true}, {"--dobooleans", true},
};

bool Selects(const StepRule& rule, const std::string& name) {
  return rule.exact ? name == rule.name : Contains(name, rule.name);
}

// Refuses, before anything is read, a pipeline that would do less than it
// says: a group naming no step, an export before the last group, and an
// export without a path. The first group is the input group; a step named
// in it runs too.
void CheckGroups(const std::vector<CommandGroup>& groups) {
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string& name = groups[i].name;
    const bool export_group = Contains(name, "exportdata");
    if (export_group && i + 1 < groups.size())
      Fail("Step " + name + " must be the last step: " + groups[i + 1].name + " follows it.");
    if (Contains(name, "doresize"))
      Fail("Step " + name + " is not supported: the layout command has no sizing step.");
    bool known = i == 0 || export_group;
    for (const StepRule& rule : kSteps) known = known || Selects(rule, name);
    if (!known) Fail("Unknown step: " + name);
  }
  const CommandGroup& last = groups.back();
  if (Contains(last.name, "exportdata") && Walk(last, {"-o"})[0].empty())
    Fail("Step " + last.name + " needs -o <output.gds>.");
}

void FlattenStep(Layout& layout, const CommandGroup& group) {
  const std::string top = Walk(group, {"-topcell"})[0];
  if (!top.empty() && layout.SetTopCell(top) != zoru2::kSuccess)
    Fail("Cell " + top + " is not in the layout.");
  FlattenTopCellAlone(layout);
}

void LayerBinningStep(Layout& layout, const CommandGroup& group) {
  const std::string kMissing = "There must be an input layer and an output layer!";
  const std::vector<std::string> values = Walk(group, {"-in", "-out"});
  if (values[0].empty() || values[1].empty()) Fail(kMissing);
  const Layer in = FirstLayer(values[0], kMissing);
  const Layer out = LayerOf(values[1]);
  RequireLayers(layout, {in});
  if (layout.LayerBinning(in, out) != zoru2::kSuccess) Fail("operation layerbinning failed!");
}

void LayerMergeStep(Layout& layout, const CommandGroup& group) {
  const std::vector<std::string> values = Walk(group, {"-inlayers", "-outlayer"});
  if (values[0].empty() || values[1].empty())
    Fail("There must be input layers and an output layer!");
  const std::vector<Layer> layers = LayersOf(values[0]);
  const Layer out = LayerOf(values[1]);
  RequireLayers(layout, layers);
  if (layout.DoBoolean(zoru2::kBooleanUnion, layers, out) != zoru2::kSuccess)
    Fail("operation LayerMerge failed!");
}

// Writes the layout when the last group is the export group; CheckGroups
// has made sure it gives a path.
void ExportStep(Layout& layout, const CommandGroup& last) {
  if (!Contains(last.name, "exportdata")) return;
  const std::string path = Walk(last, {"-o"})[0];
  if (!WriteGdsii(layout, path)) Fail("Export data to " + path + " failed!");
}

}  // namespace

void SmokeTest::LayoutCommand() {
  const std::vector<CommandGroup> groups = BuildGroups(ArgumentsFrom(2));
  if (groups.empty() || !Contains(groups.front().name, "--input"))
    Fail("The layout command begins with --input -i <input.gds>, not " +
         (groups.empty() ? std::string("nothing") : groups.front().name) + ".");
  const std::string path = Walk(groups.front(), {"-i"})[0];
  if (path.empty()) Fail("There must be an input file!");
  CheckGroups(groups);
  std::unique_ptr<Layout> layout = LoadGdsii(path);

  // A name may select several steps; they run in the order of kSteps.
  for (const CommandGroup& group : groups) {
    if (Selects(kSteps[0], group.name)) FlattenStep(*layout, group);
    if (Selects(kSteps[1], group.name)) MoveLayerCommand(*layout, group.options);
    if (Selects(kSteps[2], group.name)) MoveLayersCommand(*layout, group.options);
    if (Selects(kSteps[3], group.name)) LayerBinningStep(*layout, group);
    if (Selects(kSteps[4], group.name)) LayerMergeStep(*layout, group);
    if (Selects(kSteps[5], group.name)) DoBooleanCommand(*layout, group.options);
    if (Selects(kSteps[6], group.name)) DoBooleansCommand(*layout, group.options);
  }
  ExportStep(*layout, groups.back());
}

void SmokeTest::MoveLayerCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::string kMissing = "There must be an source layer and an target layer!";
  const std::vector<std::string> values =
      ScanSingleValues(options, {"-from", "-to"}, KeyMatch::kSubstring);
  if (values[0].empty() || values[1].empty()) Fail(kMissing);
  const Layer from = FirstLayer(values[0], kMissing);
  const Layer to = LayerOf(values[1]);
  RequireLayers(layout, {from});
  MoveLayerWarned(layout, from, to, "operation MoveLayer failed!");
}

void SmokeTest::MoveLayersCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::vector<std::string> values =
      ScanSingleValues(options, {"-layer", "-offset"}, KeyMatch::kSubstring);
  const std::vector<Layer> layers = LayersOf(values[0]);
  uint32_t offset = 0;
  if (!values[1].empty() && !ParseNumber(values[1], offset))
    Fail("Not a number: \"" + values[1] + "\" (the -offset of --movelayers).");
  for (const Layer& layer : layers) {
    // Unsigned, so a negative offset or a number past 2^32 wraps. Each layer
    // is looked for when its turn comes: an earlier move may have made it.
    const Layer target{layer.layer + offset, layer.datatype};
    RequireLayers(layout, {layer});
    MoveLayerWarned(layout, layer, target, "operation MoveLayers failed!");
  }
}

void SmokeTest::DoBooleanCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::vector<std::string> values = ScanSingleValues(
      options, {"-operation", "-layer_a", "-layer_b", "-outlayer"}, KeyMatch::kSubstring);
  const std::string& operation = values[0];
  if (values[1].empty() || values[2].empty() || values[3].empty())
    Fail("There must be input layers and an output layer!");
  const zoru2::BooleanType type = BooleanTypeOf(operation);
  const std::vector<Layer> inputs = {LayerOf(values[1]), LayerOf(values[2])};
  const Layer out = LayerOf(values[3]);
  RequireLayers(layout, inputs);
  if (layout.DoBoolean(type, inputs, out) != zoru2::kSuccess)
    Fail("operation " + operation + " failed!");
}

void SmokeTest::DoBooleansCommand(Layout& layout, const std::vector<std::string>& options) const {
  const std::vector<std::string> values =
      ScanSingleValues(options, {"-operation", "-inlayers", "-outlayer"}, KeyMatch::kSubstring);
  const std::string& operation = values[0];
  if (values[1].empty() || values[2].empty())
    Fail("There must be input layers and an output layer!");
  const zoru2::BooleanType type = BooleanTypeOf(operation);
  const std::vector<Layer> inputs = LayersOf(values[1]);
  const Layer out = LayerOf(values[2]);
  RequireLayers(layout, inputs);
  if (layout.DoBoolean(type, inputs, out) != zoru2::kSuccess)
    Fail("operation " + operation + " failed!");
}

}  // namespace sdv
